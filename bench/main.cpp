// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-bench: how close the display comes to its timing limit, and what it
// costs, side by side in one run. Rows that need another driver backend or a
// fresh process run as children of this program (children.cpp); the table
// is report.cpp's.
#include "boardrun.h"
#include "children.h"
#include "display.h"
#include "process.h"
#include "readings.h"
#include "report.h"
#include "sleep.h"
#include "stats.h"
#include "writecycle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>

namespace {

void bareNanosleep1ms()
{
    const timespec oneMs{0, 1'000'000};
    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
}

// 1. Waits, interleaved round by round so that all four see the same machine.
void measureWaits(Measured &m)
{
    constexpr int Rounds = 150;
    PortBase = Lpt1Base;
    StrobeDelay = 1;
    BuildControlPortTable();
    BuildSegmentTable();
    DigitPatterns = {0x06, 0x5B, 0x4F, 0x66};
    std::vector<double> sleep1, pass, naive, floor;
    const auto onThread = [](unsigned long slack, auto body) {
        double ms = 0;
        std::thread([&] {
            ::prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
            ms = bench::timeMs(1, body)[0];
        }).join();
        return ms;
    };
    for (int round = 0; round < Rounds; ++round) {
        for (double ms : bench::timeMs(4, [] { Sleep(1); }))
            sleep1.push_back(ms);
        pass.push_back(bench::timeMs(1, [] { RefreshDisplay(); })[0]);
        naive.push_back(onThread(50'000, [] {
            for (int i = 0; i < 24; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
        floor.push_back(onThread(1, [] {
            for (int i = 0; i < 24; ++i)
                bareNanosleep1ms();
        }));
    }
    m.sleep1 = bench::summarize(sleep1);
    m.pass = bench::summarize(pass);
    m.naive = bench::summarize(naive);
    m.floor = bench::summarize(floor);
}

int parent(const char *self)
{
    Measured m;
    measureWaits(m);

    // 2. Cycle cost, none and virtual (with a board listening in the child).
    m.noneJson = runToEnd({CYCLE_BENCH, "--benchmark_format=json", "--benchmark_min_time=0.5"},
                          {"LPTDLL_BACKEND=none"})
                     .output;
    char runtimeTemplate[] = "/tmp/7segment-bench-XXXXXX";
    if (!::mkdtemp(runtimeTemplate)) {
        std::perror("bench: mkdtemp");
        return 1;
    }
    const std::string runtime = runtimeTemplate;
    m.virtualJson = runToEnd({CYCLE_BENCH, "--with-board", "--benchmark_format=json",
                              "--benchmark_min_time=0.5"},
                             {"LPTDLL_BACKEND=virtual", "XDG_RUNTIME_DIR=" + runtime})
                        .output;
    std::filesystem::remove_all(runtime);
    m.backendJson = runToEnd({BACKEND_BENCH, "--benchmark_format=json", "--benchmark_min_time=0.5"},
                             {"LPTDLL_BACKEND=none"})
                        .output;

    // 3. The real event loop at delays 0, 1 and 5, and the floor's wake-ups
    // alone, each in a fresh process measured alike.
    for (int delay : {0, 1, 5})
        m.loops.push_back({delay, runToEnd({self, "--child", "loop", std::to_string(delay), "5"},
                                           {"LPTDLL_BACKEND=none", "QT_QPA_PLATFORM=offscreen"})
                                      .output});
    const std::string floorOut = runToEnd({self, "--child", "floor", "5"}).output;
    m.floorCpu = bench::field(floorOut, "cpu") / bench::field(floorOut, "wall");

    // 3. A close while refreshing: from the close event to the process's end.
    for (int delay : {1, 51}) {
        std::vector<double> ends;
        for (int i = 0; i < 5; ++i) {
            const std::string out = runToEnd({self, "--child", "close", std::to_string(delay)},
                                             {"LPTDLL_BACKEND=none", "QT_QPA_PLATFORM=offscreen"})
                                        .output;
            ends.push_back(double(bench::nowNs() - int64_t(bench::field(out, "closed_ns"))) / 1e6);
        }
        m.closes.push_back({delay, bench::summarize(ends)});
    }

    // 5. A virtual board beside the real window: what each costs, and what is lost.
    m.board1 = boardRun(self, 1, 5, 0);
    m.board1Window = boardRun(self, 1, 5, 0, true);
    m.board0 = boardRun(self, 0, 5, 0);
    m.busy0 = boardRun(self, 0, 60, 2);

    // 4. Start-up, the median of several.
    std::vector<double> startups, rss;
    for (int i = 0; i < 9; ++i) {
        int64_t spawned = 0;
        const std::string out =
            runToEnd({self, "--child", "startup"},
                     {"LPTDLL_BACKEND=none", "QT_QPA_PLATFORM=offscreen"}, &spawned)
                .output;
        startups.push_back((bench::field(out, "shown_ns") - double(spawned)) / 1e6);
        rss.push_back(bench::field(out, "maxrss_kb") / 1024.0);
    }
    m.startup = bench::summarize(startups);
    m.rss = bench::summarize(rss);

    printReport(m);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "loop") == 0 && argc >= 5)
            return childLoop(argc, argv, std::atoi(argv[3]), std::atof(argv[4]));
        if (std::strcmp(argv[2], "startup") == 0)
            return childStartup(argc, argv);
        if (std::strcmp(argv[2], "floor") == 0 && argc >= 4)
            return childFloor(std::atof(argv[3]));
        if (std::strcmp(argv[2], "close") == 0 && argc >= 4)
            return childClose(argc, argv, std::atoi(argv[3]));
        return 2;
    }
    return parent("/proc/self/exe");
}
