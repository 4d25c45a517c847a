// Prints how close the refresh comes to its timing limit, side by side in one run.
#include "display.h"
#include "sleep.h"
#include "stats.h"
#include "writecycle.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <thread>

namespace {

void row(const char *what, const bench::Summary &s, double reference)
{
    std::printf("| %-44s | %9.3f | %9.3f | %6.3f |\n", what, s.median, s.p99, s.median / reference);
}

void bareNanosleep1ms()
{
    const timespec oneMs{0, 1'000'000};
    ::clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
}

template <typename Body>
bench::Summary onThreadWithSlack(unsigned long slackNs, int count, Body body)
{
    bench::Summary result;
    std::thread([&] {
        ::prctl(PR_SET_TIMERSLACK, slackNs, 0, 0, 0);
        result = bench::summarize(bench::timeMs(count, body));
    }).join();
    return result;
}

} // namespace

int main()
{
    constexpr int Passes = 200;
    PortBase = Lpt1Base;
    StrobeDelay = 1;
    BuildControlPortTable();
    BuildSegmentTable();
    DigitPatterns = {0x06, 0x5B, 0x4F, 0x66};

    std::printf("| %-44s | %9s | %9s | %6s |\n", "1. wait accuracy", "median ms", "p99 ms",
                "/24 ms");
    std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(8, '-').c_str());

    const auto sleep1 = bench::summarize(bench::timeMs(Passes * 4, [] { Sleep(1); }));
    const auto pass = bench::summarize(bench::timeMs(Passes, [] { RefreshDisplay(); }));
    const auto naive = onThreadWithSlack(50'000, Passes, [] {
        for (int i = 0; i < 24; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const auto floor = onThreadWithSlack(1, Passes, [] {
        for (int i = 0; i < 24; ++i)
            bareNanosleep1ms();
    });

    row("Sleep(1)", sleep1, 1.0);
    row("pass at delay 1 (RefreshDisplay, 24 waits)", pass, 24.0);
    row("naive: 24 x sleep_for(1 ms), default slack", naive, 24.0);
    row("floor: 24 x clock_nanosleep(1 ms), slack 1 ns", floor, 24.0);
    std::printf("\npass / floor: %.4f\n", pass.median / floor.median);
    return 0;
}
