// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// A model of the display board behind one parallel port: it decodes the port's
// line changes into register writes, keeps the state of the board's
// programmable peripheral interface, and follows the multiplex pass by pass:
// how long each segment of each position was lit in each pass.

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

// What D2 is to the board. Its description says only that D2 is always 1:
// either a select, the board latching only while D2 is 1 (as the program
// keeps it through every write cycle), or nothing, the board latching on
// every rise of the strobe D3.
enum class D2Reading { Select, Ignored };

inline constexpr int Positions = 4;
inline constexpr int Segments = 8; // a..g, then the decimal point

// Lit fraction (0..1) of each segment of each position.
using Levels = std::array<std::array<double, Segments>, Positions>;

class BoardModel {
public:
    // A write to offset 0 (data) or 2 (control) of the port, at a monotonic time.
    // A time before the last one counts as the last one.
    void portWrite(unsigned offset, uint8_t value, int64_t timeNs);
    void setD2Reading(D2Reading reading) { m_d2 = reading; }
    D2Reading d2Reading() const { return m_d2; }

    const std::vector<RegisterWrite> &writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }
    bool configured() const { return m_configured; }
    uint8_t chipPort(int index) const { return m_chip[index]; }

    // Four characters: what each position showed during the most recent
    // complete pass: its digit, '-' for segment g alone, ' ' when it stayed
    // dark, '?' for segments that form no digit (two patterns under one
    // position among them). Once the passes have stopped (the pass still open
    // has lasted three times the longest recent one, and at least a second),
    // what is lit now.
    std::string shown(int64_t nowNs) const;
    // Lit fraction of each segment over the most recent whole passes that
    // cover at least 100 ms; once the passes have stopped, what is lit now.
    Levels levels(int64_t nowNs) const;
    double brightness(int position, int segment, int64_t nowNs) const
    {
        return levels(nowNs)[position][segment];
    }
    // What an eye would see of the board now, each segment 0..1 (relative to
    // nothing yet): where passes are short (the last and the one open shorter
    // than PersistenceNs) the eye blends them, and sees the levels above;
    // where they are long, or have stopped, it sees what was lit during the
    // last PersistenceNs, so one position after another lights at slow
    // delays, and the board is dark within that time after the passes stop.
    Levels seen(int64_t nowNs) const;
    static constexpr int64_t PersistenceNs = 40'000'000;
    // Passes completed in the second before nowNs, and since the start.
    std::size_t passesInLastSecond(int64_t nowNs) const;
    // Passes a second: the count of the last second where that is ten or more,
    // else from the length of the recent passes (0.4 at delay 99, where a pass
    // takes 2.4 s); 0 once the passes have stopped.
    double passRate(int64_t nowNs) const;
    // How much of the time any segment is lit, over the picture's passes.
    static double litFraction(const Levels &levels);
    // Each segment relative to the brightest: how evenly the digits are lit,
    // whatever the lit time; all 0 when nothing is.
    static Levels relativeToBrightest(const Levels &levels);
    // How bright an eye finds each segment, 0..1, from its lit fraction: as
    // the cube root of its light (Stevens' law for brightness), a segment
    // lit a quarter of the time, the most a pass over four positions gives
    // each, at full. Rising with the lit fraction: at delay 0 (a pass's
    // writes, then the window's 1 ms timer: lit 2 % of the time) the digits
    // are dim but plainly lit, at delay 1 (33 %) brighter, and one lit on
    // its own (delay 99) full.
    static Levels perceived(Levels levels);
    static constexpr double FullLitFraction = 1.0 / Positions;
    uint64_t passesCompleted() const { return m_passesCompleted; }

    // Segment bits (a = bit 0 .. g = bit 6) of the digit they form, or -1.
    static int digitOf(uint8_t segments);
    // The character a position reads as, from each segment's lit time.
    static char characterOf(const std::array<int64_t, Segments> &litNs);

    static constexpr int64_t AverageNs = 100'000'000;
    static constexpr int64_t StoppedNs = 1'000'000'000;
    // What one write takes on a parallel port (an ISA-timed outb): the lit
    // times count it for every write, so that a wire that takes writes in a
    // few ns, where scheduling noise would decide each digit's lit time at
    // delay 0, lights the digits as evenly as a port would.
    static constexpr int64_t PortWriteNs = 1'000;

private:
    // A pass runs from one selection of a position at or before the one
    // selected (the multiplex starting over) to the next.
    struct Pass {
        int64_t startNs = 0;
        int64_t endNs = 0;
        int64_t writes = 0; // the port's writes within it, PortWriteNs each
        std::array<std::array<int64_t, Segments>, Positions> litNs{};
    };

    void latch(uint8_t reg, uint8_t value, int64_t timeNs);
    // What a latched byte does to the chip and the passes.
    void apply(uint8_t reg, uint8_t value, int64_t timeNs);
    // Keeps the lit segments' history for seen(): what is lit from timeNs on.
    void remember(int64_t timeNs);
    void accumulate(int64_t timeNs);
    bool stopped(int64_t nowNs) const;
    int litPosition() const;

    D2Reading m_d2 = D2Reading::Select;
    bool m_linesKnown = false; // the lines' level before the first write is unknown
    uint8_t m_data = 0;
    uint8_t m_control = 0;
    bool m_configured = false;
    std::array<uint8_t, 3> m_chip{};
    std::vector<RegisterWrite> m_writes;

    int64_t m_timeNs = INT64_MIN; // the latest time seen
    int64_t m_writesSince = 0;    // port writes since then
    int m_selected = -1;          // the last position selected, -1 before any
    Pass m_open;
    std::deque<Pass> m_done;        // newest last, covering at least AverageNs
    std::deque<int64_t> m_passEnds; // end times of the last second's passes
    // From when each lit state holds (segments, position; -1 dark), newest
    // last, covering the last PersistenceNs.
    struct LitState {
        int64_t fromNs;
        uint8_t segments;
        int position;
    };
    std::deque<LitState> m_litStates;
    uint64_t m_passesCompleted = 0;
};

} // namespace vboard
