// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The trace's text on its own: no file, no thread.
#include "vcdformat.h"

#include <gtest/gtest.h>

namespace {

using vboard::VcdFormat;

TEST(VcdFormat, HeaderDeclaresBothScopesAndValuesStartAtTheFirstChange)
{
    const std::string header = VcdFormat::header("Wed Dec 16 12:00:00 2026", "lpt1 0x378");
    EXPECT_NE(header.find("$date\n   Wed Dec 16 12:00:00 2026\n$end\n"), std::string::npos);
    EXPECT_NE(header.find("$comment\n   lpt1 0x378\n$end\n$timescale 1 ns $end\n"),
              std::string::npos);
    EXPECT_NE(header.find("$scope module port $end\n$var wire 1 ! D0 $end\n"), std::string::npos);
    EXPECT_NE(header.find("$var wire 1 , C3 $end\n$upscope $end\n$scope module board $end\n"
                          "$var wire 1 - A0 $end\n"),
              std::string::npos);
    // No values before the first change: a viewer opens where the board's
    // first write is, not on seconds of unknown lines.
    EXPECT_TRUE(header.ends_with("$var wire 1 8 DB7 $end\n$upscope $end\n$enddefinitions $end\n"));
    const std::string unknown = VcdFormat::unknownAt(0);
    EXPECT_TRUE(unknown.starts_with("#0\n$dumpvars\nx!\n")) << unknown;
    EXPECT_TRUE(unknown.ends_with("x8\n$end\n"));
}

// Each write gives the wires that changed, after a stamp where time moved on;
// a proposal not taken leaves the trace as it was.
TEST(VcdFormat, ChangesAsTheyComeAndOnlyWhenTaken)
{
    VcdFormat format(1000);
    // Control 0x0B first: every wire's value, C0..C3 all 0 on the lines and
    // the chip's DB0..DB3 with them, the data wires not known yet.
    EXPECT_EQ(format.next(2, 0x0B, 1500),
              "#500\n$dumpvars\nx!\nx\"\nx#\nx$\nx%\nx&\nx'\nx(\n0)\n0*\n0+\n0,\nx-\nx.\nx/\nx0\n"
              "01\n02\n03\n04\nx5\nx6\nx7\nx8\n$end\n");
    format.take();
    EXPECT_EQ(format.lastNs(), 500);
    EXPECT_EQ(format.next(2, 0x0B, 1600), "") << "no wire changed";
    // D2 and D3 high (0x0C): the data wires all known now, A0/A1/CS/WR with them.
    const std::string data = format.next(0, 0x0C, 1700);
    EXPECT_EQ(data.substr(0, 6), "#700\n0");
    format.take();
    EXPECT_EQ(format.next(0, 0x04, 1800), "#800\n0$\n00\n") << "D3 (and WR) fell";
    // Not taken: the same write proposed again gives the same text.
    EXPECT_EQ(format.next(0, 0x04, 1900), "#900\n0$\n00\n");
    EXPECT_EQ(format.lastNs(), 700);
}

TEST(VcdFormat, NoTimeBeforeTheStartOrTheLastTaken)
{
    VcdFormat format(5000);
    EXPECT_EQ(format.next(0, 0x01, 10).substr(0, 16), "#0\n$dumpvars\n1!\n")
        << "before the trace began: at its time 0";
    format.take();
    EXPECT_EQ(format.next(0, 0x03, 7000).substr(0, 6), "#2000\n");
    format.take();
    EXPECT_EQ(format.next(0, 0x07, 6000), "1#\n1/\n") << "an earlier time counts as the last";
}

} // namespace
