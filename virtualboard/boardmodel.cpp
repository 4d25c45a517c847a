#include "boardmodel.h"

#include <algorithm>

namespace vboard {

namespace {
constexpr uint8_t AddressSelect = 0x04;
constexpr uint8_t Strobe = 0x08;
constexpr uint8_t ControlInversion = 0x0B; // the port inverts C0, C1 and C3 on the lines
constexpr uint8_t ModeFlag = 0x80;
} // namespace

BoardModel::BoardModel(int64_t windowNs)
    : m_windowNs(windowNs)
{}

void BoardModel::portWrite(unsigned offset, uint8_t value, int64_t timeNs)
{
    if (offset == 2) {
        m_control = value;
        return;
    }
    if (offset != 0)
        return;
    const bool rising = m_linesKnown && !(m_data & Strobe) && (value & Strobe);
    m_linesKnown = true;
    m_data = value;
    if (rising && (value & AddressSelect)) {
        const uint8_t lowNibble = (m_control ^ ControlInversion) & 0x0F;
        latch(value & 0x03, static_cast<uint8_t>((value & 0xF0) | lowNibble), timeNs);
    }
}

void BoardModel::latch(uint8_t reg, uint8_t value, int64_t timeNs)
{
    m_writes.push_back({reg, value, timeNs});
    if (reg == 3) {
        if (value & ModeFlag) {
            m_configured = true;
            m_chip = {};
        } else if (m_configured) {
            const uint8_t bit = static_cast<uint8_t>(1u << ((value >> 1) & 7));
            m_chip[2] = (value & 1) ? (m_chip[2] | bit) : (m_chip[2] & ~bit);
        }
    } else if (m_configured) {
        m_chip[reg] = value;
    }
    lightChanged(timeNs);
}

void BoardModel::lightChanged(int64_t timeNs)
{
    Span now{timeNs, -1, 0};
    if (m_configured && m_chip[0] != 0) {
        now.position = m_chip[1] & 0x03;
        now.segments = m_chip[0];
    }
    if (!m_spans.empty() && m_spans.back().position == now.position &&
        m_spans.back().segments == now.segments)
        return;
    m_spans.push_back(now);
    // Keep the last span that starts before the window: it covers the window's start.
    const int64_t horizon = timeNs - m_windowNs;
    while (m_spans.size() > 1 && m_spans[1].startNs <= horizon)
        m_spans.pop_front();
}

double BoardModel::brightness(int position, int segment, int64_t nowNs) const
{
    const int64_t from = nowNs - m_windowNs;
    int64_t lit = 0;
    for (std::size_t i = 0; i < m_spans.size(); ++i) {
        const Span &span = m_spans[i];
        if (span.position != position || !(span.segments & (1u << segment)))
            continue;
        const int64_t start = std::max(span.startNs, from);
        const int64_t end =
            i + 1 < m_spans.size() ? std::min(m_spans[i + 1].startNs, nowNs) : nowNs;
        if (end > start)
            lit += end - start;
    }
    return static_cast<double>(lit) / static_cast<double>(m_windowNs);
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

Levels BoardModel::levels(int64_t nowNs) const
{
    Levels result{};
    for (int p = 0; p < Positions; ++p)
        for (int s = 0; s < Segments; ++s)
            result[p][s] = brightness(p, s, nowNs);
    return result;
}

std::string BoardModel::textOf(const Levels &levels)
{
    // The decimal point takes no part in what a position reads as.
    double brightest = 0;
    for (const auto &position : levels)
        brightest = std::max(brightest, *std::max_element(position.begin(), position.begin() + 7));
    std::string text(Positions, ' ');
    if (brightest <= 0)
        return text;
    for (int p = 0; p < Positions; ++p) {
        uint8_t lit = 0;
        for (int s = 0; s < 7; ++s)
            if (levels[p][s] >= brightest / 2)
                lit |= static_cast<uint8_t>(1u << s);
        if (lit == 0)
            continue;
        const int digit = digitOf(lit);
        text[p] = digit < 0 ? '?' : static_cast<char>('0' + digit);
    }
    return text;
}

} // namespace vboard
