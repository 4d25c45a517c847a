// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "gpiochip.h"

#include "access.h"
#include "files.h"
#include "printable.h"
#include "uniquefd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/gpio.h>
#include <map>

namespace lpt {

namespace {

// Kernel name fields are fixed-size arrays that need not end in a NUL, so strnlen stops at the
// array's size rather than reading past it, and the text is then passed through rt::printable with
// that same size as its limit.
std::string fieldText(const char (&field)[GPIO_MAX_NAME_SIZE])
{
    return rt::printable(std::string(field, strnlen(field, sizeof field)), GPIO_MAX_NAME_SIZE);
}

} // namespace

// True only for "gpiochip" followed by one or more digits and nothing else: "gpiochip0" and
// "gpiochip12" pass, while "gpiochip" (size 8, not over 8) and "gpiochip1a" fail. Anything else is
// treated by callers as a chip label.
bool isChipName(const std::string &name)
{
    return name.size() > 8 && name.rfind("gpiochip", 0) == 0 &&
           name.find_first_not_of("0123456789", 8) == std::string::npos;
}

namespace {

// Joins the entries with ", ". A chip that could not be read is shown by its device path with
// "(not readable)", since its label and line count are unknown. An empty list gives "none".
std::string listed(const std::vector<ChipEntry> &chips)
{
    std::string text;
    for (const ChipEntry &e : chips)
        text += (text.empty() ? "" : ", ") +
                (e.refusal.empty() ? e.chip.shown() : e.chip.device + " (not readable)");
    return text.empty() ? "none" : text;
}

const char *const ListAdvice = " (7segment-ports lists the chips and their lines)";

} // namespace

// The device path, then the chip's label in quotes and its line count, as used in listings and in
// messages.
std::string GpioChip::shown() const
{
    return device + " ('" + label + "', " + std::to_string(lines) + " lines)";
}

namespace {

// The chip opened, or why not; `listing` says where a missing chip's text
// lists the machine's chips, which a listing itself must not do (a node whose
// chip is going away gives ENODEV, and would be listed again and again).
OpenedChip openChipNamed(const MachinePaths &paths, const std::string &name, bool listing)
{
    OpenedChip opened;
    opened.chip.name = name;
    opened.chip.device = paths.devRoot + "/" + name;
    DeviceSystem &sys = *paths.system;
    // O_CLOEXEC keeps the descriptor from passing to programs this process starts. retryOnEintr
    // repeats the open when a signal interrupts it.
    const int fd =
        rt::retryOnEintr([&] { return sys.open(opened.chip.device.c_str(), O_RDWR | O_CLOEXEC); });
    if (fd < 0) {
        const int error = errno;
        // A node that exists but may not be opened gets permission advice in place of the errno
        // text.
        if (error == EACCES || error == EPERM) {
            opened.cause = Cause::Permission;
            opened.what = permissionAdvice(opened.chip.device, GpioChips);
        } else if (error == ENOENT || error == ENODEV || error == ENXIO) {
            // The node is absent or its device is gone. Only a caller passing `listing` gets the
            // machine's chips appended, which avoids listing from within a listing.
            opened.cause = Cause::Missing;
            opened.what = "no such GPIO chip" +
                          (listing ? "; the machine's: " + listed(listGpioChips(paths)) + ListAdvice
                                   : std::string());
        } else {
            // Any other errno keeps OpenedChip's default cause and carries strerror's text.
            opened.what = std::string("cannot open: ") + std::strerror(error);
        }
        return opened;
    }
    // The SystemFd owns the descriptor from here on, so each later failure can close it with
    // reset().
    opened.fd = SystemFd(sys, fd);
    gpiochip_info info{};
    // GPIO_GET_CHIPINFO both proves the node is a GPIO chip and gives the label and line count
    // that the later checks compare against.
    if (rt::retryOnEintr([&] { return sys.ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info); }) == -1) {
        const int error = errno;
        // The descriptor is dropped before returning, so a refused chip never holds the node open.
        opened.fd.reset();
        // ENODEV here means the node opened but its chip has since gone, which is reported like an
        // absent chip. Any other failure means the node is some other kind of device.
        opened.cause = error == ENODEV ? Cause::Missing : Cause::NotDevice;
        opened.what = error == ENODEV ? "the GPIO chip went away (an adapter unplugged?); plug "
                                        "it in again"
                                      : std::string("not a GPIO chip (GPIO_GET_CHIPINFO: ") +
                                            std::strerror(error) + ")";
        return opened;
    }
    opened.chip.label = fieldText(info.label);
    opened.chip.lines = info.lines;
    return opened;
}

} // namespace

OpenedChip openChip(const MachinePaths &paths, const std::string &name)
{
    // Public entry point, so a missing chip's message lists what the machine has.
    return openChipNamed(paths, name, true);
}

std::vector<ChipEntry> listGpioChips(const MachinePaths &paths)
{
    // Keyed by the number after "gpiochip" so the order is numeric. A string order would put
    // gpiochip10 before gpiochip9. The substr(8) parse sees only digits, because isChipName
    // filtered the names first.
    std::map<unsigned long, std::string> names; // by N, so gpiochip10 follows gpiochip9
    for (const std::string &name : rt::listDirectory(paths.devRoot))
        if (isChipName(name))
            names.emplace(std::stoul(name.substr(8)), name);
    // The node each name is, where it is a link to another's.
    std::map<std::string, std::string> nodeOf;
    // canonical follows symlinks to the real node's name. Where resolution fails, the name stands
    // for itself.
    for (const auto &[n, name] : names) {
        std::error_code error;
        const auto node = std::filesystem::canonical(paths.devRoot + "/" + name, error);
        nodeOf[name] = error ? name : node.filename().string();
    }
    std::vector<ChipEntry> chips;
    for (const auto &[n, name] : names) {
        const std::string &node = nodeOf[name];
        // A name linking to another listed node is shown under that node instead of as a chip of
        // its own. A link whose target is not itself listed is still opened and shown.
        if (node != name && nodeOf.count(node))
            continue; // listed with the chip it links to
        // `listing` is false, so a missing chip does not start another listGpioChips.
        OpenedChip opened = openChipNamed(paths, name, false);
        ChipEntry entry{opened.chip, opened.what};
        // Gathers every other name that resolves to this one, to be shown as "also" paths.
        for (const auto &[link, target] : nodeOf)
            if (link != name && target == name)
                entry.links.push_back(paths.devRoot + "/" + link);
        chips.push_back(std::move(entry));
    }
    return chips;
}

namespace {

// Each line the mapping gives by name, as its number on the opened chip; false
// (and the chip closed, with why) where the chip has no line of that name.
bool resolveNames(const MachinePaths &paths, OpenedChip &opened)
{
    GpioMapping &m = opened.mapping;
    // A mapping made only of numbers needs no line info, and its lines are used as given.
    if (std::all_of(m.names.begin(), m.names.end(), [](const auto &n) { return n.empty(); }))
        return true;
    std::map<std::string, std::vector<unsigned>> byName;
    // Builds name to offsets for every line of the chip. A line whose info query fails is simply
    // left out of the map.
    for (unsigned offset = 0; offset < opened.chip.lines; ++offset) {
        gpio_v2_line_info info{};
        info.offset = offset;
        if (rt::retryOnEintr([&] {
                return paths.system->ioctl(opened.fd.get(), GPIO_V2_GET_LINEINFO_IOCTL, &info);
            }) == 0)
            byName[fieldText(info.name)].push_back(offset);
    }
    // A name that several lines share ("NC" on every unused line) names none
    // of them surely: gpioset takes the first, a chip's next release may
    // order them otherwise.
    std::vector<std::string> unknown, shared;
    for (std::size_t i = 0; i < GpioLineCount; ++i) {
        if (m.names[i].empty())
            continue;
        const std::string shown = rt::printable(m.names[i], 32);
        const auto found = byName.find(m.names[i]);
        if (found == byName.end()) {
            unknown.push_back("'" + shown + "' (" + PortLines[i].signal + ")");
        } else if (found->second.size() > 1) {
            std::string lines;
            for (std::size_t n = 0; n < found->second.size(); ++n)
                lines += (n == 0                          ? ""
                          : n + 1 == found->second.size() ? " and "
                                                          : ", ") +
                         std::to_string(found->second[n]);
            shared.push_back(shown + " (" + PortLines[i].signal + ") names lines " + lines +
                             " of " + opened.chip.name);
        } else {
            // Exactly one line carries the name, so its offset replaces the mapped number.
            m.lines[i] = found->second.front();
        }
    }
    // Unknown names are reported ahead of shared ones, and the chip is closed with Cause::Lines.
    if (!unknown.empty() || !shared.empty()) {
        opened.fd.reset();
        opened.cause = Cause::Lines;
        opened.what = !unknown.empty() ? opened.chip.name + " ('" + opened.chip.label +
                                             "') has no line named " + rt::joined(unknown, ", ") +
                                             " (gpioinfo " + opened.chip.name + " names its lines)"
                                       : rt::joined(shared, "; ") + "; give the number";
        return false;
    }
    for (std::size_t i = 0; i < GpioLineCount; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (m.lines[i] == m.lines[j]) {
                opened.fd.reset();
                opened.cause = Cause::Lines;
                opened.what = "the map gives " + std::string(PortLines[j].signal) + " and " +
                              PortLines[i].signal + " the same line of " + opened.chip.name +
                              " ('" + opened.chip.label + "'), line " + std::to_string(m.lines[i]) +
                              "; map twelve lines, each once";
                return false;
            }
    return true;
}

} // namespace

OpenedChip openMappedChip(const MachinePaths &paths, const GpioMapping &mapping)
{
    OpenedChip opened;
    // A "gpiochipN" name is opened directly. Otherwise the chips are listed and searched by label,
    // or for a Raspberry Pi header chip where no chip is named.
    if (isChipName(mapping.chip)) {
        opened = openChip(paths, mapping.chip);
    } else {
        const auto chips = listGpioChips(paths);
        const auto wanted = [&](const ChipEntry &e) {
            // Only chips whose info could be read can match, since a refused entry's label is
            // unknown.
            if (!mapping.chip.empty())
                return e.refusal.empty() && e.chip.label == mapping.chip;
            return e.refusal.empty() && isPiHeader(e.chip);
        };
        const auto it = std::find_if(chips.begin(), chips.end(), wanted);
        if (it == chips.end()) {
            opened.cause = Cause::Missing;
            opened.what =
                (mapping.chip.empty()
                     ? std::string("no Raspberry Pi header's GPIO chip (labelled pinctrl-bcm2835, "
                                   "pinctrl-bcm2711 or pinctrl-rp1)")
                     : "no GPIO chip labelled '" + rt::printable(mapping.chip, 40) + "'") +
                "; the machine's: " + listed(chips) +
                "; name the chip and its lines (lpt1=gpio:gpiochipN:LINES)" + ListAdvice;
            return opened;
        }
        // Opened again by name, so the returned OpenedChip holds its own descriptor and fresh
        // info.
        opened = openChip(paths, it->chip.name);
    }
    if (!opened.what.empty())
        return opened;
    // The mapping is copied in, so resolving names rewrites the copy's line numbers and leaves the
    // caller's untouched.
    opened.mapping = mapping;
    if (!resolveNames(paths, opened))
        return opened;
    std::string beyond;
    for (std::size_t i = 0; i < GpioLineCount; ++i)
        if (opened.mapping.lines[i] >= opened.chip.lines)
            beyond += (beyond.empty() ? "" : ", ") + std::string("line ") +
                      std::to_string(opened.mapping.lines[i]) + " (" + PortLines[i].signal + ")";
    if (!beyond.empty()) {
        opened.fd.reset();
        opened.cause = Cause::Lines;
        opened.what = opened.chip.name + " ('" + opened.chip.label + "') has " +
                      (opened.chip.lines == 0
                           ? std::string("no lines")
                           : "lines 0-" + std::to_string(opened.chip.lines - 1) + " only") +
                      ", not " + beyond +
                      (mapping.piWiring ? "; the Raspberry Pi's wiring does not fit it:" : ";") +
                      " map twelve of its lines (lpt1=gpio:" + opened.chip.name + ":0-11)";
    }
    return opened;
}

std::vector<std::string> lineHolders(DeviceSystem &system, int chipFd, const GpioMapping &mapping)
{
    // One entry per mapped line, in PortLines order, so the two text helpers below can index it by
    // position.
    std::vector<std::string> holders;
    for (unsigned line : mapping.lines) {
        gpio_v2_line_info info{};
        info.offset = line;
        if (rt::retryOnEintr(
                [&] { return system.ioctl(chipFd, GPIO_V2_GET_LINEINFO_IOCTL, &info); }) == -1) {
            // "?" marks a line whose info could not be read. It is non-empty, so callers count
            // that line as not free.
            holders.emplace_back("?");
            continue;
        }
        const bool used = (info.flags & GPIO_V2_LINE_FLAG_USED) != 0;
        const std::string consumer = fieldText(info.consumer);
        // An empty string means free. A used line with no consumer name gets a placeholder, which
        // keeps it distinct from a free one.
        holders.push_back(!used ? "" : consumer.empty() ? "a consumer without a name" : consumer);
    }
    return holders;
}

std::string lineStatesText(const GpioMapping &mapping, const std::vector<std::string> &holders)
{
    std::string text;
    // Stops at the shorter of the twelve lines and the holders given, so a short vector is not
    // read past its end.
    for (std::size_t i = 0; i < GpioLineCount && i < holders.size(); ++i)
        text += (i ? ", " : "") + std::string(PortLines[i].signal) + " line " +
                std::to_string(mapping.lines[i]) +
                (mapping.names[i].empty() ? "" : " (" + rt::printable(mapping.names[i], 32) + ")") +
                (holders[i].empty() ? " free" : " held by '" + holders[i] + "'");
    return text;
}

std::string heldLinesText(const GpioMapping &mapping, const std::vector<std::string> &holders)
{
    // A vector rather than a map keeps holders in the order first met. With D0 and D1 held by 'x'
    // and D2 by 'y', the result is "line a (D0), line b (D1) held by 'x'; line c (D2) held by
    // 'y'".
    std::vector<std::pair<std::string, std::vector<std::string>>> byHolder;
    for (std::size_t i = 0; i < GpioLineCount && i < holders.size(); ++i) {
        if (holders[i].empty())
            continue;
        auto it = std::find_if(byHolder.begin(), byHolder.end(),
                               [&](const auto &h) { return h.first == holders[i]; });
        if (it == byHolder.end())
            it = byHolder.insert(byHolder.end(), {holders[i], {}});
        it->second.push_back("line " + std::to_string(mapping.lines[i]) + " (" +
                             PortLines[i].signal + ")");
    }
    std::vector<std::string> parts;
    for (const auto &[holder, lines] : byHolder)
        parts.push_back(rt::joined(lines, ", ") + " held by '" + holder + "'");
    return rt::joined(parts, "; ");
}

bool isPiHeader(const GpioChip &chip)
{
    // A chip counts as a Raspberry Pi header chip only by its label, matched exactly against
    // PiHeaderChips.
    return std::find(PiHeaderChips.begin(), PiHeaderChips.end(), chip.label) != PiHeaderChips.end();
}

std::string gpioChipListing(const MachinePaths &paths, HardwareNotes &notes)
{
    const auto chips = listGpioChips(paths);
    // An empty directory is reported on its own rather than as an empty table.
    if (chips.empty())
        return "no GPIO chips: none in " + paths.devRoot + "\n";
    // The header's chip with the lines the Pi's wiring uses: the map that
    // names no chip or line finds it again wherever it is numbered.
    const unsigned piLines =
        std::max_element(PortLines.begin(), PortLines.end(),
                         [](const auto &a, const auto &b) { return a.piLine < b.piLine; })
            ->piLine +
        1;
    std::string out;
    // One line per chip: path, any link paths, label and line count (or "-" where unreadable), the
    // node's group ("?" where unknown), and whether this user can open it.
    for (const ChipEntry &e : chips) {
        out += e.chip.device +
               (e.links.empty() ? "" : " (also " + rt::joined(e.links, ", ") + ")") + "  " +
               (e.refusal.empty()
                    ? "'" + e.chip.label + "'  " + std::to_string(e.chip.lines) + " lines"
                    : std::string("-")) +
               "  group " + deviceGroup(e.chip.device).value_or("?") + "  " +
               (e.refusal.empty() ? "ready: this user can open it" : e.refusal) + "\n";
        // Only a readable header chip with at least piLines lines is noted, where piLines is the
        // highest piLine in PortLines plus one. Such a chip can carry the Pi wiring, which a map
        // naming no chip finds again wherever the chip is numbered.
        if (e.refusal.empty() && isPiHeader(e.chip) && e.chip.lines >= piLines)
            notes.keepable.push_back(
                {"gpio", e.chip.device + " ('" + e.chip.label + "', the Raspberry Pi's header)"});
    }
    return out;
}

} // namespace lpt
