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
// What keeps a port from being reached, grouped across the backends: each
// backend says its own words for it (a parallel port's node, a GPIO chip's,
// an FTDI chip's USB device), the reporter tells each cause once.
enum class Cause {
    Mapped,     // told once where an address was mapped, and to what
    Absent,     // nothing where the target points: no port, chip or FTDI chip there
    Permission, // the device node may not be opened by this user
    Missing,    // no device node, or the chip or device the map names is gone
    NotDevice,  // the node or device is not the kind the backend drives
    NoDriver,   // no kernel driver behind the node
    Open,       // opening failed otherwise
    Claim,      // taking the device failed otherwise (a port's claim, a line request)
    Busy,       // another driver or program holds the port, the lines or the chip
    Io,         // a read or write failed on a device that was reached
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

// Which side of a port a cause is on: the machine's device (a parallel port,
// GPIO lines, an FTDI chip, the mapping), or the virtual board (the board
// itself, or a real port's mirror).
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
