#pragma once

// A model of the display board behind one parallel port: it decodes the port's
// line changes into register writes, keeps the state of the board's
// programmable peripheral interface and integrates how long each segment of
// each position is lit.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vboard {

struct RegisterWrite {
    uint8_t reg = 0;
    uint8_t value = 0;
    int64_t timeNs = 0;
    bool operator==(const RegisterWrite &other) const
    {
        return reg == other.reg && value == other.value;
    }
};

inline constexpr int Positions = 4;
inline constexpr int Segments = 8; // a..g, then the decimal point

// Lit fraction (0..1) of each segment of each position.
using Levels = std::array<std::array<double, Segments>, Positions>;

class BoardModel {
public:
    // windowNs: how far back the brightness looks (a person's eye over 20..50 ms);
    // the longest of these evens out passes that do not divide it.
    explicit BoardModel(int64_t windowNs = 50'000'000);

    // A write to offset 0 (data) or 2 (control) of the port, at a monotonic time.
    void portWrite(unsigned offset, uint8_t value, int64_t timeNs);

    const std::vector<RegisterWrite> &writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }
    bool configured() const { return m_configured; }
    uint8_t chipPort(int index) const { return m_chip[index]; }

    // Lit fraction (0..1) of one segment over the window that ends at nowNs.
    double brightness(int position, int segment, int64_t nowNs) const;
    Levels levels(int64_t nowNs) const;
    // Four characters: the digit shown, ' ' for a dark position, '?' for anything else.
    std::string shown(int64_t nowNs) const { return textOf(levels(nowNs)); }
    static std::string textOf(const Levels &levels);

    // Segment bits (a = bit 0 .. g = bit 6) of the digit they form, or -1.
    static int digitOf(uint8_t segments);

private:
    struct Span {
        int64_t startNs;
        int position; // -1 when nothing is lit
        uint8_t segments;
    };

    void latch(uint8_t reg, uint8_t value, int64_t timeNs);
    void lightChanged(int64_t timeNs);

    int64_t m_windowNs;
    bool m_linesKnown = false; // the lines' level before the first write is unknown
    uint8_t m_data = 0;
    uint8_t m_control = 0;
    bool m_configured = false;
    std::array<uint8_t, 3> m_chip{};
    std::vector<RegisterWrite> m_writes;
    std::deque<Span> m_spans; // what is lit, from each start until the next
};

} // namespace vboard
