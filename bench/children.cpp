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
    QTimer::singleShot(200, [&] { // after start-up has settled
        clock.starts.clear();
        clock.ends.clear();
        cpuStart = cpuSeconds(RUSAGE_SELF);
        wallStart = bench::nowNs();
    });
    QTimer::singleShot(200 + int(seconds * 1000), [&] { app.quit(); });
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
