// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "backend.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <string_view>
#include <vector>

namespace lpt {

// The backends, auto first. A new backend is one more row here.
const std::vector<Backend> &backends();
// The backend auto gives an address mapped so.
const Backend &autoChoice(const PortTarget &target);
// The backend of an LPTDLL_BACKEND value; unset or empty means auto, an
// unknown value nothing.
const Backend *findBackend(const char *value);
const Backend &backendNamed(std::string_view name);
std::string validBackends();

// The turns of the threads that call the driver: one atomic exchange to take
// it when free, which costs a few ns where a mutex costs twice that; a thread
// that finds it taken yields until it is free.
class TurnLock {
public:
    void lock()
    {
        while (m_taken.exchange(true, std::memory_order_acquire))
            while (m_taken.load(std::memory_order_relaxed))
                sched_yield();
    }
    void unlock() { m_taken.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_taken{false};
};

// Routes each I/O address to the port that holds it (base = address with its two
// low bits cleared), opening that port through the chosen backend at first use.
// Calls from several threads take turns.
class Driver {
public:
    explicit Driver(const Backend &backend, DriverContext context = {});
    // Its ports hold on to its reporter: it stays where it was made.
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    void write(uint16_t address, uint8_t value)
    {
        std::lock_guard lock(m_turn);
        portFor(address).write(address & 3u, value);
    }
    uint8_t read(uint16_t address)
    {
        std::lock_guard lock(m_turn);
        return portFor(address).read(address & 3u);
    }

    // The turns held across a fork(), so that the child never starts with
    // a turn some other thread of its parent held then and will never give back.
    void holdTurns() { m_turn.lock(); }
    void releaseTurns() { m_turn.unlock(); }

    // Opens nothing: a port not yet used was not reached anew. A port that
    // could not be reached is tried again here, for a caller that asks (Port::callerAsks).
    bool reachedAnew(uint16_t address)
    {
        std::lock_guard lock(m_turn);
        const uint16_t base = address & ~3u;
        Port *port = m_last && base == m_lastBase ? m_last : existing(base);
        if (!port) {
            if (std::find(m_askers.begin(), m_askers.end(), base) == m_askers.end())
                m_askers.push_back(base);
            return false;
        }
        port->callerAsks();
        port->tryAgain();
        return port->takeReachedAnew();
    }

    // Whether the port holding the address can never be reached by this
    // library (opened here where it is not yet).
    bool unreachable(uint16_t address)
    {
        std::lock_guard lock(m_turn);
        return portFor(address).neverReached();
    }

private:
    Port &portFor(uint16_t address)
    {
        const uint16_t base = address & ~3u;
        if (m_last && base == m_lastBase)
            return *m_last;
        return lookUp(base);
    }
    Port &lookUp(uint16_t base);
    Port *existing(uint16_t base);

    const Backend &m_backend;
    DriverContext m_context;
    TurnLock m_turn;
    std::vector<std::pair<uint16_t, std::unique_ptr<Port>>> m_ports;
    uint16_t m_lastBase = 0;
    Port *m_last = nullptr;
    std::vector<uint16_t> m_askers; // bases asked of before their port was made
};

} // namespace lpt
