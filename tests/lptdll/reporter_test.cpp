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
    EXPECT_TRUE(reporter.report(888, "busy", "/dev/parport0", "a"));
    EXPECT_FALSE(reporter.report(888, "busy", "/dev/parport0", "a"));
    EXPECT_TRUE(reporter.report(632, "busy", "/dev/parport1", "b"));
    EXPECT_TRUE(reporter.report(888, "gone", "virtual board", "c"));
    EXPECT_EQ(lines, (std::vector<std::string>{"lptdll: parallel port 0x378 (/dev/parport0): a",
                                               "lptdll: parallel port 0x278 (/dev/parport1): b",
                                               "lptdll: parallel port 0x378 (virtual board): c"}));
}

} // namespace
