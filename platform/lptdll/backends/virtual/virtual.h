// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "port.h"
#include "reporter.h"
#include "retry.h"
#include "uniquefd.h"
#include "virtualwire.h"

#include <memory>
#include <string>

namespace lpt {

// A port with a virtual board behind it: every write goes, timestamped, into a
// ring in memory shared with the board listening for this port, which drains
// it on its own clock. Reads are answered here, from what was last written, so
// the program never waits on the board. A write that finds the ring full (a
// stopped board) is counted, and the board reads the count beside the ring.
// Where the system gives no shared memory, each write is one message instead,
// and a write the socket cannot take now is counted the same way. With no
// board listening, writes go nowhere, and a connection is tried again at most
// once a second. A forked child connects anew, with a ring of its own.
class VirtualPort final : public Port {
public:
    struct Options {
        bool useRing = true; // false: every write a message, as without shared memory
        int64_t (*clock)() = vwire::monotonicNs;
        std::string mirrorOf; // the real port's device, where this board is its mirror
    };
    VirtualPort(uint16_t base, std::string directory, Reporter &reporter, Options options);
    VirtualPort(uint16_t base, std::string directory, Reporter &reporter)
        : VirtualPort(base, std::move(directory), reporter, Options{})
    {}

    void write(unsigned offset, uint8_t value) override
    {
        m_shadow.write(offset, value);
        const int64_t now = m_options.clock();
        if (m_ring && now < m_nextCheckNs && m_forks == forks()) {
            m_ring->push(static_cast<uint16_t>(m_base + offset), value, now);
            return;
        }
        slowWrite(offset, value, now);
    }
    uint8_t read(unsigned offset) override { return m_shadow.read(offset); }
    void tryAgain() override;

    bool connected() const { return m_fd.valid(); }
    bool usesRing() const { return m_ring != nullptr; }
    uint64_t lost() const { return m_ring ? m_ring->lost() : m_lost; }

    // How many times this process has been forked, as its child sees it.
    static unsigned forks();

    // How often a missing board is looked for, and a board's going away noticed.
    static constexpr int64_t RetryNs = RetrySchedule::PeriodNs;
    static constexpr int64_t CheckNs = 100'000'000;
    // A board welcomes a program as it takes it in; one that has said nothing
    // for this long is said to be silent (the writes go to it all the same).
    static constexpr int64_t WelcomeNs = 2'000'000'000;

private:
    void slowWrite(unsigned offset, uint8_t value, int64_t nowNs);
    bool connect(int64_t nowNs);
    // A socket connected to the board's, or none (said why).
    rt::UniqueFd openSocket();
    // The ring handed to the board beside the first message, where it is used.
    bool attachRing(int64_t nowNs);
    bool boardGone();
    void disconnect(int64_t nowNs);
    // Reads what the board said: its welcome, or that it serves too many; and
    // says a board silent for WelcomeNs.
    void takeNotices(int64_t nowNs);
    void sayFull(uint32_t serving);
    // What the lines about this port call it.
    const char *where() const { return m_options.mirrorOf.empty() ? "virtual board" : "mirror"; }

    uint16_t m_base;
    std::string m_directory;
    Reporter &m_reporter;
    Options m_options;
    rt::UniqueFd m_fd;
    std::unique_ptr<vwire::RingWriter> m_ring;
    RetrySchedule m_retry; // failing: the writes went nowhere since the last connection
    int64_t m_nextCheckNs = 0;
    bool m_sayReached = false; // connected after a failure, welcome not yet read
    bool m_welcomed = false;   // the board has taken this connection's program in
    bool m_saidSilent = false; // that it has not, said
    int64_t m_connectedNs = 0;
    uint32_t m_lost = 0;
    unsigned m_forks; // forks() when the connection was made
    ShadowRegisters m_shadow;
};

} // namespace lpt
