// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// 7segment-show's refresh loop, over the same board routines as the window.

#include "options.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace show {

// What the loop needs from the world around it; tests give it a scripted one.
class Environment {
public:
    enum class Input { Nothing, Data, End };

    virtual ~Environment() = default;
    virtual bool stopRequested() = 0;
    // Whether a stop has come, as asked between the write cycles of a pass;
    // the same as stopRequested() unless a test counts passes by that.
    virtual bool stopPending() { return stopRequested(); }
    virtual int64_t monotonicNs() = 0;
    virtual std::tm localTime() = 0;
    // Appends what the input holds now, without waiting for more.
    virtual Input readInput(std::string &into) = 0;
    // Between passes: returns at untilNs, or earlier when a stop is requested.
    virtual void idleUntil(int64_t untilNs) = 0;
    virtual void error(const std::string &line) = 0;
    // One line on standard output.
    virtual void say(const std::string &line) = 0;
};

// The wiring test's steps, in order: what is lit, and how it is said.
struct WiringStep {
    std::array<uint8_t, 4> patterns;
    std::string said;
};
std::vector<WiringStep> wiringSteps();

// Makes the configuration write on the chosen port, then refreshes the display
// until stopped, leaving it dark. Returns the exit status: 1 where the driver
// can never reach the port, or the input ended before any number (and
// nothing said how long to show), else 0.
int run(const Options &options, Environment &env);

// Turns the input into numbers line by line; a line that is no number in range
// is reported and changes nothing.
class LineFeed {
public:
    explicit LineFeed(bool zeroPad)
        : m_zeroPad(zeroPad)
    {}
    // Takes what arrived; at the end of input, a last line without newline counts too.
    void take(std::string &arrived, bool ended, Environment &env);
    // Whether any line so far was a number to show.
    bool anyNumber() const { return m_numbers > 0; }

private:
    void line(const std::string &text, Environment &env);

    bool m_zeroPad;
    std::string m_partial;
    bool m_overlong = false; // the current line was too long and is being skipped
    long m_lineNumber = 0;
    long m_numbers = 0;
};

} // namespace show
