// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// 7segment-show's faces other than a number: the wiring test and the clock.
#include "showrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using show::Options;
using showrig::Show;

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

// A stop during the wiring test ends it there: no step after it is named.
TEST_F(Show, WiringTestStopsAtTheStepItWasIn)
{
    Options options;
    options.source = Options::Source::WiringTest;
    options.stepSeconds = 0.1;
    env.passesBeforeStop = 20; // about thirteen passes a step: the stop comes in the second
    env.clockStepNs = 4'000'000;
    runAndSee(options);
    EXPECT_EQ(env.said, (std::vector<std::string>{"position 0: segment a", "position 0: segment b",
                                                  "done: the display is dark"}));
    EXPECT_EQ(fake::boardSees(888).chipPort(0), 0) << "dark at the end";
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

} // namespace
