// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The board's window to a screen reader: its reading and status, in words.
#include "boardview.h"
#include "boardwindow.h"
#include "scratchdir.h"
#include "virtual.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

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

} // namespace
