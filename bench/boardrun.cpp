// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardrun.h"

#include "process.h"
#include "readings.h"
#include "stats.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// User plus system time of another process so far, in nanoseconds from its
// CPU-time clock (procfs would give clock ticks of 10 ms).
double processCpuSeconds(pid_t pid)
{
    // The process's CPU-time clock gives user plus system time in seconds. Either call failing,
    // for instance because the process has already gone, gives NAN, and that NAN carries into the
    // share worked out from it.
    clockid_t clock;
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return NAN;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

} // namespace

// Runs the board in a temporary runtime directory of its own, then runs this bench's loop child
// against it and measures the board's CPU over the child's run. If the directory cannot be made or
// the board does not start, the result keeps its NAN and -1 defaults.
BoardRun boardRun(const char *self, int delay, double seconds, int hogs, bool window)
{
    BoardRun result;
    char runtimeTemplate[] = "/tmp/7segment-bench-XXXXXX";
    if (!::mkdtemp(runtimeTemplate))
        return result;
    const std::filesystem::path runtime = runtimeTemplate;
    std::vector<std::string> argv{BOARD};
    if (!window)
        argv.emplace_back("--headless");
    StartedBoard board =
        startBoard(argv, {"QT_QPA_PLATFORM=offscreen"}, runtime, runtime / "board.out");
    if (!board.listening) {
        std::fprintf(stderr, "bench: the board did not start: %s\n",
                     board.process->output().c_str());
        std::filesystem::remove_all(runtime);
        return result;
    }

    // Each hog thread spins until busy is cleared. Relaxed order is enough because the flag only
    // tells the threads to stop.
    std::atomic<bool> busy{true};
    std::vector<std::thread> hogThreads;
    for (int i = 0; i < hogs; ++i)
        hogThreads.emplace_back([&] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    const pid_t pid = board.process->pid();
    // The board's CPU is sampled around the child's whole run, its settle second included. For
    // example, 0.05 s of CPU over 6 s of wall time gives a boardCpu of about 0.0083.
    const double cpu0 = processCpuSeconds(pid);
    const int64_t wall0 = bench::nowNs();
    // XDG_RUNTIME_DIR points at the board's directory, so the child's virtual backend finds the
    // board started there.
    const std::string out =
        runToEnd({self, "--child", "loop", std::to_string(delay), std::to_string(seconds)},
                 {"LPTDLL_BACKEND=virtual", "XDG_RUNTIME_DIR=" + runtime.string(),
                  "QT_QPA_PLATFORM=offscreen"})
            .output;
    // This is taken before SIGTERM, so the board's own shutdown is not counted.
    result.boardCpu = (processCpuSeconds(pid) - cpu0) / (double(bench::nowNs() - wall0) / 1e9);
    busy = false;
    for (std::thread &t : hogThreads)
        t.join();
    board.process->signal(SIGTERM);
    board.process->wait();
    result.programCpu = bench::field(out, "cpu") / bench::field(out, "wall");
    result.passesPerSecond = bench::field(out, "passes") / bench::field(out, "wall");
    // The counts are read only after the board has ended. If its line is absent, received and lost
    // stay at -1.
    const std::string said = board.process->output();
    std::smatch m;
    if (std::regex_search(said, m, std::regex("received (\\d+) writes, lost (\\d+) writes"))) {
        result.received = std::stol(m[1]);
        result.lost = std::stol(m[2]);
    }
    std::filesystem::remove_all(runtime);
    return result;
}
