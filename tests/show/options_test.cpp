// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-show's command line, as one table of what each gives.
#include "options.h"

#include <gtest/gtest.h>

namespace {

using show::Options;

// One command line, whether standard input is a terminal, and the usage error it must give, word
// for word.
struct OptionCase {
    std::vector<std::string> args;
    // Passed to parseOptions as its second argument; false stands for input that is a pipe or
    // file, which is what lets --exit-at-eof or no arguments at all run.
    bool terminal;
    const char *error; // nullptr: it runs
};

TEST(ShowOptions, Table)
{
    // Limits are probed at both edges: --for 1000000000 runs while 1e999 overflows and is refused
    // as too long, yet inf and negatives are not numbers at all; --step 1e-9 runs but 1e-400
    // underflows to zero and is refused.
    const OptionCase cases[] = {
        {{"1234"}, true, nullptr},
        {{"-7"}, true, nullptr},
        {{"--zero-pad", "42", "--port", "lpt2", "--delay", "0", "--for", "2.5"}, true, nullptr},
        {{"--port=0x278", "--delay=99", "-"}, true, nullptr},
        {{"--clock=mmss"}, true, nullptr},
        {{"--exit-at-eof"}, false, nullptr},
        {{"--", "-5"}, true, nullptr},
        {{},
         true,
         "nothing to show: give a NUMBER, - to read numbers from standard input, or "
         "--clock"},
        {{"12345"}, true, "'12345' is not an integer from -999 to 9999"},
        {{"1", "2"}, true, "one NUMBER at most (got '1' and '2')"},
        {{"--port", "lpt3", "1"}, true, "unknown port 'lpt3'; use lpt1, lpt2, 0x378 or 0x278"},
        {{"1", "--port"}, true, "--port needs a value: lpt1, lpt2, 0x378 or 0x278"},
        {{"--delay", "100", "1"}, true, "delay '100' is not a number of milliseconds from 0 to 99"},
        {{"--for", "99999999999999", "1"},
         true,
         "--for 99999999999999 is longer than the longest it takes, 1000000000 seconds"},
        {{"--for", "1000000000", "1"}, true, nullptr},
        {{"--test"}, true, nullptr},
        {{"--test", "--step", "0.2", "--port", "lpt2", "--delay", "0"}, true, nullptr},
        {{"--step", "1"}, true, "--step is for the wiring test (--test)"},
        {{"--test", "--step", "0"},
         true,
         "step '0' is not a number of seconds above 0, up to 3600"},
        {{"--test", "42"},
         true,
         "--test lights each segment in turn; it takes no NUMBER, -, --clock, --for, "
         "--exit-at-eof or --zero-pad"},
        {{"--test", "-"},
         true,
         "--test lights each segment in turn; it takes no NUMBER, -, --clock, --for, "
         "--exit-at-eof or --zero-pad"},
        {{"--test", "--zero-pad"},
         true,
         "--test lights each segment in turn; it takes no NUMBER, -, --clock, --for, "
         "--exit-at-eof or --zero-pad"},
        {{"--test", "--clock"},
         true,
         "--test lights each segment in turn; it takes no NUMBER, -, --clock, --for, "
         "--exit-at-eof or --zero-pad"},
        {{"--test", "--for", "1"},
         true,
         "--test lights each segment in turn; it takes no NUMBER, -, --clock, --for, "
         "--exit-at-eof or --zero-pad"},
        {{"--exit-at-eof", "--test"},
         true,
         "--test lights each segment in turn; it takes no NUMBER, -, --clock, --for, "
         "--exit-at-eof or --zero-pad"},
        {{"--delay", "-1", "1"}, true, "delay '-1' is not a number of milliseconds from 0 to 99"},
        {{"--for", "soon", "1"}, true, "'soon' is not a number of seconds"},
        {{"--for", "1e999", "1"},
         true,
         "--for 1e999 is longer than the longest it takes, 1000000000 seconds"},
        {{"--for", "-1e3", "1"}, true, "'-1e3' is not a number of seconds"},
        {{"--for", "inf", "1"}, true, "'inf' is not a number of seconds"},
        {{"--test", "--step", "1e-9"}, true, nullptr},
        {{"--test", "--step", "1e-400"},
         true,
         "step '1e-400' is not a number of seconds above 0, up to 3600"},
        {{"--clock=hhss"}, true, "unknown clock face 'hhss'; use hhmm or mmss"},
        {{"--clock", "12"}, true, "--clock shows the time; it takes no NUMBER or -"},
        {{"--exit-at-eof", "12"},
         true,
         "--exit-at-eof is for reading numbers from standard input (-)"},
        {{"--zero-pad=yes", "1"}, true, "unknown option '--zero-pad=yes'"},
        {{"-x", "1"}, true, "unknown option '-x'"},
    };
    for (const OptionCase &c : cases) {
        std::string joined;
        for (const auto &a : c.args)
            joined += a + " ";
        // Every expectation below carries the joined arguments, so a failing row names its command
        // line.
        SCOPED_TRACE(joined);
        const auto parsed = show::parseOptions(c.args, c.terminal);
        // A null error means the row must parse to Run; any text means Usage with exactly that
        // message.
        if (c.error) {
            EXPECT_EQ(parsed.action, show::ParseResult::Action::Usage);
            EXPECT_EQ(parsed.error, c.error);
        } else {
            // Streaming the error shows why a line that should run was refused.
            EXPECT_EQ(parsed.action, show::ParseResult::Action::Run) << parsed.error;
        }
    }

    // Port names match without regard to case: LPT2 gives 632, the same base as 0x278 (2·256 +
    // 7·16 + 8).
    const auto full =
        show::parseOptions({"--zero-pad", "-42", "--port", "LPT2", "--delay", "7", "--for", "2.5"},
                           true)
            .options;
    EXPECT_EQ(full.source, Options::Source::Number);
    // -42 after --zero-pad is taken as the NUMBER, not as an option, since a minus followed by
    // digits reads as a value.
    EXPECT_EQ(full.value, -42);
    EXPECT_TRUE(full.zeroPad);
    EXPECT_EQ(full.base, 632);
    EXPECT_EQ(full.delay, 7);
    // 2.5 is exact in binary, so the equality test on a double holds.
    EXPECT_EQ(full.forSeconds, 2.5);
    // With no arguments and input that is not a terminal, the numbers come from standard input.
    EXPECT_EQ(show::parseOptions({}, false).options.source, Options::Source::Lines);

    // What --help promises when nothing is said.
    const auto defaults = show::parseOptions({"1234"}, true).options;
    // 888 is 0x378, the base the first port name stands for.
    EXPECT_EQ(defaults.base, 888);
    EXPECT_EQ(defaults.delay, 1);
    // forSeconds is empty when --for is not given.
    EXPECT_FALSE(defaults.forSeconds);
    EXPECT_FALSE(defaults.zeroPad);
    EXPECT_FALSE(defaults.exitAtEof);
    EXPECT_EQ(show::parseOptions({"--clock=mmss"}, true).options.face,
              show::ClockFace::MinutesSeconds);
    // --help yields Help even after a valid NUMBER, so it is checked ahead of running.
    EXPECT_EQ(show::parseOptions({"1", "--help"}, true).action, show::ParseResult::Action::Help);
    const auto test = show::parseOptions({"--test"}, true).options;
    EXPECT_EQ(test.source, Options::Source::WiringTest);
    // Without --step the wiring test holds each segment for half a second.
    EXPECT_EQ(test.stepSeconds, 0.5);
}

} // namespace
