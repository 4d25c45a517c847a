// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "children.h"

#include "application.h"
#include "display.h"
#include "segment.h"
#include "stats.h"
#include "writecycle.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

namespace {

constexpr int SettleMs = 1000;

// Records when each pass starts (the timer event, before its handler) and ends.
class PassClock : public QObject {
public:
    explicit PassClock(Timer &timer)
        : m_timer(timer)
    {
        timer.installEventFilter(this);
        QObject::connect(&timer, &Timer::tick, [this] { ends.push_back(bench::nowNs()); });
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_timer && event->type() == QEvent::Timer)
            starts.push_back(bench::nowNs());
        return false;
    }
    std::vector<int64_t> starts, ends;

private:
    Timer &m_timer;
};

} // namespace

// The real window, its timer and refresh, at one delay, for `seconds`.
int childLoop(int argc, char **argv, int delay, double seconds)
{
    TApplication app(argc, argv);
    TForm7Segment form;
    form.show();
    PortBase = Lpt1Base;
    StrobeDelay = static_cast<uint8_t>(delay);
    PassClock clock(form.Timer1);
    form.Timer1.setEnabled(true);
    double cpuStart = 0;
    int64_t wallStart = 0;
    // After start-up has settled: the first second still loads fonts and
    // paints the window, which is no part of what refreshing costs.
    QTimer::singleShot(SettleMs, [&] {
        clock.starts.clear();
        clock.ends.clear();
        cpuStart = cpuSeconds(RUSAGE_SELF);
        wallStart = bench::nowNs();
    });
    QTimer::singleShot(SettleMs + int(seconds * 1000), [&] { app.quit(); });
    app.exec();
    const double wall = double(bench::nowNs() - wallStart) / 1e9;
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < clock.starts.size() && i - 1 < clock.ends.size(); ++i)
        gaps.push_back(double(clock.starts[i] - clock.ends[i - 1]) / 1e3);
    const auto gap = bench::summarize(gaps);
    std::printf("passes %zu wall %.6f cpu %.6f gap_median_us %.3f gap_p99_us %.3f\n",
                clock.ends.size(), wall, cpu, gap.median, gap.p99);
    return 0;
}

// Start-up as the program makes it: the application, the window, shown.
int childStartup(int argc, char **argv)
{
    TApplication app(argc, argv);
    TForm7Segment form;
    form.show();
    QTimer::singleShot(0, [&] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("shown_ns %lld maxrss_kb %ld\n", static_cast<long long>(bench::nowNs()),
                    usage.ru_maxrss);
        app.quit();
    });
    return app.exec();
}

int childFloor(double seconds)
{
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const timespec oneMs{0, 1'000'000};
    const auto wakeUps = [&](int64_t untilNs) {
        while (bench::nowNs() < untilNs)
            for (int i = 0; i < 24; ++i)
                ::clock_nanosleep(CLOCK_MONOTONIC, 0, &oneMs, nullptr);
    };
    wakeUps(bench::nowNs() + SettleMs * int64_t(1'000'000));
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    const int64_t wallStart = bench::nowNs();
    wakeUps(wallStart + int64_t(seconds * 1e9));
    std::printf("wall %.6f cpu %.6f\n", double(bench::nowNs() - wallStart) / 1e9,
                cpuSeconds(RUSAGE_SELF) - cpuStart);
    return 0;
}

namespace {
class CloseClock : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            std::printf("closed_ns %lld\n", static_cast<long long>(bench::nowNs()));
            std::fflush(stdout);
        }
        return false;
    }
};
} // namespace

int childClose(int argc, char **argv, int delay)
{
    TApplication app(argc, argv);
    TForm7Segment form;
    CloseClock clock;
    form.installEventFilter(&clock);
    form.show();
    PortBase = Lpt1Base;
    StrobeDelay = static_cast<uint8_t>(delay);
    form.Timer1.setEnabled(true);
    // As a window manager's close: the window's own close, then the program
    // ends as its main does, when the last window has gone.
    QTimer::singleShot(SettleMs, &form, [&] { form.close(); });
    return app.exec();
}
