// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace lpt {

// Why a port could not be reached, one value for each line the driver says.
enum class Cause {
    Mapped,     // told once where an address was mapped by itself
    Absent,     // no parallel port at the address
    Permission, // the device node may not be opened
    Missing,    // no device node
    NotDevice,  // the node is no parallel port device
    NoDriver,   // no driver behind the node
    Open,       // opening failed otherwise
    Claim,      // PPEXCL or PPCLAIM failed otherwise
    Busy,       // another driver or program holds the port
    Io,         // a read or write failed on a port that was reached
    IoPerm,     // direct I/O refused
    NoBoard,    // no virtual board listens
    Unsafe,     // the socket's folder will not do
    LongPath,   // the socket's path is too long
    Socket,     // no socket could be made
    Queue,      // the board's queue of connections is full
    NoRing,     // no shared memory for the ring
    Full,       // the board serves as many programs as it takes
    Lines,      // the GPIO chip lacks lines the mapping names
    Detached,   // told once that a kernel driver let a chip go for us
    Unanswered, // a board took the connection and has not welcomed the program
};

// Which side of a port a cause is on: the machine's port (ppdev, direct, the
// mapping), or the virtual board (the board itself, or a real port's mirror).
// A port and its mirror come back apart, and each return forgets its own
// side's causes.
enum class Side { Port, Board };
Side sideOf(Cause cause);

// Tells the user, once per port, backend and cause, that a port could not be
// reached, and each time it is reached again; after a return, a cause is told
// anew when it comes back.
class Reporter {
public:
    using Sink = std::function<void(const std::string &line)>;

    Reporter();
    explicit Reporter(Sink sink)
        : m_sink(std::move(sink))
    {}

    // Says "lptdll: parallel port <base> (<where>): <what>" unless this port's
    // cause was told already since its side was last reached; returns whether
    // it went out.
    bool report(uint16_t base, Cause cause, const std::string &where, const std::string &what);
    // Says the same of a port's side reached again, every time: the causes
    // told of that side before may be told again.
    void reached(uint16_t base, Side side, const std::string &where, const std::string &what);

private:
    Sink m_sink;
    std::set<std::pair<uint16_t, Cause>> m_told;
};

std::string hexAddress(uint16_t address);

// How a port that could not be reached behaves until it can be.
inline constexpr const char *NothingAttached =
    "; until then it is treated as a port with nothing attached, and tried again every second";

} // namespace lpt
