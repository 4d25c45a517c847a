// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "boardrun.h"
#include "stats.h"

#include <string>
#include <vector>

// What one run of the bench measured, for the report.
struct Measured {
    // 1. waits, in ms per call or per pass
    bench::Summary sleep1, pass, naive, floor;
    // 2. Google Benchmark's JSON from the cycle bench, without and with a board
    std::string noneJson, virtualJson, backendJson;
    // 3. the real event loop at several delays: the child's line each
    struct LoopRow {
        int delay;
        std::string out;
    };
    std::vector<LoopRow> loops;
    double floorCpu = 0; // share of one core for the floor's wake-ups alone
    // a close while refreshing: ms from the close event to the process's end
    struct CloseRow {
        int delay;
        bench::Summary ms;
    };
    std::vector<CloseRow> closes;
    // 4. start-up, ms, and peak RSS, MiB
    bench::Summary startup, rss;
    // 5. a board beside the window
    BoardRun board1, board1Window, board0, busy0;
};

// The table on standard output, each figure beside what it is held against.
void printReport(const Measured &m);
