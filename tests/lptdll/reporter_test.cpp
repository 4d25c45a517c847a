// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The driver's lines: once per port and cause.
#include "reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// report returns true only when it emits a line. Repeating port 888 with Busy on the same device
// prints nothing, while another port or another cause prints. The address is shown in hex, so 888
// appears as 0x378 and 632 as 0x278.
TEST(Reporter, OncePerPortAndCause)
{
    std::vector<std::string> lines;
    lpt::Reporter reporter([&](const std::string &line) { lines.push_back(line); });
    EXPECT_TRUE(reporter.report(888, lpt::Cause::Busy, "/dev/parport0", "a"));
    EXPECT_FALSE(reporter.report(888, lpt::Cause::Busy, "/dev/parport0", "a"));
    EXPECT_TRUE(reporter.report(632, lpt::Cause::Busy, "/dev/parport1", "b"));
    EXPECT_TRUE(reporter.report(888, lpt::Cause::NoBoard, "virtual board", "c"));
    EXPECT_EQ(lines, (std::vector<std::string>{"lptdll: parallel port 0x378 (/dev/parport0): a",
                                               "lptdll: parallel port 0x278 (/dev/parport1): b",
                                               "lptdll: parallel port 0x378 (virtual board): c"}));
}

// A port and its mirror are told apart; every return is said, and after one
// a cause that comes back is said again.
TEST(Reporter, EveryReturnIsSaidAndItsCausesMayBeSaidAgain)
{
    std::vector<std::string> lines;
    lpt::Reporter reporter([&](const std::string &line) { lines.push_back(line); });
    // NoBoard is said for both the mirror and /dev/parport0 on the same port, so the device is
    // part of what makes a report new.
    reporter.report(888, lpt::Cause::NoBoard, "mirror", "no board");
    reporter.report(888, lpt::Cause::NoBoard, "/dev/parport0", "no port");
    for (int outage = 0; outage < 2; ++outage) {
        reporter.report(888, lpt::Cause::Busy, "/dev/parport0", "busy");
        reporter.report(888, lpt::Cause::Busy, "/dev/parport0", "busy");
        // reached always prints. After it, Busy on that device prints again, so each outage of the
        // loop gives one busy line and one reached line.
        reporter.reached(888, "/dev/parport0", "reached");
    }
    // The mirror's NoBoard stays said, because reached was for /dev/parport0 only.
    EXPECT_FALSE(reporter.report(888, lpt::Cause::NoBoard, "mirror", "no board"))
        << "the mirror is apart";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "lptdll: parallel port 0x378 (mirror): no board",
                         "lptdll: parallel port 0x378 (/dev/parport0): no port",
                         "lptdll: parallel port 0x378 (/dev/parport0): busy",
                         "lptdll: parallel port 0x378 (/dev/parport0): reached",
                         "lptdll: parallel port 0x378 (/dev/parport0): busy",
                         "lptdll: parallel port 0x378 (/dev/parport0): reached",
                     }));
}

} // namespace
