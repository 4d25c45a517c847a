// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-board's command line, as one table.
#include "options.h"

#include <gtest/gtest.h>

namespace {

using vboard::BoardOptions;

// Each row gives the arguments, the action parseBoardOptions must choose and, for Usage rows, the
// exact error message. Rows are checked in isolation. "-h --bogus" expects Help, so a help flag
// wins over an unknown option that follows it.
TEST(BoardOptions, Table)
{
    const struct {
        std::vector<std::string> args;
        BoardOptions::Action action;
        // Null on Run, Help and Version rows, where the error text is not compared at all.
        const char *error; // with Usage
    } cases[] = {
        {{}, BoardOptions::Action::Run, nullptr},
        {{"--port", "lpt2", "--headless", "--log"}, BoardOptions::Action::Run, nullptr},
        {{"--port=0x278", "--trace", "t.vcd", "--trace-limit", "1M"},
         BoardOptions::Action::Run,
         nullptr},
        {{"--help"}, BoardOptions::Action::Help, nullptr},
        {{"-h", "--bogus"}, BoardOptions::Action::Help, nullptr},
        {{"--version"}, BoardOptions::Action::Version, nullptr},
        {{"-V"}, BoardOptions::Action::Version, nullptr},
        {{"--bogus"}, BoardOptions::Action::Usage, "unknown option '--bogus'"},
        {{"extra"}, BoardOptions::Action::Usage, "unknown argument 'extra'"},
        {{"--port"}, BoardOptions::Action::Usage, "--port needs a value"},
        {{"--port", "lpt3"},
         BoardOptions::Action::Usage,
         "unknown port 'lpt3'; use lpt1, lpt2, 0x378 or 0x278"},
        {{"--trace-limit", "1M"},
         BoardOptions::Action::Usage,
         "--trace-limit is for a trace (--trace)"},
        {{"--trace", "t.vcd", "--trace-limit", "lots"},
         BoardOptions::Action::Usage,
         "trace limit 'lots' is no size (a number of bytes, or with K, M or G)"},
        {{"--d2", "ignored"}, BoardOptions::Action::Run, nullptr},
        {{"--d2=select"}, BoardOptions::Action::Run, nullptr},
        {{"--d2", "low"},
         BoardOptions::Action::Usage,
         "unknown meaning of D2 'low'; use select or ignored"},
        {{"--d2"}, BoardOptions::Action::Usage, "--d2 needs a value"},
        {{"--headless", "--screenshot", "x.png"},
         BoardOptions::Action::Usage,
         "--screenshot saves the window; it cannot go with --headless"},
    };
    for (const auto &c : cases) {
        // Prints the row's arguments with any failure, so the failing case can be told apart in
        // the loop.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const BoardOptions o = vboard::parseBoardOptions(c.args);
        // Streams o.error so an unexpected Usage shows the parser's own message.
        EXPECT_EQ(o.action, c.action) << o.error;
        if (c.error) {
            EXPECT_EQ(o.error, c.error);
        }
    }
    // "LPT2" in capitals still gives base 0x278, so port names match regardless of case. "1M"
    // gives 1 << 20 = 1048576, so the size units count in powers of 1024.
    const BoardOptions lpt2 = vboard::parseBoardOptions(
        {"--port", "LPT2", "--trace", "t.vcd", "--trace-limit", "1M", "--log"});
    EXPECT_EQ(lpt2.base, 0x278);
    EXPECT_EQ(lpt2.trace, "t.vcd");
    EXPECT_EQ(lpt2.traceLimit, 1u << 20);
    EXPECT_TRUE(lpt2.log);
    // An empty command line sets base 0x378, D2 as select, a 256 << 20 = 268435456 byte trace
    // limit, and neither headless nor while-used.
    const BoardOptions defaults = vboard::parseBoardOptions({});
    EXPECT_EQ(defaults.base, 0x378);
    EXPECT_EQ(defaults.d2, vboard::D2Reading::Select);
    EXPECT_EQ(vboard::parseBoardOptions({"--d2", "ignored"}).d2, vboard::D2Reading::Ignored);
    EXPECT_EQ(defaults.traceLimit, 256u << 20);
    EXPECT_FALSE(defaults.headless);
    EXPECT_FALSE(defaults.whileUsed);
    EXPECT_TRUE(vboard::parseBoardOptions({"--while-used"}).whileUsed);
}

TEST(TraceLimit, Sizes)
{
    // The G rows sit at the 64-bit edge. 17179869184 is 2^34, so shifting it by 30 reaches 2^64
    // and is rejected, one below that fits. Sixteen nines would fit in 64 bits but exceed the
    // digit limit.
    const std::pair<const char *, std::optional<uint64_t>> cases[] = {
        {"256M", 256ull << 20},
        {"1G", 1ull << 30},
        {"64KiB", 64ull << 10},
        {"1000000", 1000000},
        {"10mb", 10ull << 20},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"12T", std::nullopt},
        {"-5", std::nullopt},
        {"1.5G", std::nullopt},
        // The largest size in G that fits in 64 bits, and one more; at most
        // 15 digits.
        {"17179869183G", 17179869183ull << 30},
        {"17179869184G", std::nullopt},
        {"999999999999999", 999999999999999ull},
        {"9999999999999999", std::nullopt},
    };
    // Compares whole optionals, so a nullopt row fails if any size comes back; the streamed text
    // names the input.
    for (const auto &[text, size] : cases)
        EXPECT_EQ(vboard::parseSize(text), size) << text;
}

} // namespace
