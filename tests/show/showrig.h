// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// 7segment-show's loop in a scripted world, and what the board makes of it.

#include "boardstate.h"
#include "boardview.h"
#include "fakeport.h"
#include "options.h"
#include "showloop.h"

#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace showrig {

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
    int m_cycles = 0;
    bool m_stopped = false;

    bool stopRequested() override { return m_stopped || passesBeforeStop-- <= 0; }
    // A stop that comes within a pass, at its write cycle `stopAtCycle`
    // (counted from the start), where set.
    int stopAtCycle = -1;
    bool stopPending() override
    {
        return m_stopped = m_stopped || (stopAtCycle >= 0 && ++m_cycles >= stopAtCycle);
    }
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

inline Options number(int value, bool zeroPad = false)
{
    Options o;
    o.source = Options::Source::Number;
    o.value = value;
    o.zeroPad = zeroPad;
    return o;
}

inline Options lines()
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

} // namespace showrig
