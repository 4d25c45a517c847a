// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "fakeport.h"

#include "lptdll.h"
#include "sleep.h"

#include <array>
#include <chrono>
#include <iomanip>
#include <thread>
#include <utility>

namespace fake {

namespace {
std::vector<Event> g_events;
// There is one latch for every possible 16-bit port number, so any port passed to Outport or
// Inport indexes inside the array.
std::array<uint8_t, 65536> g_latched{};
ReadBack g_readBack;
bool g_reachedAnew = false;
// SIZE_MAX means never.
std::size_t g_reachedAnewAt = SIZE_MAX; // the port comes back once this many events were made
std::size_t g_flaps = 0;                // the next asks that find the port back again
bool g_unreachable = false;
bool g_realWaits = false;
} // namespace

// gtest prints Events through this. Bytes are shown as two hex digits and waits in decimal
// milliseconds.
void PrintTo(const Event &event, std::ostream *os)
{
    switch (event.kind) {
    case Event::Out:
        *os << "Outport(" << event.port << ", 0x" << std::hex << std::setw(2) << std::setfill('0')
            << event.value << std::dec << ")";
        break;
    case Event::In:
        *os << "Inport(" << event.port << ") -> 0x" << std::hex << std::setw(2) << std::setfill('0')
            << event.value << std::dec;
        break;
    case Event::Wait:
        *os << "Sleep(" << event.value << ")";
        break;
    }
}

std::vector<Event> &events()
{
    return g_events;
}

void reset()
{
    g_events.clear();
    g_latched.fill(0);
    g_readBack = nullptr;
    g_reachedAnew = false;
    g_reachedAnewAt = SIZE_MAX;
    g_flaps = 0;
    g_unreachable = false;
    g_realWaits = false;
}

void portUnreachable()
{
    g_unreachable = true;
}

bool unreachable()
{
    return g_unreachable;
}

void setRealWaits(bool real)
{
    g_realWaits = real;
}

void portFlaps(std::size_t asks)
{
    g_flaps = asks;
}

void portReachedAnew()
{
    g_reachedAnew = true;
}

// The threshold counts from the events made so far. For example, with 10 events logged,
// `portReachedAnewAfter(3)` fires at the first ask once 13 exist.
void portReachedAnewAfter(std::size_t events)
{
    g_reachedAnewAt = g_events.size() + events;
}

// Flaps are answered first, each ask taking one; then the event threshold, which resets itself
// after firing once; last the one-shot flag, which `exchange` clears as it is read.
bool takeReachedAnew()
{
    if (g_flaps > 0) {
        --g_flaps;
        return true;
    }
    if (g_events.size() >= g_reachedAnewAt) {
        g_reachedAnewAt = SIZE_MAX;
        return true;
    }
    return std::exchange(g_reachedAnew, false);
}

void setReadBack(ReadBack readBack)
{
    g_readBack = std::move(readBack);
}

std::vector<Event> portWrites()
{
    std::vector<Event> writes;
    for (const Event &e : g_events)
        if (e.kind == Event::Out)
            writes.push_back(e);
    return writes;
}

} // namespace fake

extern "C" void Outport(uint16_t port, uint8_t value)
{
    // Latches the byte so that a later Inport of the same port can return it.
    fake::g_latched[port] = value;
    fake::g_events.push_back(fake::out(port, value));
}

extern "C" int LptReachedAnew(uint16_t)
{
    return fake::takeReachedAnew() ? 1 : 0;
}

extern "C" int LptUnreachable(uint16_t)
{
    return fake::unreachable() ? 1 : 0;
}

extern "C" uint8_t Inport(uint16_t port)
{
    // Without a ReadBack, a read returns the port's last written byte, or 0 after a reset.
    const uint8_t value =
        fake::g_readBack ? fake::g_readBack(port, fake::g_latched[port]) : fake::g_latched[port];
    fake::g_events.push_back(fake::in(port, value));
    return value;
}

void Sleep(uint32_t milliseconds)
{
    // The wait is logged before any real sleep, so the event order does not depend on real waits.
    fake::g_events.push_back(fake::slept(milliseconds));
    if (fake::g_realWaits)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
