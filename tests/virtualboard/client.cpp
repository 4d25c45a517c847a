// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// Drives a board through the real driver: the configuration write, then refresh
// passes of the digits given, for the seconds given, at the strobe delay given.
// Prints how many port writes it made.
#include "display.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 4 || std::strlen(argv[1]) != 4) {
        std::fprintf(stderr, "usage: %s DIGITS SECONDS DELAY\n", argv[0]);
        return 2;
    }
    PortBase = Lpt1Base;
    StrobeDelay = static_cast<uint8_t>(std::atoi(argv[3]));
    BuildControlPortTable();
    ConfigureBoard();
    BuildSegmentTable();
    for (int i = 0; i < 4; ++i)
        DigitPatterns[i] = SegmentTable[argv[1][i] - '0'];
    long cycles = 1;
    const int64_t end = vwire::monotonicNs() + int64_t(std::atof(argv[2]) * 1e9);
    while (vwire::monotonicNs() < end) {
        RefreshDisplay();
        cycles += 12;
    }
    std::printf("sent %ld writes\n", cycles * 5);
    return 0;
}
