// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "linedecoder.h"

#include <cstdio>

namespace lines {

const char *nameOf(Reading reading)
{
    return reading == Reading::Select ? "D2 a select" : "D2 ignored";
}

std::ostream &operator<<(std::ostream &out, const Latch &latch)
{
    char text[32];
    std::snprintf(text, sizeof text, "(%u, 0x%02X)", latch.reg, latch.value);
    return out << text;
}

namespace {

// Tests bit `line` of the levels.
bool high(State s, unsigned line)
{
    return (s.levels >> line) & 1u;
}

// Sets or clears the line's bit in both `levels` and `driven`, as the change gives them.
State applied(State s, const Change &c)
{
    const auto bit = static_cast<uint16_t>(1u << c.line);
    s.levels = static_cast<uint16_t>(c.level ? s.levels | bit : s.levels & ~bit);
    s.driven = static_cast<uint16_t>(c.driven ? s.driven | bit : s.driven & ~bit);
    return s;
}

// Two empty latches are the same, and two present ones are compared by value.
bool sameLatch(const std::optional<Latch> &a, const std::optional<Latch> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

} // namespace

// In Select reading, a state whose Select line is low latches nothing. The register is levels bits
// 0-1, and the value takes its high nibble from bits 4-7 and its low nibble from bits 8-11. For
// example, levels 0x0A52 with Select not required give register 2, value 0x5A.
std::optional<Latch> latchOf(State s, Reading reading)
{
    if (reading == Reading::Select && !high(s, Select))
        return std::nullopt;
    const unsigned reg = s.levels & 3u;
    const auto value = static_cast<uint8_t>((s.levels & 0xF0) | ((s.levels >> 8) & 0x0F));
    return Latch{reg, value};
}

// Changes are taken group by group. Each low-to-high strobe is read twice with the strobe forced
// high: once as if the group's other lines had all changed before it, once as if they had all
// changed after. The two readings differing is recorded as a race.
Decoded decode(const std::vector<Change> &changes, Reading reading, State before)
{
    Decoded d;
    State now = before;
    const auto strobeHigh = [](State s) {
        s.levels = static_cast<uint16_t>(s.levels | (1u << Strobe));
        return s;
    };
    for (std::size_t first = 0; first < changes.size();) {
        std::size_t end = first;
        State groupEnd = now;
        // A group is a run of consecutive changes with the same id; the same id later in the list
        // starts a new group.
        while (end < changes.size() && changes[end].group == changes[first].group)
            groupEnd = applied(groupEnd, changes[end++]);
        const State groupStart = now;
        for (std::size_t i = first; i < end; ++i) {
            const State was = now;
            now = applied(now, changes[i]);
            if (changes[i].line != Strobe || high(was, Strobe) || !high(now, Strobe))
                continue;
            // The group's other lines set before the strobe, or after it.
            const auto early = latchOf(strobeHigh(groupStart), reading);
            const auto late = latchOf(strobeHigh(groupEnd), reading);
            if (!sameLatch(early, late))
                d.races.push_back(i);
            // The later reading wins, and the earlier one is used only when the later latches
            // nothing.
            if (const auto latched = late ? late : early) {
                d.latches.push_back(*latched);
                d.latches.back().change = i;
                d.latches.back().seconds = changes[i].seconds;
            }
            // Any wired line undriven at the rise makes it a blind rise.
            if (now.driven != AllLines)
                d.blindRises.push_back(i);
        }
        first = end;
    }
    // The final state, so that a later decode can start from it.
    d.after = now;
    return d;
}

} // namespace lines
