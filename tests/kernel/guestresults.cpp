// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "guestresults.h"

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

std::string resultsDir()
{
    const char *dir = std::getenv("SEVENSEG_KERNEL_RESULTS");
    return dir ? dir : "";
}

Boot readBoot(const std::string &name)
{
    Boot boot;
    std::vector<std::pair<std::string, LineChange>> lineChanges;
    // Each scenario's wiring of D0-D7, C0-C3 to a chip's lines, where the
    // guest names one ("@wire NAME CHIP L0 ... L11").
    std::map<std::string, std::pair<char, std::vector<unsigned>>> wirings;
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
            if (std::sscanf(line.c_str() + 6 + s.size(), " %lf %c %u %c", &c.seconds, &c.chip,
                            &c.line, &level) == 4) {
                c.level = level == 'z' ? -1 : level == '1' ? 1 : 0;
                lineChanges.emplace_back(s, c);
            }
        } else if (line.rfind("@wire ", 0) == 0) {
            const std::string s = word(6);
            std::istringstream in(line.substr(6 + s.size()));
            char chip = 0;
            std::vector<unsigned> lines;
            in >> chip;
            for (unsigned l; in >> l;)
                lines.push_back(l);
            if (lines.size() == 12)
                wirings[s] = {chip, lines};
        } else if (line == "@@ done") {
            boot.done = true;
        }
    }

    // Each port's lines as the scenarios on it left them; parport_pc's probe
    // leaves the data register at 0x04 (TheFactsTheEmulatedParportFollows).
    // The lines are decoded here with
    // the test's own copy of the board's facts (D2, D3, the nibbles, the 0x0B
    // inversion), not board/protocol.h: this decoder checks them on the real
    // kernel rather than shares them.
    struct Lines {
        uint8_t data = 0x04, control = 0x0C;
        double fellAt = 0;
    };
    std::map<unsigned, Lines> ports;
    const auto take = [&](Scenario &s, PortWrite w) {
        Lines &p = ports[s.port];
        s.writes.push_back(w);
        if (w.offset == 2)
            p.control = w.value;
        if (w.offset != 0)
            return;
        if ((p.data & 0x08) && !(w.value & 0x08))
            p.fellAt = w.seconds;
        if (!(p.data & 0x08) && (w.value & 0x08) && (w.value & 0x04))
            s.latched.push_back(
                {w.value & 3u, static_cast<uint8_t>((w.value & 0xF0) | ((p.control ^ 0x0B) & 0x0F)),
                 w.seconds - p.fellAt});
        p.data = w.value;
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

    // The USB stand-ins' line changes, as the board is wired to them: by
    // default the viperboard's gpio a lines 0-11 as D0-D7, C0-C3, and the
    // FT232H's ADBUS0-7 (d) as D0-D7 and ACBUS0-3 (c) as C0-C3. The
    // viperboard's lines start undriven (power-up), the FT232H's as its
    // stand-in logs them from, low. An undriven line reads low, as through a
    // pull-down; each change of a wired line is the register write that
    // would put the lines so on a parallel port.
    std::map<char, std::vector<int>> pins{{'a', std::vector<int>(16, -1)},
                                          {'b', std::vector<int>(16, -1)},
                                          {'d', std::vector<int>(8, 0)},
                                          {'c', std::vector<int>(8, 0)}};
    std::map<std::string, double> fellAt;
    for (const auto &[s, change] : lineChanges) {
        Scenario &scenario = boot.scenarios[s];
        scenario.lines.push_back(change);
        auto &chipPins = pins[change.chip];
        if (change.line >= chipPins.size())
            continue;
        // The twelve signals' pins under this scenario's wiring.
        std::vector<std::pair<char, unsigned>> wired;
        if (const auto w = wirings.find(s); w != wirings.end()) {
            for (unsigned l : w->second.second)
                wired.emplace_back(w->second.first, l);
        } else if (change.chip == 'a' || change.chip == 'b') {
            for (unsigned l = 0; l < 12; ++l)
                wired.emplace_back('a', l);
        } else {
            for (unsigned l = 0; l < 8; ++l)
                wired.emplace_back('d', l);
            for (unsigned l = 0; l < 4; ++l)
                wired.emplace_back('c', l);
        }
        const auto portLines = [&](uint8_t &data, uint8_t &control, bool &undriven) {
            data = 0;
            uint8_t c = 0;
            undriven = false;
            for (std::size_t i = 0; i < wired.size(); ++i) {
                const auto &chipLines = pins[wired[i].first];
                const int level =
                    wired[i].second < chipLines.size() ? chipLines[wired[i].second] : -1;
                undriven = undriven || level < 0;
                if (level > 0) {
                    if (i < 8)
                        data = static_cast<uint8_t>(data | (1u << i));
                    else
                        c = static_cast<uint8_t>(c | (1u << (i - 8)));
                }
            }
            control = static_cast<uint8_t>(c ^ 0x0B); // the register that would put C0-C3 so
        };
        uint8_t dataBefore = 0, controlBefore = 0, data = 0, control = 0;
        bool undrivenBefore = false, undriven = false;
        portLines(dataBefore, controlBefore, undrivenBefore);
        chipPins[change.line] = change.level;
        portLines(data, control, undriven);
        if (data == dataBefore && control == controlBefore)
            continue;
        scenario.writes.push_back(
            {change.seconds, data != dataBefore ? 0u : 2u, data != dataBefore ? data : control});
        if ((dataBefore & 0x08) && !(data & 0x08))
            fellAt[s] = change.seconds;
        if (!(dataBefore & 0x08) && (data & 0x08) && (undriven || undrivenBefore))
            scenario.blindRises.push_back(change.seconds);
        if (!(dataBefore & 0x08) && (data & 0x08) && (data & 0x04))
            scenario.latched.push_back(
                {data & 3u, static_cast<uint8_t>((data & 0xF0) | ((control ^ 0x0B) & 0x0F)),
                 change.seconds - fellAt[s], undriven || undrivenBefore, change.seconds});
    }
    return boot;
}

} // namespace kernelrun
