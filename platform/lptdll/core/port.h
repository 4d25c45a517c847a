// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lpt {

// Register offsets within one parallel port.
enum : unsigned { DataRegister = 0, StatusRegister = 1, ControlRegister = 2, RegisterCount = 4 };

// One way of reaching a parallel port: every backend (hardware, virtual board,
// nothing attached) implements this. Offsets run 0..3 from the port's base.
class Port {
public:
    virtual ~Port() = default;
    virtual void write(unsigned offset, uint8_t value) = 0;
    virtual uint8_t read(unsigned offset) = 0;

    // Whether the port was reached after a time when it could not be, since
    // last asked: what was written meanwhile went nowhere.
    virtual bool takeReachedAnew() { return std::exchange(m_reachedAnew, false); }

    // A caller that asks whether its port was reached anew follows a yes with
    // the board's configuration: for its ports, a port that could not be
    // reached is tried again only by tryAgain (when it asks), never inside a
    // write, so that the configuration is the first thing a board latches
    // after it is back. Ports of callers that never ask retry in their writes.
    virtual void callerAsks() { m_callerAsks = true; }
    // Tries to reach a port that could not be reached, where its retry is due.
    virtual void tryAgain() {}
    // Whether nothing this library can do will ever reach the port (its
    // backend left out of the build): its writes go nowhere for good.
    virtual bool neverReached() const { return false; }
    // What the port put on its lines of itself since last asked (a line
    // backend's take), as the register writes that would put a parallel
    // port's lines so, in order: for a board that mirrors the port.
    virtual std::vector<std::pair<unsigned, uint8_t>> takeOwnWrites() { return {}; }

protected:
    void reachedAnew() { m_reachedAnew = true; }
    // Whether a write may try to reach the port again.
    bool writesRetry() const { return !m_callerAsks; }

private:
    bool m_reachedAnew = false;
    bool m_callerAsks = false;
};

// The registers of a port with nothing attached: each reads back what was last written.
class ShadowRegisters {
public:
    void write(unsigned offset, uint8_t value) { m_values[offset] = value; }
    uint8_t read(unsigned offset) const { return m_values[offset]; }

private:
    std::array<uint8_t, RegisterCount> m_values{};
};

// What the finder learns from a backend's listing of the machine's hardware,
// for what it then says of lpt1 and lpt2.
struct HardwareNotes {
    std::map<std::string, bool> claimable; // parportN: whether this user can claim it now
    // Hardware no port is mapped to that could drive the board as it is: the
    // target a map would give (as LPTDLL_PORTS or a settings file takes it,
    // "gpio") and what it is, for the line that says how to keep it.
    struct Keepable {
        std::string target;
        std::string what;
    };
    std::vector<Keepable> keepable;
    bool ftdiBuiltIn = true; // asked of the listing: this build reaches FTDI chips
};

class NullPort final : public Port {
public:
    // never: a port this library cannot ever reach, rather than one with
    // nothing attached by choice (LPTDLL_BACKEND=none).
    explicit NullPort(bool never = false)
        : m_never(never)
    {}
    void write(unsigned offset, uint8_t value) override { m_shadow.write(offset, value); }
    uint8_t read(unsigned offset) override { return m_shadow.read(offset); }
    bool neverReached() const override { return m_never; }

private:
    ShadowRegisters m_shadow;
    bool m_never;
};

} // namespace lpt
