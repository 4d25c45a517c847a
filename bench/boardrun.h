// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cmath>

// A real 7segment-board, headless or with its window drawn on the offscreen
// platform, and the real window's loop writing to it (the bench's own child
// `self`), with `hogs` CPU-bound threads beside them.
struct BoardRun {
    double boardCpu = NAN;   // share of one core
    double programCpu = NAN; // share of one core
    double passesPerSecond = NAN;
    long received = -1, lost = -1;
};

BoardRun boardRun(const char *self, int delay, double seconds, int hogs, bool window = false);
