// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The board's window to a screen reader: its reading and status, in words.
#include "boardview.h"
#include "boardwindow.h"
#include "scratchdir.h"
#include "virtual.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QTest>
#include <QTimerEvent>
#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(BoardWindowText, ReadsAsItShows)
{
    vboard::BoardServer::Snapshot s;
    s.shown = "  42";
    s.configured = true;
    s.received = 100;
    s.passesPerSecond = 39;
    s.litFraction = 0.5;
    EXPECT_EQ(BoardWindow::readingText("lpt1 (0x378)", s).toStdString(),
              "shows dark dark 4 2; lpt1 (0x378), configured, 39 passes/s, lit 50 % of the "
              "time, 0 lost writes");
}

// Through the accessibility interface, as a screen reader asks: the window's
// name, a description that follows what the board reads, and the reading as
// a text of its own.
TEST(BoardWindowText, AScreenReaderReadsTheBoard)
{
    ScratchDir scratch;
    const std::string directory = (scratch.path() / "7segment").string();
    vboard::BoardServer server(0x378, directory);
    std::string why;
    ASSERT_TRUE(server.listen(why)) << why;
    server.start();
    BoardWindow window(server, "lpt1 (0x378)");
    window.show();
    QAccessibleInterface *board = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->text(QAccessible::Name).toStdString(), "7segment board: lpt1 (0x378)");
    const auto description = [&] { return board->text(QAccessible::Description).toStdString(); };
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return description().find("waiting for a program") != std::string::npos;
    })) << description();

    lpt::Reporter reporter([](const std::string &) {});
    lpt::VirtualPort port(0x378, directory, reporter);
    const auto cycle = [&](uint8_t reg, uint8_t value) {
        for (const auto &[offset, v] : fake::cycleLines(reg, value))
            port.write(offset, v);
    };
    cycle(3, 0x80);
    const bool shown = QTest::qWaitFor(
        [&] {
            for (uint8_t p = 0; p < 4; ++p) {
                cycle(1, p);
                cycle(0, p == 3 ? 0x4F : 0);
                cycle(0, 0);
            }
            return description().rfind("shows dark dark dark 3; lpt1 (0x378), configured", 0) == 0;
        },
        5000);
    EXPECT_TRUE(shown) << description();
    // The reading itself is a text a screen reader reads, not a filler it skips.
    ASSERT_EQ(board->childCount(), 1);
    QAccessibleInterface *reading = board->child(0);
    EXPECT_EQ(reading->role(), QAccessible::StaticText);
    EXPECT_EQ(reading->text(QAccessible::Name).toStdString(),
              "lpt1 (0x378) shows dark dark dark 3");
    server.stop();
}

// Made small, the window keeps room for its four digits and its status line.
TEST(BoardWindowSize, StopsWhereTheDigitsAndStatusStillFit)
{
    ScratchDir scratch;
    vboard::BoardServer server(0x378, (scratch.path() / "7segment").string());
    BoardWindow window(server, "lpt1 (0x378)");
    window.resize(120, 90);
    window.show();
    EXPECT_GE(window.width(), 280);
    EXPECT_GE(window.height(), 150);
}

// Says how often the widget it watches is painted.
class PaintCount : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The board window over time: board snapshots fed frame by frame on the
// test's clock, the paints counted, and the frame timer read as the event
// dispatcher holds it. Each test starts from a window that has drawn 1234
// and settled.
class Frames : public ::testing::Test {
protected:
    void SetUp() override
    {
        board.shown = "1234";
        board.configured = true;
        board.received = 1000;
        board.passesPerSecond = 39;
        board.litFraction = 1.0 / 3;
        board.seen = lit({0x06, 0x5B, 0x4F, 0x66}, 1.0 / 12);
        window = std::make_unique<BoardWindow>(
            BoardWindow::Feed{[this](int64_t) { return board; }, [this] { return nowNs; }}, false,
            Port);
        window->installEventFilter(&count);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (int i = 0; i < 60 && interval() != 100; ++i)
            frame();
        ASSERT_EQ(interval(), 100) << "settled";
        ASSERT_GT(count.paints, 0);
        count.paints = 0;
    }

    // Each position's segments lit for `fraction` of the time.
    static vboard::Levels lit(const std::array<uint8_t, 4> &patterns, double fraction)
    {
        vboard::Levels levels{};
        for (int p = 0; p < 4; ++p)
            for (int s = 0; s < 8; ++s)
                levels[p][s] = (patterns[p] >> s) & 1 ? fraction : 0.0;
        return levels;
    }

    // The frame timer as it is registered, its interval in ms.
    QAbstractEventDispatcher::TimerInfo timer() const
    {
        const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(window.get());
        EXPECT_EQ(timers.size(), 1);
        return timers.empty() ? QAbstractEventDispatcher::TimerInfo(0, 0, Qt::CoarseTimer)
                              : timers.front();
    }
    int interval() const { return timer().interval; }

    // One frame: the clock moves on by the timer's interval, the timer fires,
    // and the paint it asks for is made.
    void frame()
    {
        const auto info = timer();
        nowNs += int64_t(info.interval) * 1'000'000;
        QTimerEvent event(info.timerId);
        QCoreApplication::sendEvent(window.get(), &event);
        QCoreApplication::sendPostedEvents();
    }
    // Frames until `done` holds, at most `limit`; how many it took.
    int framesUntil(const std::function<bool()> &done, int limit = 100)
    {
        for (int n = 0; n < limit; ++n) {
            if (done())
                return n;
            frame();
        }
        return done() ? limit : -1;
    }

    // What a screen reader is told, and what it should be told of `board`.
    std::string told() const { return window->accessibleDescription().toStdString(); }
    std::string reading() const { return BoardWindow::readingText(Port, board).toStdString(); }

    static inline const QString Port = QStringLiteral("lpt1 (0x378)");
    vboard::BoardServer::Snapshot board;
    int64_t nowNs = 1'000'000'000;
    PaintCount count;
    std::unique_ptr<BoardWindow> window;
};

// Drawn once, then looked at ten times a second: no repaint for seconds.
TEST_F(Frames, ASteadyBoardIsNotRepainted)
{
    ASSERT_EQ(told(), reading());
    for (int i = 0; i < 35; ++i) // 3.5 s
        frame();
    EXPECT_EQ(count.paints, 0);
    EXPECT_EQ(interval(), 100);
}

// A change of the picture repaints at the next frame and brings the 33 ms
// frames back; once it has been followed, the repaints stop and the frames
// slow down again.
TEST_F(Frames, AChangeRepaintsAndBringsTheFramesBack)
{
    board.shown = "5678";
    board.seen = lit({0x6D, 0x7D, 0x07, 0x7F}, 1.0 / 12);
    frame();
    EXPECT_EQ(count.paints, 1);
    EXPECT_EQ(interval(), 33);
    const int followed = framesUntil([&] { return interval() == 100; });
    EXPECT_GE(followed, 10) << "ten steady frames first";
    EXPECT_LE(count.paints, followed - 9) << "no repaint once followed";
    count.paints = 0;
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_EQ(count.paints, 0);
}

// Brightness alone (the status the same): a step an eye sees repaints, one
// under 4 % does not.
TEST_F(Frames, BrightnessStepsAnEyeSeesRepaint)
{
    const struct {
        double fraction; // of the time each lit segment is lit, from 1/12
        bool repaints;
    } cases[] = {{1.0 / 12 * 0.97, false}, {1.0 / 12 * 0.5, true}, {1.0 / 12, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fraction);
        board.seen = lit({0x06, 0x5B, 0x4F, 0x66}, c.fraction);
        count.paints = 0;
        for (int i = 0; i < 15; ++i)
            frame();
        EXPECT_EQ(count.paints > 0, c.repaints) << count.paints << " paints";
    }
}

// A change in the status's words (here a second program) is told and drawn at
// the next frame; the figures (passes a second) are retaken once a second,
// however often they change.
TEST_F(Frames, WordsAtOnceFiguresOnceASecond)
{
    board.connections = 2;
    frame();
    EXPECT_EQ(told(), reading()) << "words at once";
    EXPECT_EQ(count.paints, 1);

    board.passesPerSecond = 40;
    const int retaken = framesUntil([&] { return told() == reading(); }, 20);
    ASSERT_GE(retaken, 0) << "the figures were never retaken";
    const int64_t retakenNs = nowNs;
    const std::string first = told();
    board.passesPerSecond = 41;
    framesUntil([&] { return nowNs - retakenNs >= 900'000'000; });
    EXPECT_EQ(told(), first) << "not again within the second";
    EXPECT_GE(framesUntil([&] { return told() == reading(); }, 3), 0) << "and then again";
}

// What the board reads is told at once, even where the status is the same.
TEST_F(Frames, ANewReadingIsToldAtOnce)
{
    for (const bool figuresToo : {false, true}) {
        SCOPED_TRACE(figuresToo ? "with new figures" : "with the status the same");
        board.shown = board.shown == "5678" ? "1234" : "5678";
        if (figuresToo)
            board.passesPerSecond += 1;
        frame();
        EXPECT_EQ(told(), reading());
    }
}

} // namespace
