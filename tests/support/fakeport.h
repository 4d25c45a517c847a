// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// Recording stand-ins for the port driver and the OS wait, linked in place of
// liblptdll.so and the real Sleep: every port operation and wait is logged in
// one sequence, and waits return at once unless a test asks for real ones.

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace fake {

struct Event {
    enum Kind { Out, In, Wait } kind;
    uint16_t port = 0;
    uint32_t value = 0; // the byte written or read, or the wait in milliseconds

    bool operator==(const Event &) const = default;
};

inline Event out(uint16_t port, uint8_t value)
{
    return {Event::Out, port, value};
}
inline Event in(uint16_t port, uint8_t value)
{
    return {Event::In, port, value};
}
inline Event slept(uint32_t ms)
{
    return {Event::Wait, 0, ms};
}

void PrintTo(const Event &event, std::ostream *os);

// Everything since the last reset; reset also forgets the ports' contents.
std::vector<Event> &events();
void reset();

// What Inport returns, given the port and the byte last written to it.
// By default a register reads back what was last written.
using ReadBack = std::function<uint8_t(uint16_t port, uint8_t lastWritten)>;
void setReadBack(ReadBack readBack);

// Waits take as long as they say from here on (until the next reset), for a
// test of what happens during a pass at a given delay.
void setRealWaits(bool real);

// The next LptReachedAnew answers 1 (once), as when the port came back.
void portReachedAnew();
// The same, once the given number of further events has been made (mid-pass).
void portReachedAnewAfter(std::size_t events);
// The port comes back at each of the next `asks` asks, as a flapping one would.
void portFlaps(std::size_t asks);
bool takeReachedAnew();
// LptUnreachable answers 1 from now until the next reset, as for a port the
// driver can never reach.
void portUnreachable();
bool unreachable();

// Only the port writes, as (port, value) events, for tests that look at the lines.
std::vector<Event> portWrites();

} // namespace fake
