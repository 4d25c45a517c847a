// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "vcdformat.h"

#include "protocol.h"

#include <algorithm>

namespace vboard {

namespace {

// Wires 0..11: the connector's D0..D7, C0..C3; 12..23: the chip's A0, A1, CS,
// WR, DB0..DB7. Their codes are the printable characters from '!' on.
const char *const Names[VcdFormat::Wires] = {
    "D0", "D1", "D2", "D3", "D4",  "D5",  "D6",  "D7",  "C0",  "C1",  "C2",  "C3",
    "A0", "A1", "CS", "WR", "DB0", "DB1", "DB2", "DB3", "DB4", "DB5", "DB6", "DB7"};
using protocol::ControlInversion;

char code(int wire)
{
    // Wire 0 is '!' and wire 23 is '8', each a one-character identifier in the header and in the
    // value lines.
    return static_cast<char>('!' + wire);
}

// The level of every wire, from the data byte and the control register as written.
void levelsOf(int data, int control, int (&levels)[VcdFormat::Wires])
{
    // A negative control means none has been written, so C0..C3 are unknown (-1). Otherwise the
    // written value is flipped by ControlInversion and its low four bits become the lines.
    const int lines = control < 0 ? -1 : (control ^ ControlInversion) & 0x0F;
    for (int bit = 0; bit < 8; ++bit)
        levels[bit] = data < 0 ? -1 : (data >> bit) & 1;
    for (int bit = 0; bit < 4; ++bit)
        levels[8 + bit] = lines < 0 ? -1 : (lines >> bit) & 1;
    // The chip's wires copy the connector's levels, so an unknown connector line leaves its chip
    // wire unknown as well.
    for (int bit = 0; bit < 4; ++bit)
        levels[12 + bit] = levels[bit]; // A0, A1, CS, WR are D0..D3
    for (int bit = 0; bit < 4; ++bit)
        levels[16 + bit] = levels[8 + bit]; // DB0..DB3 are C0..C3
    for (int bit = 4; bit < 8; ++bit)
        levels[16 + bit] = levels[bit]; // DB4..DB7 are D4..D7
}

} // namespace

VcdFormat::VcdFormat(int64_t startNs)
    : m_startNs(startNs)
{
    // Every wire starts unknown.
    std::fill(std::begin(m_levels), std::end(m_levels), -1);
    std::fill(std::begin(m_nextLevels), std::end(m_nextLevels), -1);
}

std::string VcdFormat::header(const std::string &date, const std::string &comment)
{
    // Wires 0..11 are declared under the scope port and 12..23 under board, each with its code
    // from code().
    std::string text = "$date\n   " + date + "\n$end\n" +
                       "$version\n   7segment-board " SEVENSEG_VERSION "\n$end\n" +
                       "$comment\n   " + comment + "\n$end\n" + "$timescale 1 ns $end\n";
    text += "$scope module port $end\n";
    for (int w = 0; w < 12; ++w)
        text += std::string("$var wire 1 ") + code(w) + " " + Names[w] + " $end\n";
    text += "$upscope $end\n$scope module board $end\n";
    for (int w = 12; w < Wires; ++w)
        text += std::string("$var wire 1 ") + code(w) + " " + Names[w] + " $end\n";
    text += "$upscope $end\n$enddefinitions $end\n";
    return text;
}

std::string VcdFormat::unknownAt(int64_t timeNs)
{
    std::string text = stamp(timeNs) + "$dumpvars\n";
    for (int w = 0; w < Wires; ++w)
        text += std::string("x") + code(w) + "\n";
    return text + "$end\n";
}

std::string VcdFormat::stamp(int64_t timeNs)
{
    return "#" + std::to_string(timeNs) + "\n";
}

const std::string &VcdFormat::next(unsigned offset, uint8_t value, int64_t timeNs)
{
    m_next.clear();
    // m_data and m_control change here at once, even if take() is never called. Only the levels
    // and the time wait for take(). Any other offset returns empty text and changes nothing.
    if (offset == 0)
        m_data = value;
    else if (offset == 2)
        m_control = value & 0x0F;
    else
        return m_next;
    levelsOf(m_data, m_control, m_nextLevels);
    // The time is clamped to the trace's start and to the last time taken. For example, with
    // startNs 1000, timeNs 500 and a last time of 0, t is 0.
    const int64_t t = std::max({timeNs - m_startNs, m_lastNs, int64_t(0)});
    if (!m_started) {
        // The first change: every wire's value, at its time.
        m_next = stamp(t) + "$dumpvars\n";
        for (int w = 0; w < Wires; ++w) {
            m_next += static_cast<char>(m_nextLevels[w] < 0 ? 'x' : '0' + m_nextLevels[w]);
            m_next += code(w);
            m_next += '\n';
        }
        m_next += "$end\n";
        m_nextNs = t;
        return m_next;
    }
    bool changed = false;
    for (int w = 0; w < Wires; ++w) {
        if (m_nextLevels[w] == m_levels[w])
            continue;
        // Only the first changed wire writes a stamp, and only when the time moved past the last
        // one taken. A change at the same time joins the lines under the previous stamp.
        if (!changed && t != m_lastNs)
            m_next += stamp(t);
        changed = true;
        m_next += static_cast<char>(m_nextLevels[w] < 0 ? 'x' : '0' + m_nextLevels[w]);
        m_next += code(w);
        m_next += '\n';
    }
    m_nextNs = t;
    return m_next;
}

void VcdFormat::take()
{
    // When next() proposed nothing, the levels, the time and started() all stay as they were.
    if (m_next.empty())
        return;
    std::copy(std::begin(m_nextLevels), std::end(m_nextLevels), std::begin(m_levels));
    m_lastNs = m_nextNs;
    m_started = true;
    m_next.clear();
}

} // namespace vboard
