// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "guestresults.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    struct LineChange {
        double seconds;
        char chip;
        unsigned line;
        int level;
    };
    std::vector<std::pair<std::string, LineChange>> lineChanges;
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
            if (std::sscanf(line.c_str() + 6 + s.size(), " %lf %c %u %d", &c.seconds, &c.chip,
                            &c.line, &c.level) == 4)
                lineChanges.emplace_back(s, c);
        } else if (line == "@@ done") {
            boot.done = true;
        }
    }

    // Each port's lines as the scenarios on it left them; parport_pc's probe
    // leaves the data register at 0x04 (TheFactsTheEmulatedParportFollows),
    // a USB adapter starts with its lines low. The lines are decoded here with
    // the test's own copy of the board's facts (D2, D3, the nibbles, the 0x0B
    // inversion), not board/protocol.h: this decoder checks them on the real
    // kernel rather than shares them.
    struct Lines {
        uint8_t data = 0x04, control = 0x0C;
        double fellAt = 0;
    };
    std::map<unsigned, Lines> ports;
    ports[GpioPort] = Lines{0x00, 0x0B, 0};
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

    // The USB stand-ins' line changes, as the board is wired to them: the
    // viperboard's gpio a lines 0-11 as D0-D7, C0-C3; the FT232H's ADBUS0-7
    // (d) as D0-D7 and ACBUS0-3 (c) as C0-C3. Each change is the register
    // write that would put the lines so on a parallel port.
    for (const auto &[s, change] : lineChanges) {
        Scenario &scenario = boot.scenarios[s];
        Lines &p = ports[GpioPort];
        int signal = -1;
        if ((change.chip == 'a' && change.line < 12) || (change.chip == 'd' && change.line < 8))
            signal = static_cast<int>(change.line);
        else if (change.chip == 'c' && change.line < 4)
            signal = static_cast<int>(8 + change.line);
        if (signal < 0)
            continue;
        const unsigned bit = signal < 8 ? unsigned(signal) : unsigned(signal) - 8;
        uint8_t lines = signal < 8 ? p.data : static_cast<uint8_t>(p.control ^ 0x0B);
        lines = static_cast<uint8_t>(change.level ? lines | (1u << bit) : lines & ~(1u << bit));
        if (signal < 8)
            take(scenario, {change.seconds, 0, lines});
        else
            take(scenario, {change.seconds, 2, static_cast<uint8_t>(lines ^ 0x0B)});
    }
    return boot;
}

} // namespace kernelrun
