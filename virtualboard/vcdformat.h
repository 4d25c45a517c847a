// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The text of a Value Change Dump (IEEE 1364, section 18) of the board's
// lines: the port's connector (D0..D7, C0..C3 after the port's inversion) and
// the same lines as the board's chip sees them (A0, A1, CS, WR and the byte on
// its bus, DB0..DB7). Text only: no file, no thread (VcdTrace writes it).

#include <cstdint>
#include <string>

namespace vboard {

class VcdFormat {
public:
    static constexpr int Wires = 24;

    // startNs: time 0 of the trace, on the board's clock.
    explicit VcdFormat(int64_t startNs);

    // The declarations: date, version, comment, the scopes port and board.
    // The trace's values start at its first change (a viewer opens there, not
    // on the seconds before the first program wrote).
    static std::string header(const std::string &date, const std::string &comment);
    // Every wire unknown at a time: a trace's values where no change came.
    static std::string unknownAt(int64_t timeNs);
    // "#<time>" on a line of its own.
    static std::string stamp(int64_t timeNs);

    // The text a write to offset 0 (data) or 2 (control) adds: a time stamp
    // where the time moved on, then each wire that changed (the first change
    // gives every wire, those not seen yet unknown); empty when none did. Nothing is stamped before
    // time 0 or before the last time taken. The trace has it only once take() is called.
    const std::string &next(unsigned offset, uint8_t value, int64_t timeNs);
    void take();

    // The time of the last change taken, from the trace's start.
    int64_t lastNs() const { return m_lastNs; }
    // Whether a change has been taken.
    bool started() const { return m_started; }

private:
    int64_t m_startNs;
    int m_data = -1;    // the last data byte written, -1 before any
    int m_control = -1; // the last control register written, -1 before any
    int m_levels[Wires];
    int64_t m_lastNs = 0;
    bool m_started = false;
    // What next() proposed.
    std::string m_next;
    int m_nextLevels[Wires];
    int64_t m_nextNs = 0;
};

} // namespace vboard
