// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "showloop.h"

#include "display.h"
#include "lptdll.h"
#include "printable.h"
#include "writecycle.h"

namespace show {

namespace {
constexpr std::size_t MaxLine = 256;
// As the window's timer: passes at most once a millisecond, even at delay 0.
constexpr int64_t TickNs = 1'000'000;

} // namespace

void LineFeed::take(std::string &arrived, bool ended, Environment &env)
{
    std::size_t from = 0;
    for (;;) {
        const std::size_t newline = arrived.find('\n', from);
        const std::size_t end = newline == std::string::npos ? arrived.size() : newline;
        if (!m_overlong)
            m_partial.append(arrived, from, end - from);
        if (m_partial.size() > MaxLine) {
            m_overlong = true;
            m_partial.resize(MaxLine);
        }
        if (newline == std::string::npos)
            break;
        line(m_partial, env);
        m_partial.clear();
        m_overlong = false;
        from = newline + 1;
    }
    arrived.clear();
    if (ended && (!m_partial.empty() || m_overlong)) {
        line(m_partial, env);
        m_partial.clear();
        m_overlong = false;
    }
}

void LineFeed::line(const std::string &text, Environment &env)
{
    ++m_lineNumber;
    const auto value = m_overlong ? std::nullopt : parseValue(text);
    if (!value) {
        env.error("7segment-show: line " + std::to_string(m_lineNumber) + ": '" +
                  rt::printable(text, 40) +
                  "' is not an integer from -999 to 9999; still showing " + "what was shown");
        return;
    }
    ++m_numbers;
    DigitPatterns = valuePatterns(*value, m_zeroPad);
}

std::vector<WiringStep> wiringSteps()
{
    std::vector<WiringStep> steps;
    for (int p = 0; p < 4; ++p)
        for (int s = 0; s < 7; ++s) {
            WiringStep step{
                {}, "position " + std::to_string(p) + ": segment " + static_cast<char>('a' + s)};
            step.patterns[p] = static_cast<uint8_t>(1u << s);
            steps.push_back(step);
        }
    for (int p = 0; p < 4; ++p) {
        WiringStep step{{}, "position " + std::to_string(p) + ": all segments"};
        step.patterns[p] = 0x7F;
        steps.push_back(step);
    }
    steps.push_back({{0x7F, 0x7F, 0x7F, 0x7F}, "all positions: 8888"});
    return steps;
}

namespace {

// Passes of what DigitPatterns holds until `end` or a stop, at most one a
// millisecond, as the window's timer; false when a stop came.
bool passesUntil(int64_t end, Environment &env)
{
    while (!env.stopRequested()) {
        const int64_t passStart = env.monotonicNs();
        RefreshDisplay();
        const int64_t now = env.monotonicNs();
        if (now >= end)
            return true;
        if (now < passStart + TickNs)
            env.idleUntil(std::min(passStart + TickNs, end));
    }
    return false;
}

int runWiringTest(const Options &options, Environment &env)
{
    const auto stepNs = static_cast<int64_t>(options.stepSeconds * 1e9);
    for (const WiringStep &step : wiringSteps()) {
        env.say(step.said);
        DigitPatterns = step.patterns;
        if (!passesUntil(env.monotonicNs() + stepNs, env))
            break;
    }
    // The last pass leaves the display dark; say so.
    env.say("done: the display is dark");
    return 0;
}

} // namespace

int run(const Options &options, Environment &env)
{
    // A stop is taken after the write cycle it comes in, not at the end of the
    // pass (which a slow device may take many seconds for).
    static Environment *running = nullptr;
    running = &env;
    PassShouldEnd = [] { return running->stopPending(); };
    struct Unset {
        ~Unset() { PassShouldEnd = nullptr; }
    } unset;
    PortBase = options.base;
    StrobeDelay = options.delay;
    BuildControlPortTable();
    ConfigureBoard();
    // The driver said once why it can never reach this port; showing on it
    // would run for good to no end (a service would look well).
    if (LptUnreachable(PortBase))
        return 1;
    BuildSegmentTable();
    if (options.source == Options::Source::WiringTest)
        return runWiringTest(options, env);

    DigitPatterns = {};
    if (options.source == Options::Source::Number)
        DigitPatterns = valuePatterns(options.value, options.zeroPad);

    LineFeed feed(options.zeroPad);
    bool inputEnded = options.source != Options::Source::Lines;
    const int64_t start = env.monotonicNs();
    const int64_t end =
        options.forSeconds ? start + static_cast<int64_t>(*options.forSeconds * 1e9) : INT64_MAX;
    while (!env.stopRequested()) {
        if (!inputEnded) {
            std::string arrived;
            inputEnded = env.readInput(arrived) == Environment::Input::End;
            feed.take(arrived, inputEnded, env);
            // Cron, a service or an empty pipe would otherwise keep a dark
            // display for good without a word.
            if (inputEnded && !feed.anyNumber() && !options.exitAtEof) {
                env.error("7segment-show: the input ended before any number; nothing to show");
                if (!options.forSeconds)
                    return 1;
            }
        }
        if (options.source == Options::Source::Clock)
            DigitPatterns = clockPatterns(env.localTime(), options.face);

        const int64_t passStart = env.monotonicNs();
        RefreshDisplay();
        const int64_t now = env.monotonicNs();
        if (now >= end || (inputEnded && options.exitAtEof))
            break;
        if (now < passStart + TickNs)
            env.idleUntil(std::min(passStart + TickNs, end));
    }
    return 0;
}

} // namespace show
