// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "boardmodel.h"

#include "protocol.h"

#include <algorithm>
#include <cmath>

namespace vboard {

namespace {
using protocol::AddressSelect;
using protocol::ControlInversion;
using protocol::ModeFlag;
using protocol::Strobe;
constexpr uint8_t MinusPattern = 0x40;
constexpr std::size_t MaxPassesKept = 1024;
constexpr std::size_t MaxPassEnds = 100'000;
constexpr int64_t SecondNs = 1'000'000'000;
constexpr uint64_t MaxSpanNs = 3600 * uint64_t(SecondNs);

// How long from `from` to `to` (not before it), in unsigned arithmetic so that
// no pair of times can overflow, and no more than an hour.
int64_t span(int64_t from, int64_t to)
{
    if (to <= from)
        return 0;
    const uint64_t length = static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
    return static_cast<int64_t>(std::min(length, MaxSpanNs));
}
} // namespace

void BoardModel::portWrite(unsigned offset, uint8_t value, int64_t timeNs)
{
    if (m_timeNs == INT64_MIN)
        m_timeNs = timeNs;
    timeNs = std::max(timeNs, m_timeNs);
    if (offset == 0 || offset == 2)
        ++m_writesSince;
    if (offset == 2) {
        m_control = value;
        return;
    }
    if (offset != 0)
        return;
    const bool rising = m_linesKnown && !(m_data & Strobe) && (value & Strobe);
    m_linesKnown = true;
    m_data = value;
    if (rising && (m_d2 == D2Reading::Ignored || (value & AddressSelect))) {
        const uint8_t lowNibble = (m_control ^ ControlInversion) & protocol::LowNibble;
        latch(value & protocol::RegisterLines,
              static_cast<uint8_t>((value & protocol::HighNibble) | lowNibble), timeNs);
    }
}

int BoardModel::litPosition() const
{
    return m_configured && m_chip[0] != 0 ? (m_chip[1] & 0x03) : -1;
}

void BoardModel::accumulate(int64_t timeNs)
{
    // Writes stamped alike (held to the board's clock) took no time: only
    // where time passed do they count.
    const int64_t took = span(m_timeNs, timeNs);
    const int64_t writes = took > 0 ? m_writesSince : 0;
    m_writesSince = 0;
    m_open.writes += writes;
    if (const int position = litPosition(); position >= 0) {
        const int64_t lit = took + writes * PortWriteNs;
        for (int s = 0; s < Segments; ++s)
            if (m_chip[0] & (1u << s))
                m_open.litNs[position][s] += lit;
    }
    m_timeNs = std::max(m_timeNs, timeNs);
}

void BoardModel::remember(int64_t timeNs)
{
    const int position = litPosition();
    const uint8_t segments = position >= 0 ? m_chip[0] : 0;
    if (!m_litStates.empty() && m_litStates.back().segments == segments &&
        m_litStates.back().position == position)
        return;
    if (!m_litStates.empty() && m_litStates.back().fromNs == timeNs)
        m_litStates.pop_back(); // held for no time at all
    m_litStates.push_back({timeNs, segments, position});
    // What started before the window and was replaced within it still counts.
    while (m_litStates.size() > 1 && span(m_litStates[1].fromNs, timeNs) >= PersistenceNs)
        m_litStates.pop_front();
}

void BoardModel::latch(uint8_t reg, uint8_t value, int64_t timeNs)
{
    m_writes.push_back({reg, value, timeNs});
    accumulate(timeNs);
    apply(reg, value, timeNs);
    remember(timeNs);
}

void BoardModel::apply(uint8_t reg, uint8_t value, int64_t timeNs)
{
    if (reg == 3) {
        if (value & ModeFlag) {
            m_configured = true;
            m_chip = {};
            // A program starts its board afresh: what another showed before
            // is no pass of this one's (its blank pass reads blank at once).
            m_open = Pass{};
            m_done.clear();
            m_selected = -1;
        } else if (m_configured) {
            const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
            m_chip[2] = (value & 1) ? (m_chip[2] | bit) : (m_chip[2] & ~bit);
        }
        return;
    }
    if (!m_configured)
        return;
    m_chip[reg] = value;
    if (reg != 1)
        return;
    // Selecting a position at or before the last one starts the multiplex over:
    // the pass open until now is complete.
    const int position = value & 0x03;
    if (m_selected >= 0 && position <= m_selected) {
        m_open.endNs = timeNs;
        m_done.push_back(m_open);
        ++m_passesCompleted;
        while (m_done.size() > MaxPassesKept ||
               (m_done.size() > 1 && span(m_done[1].startNs, timeNs) >= AverageNs))
            m_done.pop_front();
        // A pass that took no time at all was seen by nobody: a burst of
        // writes stamped alike (held to the board's clock) counts for nothing.
        if (span(m_open.startNs, timeNs) > 0)
            m_passEnds.push_back(timeNs);
        while (!m_passEnds.empty() &&
               (m_passEnds.size() > MaxPassEnds || span(m_passEnds.front(), timeNs) >= SecondNs))
            m_passEnds.pop_front();
    }
    if (m_selected < 0 || position <= m_selected) {
        m_open = Pass{};
        m_open.startNs = timeNs;
    }
    m_selected = position;
}

bool BoardModel::stopped(int64_t nowNs) const
{
    if (m_done.empty())
        return true;
    int64_t longest = 0;
    for (const Pass &pass : m_done)
        longest = std::max(longest, span(pass.startNs, pass.endNs));
    const int64_t open = span(m_open.startNs, nowNs);
    return open >= StoppedNs && open >= 3 * longest;
}

int BoardModel::digitOf(uint8_t segments)
{
    switch (segments & 0x7F) {
    case 0x3F:
        return 0;
    case 0x06:
        return 1;
    case 0x5B:
        return 2;
    case 0x4F:
        return 3;
    case 0x66:
        return 4;
    case 0x6D:
        return 5;
    case 0x7D:
    case 0x7C:
        return 6;
    case 0x07:
    case 0x27:
        return 7;
    case 0x7F:
        return 8;
    case 0x6F:
    case 0x67:
        return 9;
    default:
        return -1;
    }
}

char BoardModel::characterOf(const std::array<int64_t, Segments> &litNs)
{
    // The decimal point takes no part in what a position reads as. A segment
    // lit for a quarter of the time of the position's brightest is plainly seen.
    const int64_t brightest = *std::max_element(litNs.begin(), litNs.begin() + 7);
    if (brightest <= 0)
        return ' ';
    uint8_t lit = 0;
    for (int s = 0; s < 7; ++s)
        if (litNs[s] > 0 && litNs[s] >= brightest / 4)
            lit |= static_cast<uint8_t>(1u << s);
    if (lit == MinusPattern)
        return '-';
    const int digit = digitOf(lit);
    return digit < 0 ? '?' : static_cast<char>('0' + digit);
}

std::string BoardModel::shown(int64_t nowNs) const
{
    std::string text(Positions, ' ');
    if (stopped(nowNs)) {
        if (const int position = litPosition(); position >= 0) {
            std::array<int64_t, Segments> lit{};
            for (int s = 0; s < Segments; ++s)
                lit[s] = (m_chip[0] >> s) & 1;
            text[position] = characterOf(lit);
        }
        return text;
    }
    for (int p = 0; p < Positions; ++p)
        text[p] = characterOf(m_done.back().litNs[p]);
    return text;
}

Levels BoardModel::seen(int64_t nowNs) const
{
    const bool blended = !stopped(nowNs) && !m_done.empty() &&
                         span(m_done.back().startNs, m_done.back().endNs) < PersistenceNs &&
                         span(m_open.startNs, nowNs) < PersistenceNs;
    if (blended)
        return levels(nowNs);
    Levels result{};
    const int64_t from = nowNs - PersistenceNs;
    for (std::size_t i = 0; i < m_litStates.size(); ++i) {
        const LitState &state = m_litStates[i];
        if (state.position < 0)
            continue;
        const int64_t end = i + 1 < m_litStates.size() ? m_litStates[i + 1].fromNs : nowNs;
        const int64_t lit = span(std::max(state.fromNs, from), std::min(end, nowNs));
        for (int s = 0; s < Segments; ++s)
            if (state.segments & (1u << s))
                result[state.position][s] += double(lit) / double(PersistenceNs);
    }
    for (auto &position : result)
        for (double &level : position)
            level = std::min(level, 1.0);
    return result;
}

Levels BoardModel::levels(int64_t nowNs) const
{
    Levels result{};
    if (stopped(nowNs)) {
        if (const int position = litPosition(); position >= 0)
            for (int s = 0; s < Segments; ++s)
                result[position][s] = (m_chip[0] >> s) & 1;
        return result;
    }
    std::array<std::array<int64_t, Segments>, Positions> lit{};
    int64_t covered = 0;
    for (auto pass = m_done.rbegin(); pass != m_done.rend() && covered < AverageNs; ++pass) {
        covered += span(pass->startNs, pass->endNs) + pass->writes * PortWriteNs;
        for (int p = 0; p < Positions; ++p)
            for (int s = 0; s < Segments; ++s)
                lit[p][s] += pass->litNs[p][s];
    }
    if (covered <= 0)
        return result;
    for (int p = 0; p < Positions; ++p)
        for (int s = 0; s < Segments; ++s)
            result[p][s] = std::min(1.0, double(lit[p][s]) / double(covered));
    return result;
}

double BoardModel::passRate(int64_t nowNs) const
{
    const std::size_t counted = passesInLastSecond(nowNs);
    if (counted >= 10 || stopped(nowNs))
        return static_cast<double>(counted);
    int64_t total = 0;
    int passes = 0;
    for (const Pass &pass : m_done)
        if (const int64_t length = span(pass.startNs, pass.endNs); length > 0) {
            total += length;
            ++passes;
        }
    return total > 0 ? passes * double(SecondNs) / double(total) : double(counted);
}

double BoardModel::litFraction(const Levels &levels)
{
    // One position is lit at a time: the display's lit time is the sum of each
    // position's, and a position is lit while its most-lit segment is.
    double lit = 0;
    for (const auto &position : levels)
        lit += *std::max_element(position.begin(), position.end());
    return std::min(lit, 1.0);
}

Levels BoardModel::relativeToBrightest(const Levels &levels)
{
    double brightest = 0;
    for (const auto &position : levels)
        brightest = std::max(brightest, *std::max_element(position.begin(), position.end()));
    Levels relative{};
    if (brightest <= 0)
        return relative;
    for (int p = 0; p < Positions; ++p)
        for (int s = 0; s < Segments; ++s)
            relative[p][s] = std::clamp(levels[p][s] / brightest, 0.0, 1.0);
    return relative;
}

Levels BoardModel::perceived(Levels levels)
{
    for (auto &position : levels)
        for (double &level : position)
            level = std::cbrt(std::clamp(level / FullLitFraction, 0.0, 1.0));
    return levels;
}

std::size_t BoardModel::passesInLastSecond(int64_t nowNs) const
{
    return static_cast<std::size_t>(
        std::count_if(m_passEnds.begin(), m_passEnds.end(),
                      [&](int64_t end) { return end <= nowNs && span(end, nowNs) < SecondNs; }));
}

} // namespace vboard
