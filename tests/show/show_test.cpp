// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "fakeport.h"
#include "options.h"
#include "showloop.h"
#include "showrig.h"
#include "systemenv.h"
#include "value.h"

#include <gtest/gtest.h>

#include <optional>

#include <csignal>
#include <deque>
#include <unistd.h>

namespace {

using show::Options;
using showrig::lines;
using showrig::number;
using showrig::Show;

struct ShownCase {
    int value;
    bool zeroPad;
    const char *shown;
};

TEST_F(Show, NumbersAsTheBoardShowsThem)
{
    const ShownCase cases[] = {
        {1234, false, "1234"}, {42, false, "  42"}, {42, true, "0042"},    {-7, false, " -7"},
        {-7, true, "-007"},    {0, false, "   0"},  {9999, false, "9999"}, {-999, false, "-999"},
        {-42, false, " -42"},  {7, true, "0007"},
    };
    for (const ShownCase &c : cases) {
        SCOPED_TRACE(c.value);
        fake::resetToProcessStart();
        env.passesBeforeStop = 2;
        std::string expected = c.shown;
        expected.insert(0, 4 - expected.size(), ' ');
        EXPECT_EQ(runAndSee(number(c.value, c.zeroPad)),
                  (std::vector<std::string>{expected, expected}));
    }
}

TEST_F(Show, ConfigurationWriteComesFirstOnTheChosenPort)
{
    Options options = number(5);
    options.base = 632;
    options.delay = 0;
    env.passesBeforeStop = 1;
    env.clockStepNs = 0;
    EXPECT_EQ(runAndSee(options, 632), std::vector<std::string>{"   5"});
    const auto writes = fake::registerWrites(632);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), (vboard::RegisterWrite{3, 0x80}));
    EXPECT_EQ(writes.size(), 1u + 12u);
    for (const fake::Event &e : fake::events()) {
        EXPECT_TRUE(e.kind == fake::Event::Wait || (e.port >= 632 && e.port <= 634));
        if (e.kind == fake::Event::Wait) {
            EXPECT_EQ(e.value, 0u);
        }
    }
    EXPECT_EQ(env.idles, 1) << "a pass at delay 0 waits out the rest of its millisecond";
}

TEST_F(Show, ParsesOnlyIntegersInRange)
{
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"1234", 1234}, {"  42 ", 42},  {"\t-7\r", -7},      {"0042", 42},  {"-0", 0},
        {"9999", 9999}, {"-999", -999}, {"10000", {}},       {"-1000", {}}, {"", {}},
        {"   ", {}},    {"+5", {}},     {"--5", {}},         {"4 2", {}},   {"0x10", {}},
        {"1e3", {}},    {"-", {}},      {"99999999999", {}}, {"12abc", {}},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(show::parseValue(text), value) << "'" << text << "'";
}

TEST_F(Show, LinesSwitchBetweenPassesAndBadLinesChangeNothing)
{
    env.chunks = {"12\n", "3", "4\n", "abc\n", "-5\n99999\n", "\n", "7"};
    env.passesBeforeStop = 20;
    const auto passes = runAndSee(lines());
    // Each look feeds one chunk before its pass; a number shows from the first
    // pass after its line is whole (the last one's at the end of input).
    const std::vector<std::string> expected{"  12", "  12", "  34", "  34", "  -5",
                                            "  -5", "  -5", "   7", "   7", "   7"};
    ASSERT_GE(passes.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(passes.begin(), passes.begin() + 10), expected);
    ASSERT_EQ(env.errors.size(), 3u);
    EXPECT_EQ(env.errors[0], "7segment-show: line 3: 'abc' is not an integer from -999 to "
                             "9999; still showing what was shown");
    EXPECT_NE(env.errors[1].find("line 5: '99999'"), std::string::npos) << env.errors[1];
    EXPECT_NE(env.errors[2].find("line 6: ''"), std::string::npos) << env.errors[2];
}

TEST_F(Show, NothingLitBeforeTheFirstNumberAndEndsAtEofWhenAsked)
{
    Options options = lines();
    options.exitAtEof = true;
    env.endAfterChunks = false;
    env.chunks = {"", "8\n"};
    env.passesBeforeStop = 4;
    EXPECT_EQ(runAndSee(options), (std::vector<std::string>{"    ", "   8", "   8", "   8"}));

    fake::resetToProcessStart();
    env.endAfterChunks = true;
    env.chunks = {"8"};
    env.passesBeforeStop = 50;
    EXPECT_EQ(runAndSee(options), (std::vector<std::string>{"    ", "   8"}))
        << "a last line without newline counts at the end of input, which ends it";
}

// Input that ends before any number (cron, a service, an empty pipe): said
// in one line, and the end, unless something said how long to show.
TEST_F(Show, InputThatEndsWithoutANumberIsSaidAndEnds)
{
    const std::string said = "7segment-show: the input ended before any number; nothing to show";
    const struct {
        const char *name;
        std::vector<std::string> chunks;
        bool exitAtEof;
        std::optional<double> forSeconds;
        int status;
        std::vector<std::string> errors;
    } cases[] = {
        {"nothing at all", {}, false, {}, 1, {said}},
        {"only lines that are no number", {"x\n", "\n"}, false, {}, 1, {"", "", said}},
        {"a number at last", {"x\n", "7"}, false, {}, 0, {""}},
        {"told to end at the end", {}, true, {}, 0, {}},
        {"told how long to show", {}, false, 0.5, 0, {said}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake::resetToProcessStart();
        showrig::ScriptedEnvironment world;
        world.chunks = {c.chunks.begin(), c.chunks.end()};
        world.passesBeforeStop = 5;
        Options options = lines();
        options.exitAtEof = c.exitAtEof;
        options.forSeconds = c.forSeconds;
        EXPECT_EQ(show::run(options, world), c.status);
        ASSERT_EQ(world.errors.size(), c.errors.size());
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            if (!c.errors[i].empty()) { // "": a line's own complaint, tested elsewhere
                EXPECT_EQ(world.errors[i], c.errors[i]);
            }
        }
        EXPECT_TRUE(fake::boardSees(888).configured());
    }
}

// A port the driver can never reach (it said why as the port opened) ends
// the show at once with 1, whatever it was to show and for however long:
// the board gets its configuration and nothing more.
TEST_F(Show, APortTheDriverCanNeverReachEndsItWithOne)
{
    Options wiring;
    wiring.source = Options::Source::WiringTest;
    Options counted = number(1234);
    counted.forSeconds = 30;
    for (const Options &options : {number(1234), counted, wiring, lines()}) {
        fake::resetToProcessStart();
        fake::portUnreachable();
        showrig::ScriptedEnvironment world;
        world.chunks = {"42\n"};
        EXPECT_EQ(show::run(options, world), 1);
        EXPECT_EQ(fake::registerWrites(888), (std::vector<vboard::RegisterWrite>{{3, 0x80}}));
        EXPECT_TRUE(world.said.empty());
        EXPECT_TRUE(world.errors.empty());
    }
}

TEST_F(Show, OverlongLineIsRefusedWhole)
{
    env.chunks = {"1\n", std::string(300, '5'), std::string(300, '5') + "\n", "2\n"};
    env.passesBeforeStop = 4;
    EXPECT_EQ(runAndSee(lines()), (std::vector<std::string>{"   1", "   1", "   1", "   2"}));
    ASSERT_EQ(env.errors.size(), 1u);
    EXPECT_NE(env.errors[0].find("line 2: '5555"), std::string::npos);
    EXPECT_LT(env.errors[0].size(), 160u);
}

// 256 characters is the longest line taken; one more is refused.
TEST_F(Show, ALineOfTheLongestLengthIsTaken)
{
    env.chunks = {std::string(254, ' ') + "42\n", std::string(255, ' ') + "43\n"};
    env.passesBeforeStop = 2;
    EXPECT_EQ(runAndSee(lines()), (std::vector<std::string>{"  42", "  42"}));
    ASSERT_EQ(env.errors.size(), 1u);
    EXPECT_NE(env.errors[0].find("line 2: '"), std::string::npos) << env.errors[0];
}

// A refused line is shown with what is no UTF-8, and control characters, as '?'.
TEST_F(Show, RefusedLinesAreShownHarmlessly)
{
    env.chunks = {"\xff\xfe 12\n", "h\xc3\xa9\x1b[2J\n", "\xe2\x82\n"};
    env.passesBeforeStop = 3;
    runAndSee(lines());
    ASSERT_EQ(env.errors.size(), 3u);
    EXPECT_NE(env.errors[0].find("line 1: '?? 12' is not"), std::string::npos) << env.errors[0];
    EXPECT_NE(env.errors[1].find("line 2: 'h\xc3\xa9?[2J' is not"), std::string::npos)
        << env.errors[1];
    EXPECT_NE(env.errors[2].find("line 3: '?"
                                 "?' is not"),
              std::string::npos)
        << env.errors[2];
}

// The wiring test: each segment alone at each position, all seven at each, then
// 8888, each for its step, as the board decodes the port writes; then dark.
TEST_F(Show, ForEndsAfterItsTime)
{
    Options options = number(1);
    options.forSeconds = 0.1; // the scripted clock moves 16 ms a pass
    env.passesBeforeStop = 100;
    const auto passes = runAndSee(options);
    EXPECT_GE(passes.size(), 5u);
    EXPECT_LE(passes.size(), 7u);
}

// A stop that comes within a pass ends it after the write cycle it came in:
// dark at once where that cycle lit a position, else already dark.
TEST_F(Show, AStopWithinAPassEndsItDark)
{
    const struct {
        int cycles; // write cycles of the pass made before the stop is seen
        std::vector<vboard::RegisterWrite> after;
    } cases[] = {
        {1, {{1, 0}}},
        {2, {{1, 0}, {0, 0x06}, {0, 0}}},
        {3, {{1, 0}, {0, 0x06}, {0, 0}}},
        {5, {{1, 0}, {0, 0x06}, {0, 0}, {1, 1}, {0, 0x5B}, {0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cycles);
        fake::reset();
        env = {};
        env.passesBeforeStop = 100;
        env.stopAtCycle = c.cycles;
        EXPECT_EQ(show::run(number(1234), env), 0);
        auto writes = fake::registerWrites(888);
        ASSERT_FALSE(writes.empty());
        writes.erase(writes.begin()); // the configuration
        EXPECT_EQ(writes, c.after);
    }
}

// The real signal handling: SIGTERM in the middle of a pass ends the program
// after that write cycle, with the board dark.
TEST_F(Show, SigtermEndsAfterTheWriteCycleWithTheBoardDark)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        show::SystemEnvironment system(pipeFds[0]);
        int reads = 0;
        fake::setReadBack([&](uint16_t, uint8_t last) {
            if (++reads == 2 * (1 + 12 + 5)) // the sixth cycle of the second pass
                ::raise(SIGTERM);
            return last;
        });
        EXPECT_EQ(show::run(number(1234), system), 0);
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    const auto writes = fake::registerWrites(888);
    ASSERT_EQ(writes.size(), 1u + 12u + 6u) << "the write cycle ran to its end, and no other";
    EXPECT_EQ(writes.back(), (vboard::RegisterWrite{0, 0}));
    const auto board = fake::boardSees(888);
    EXPECT_EQ(board.chipPort(0), 0) << "the segments are dark";
}

TEST_F(Show, SystemInputReadsWhatArrivesWithoutWaiting)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    show::SystemEnvironment system(pipeFds[0]);
    std::string into;
    EXPECT_EQ(system.readInput(into), show::Environment::Input::Nothing);
    ASSERT_EQ(::write(pipeFds[1], "42\n", 3), 3);
    EXPECT_EQ(system.readInput(into), show::Environment::Input::Data);
    EXPECT_EQ(into, "42\n");
    ::close(pipeFds[1]);
    EXPECT_EQ(system.readInput(into), show::Environment::Input::End);
    ::close(pipeFds[0]);
}

} // namespace
