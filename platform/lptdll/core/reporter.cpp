// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "reporter.h"

#include <cstdio>

namespace lpt {

// The default sink writes each line to standard error, followed by a newline.
Reporter::Reporter()
    : m_sink([](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); })
{}

bool Reporter::report(uint16_t base, Cause cause, const std::string &where, const std::string &what)
{
    // The emplace adds nothing when this (base, cause) pair is already in m_told, so a second
    // report(0x378, Cause::Busy) returns false and prints nothing until reached() clears that
    // pair.
    if (!m_told.emplace(base, cause).second)
        return false;
    m_sink("lptdll: parallel port " + hexAddress(base) + " (" + where + "): " + what);
    return true;
}

void Reporter::reached(uint16_t base, Side side, const std::string &where, const std::string &what)
{
    // Only causes of this base on the reached side are forgotten; the other side's causes stay
    // told, because a port and its mirror come back separately.
    std::erase_if(m_told, [&](const auto &told) {
        return told.first == base && sideOf(told.second) == side;
    });
    m_sink("lptdll: parallel port " + hexAddress(base) + " (" + where + "): " + what);
}

Side sideOf(Cause cause)
{
    switch (cause) {
    case Cause::NoBoard:
    case Cause::Unsafe:
    case Cause::LongPath:
    case Cause::Socket:
    case Cause::Queue:
    case Cause::NoRing:
    case Cause::Full:
    case Cause::Unanswered:
        return Side::Board;
    case Cause::Mapped:
    case Cause::Absent:
    case Cause::Permission:
    case Cause::Missing:
    case Cause::NotDevice:
    case Cause::NoDriver:
    case Cause::Open:
    case Cause::Claim:
    case Cause::Busy:
    case Cause::Io:
    case Cause::IoPerm:
    case Cause::Lines:
    case Cause::Detached:
        return Side::Port;
    }
    return Side::Port; // not reached: every cause is placed above
}

std::string hexAddress(uint16_t address)
{
    // "0x" plus at most four hex digits and the terminator fits in 8 bytes: 0xFFFF needs 7.
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", address);
    return text;
}

} // namespace lpt
