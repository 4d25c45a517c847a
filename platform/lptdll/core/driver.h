// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "ftdiport.h"
#include "port.h"
#include "portmap.h"
#include "ppdev.h"
#include "reporter.h"
#include "virtualwire.h"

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

// What every backend may draw on to open a port.
struct DriverContext {
    MachinePaths paths;
    Reporter reporter;
    std::string virtualDirectory = vwire::socketDirectory();
    PortMap map;
    bool mirror = false; // LPTDLL_MIRROR=virtual: real ports get a virtual board beside them
    FtdiSystem *ftdi = &FtdiSystem::real();
};

// What 7segment-ports knows of lpt1 or lpt2 when it asks a backend about it.
struct PortView {
    uint16_t base = 0;
    PortTarget target;      // where the port map sends the address
    bool listed = false;    // the target is a port procfs lists
    bool claimable = false; // this user can open and claim that port now
    bool named = false;     // LPTDLL_BACKEND names the backend (else auto chose it)
    std::optional<std::string> directRefusal; // why direct I/O is refused, if it is
    std::string virtualDirectory;             // where virtual boards listen
    std::string processRoot = "/proc";
    MachinePaths paths; // where the machine's devices are
    bool ftdiBuiltIn = FtdiSystem::real().builtIn();
};
// What it says of the port after "backend ", and whether that reaches something now.
struct Finding {
    std::string what;
    bool reachable = false;
    std::string lines = {}; // where the port is lines of a chip: what each is doing
};

// One way of reaching ports, chosen by LPTDLL_BACKEND: a whole row, as a
// sigrok driver is one, so that a new backend is one more row and nothing else.
struct Backend {
    const char *name;
    // Opens a port for a base address, reached as `target` (resolved once).
    std::unique_ptr<Port> (*open)(DriverContext &context, uint16_t base, PortTarget target);
    Finding (*describe)(const PortView &view);
    // Its hardware on this machine, a line each, as 7segment-ports lists it
    // (null: none of its own).
    std::string (*listHardware)(const MachinePaths &paths, HardwareNotes &notes);
    // Its place in auto: whether it takes an address mapped so (the first row
    // that does takes it), or never (null).
    bool (*takesInAuto)(const PortTarget &target);
};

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
