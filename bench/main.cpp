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

// The floor's own cost in CPU: the same 24 wake-ups per pass, nothing else.
double floorCpu()
{
    double share = 0;
    std::thread([&] {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        const double cpu0 = cpuSeconds(RUSAGE_THREAD);
        const int64_t wall0 = bench::nowNs();
        for (int i = 0; i < 80 * 24; ++i)
            bareNanosleep1ms();
        share = (cpuSeconds(RUSAGE_THREAD) - cpu0) / (double(bench::nowNs() - wall0) / 1e9);
    }).join();
    return share;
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

    // 3. The real event loop at delays 0, 1 and 5.
    for (int delay : {0, 1, 5})
        m.loops.push_back({delay, runToEnd({self, "--child", "loop", std::to_string(delay), "3"},
                                           {"LPTDLL_BACKEND=none", "QT_QPA_PLATFORM=offscreen"})
                                      .output});
    m.floorCpu = floorCpu();

    // 5. A virtual board beside the real window: what each costs, and what is lost.
    m.board1 = boardRun(self, 1, 5, 0);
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
        return 2;
    }
    return parent("/proc/self/exe");
}
