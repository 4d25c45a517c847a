// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// Drives a board through the real driver: the configuration write, then refresh
// passes of the digits given, for the seconds given, at the strobe delay given.
// Prints how many port writes it made. With "unselected" last, the lines go
// first as a line backend's take leaves them, the strobe rising while D2 is 0.
#include "display.h"
#include "lptdll.h"
#include "virtualwire.h"
#include "writecycle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

int main(int argc, char **argv)
{
    if (argc < 4 || std::strlen(argv[1]) != 4) {
        std::fprintf(stderr, "usage: %s DIGITS SECONDS DELAY [unselected]\n", argv[0]);
        return 2;
    }
    long writes = 0;
    if (argc > 4 && std::strcmp(argv[4], "unselected") == 0) {
        for (const auto &[port, value] :
             {std::pair{Lpt1Base + 2, 0x0B}, {Lpt1Base, 0x03}, {Lpt1Base, 0x0B}, {Lpt1Base, 0x0F}})
            Outport(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
        writes = 4;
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
    std::printf("sent %ld writes\n", writes + cycles * 5);
    return 0;
}
