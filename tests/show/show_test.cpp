#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "fakeport.h"
#include "options.h"
#include "showloop.h"
#include "systemenv.h"
#include "value.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <unistd.h>

namespace {

using show::Options;

// A world of scripted input: one chunk per look, then the end; the clock moves
// a set step each time it is read, and a stop comes after a set number of passes.
class ScriptedEnvironment final : public show::Environment {
public:
    std::deque<std::string> chunks;
    bool endAfterChunks = true;
    int passesBeforeStop = 3;
    std::tm time{};
    std::vector<std::string> errors;
    int idles = 0;
    int64_t clockStepNs = 8'000'000;

    bool stopRequested() override { return passesBeforeStop-- <= 0; }
    int64_t monotonicNs() override { return m_now += clockStepNs; }
    std::tm localTime() override { return time; }
    Input readInput(std::string &into) override
    {
        if (chunks.empty())
            return endAfterChunks ? Input::End : Input::Nothing;
        into += chunks.front();
        chunks.pop_front();
        return Input::Data;
    }
    void idleUntil(int64_t) override { ++idles; }
    void error(const std::string &line) override { errors.push_back(line); }
    void say(const std::string &line) override { said.push_back(line); }
    std::vector<std::string> said;

private:
    int64_t m_now = 0;
};

Options number(int value, bool zeroPad = false)
{
    Options o;
    o.source = Options::Source::Number;
    o.value = value;
    o.zeroPad = zeroPad;
    return o;
}

Options lines()
{
    Options o;
    o.source = Options::Source::Lines;
    return o;
}

class Show : public ::testing::Test {
protected:
    void SetUp() override { fake::resetToProcessStart(); }

    std::vector<std::string> runAndSee(const Options &options, uint16_t base = 888)
    {
        EXPECT_EQ(show::run(options, env), 0);
        return fake::passesShown(base);
    }

    ScriptedEnvironment env;
};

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
TEST_F(Show, WiringTestLightsEachSegmentInTurn)
{
    Options options;
    options.source = Options::Source::WiringTest;
    options.stepSeconds = 0.1;
    env.passesBeforeStop = 1'000'000;
    env.clockStepNs = 4'000'000; // a pass reads the clock twice: 8 ms a pass
    const auto shown = runAndSee(options);
    // What the board read pass by pass, each step's passes folded into one.
    std::vector<std::string> steps;
    for (const std::string &reading : shown)
        if (steps.empty() || steps.back() != reading)
            steps.push_back(reading);
    std::vector<std::string> expected;
    std::vector<std::string> said;
    const char *alone[7] = {"?", "?", "?", "?",
                            "?", "?", "-"}; // one segment is no digit; g is a minus
    for (int p = 0; p < 4; ++p)
        for (int s = 0; s < 7; ++s) {
            std::string reading = "    ";
            reading[p] = alone[s][0];
            // Segments a..f alone read as '?', so two neighbours in a row fold into one.
            if (expected.empty() || expected.back() != reading)
                expected.push_back(reading);
            said.push_back("position " + std::to_string(p) + ": segment " +
                           static_cast<char>('a' + s));
        }
    for (int p = 0; p < 4; ++p) {
        std::string reading = "    ";
        reading[p] = '8';
        expected.push_back(reading);
        said.push_back("position " + std::to_string(p) + ": all segments");
    }
    expected.push_back("8888");
    said.push_back("all positions: 8888");
    said.push_back("done: the display is dark");
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(env.said, said);

    // Each step's own pattern, in order, by the latched register writes.
    std::vector<uint8_t> patterns;
    for (const auto &w : fake::registerWrites(888))
        if (w.reg == 0 && w.value != 0 && (patterns.empty() || patterns.back() != w.value))
            patterns.push_back(w.value);
    std::vector<uint8_t> expectedPatterns;
    for (int p = 0; p < 4; ++p)
        for (int s = 0; s < 7; ++s)
            expectedPatterns.push_back(static_cast<uint8_t>(1u << s));
    expectedPatterns.push_back(0x7F); // all seven at each position, then 8888: one run of 0x7F
    EXPECT_EQ(patterns, expectedPatterns);
    const auto board = fake::boardSees(888);
    EXPECT_EQ(board.chipPort(0), 0) << "dark at the end";
    EXPECT_EQ(board.chipPort(1), 3);
}

TEST_F(Show, ClockFaces)
{
    const struct {
        int hour, minute, second;
        show::ClockFace face;
        const char *shown;
    } cases[] = {
        {9, 5, 7, show::ClockFace::HoursMinutes, " 905"},
        {23, 59, 0, show::ClockFace::HoursMinutes, "2359"},
        {0, 0, 0, show::ClockFace::HoursMinutes, " 000"},
        {9, 5, 7, show::ClockFace::MinutesSeconds, "0507"},
        {13, 42, 59, show::ClockFace::MinutesSeconds, "4259"},
    };
    for (const auto &c : cases) {
        fake::resetToProcessStart();
        env.time = {};
        env.time.tm_hour = c.hour;
        env.time.tm_min = c.minute;
        env.time.tm_sec = c.second;
        env.passesBeforeStop = 1;
        Options options;
        options.source = Options::Source::Clock;
        options.face = c.face;
        EXPECT_EQ(runAndSee(options), std::vector<std::string>{c.shown}) << c.shown;
    }
}

TEST_F(Show, ClockChangesOnTheMinuteBetweenPasses)
{
    Options options;
    options.source = Options::Source::Clock;
    env.time.tm_hour = 12;
    env.time.tm_min = 59;
    env.passesBeforeStop = 2;
    // The pass reads the time before it starts; a later change waits for the next.
    fake::setReadBack([&](uint16_t, uint8_t last) {
        if (env.passesBeforeStop == 1) {
            env.time.tm_hour = 13;
            env.time.tm_min = 0;
        }
        return last;
    });
    EXPECT_EQ(runAndSee(options), (std::vector<std::string>{"1259", "1300"}));
}

TEST_F(Show, ForEndsAfterItsTime)
{
    Options options = number(1);
    options.forSeconds = 0.1; // the scripted clock moves 16 ms a pass
    env.passesBeforeStop = 100;
    const auto passes = runAndSee(options);
    EXPECT_GE(passes.size(), 5u);
    EXPECT_LE(passes.size(), 7u);
}

// The real signal handling: SIGTERM in the middle of a pass ends the program
// after that pass, with the board dark.
TEST_F(Show, SigtermEndsAfterThePassWithTheBoardDark)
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
    EXPECT_EQ(fake::passesShown(888), (std::vector<std::string>{"1234", "1234"}));
    const auto writes = fake::registerWrites(888);
    ASSERT_EQ(writes.size(), 1u + 2 * 12u) << "the pass ran to its end, and no other began";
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

struct OptionCase {
    std::vector<std::string> args;
    bool terminal;
    const char *error; // nullptr: it runs
};

TEST(ShowOptions, Table)
{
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
        {{"--delay", "-1", "1"}, true, "delay '-1' is not a number of milliseconds from 0 to 99"},
        {{"--for", "soon", "1"}, true, "'soon' is not a number of seconds"},
        {{"--for", "1e999", "1"}, true, "'1e999' is not a number of seconds"},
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
        SCOPED_TRACE(joined);
        const auto parsed = show::parseOptions(c.args, c.terminal);
        if (c.error) {
            EXPECT_EQ(parsed.action, show::ParseResult::Action::Usage);
            EXPECT_EQ(parsed.error, c.error);
        } else {
            EXPECT_EQ(parsed.action, show::ParseResult::Action::Run) << parsed.error;
        }
    }

    const auto full =
        show::parseOptions({"--zero-pad", "-42", "--port", "LPT2", "--delay", "7", "--for", "2.5"},
                           true)
            .options;
    EXPECT_EQ(full.source, Options::Source::Number);
    EXPECT_EQ(full.value, -42);
    EXPECT_TRUE(full.zeroPad);
    EXPECT_EQ(full.base, 632);
    EXPECT_EQ(full.delay, 7);
    EXPECT_EQ(full.forSeconds, 2.5);
    EXPECT_EQ(show::parseOptions({}, false).options.source, Options::Source::Lines);

    // What --help promises when nothing is said.
    const auto defaults = show::parseOptions({"1234"}, true).options;
    EXPECT_EQ(defaults.base, 888);
    EXPECT_EQ(defaults.delay, 1);
    EXPECT_FALSE(defaults.forSeconds);
    EXPECT_FALSE(defaults.zeroPad);
    EXPECT_FALSE(defaults.exitAtEof);
    EXPECT_EQ(show::parseOptions({"--clock=mmss"}, true).options.face,
              show::ClockFace::MinutesSeconds);
    EXPECT_EQ(show::parseOptions({"1", "--help"}, true).action, show::ParseResult::Action::Help);
    const auto test = show::parseOptions({"--test"}, true).options;
    EXPECT_EQ(test.source, Options::Source::WiringTest);
    EXPECT_EQ(test.stepSeconds, 0.5);
}

} // namespace
