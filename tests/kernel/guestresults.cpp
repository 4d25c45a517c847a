// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "guestresults.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace kernelrun {

std::ostream &operator<<(std::ostream &out, const Latched &l)
{
    char text[32];
    std::snprintf(text, sizeof text, "(%u, 0x%02X)", l.reg, l.value);
    return out << text;
}

namespace {

// What a board on the scenario's lines latched, on both readings, with how
// long the strobe was low before each rise.
void decodeInto(Scenario &s, const std::vector<lines::Change> &changes, lines::State before)
{
    std::vector<double> fellAt(changes.size(), 0);
    bool high = (before.levels >> lines::Strobe) & 1u;
    double fell = changes.empty() ? 0 : changes.front().seconds;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].line == lines::Strobe) {
            if (high && !changes[i].level)
                fell = changes[i].seconds;
            high = changes[i].level;
        }
        fellAt[i] = fell;
    }
    for (const lines::Reading reading : lines::Readings) {
        const lines::Decoded d = lines::decode(changes, reading, before);
        std::vector<Latched> &latched =
            reading == lines::Reading::Select ? s.latched : s.latchedIgnoringD2;
        for (const lines::Latch &l : d.latches)
            latched.push_back({l.reg, l.value, l.seconds - fellAt[l.change],
                               std::find(d.blindRises.begin(), d.blindRises.end(), l.change) !=
                                   d.blindRises.end(),
                               l.seconds});
        for (const std::size_t i : d.races)
            if (std::find(s.races.begin(), s.races.end(), changes[i].seconds) == s.races.end())
                s.races.push_back(changes[i].seconds);
        if (reading == lines::Reading::Select)
            for (const std::size_t i : d.blindRises)
                s.blindRises.push_back(changes[i].seconds);
    }
}

} // namespace

std::string resultsDir()
{
    const char *dir = std::getenv("SEVENSEG_KERNEL_RESULTS");
    return dir ? dir : "";
}

Boot readBoot(const std::string &name)
{
    Boot boot;
    std::vector<std::pair<std::string, LineChange>> lineChanges;
    // Each scenario's wiring of D0-D7, C0-C3 to chips' lines, where the
    // guest names one ("@wire NAME ...").
    std::map<std::string, std::vector<std::pair<char, unsigned>>> wirings;
    std::ifstream console(resultsDir() + "/" + name + ".console");
    for (std::string line; std::getline(console, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // The firmware's screen codes can stand before the first line.
        if (const auto at = line.find("@@ begin "); at != std::string::npos && at > 0)
            line.erase(0, at);
        const auto word = [&](std::size_t from) {
            const auto end = line.find(' ', from);
            return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
        };
        if (line.rfind("@@ begin ", 0) == 0) {
            boot.order.push_back(word(9));
            boot.scenarios[boot.order.back()].port =
                unsigned(std::strtoul(line.c_str() + 9 + boot.order.back().size(), nullptr, 16));
        } else if (line.rfind("@@ end ", 0) == 0) {
            const std::string s = word(7);
            boot.scenarios[s].status = std::atoi(line.substr(7 + s.size()).c_str());
        } else if (line.rfind("@out ", 0) == 0 || line.rfind("@kern ", 0) == 0) {
            const bool out = line[1] == 'o';
            const std::size_t from = out ? 5 : 6;
            const std::string s = word(from);
            const std::string text = line.substr(std::min(line.size(), from + s.size() + 1));
            (out ? boot.scenarios[s].said : boot.scenarios[s].kernel).push_back(text);
        } else if (line.rfind("@line ", 0) == 0) {
            const std::string s = word(6);
            LineChange c{};
            char level = 0;
            if (std::sscanf(line.c_str() + 6 + s.size(), " %lf %c %u %c %ld", &c.seconds, &c.chip,
                            &c.line, &level, &c.group) >= 4) {
                c.level = level == 'z' ? -1 : level == '1' ? 1 : 0;
                lineChanges.emplace_back(s, c);
            }
        } else if (line.rfind("@wire ", 0) == 0) {
            const std::string s = word(6);
            // "CHIP L0 ... L11", or a chip and line in each: "e0 ... f3".
            std::istringstream in(line.substr(6 + s.size()));
            std::vector<std::string> words;
            for (std::string w; in >> w;)
                words.push_back(w);
            std::vector<std::pair<char, unsigned>> wired;
            for (std::size_t i = words.size() == 13 ? 1 : 0; i < words.size(); ++i) {
                const bool own = words.size() != 13;
                wired.emplace_back(
                    own ? words[i][0] : words[0][0],
                    unsigned(std::strtoul(words[i].c_str() + (own ? 1 : 0), nullptr, 10)));
            }
            if (wired.size() == 12)
                wirings[s] = wired;
        } else if (line == "@@ done") {
            boot.done = true;
        }
    }

    // Each port's lines as the scenarios on it left them; parport_pc's probe
    // leaves the data register at 0x04 (TheFactsTheEmulatedParportFollows),
    // the claim the control register at 0x0C. Each register write is a
    // group of line changes, every line driven.
    std::map<unsigned, lines::State> ports;
    std::map<Scenario *, std::pair<lines::State, std::vector<lines::Change>>> portLines;
    const auto take = [&](Scenario &s, PortWrite w) {
        auto &[before, changes] = portLines[&s];
        if (changes.empty() && s.writes.empty())
            before = ports.count(s.port) ? ports[s.port] : lines::State{0x0704, lines::AllLines};
        s.writes.push_back(w);
        lines::State &now =
            ports.try_emplace(s.port, lines::State{0x0704, lines::AllLines}).first->second;
        const unsigned first = w.offset == 0 ? 0 : 8, count = w.offset == 0 ? 8 : 4;
        const auto levels =
            static_cast<uint16_t>(w.offset == 0 ? w.value : ((w.value ^ 0x0B) & 0x0F) << 8);
        if (w.offset != 0 && w.offset != 2)
            return;
        for (unsigned line = first; line < first + count; ++line)
            if (((now.levels ^ levels) >> line) & 1u)
                changes.push_back({line, ((levels >> line) & 1u) != 0, true,
                                   static_cast<long>(s.writes.size()), w.seconds});
        const auto mask = static_cast<uint16_t>(((1u << count) - 1) << first);
        now.levels = static_cast<uint16_t>((now.levels & ~mask) | (levels & mask));
    };

    // PID@SECONDS:parallel_ioport_write write [SW] addr 0xNN val 0xVV
    std::ifstream trace(resultsDir() + "/" + name + ".trace");
    Scenario *current = nullptr;
    bool markerNext = false;
    for (std::string line; std::getline(trace, line);) {
        double seconds = 0;
        unsigned offset = 0, value = 0;
        const auto at = line.find('@');
        const auto what = line.find(":parallel_ioport_write");
        const auto addr = line.find(" addr ");
        if (at == std::string::npos || what == std::string::npos || addr == std::string::npos ||
            std::sscanf(line.c_str() + at + 1, "%lf", &seconds) != 1 ||
            std::sscanf(line.c_str() + addr, " addr %x val %x", &offset, &value) != 2)
            continue;
        if (offset == 1) {
            if (markerNext && value >= 1 && value <= boot.order.size())
                current = &boot.scenarios[boot.order[value - 1]];
            markerNext = value == 0xA5;
            continue;
        }
        markerNext = false;
        if (current) // not the kernel's own, at boot
            take(*current, {seconds, offset, static_cast<uint8_t>(value)});
    }
    for (auto &[scenario, lines] : portLines)
        decodeInto(*scenario, lines.second, lines.first);

    // The USB stand-ins' line changes, as the board is wired to them: by
    // default the viperboard's gpio a lines 0-11 as D0-D7, C0-C3, and an
    // FTDI chip's ADBUS0-7 (d) as D0-D7 and ACBUS0-3 (c) as C0-C3. The
    // viperboard's lines start undriven (power-up), an FTDI chip's as its
    // stand-in logs them from, low. An undriven line reads low, as through a
    // pull-down.
    std::map<char, std::vector<int>> pins;
    for (const char chip : std::string("ab"))
        pins[chip] = std::vector<int>(16, -1);
    for (const char chip : std::string("cdefghij"))
        pins[chip] = std::vector<int>(8, 0);
    // By scenario and wiring: a scenario may see one device let go (its
    // lines' last changes) and another taken, each a board of its own.
    using Wiring = std::vector<std::pair<char, unsigned>>;
    std::map<std::pair<std::string, Wiring>, std::pair<lines::State, std::vector<lines::Change>>>
        usbLines;
    long power = 0;
    for (const auto &[s, change] : lineChanges) {
        Scenario &scenario = boot.scenarios[s];
        scenario.lines.push_back(change);
        auto &chipPins = pins[change.chip];
        if (change.line >= chipPins.size())
            continue;
        // The twelve signals' pins under this scenario's wiring.
        Wiring wired;
        if (const auto w = wirings.find(s); w != wirings.end()) {
            wired = w->second;
        } else if (change.chip == 'a' || change.chip == 'b') {
            for (unsigned l = 0; l < 12; ++l)
                wired.emplace_back('a', l);
        } else {
            for (unsigned l = 0; l < 8; ++l)
                wired.emplace_back('d', l);
            for (unsigned l = 0; l < 4; ++l)
                wired.emplace_back('c', l);
        }
        auto [known, fresh] = usbLines.try_emplace({s, wired});
        if (fresh) {
            lines::State &before = known->second.first;
            for (std::size_t i = 0; i < wired.size(); ++i) {
                const auto &chipLines = pins[wired[i].first];
                const int level =
                    wired[i].second < chipLines.size() ? chipLines[wired[i].second] : -1;
                if (level >= 0)
                    before.driven = static_cast<uint16_t>(before.driven | (1u << i));
                if (level > 0)
                    before.levels = static_cast<uint16_t>(before.levels | (1u << i));
            }
        }
        chipPins[change.line] = change.level;
        // A power-up or a pulled cable sets the pins one after another, as
        // logged; what the program sends comes in its requests' groups.
        const long group = change.group > 0 ? change.group : --power;
        const auto signal =
            std::find(wired.begin(), wired.end(), std::pair{change.chip, change.line});
        if (signal != wired.end())
            known->second.second.push_back({static_cast<unsigned>(signal - wired.begin()),
                                            change.level > 0, change.level >= 0, group,
                                            change.seconds});
    }
    for (auto &[key, lines] : usbLines)
        decodeInto(boot.scenarios[key.first], lines.second, lines.first);
    for (auto &[name, scenario] : boot.scenarios)
        for (std::vector<Latched> *latched : {&scenario.latched, &scenario.latchedIgnoringD2})
            std::stable_sort(
                latched->begin(), latched->end(),
                [](const Latched &a, const Latched &b) { return a.seconds < b.seconds; });
    return boot;
}

} // namespace kernelrun
