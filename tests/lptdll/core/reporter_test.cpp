// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The driver's lines: once per port and cause.
#include "reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Reporter, OncePerPortAndCause)
{
    std::vector<std::string> lines;
    lpt::Reporter reporter([&](const std::string &line) { lines.push_back(line); });
    EXPECT_TRUE(reporter.report(888, lpt::Cause::Busy, "/dev/parport0", "a"));
    EXPECT_FALSE(reporter.report(888, lpt::Cause::Busy, "/dev/parport0", "a"));
    EXPECT_TRUE(reporter.report(632, lpt::Cause::Busy, "/dev/parport1", "b"));
    EXPECT_TRUE(reporter.report(888, lpt::Cause::NoBoard, "virtual board", "c"));
    EXPECT_FALSE(reporter.report(888, lpt::Cause::Busy, "/dev/parport0 (again)", "a"))
        << "a cause is the port's, wherever it is said to be";
    EXPECT_EQ(lines, (std::vector<std::string>{"lptdll: parallel port 0x378 (/dev/parport0): a",
                                               "lptdll: parallel port 0x278 (/dev/parport1): b",
                                               "lptdll: parallel port 0x378 (virtual board): c"}));
}

// A port and its mirror are told apart; every return is said, and after one
// a cause of that side that comes back is said again, wherever it was said
// to be (a port absent has no device yet; reached, it has).
TEST(Reporter, EveryReturnIsSaidAndItsCausesMayBeSaidAgain)
{
    std::vector<std::string> lines;
    lpt::Reporter reporter([&](const std::string &line) { lines.push_back(line); });
    reporter.report(888, lpt::Cause::NoBoard, "mirror", "no board");
    for (int outage = 0; outage < 2; ++outage) {
        reporter.report(888, lpt::Cause::Absent, "no device", "absent");
        reporter.report(888, lpt::Cause::Absent, "no device", "absent");
        reporter.reached(888, lpt::Side::Port, "/dev/parport0", "reached");
    }
    EXPECT_FALSE(reporter.report(888, lpt::Cause::NoBoard, "mirror", "no board"))
        << "the port's return is not the mirror's";
    reporter.reached(888, lpt::Side::Board, "mirror", "reached");
    EXPECT_TRUE(reporter.report(888, lpt::Cause::NoBoard, "mirror", "no board"));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "lptdll: parallel port 0x378 (mirror): no board",
                         "lptdll: parallel port 0x378 (no device): absent",
                         "lptdll: parallel port 0x378 (/dev/parport0): reached",
                         "lptdll: parallel port 0x378 (no device): absent",
                         "lptdll: parallel port 0x378 (/dev/parport0): reached",
                         "lptdll: parallel port 0x378 (mirror): reached",
                         "lptdll: parallel port 0x378 (mirror): no board",
                     }));
}

} // namespace
