// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "report.h"

#include "readings.h"

#include <cstdio>

namespace {

// Each dash run is as wide as its column's printf width plus the space on either side of it: 50+2,
// 26+2 and 32+2.
void rule()
{
    std::printf("|%s|%s|%s|\n", std::string(52, '-').c_str(), std::string(28, '-').c_str(),
                std::string(34, '-').c_str());
}
// Printf widths are minimums, so a longer value widens its row instead of being cut.
void line(const std::string &what, const std::string &value, const std::string &against)
{
    std::printf("| %-50s | %26s | %-32s |\n", what.c_str(), value.c_str(), against.c_str());
}
// Always passes three doubles, and the format uses only as many as it names. The output is cut at
// 127 characters.
std::string fmt(const char *format, double a, double b = 0, double c = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

} // namespace

// A figure the bench could not read prints as nan.
void printReport(const Measured &m)
{
    std::printf("| %-50s | %26s | %-32s |\n", "measure", "median (p99)", "against");
    rule();
    line("1. Sleep(1)", fmt("%.3f ms (%.3f)", m.sleep1.median, m.sleep1.p99),
         fmt("%.3f x 1 ms", m.sleep1.median));
    // The median divided by 24 gives the time per wait. Dividing by the floor gives the ratio to
    // it: for example, a 25.2 ms pass against a 24.6 ms floor reads 1.0244.
    line("1. pass at delay 1: RefreshDisplay, 24 waits",
         fmt("%.3f ms (%.3f)", m.pass.median, m.pass.p99),
         fmt("%.3f x 24 ms, %.4f x floor", m.pass.median / 24, m.pass.median / m.floor.median));
    line("1. naive: 24 x sleep_for(1 ms), default slack",
         fmt("%.3f ms (%.3f)", m.naive.median, m.naive.p99),
         fmt("%.3f x 24 ms", m.naive.median / 24));
    line("1. floor: 24 x clock_nanosleep(1 ms), slack 1 ns",
         fmt("%.3f ms (%.3f)", m.floor.median, m.floor.p99),
         fmt("%.3f x 24 ms", m.floor.median / 24));
    // The same rows are printed for the JSON from the run without a board and the run with one.
    for (const auto &[label, json] :
         {std::pair{"none", m.noneJson}, std::pair{"virtual", m.virtualJson}}) {
        const double cycle = bench::benchmarkNs(json, "WriteBoardRegisterAtDelay0");
        // A write cycle makes seven port operations, so 70 ns reads as 10.0 ns per operation.
        line(std::string("2. WriteBoardRegister at delay 0, ") + label, fmt("%.1f ns", cycle),
             fmt("%.1f ns per port operation (7)", cycle / 7));
        line(std::string("2. Outport / Inport, ") + label,
             fmt("%.1f / %.1f ns", bench::benchmarkNs(json, "OutportData"),
                 bench::benchmarkNs(json, "InportData")),
             "");
    }
    // This is the number of passes per second the floor allows, for example 1000 / 24.5 ms ≈ 40.8.
    const double floorRate = 1000.0 / m.floor.median;
    for (const Measured::LoopRow &row : m.loops) {
        const double rate = bench::field(row.out, "passes") / bench::field(row.out, "wall");
        // At delay d, a pass holds 24 waits of d ms, so the limit is 1000 / (24 d): at delay 5
        // this gives 8.33 /s.
        const std::string limit = row.delay == 0 ? std::string("no waits; the 1 ms timer")
                                                 : fmt("%.2f /s = 1000 / (24 x %.0f)",
                                                       1000.0 / (24 * row.delay), row.delay);
        line(fmt("3. event loop, delay %.0f: passes per second", row.delay), fmt("%.2f /s", rate),
             row.delay == 1 ? limit + fmt(", %.1f %% of floor", 100 * rate / floorRate) : limit);
        line(fmt("3. event loop, delay %.0f: gap between passes", row.delay),
             fmt("%.1f us (%.1f)", bench::field(row.out, "gap_median_us"),
                 bench::field(row.out, "gap_p99_us")),
             "");
        if (row.delay == 1) {
            // The ratio to floorCpu compares this CPU use with the floor's wake-ups alone,
            // measured the same way.
            const double cpu = bench::field(row.out, "cpu") / bench::field(row.out, "wall");
            line("3. CPU while refreshing at delay 1", fmt("%.2f %% of one core", 100 * cpu),
                 fmt("%.2f x the floor's 24 wake-ups (%.2f %%); target 1.5", cpu / m.floorCpu,
                     100 * m.floorCpu));
        }
    }
    // Apart from delay 1, the expected figure is twice the delay: 102 ms at delay 51.
    for (const Measured::CloseRow &row : m.closes)
        line(fmt("3. close at delay %.0f: close event to process end", row.delay),
             fmt("%.1f ms (%.1f)", row.ms.median, row.ms.p99),
             row.delay == 1 ? std::string("target: a pass (24 ms) + a few tens of ms")
                            : fmt("a write cycle (%.0f ms) + a few tens of ms", 2.0 * row.delay));
    line("4. start-up: process start to window shown",
         fmt("%.1f ms (%.1f)", m.startup.median, m.startup.p99), "offscreen, 9 runs");
    line("4. peak RSS at window shown", fmt("%.1f MiB", m.rss.median), "");
    line("5. VirtualPort write, with a board: ring",
         fmt("%.1f ns", bench::benchmarkNs(m.virtualJson, "VirtualPortWrite/1")), "target 100 ns");
    line("5. VirtualPort write, with a board: messages",
         fmt("%.1f ns", bench::benchmarkNs(m.virtualJson, "VirtualPortWrite/0")),
         "one send each, where no shared memory");
    line("5. mirror's cost on a real port's write, board / none",
         fmt("%.1f / %.1f ns", bench::benchmarkNs(m.virtualJson, "MirrorPortWrite/1"),
             bench::benchmarkNs(m.virtualJson, "MirrorPortWrite/0")),
         "LPTDLL_MIRROR=virtual; target: the ring's");
    line("5. board CPU (headless), window refreshing at delay 1",
         fmt("%.2f %% of one core", 100 * m.board1.boardCpu),
         fmt("target 1 %%; %.1f passes/s", m.board1.passesPerSecond));
    line("5. board CPU with its window drawn (offscreen), delay 1",
         fmt("%.2f %% of one core", 100 * m.board1Window.boardCpu),
         fmt("target 1 %%; %.1f passes/s", m.board1Window.passesPerSecond));
    line("5. board CPU, window refreshing at delay 0",
         fmt("%.2f %% of one core", 100 * m.board0.boardCpu),
         fmt("target 6 %%; %.0f passes/s", m.board0.passesPerSecond));
    line("5. window CPU at delay 0, board attached",
         fmt("%.2f %% of one core", 100 * m.board0.programCpu), "target 6 %");
    // If the board's line was not found, both counts are -1 and the row reads -1 of -2.
    line("5. lost at delay 0, 60 s, 2 CPU-bound beside",
         fmt("%.0f of %.0f writes", double(m.busy0.lost), double(m.busy0.received + m.busy0.lost)),
         fmt("target 0; %.0f passes/s", m.busy0.passesPerSecond));
    line("5. lost at delay 0 and 1, 5 s each, quiet",
         fmt("%.0f / %.0f writes", double(m.board0.lost), double(m.board1.lost)), "");
    // The /0, /1 and /2 suffixes are the DenseRange arguments, which index Backends as ppdev, gpio
    // and ftdi.
    line("6. write cycle through ppdev / gpio / ftdi, devices that cost nothing",
         fmt("%.0f / %.0f / %.0f ns", bench::benchmarkNs(m.backendJson, "WriteCycle/0"),
             bench::benchmarkNs(m.backendJson, "WriteCycle/1"),
             bench::benchmarkNs(m.backendJson, "WriteCycle/2")),
         "the backend's own cost; a real FT232H adds a USB write (>= 125 us) per Outport");
    // The benchmark's nanoseconds are divided by 1000 to give microseconds.
    line("6. pass through ppdev / gpio / ftdi, waits aside",
         fmt("%.2f / %.2f / %.2f us", bench::benchmarkNs(m.backendJson, "Pass/0") / 1000,
             bench::benchmarkNs(m.backendJson, "Pass/1") / 1000,
             bench::benchmarkNs(m.backendJson, "Pass/2") / 1000),
         "at delay 1 add 24 ms of waits; docs/performance.md for real USB");
}
