// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// A minimal client of liblptdll.so: writes one byte and prints what reads back.
#include "lptdll.h"

#include <cstdio>

int main()
{
    Outport(888, 0x5A);
    Outport(890, 0x0B);
    std::printf("%u %u\n", Inport(888), Inport(890));
    return 0;
}
