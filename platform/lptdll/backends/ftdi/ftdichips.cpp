// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

// The machine's FTDI chips as the ftdi backend meets them: who may open
// one, which chip a map names (and why none will do), the map that names a
// chip so that it is found again, and the finder's listing.
#include "ftdiport.h"

#include "access.h"
#include "files.h"
#include "portnames.h"
#include "printable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace lpt {

namespace {

// The rule the package ships, for the chips that can drive the board alone
// (an FTDI serial adapter is the serial driver's and its user's).
const NodeKind &ftdiNodes()
{
    static const std::string rule = [] {
        std::string text = "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", "
                           "ATTR{idVendor}==\"0403\", ATTR{idProduct}==\"";
        const char *separator = "";
        for (const long product : ftdiBoardProducts()) {
            char id[8];
            std::snprintf(id, sizeof id, "%04lx", product);
            text.append(separator).append(id);
            separator = "|";
        }
        return text.append("\", GROUP=\"plugdev\", MODE=\"0660\", TAG+=\"uaccess\"");
    }();
    static const NodeKind kind{"the FTDI chips", "plugdev", rule.c_str(), "60-ftdi.rules", false};
    return kind;
}

std::vector<std::string> splitChannels(const std::string &channels)
{
    std::vector<std::string> each;
    for (char c : channels)
        each.emplace_back(1, c);
    return each;
}

} // namespace

std::optional<FtdiRefusal> ftdiAccess(const MachinePaths &paths, const FtdiChip &chip)
{
    // libusb says only that the open failed; the node says why.
    const int fd = paths.system->open(chip.node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        paths.system->close(fd);
        return std::nullopt;
    }
    const int error = errno;
    if (error == EACCES || error == EPERM)
        return FtdiRefusal{Cause::Permission, permissionAdvice(chip.node, ftdiNodes())};
    if (error == ENOENT || error == ENODEV)
        return FtdiRefusal{Cause::Missing, FtdiUnplugged};
    return FtdiRefusal{Cause::Open,
                       std::string("its node cannot be opened (") + std::strerror(error) + ")"};
}

std::string shownChip(const FtdiChip &chip)
{
    // A serial is what the device says of itself: outside text.
    return chip.model + (chip.serial.empty() ? "" : " " + rt::printable(chip.serial, 40)) + " at " +
           std::to_string(chip.bus) + ":" + std::to_string(chip.device) + " (" + chip.node + ")";
}

namespace {

// A serial plain enough for a map's text: none of the ':', ',', '=' or
// blanks that a map gives meanings of its own.
bool plainSerial(const std::string &serial)
{
    return !serial.empty() && serial.size() <= 40 &&
           serial.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                    "0123456789-_.") == std::string::npos;
}

std::string lackingText(const FtdiChip &c, char channel)
{
    if (c.channels.empty())
        return (c.known ? "an " + c.model + " cannot drive the board: "
                        : "the " + c.model + " is left alone: ") +
               c.lacks + "; an FT232H or FT2232H will do";
    return "the " + c.model + " has the board's twelve lines on " +
           (c.channels.size() > 1 ? "channels " : "channel ") +
           rt::joined(splitChannels(c.channels), " and ") + " only, not on " + channel;
}

// Where the chip a BUS:DEVICE named is gone: the chip that may be it,
// plugged in again elsewhere, and the line that keeps it wherever it goes.
std::string movedHint(const std::vector<FtdiChip> &chips, const FtdiMapping &m, uint16_t base)
{
    const auto it = std::find_if(chips.begin(), chips.end(), [&](const FtdiChip &c) {
        return c.channels.find(m.channel) != std::string::npos;
    });
    if (it == chips.end())
        return "; plug it in, or map another (7segment-ports lists the chips)";
    const std::string target = ftdiChipMap(*it, chips) + (m.channel == 'A' ? "" : ":B");
    const char *port = legacyPortName(base);
    const std::string name = port ? port : hexAddress(base);
    return "; if the " + it->model + " at " + std::to_string(it->bus) + ":" +
           std::to_string(it->device) + " is the one, plugged in again, keep '" + name + " = " +
           target + "' instead" +
           (target.rfind("ftdi:serial=", 0) == 0 ? ", which finds it by its serial"
            : target.rfind("ftdi:" + it->mapName, 0) == 0
                ? ", which finds it wherever it is plugged in"
                : "") +
           " (7segment-ports --keep " + name + "=" + target + ")";
}

std::string modelNamed(const std::string &mapName)
{
    for (const FtdiMapModel &m : ftdiMapModels())
        if (m.mapName == mapName)
            return m.model;
    return mapName;
}

} // namespace

std::string ftdiChipMap(const FtdiChip &chip, const std::vector<FtdiChip> &chips)
{
    if (plainSerial(chip.serial))
        return "ftdi:serial=" + chip.serial;
    // No serial to find it by (a blank EEPROM): its model, while it is the
    // machine's only one, outlasts a replug, where its place does not.
    const auto sameModel = std::count_if(
        chips.begin(), chips.end(), [&](const FtdiChip &c) { return c.mapName == chip.mapName; });
    if (!chip.mapName.empty() && sameModel == 1)
        return "ftdi:" + chip.mapName;
    return "ftdi:" + std::to_string(chip.bus) + ":" + std::to_string(chip.device);
}

FtdiChoice chooseFtdiChip(const std::vector<FtdiChip> &chips, const FtdiMapping &m, uint16_t base)
{
    FtdiChoice choice;
    const bool anyChip = m.serial.empty() && !m.bus && m.model.empty();
    const auto named = [&](const FtdiChip &c) {
        return (m.serial.empty() || c.serial == m.serial) &&
               (!m.bus || (c.bus == m.bus && c.device == m.device)) &&
               (m.model.empty() || c.mapName == m.model);
    };
    std::vector<std::string> seen;
    const FtdiChip *lacking = nullptr; // named, without the channel
    for (const FtdiChip &c : chips) {
        seen.push_back(shownChip(c));
        if (!named(c))
            continue;
        if (c.channels.find(m.channel) != std::string::npos) {
            choice.chip = &c;
            return choice;
        }
        // Of any chip, the first that can; one with other channels is said.
        if (!lacking && (!anyChip || !c.channels.empty()))
            lacking = &c;
        if (!anyChip)
            break;
    }
    if (lacking) {
        choice.cause = Cause::NotDevice;
        choice.what = lackingText(*lacking, m.channel);
        return choice;
    }
    const std::string machine = chips.empty() ? " (none is plugged in)"
                                              : " (the machine's: " + rt::joined(seen, ", ") + ")";
    if (anyChip)
        choice.what =
            std::string(chips.empty() ? "no FTDI chip is plugged in"
                                      : "no FTDI chip that can drive the board matches" + machine) +
            "; plug in " + (m.channel == 'B' ? "an FT2232H" : "an FT232H") +
            " (or map another with LPTDLL_PORTS; 7segment-ports lists the chips)";
    else if (!m.model.empty())
        choice.what = "no " + modelNamed(m.model) + " is plugged in" + machine +
                      "; plug it in, or map another (7segment-ports lists the chips)";
    else if (!m.serial.empty())
        choice.what = "no FTDI chip with serial " + rt::printable(m.serial, 40) + machine +
                      "; plug it in, or map another (7segment-ports lists the chips)";
    else
        choice.what = "no FTDI chip at " + std::to_string(m.bus) + ":" + std::to_string(m.device) +
                      machine + movedHint(chips, m, base);
    return choice;
}

std::string ftdiChipListing(const MachinePaths &paths, HardwareNotes &notes)
{
    const auto chips = ftdiChips(paths);
    if (chips.empty())
        return "no FTDI chips: none on USB\n";
    std::string out;
    for (const FtdiChip &chip : chips) {
        out += shownChip(chip) + ": ";
        if (chip.channels.empty()) {
            out += (chip.known ? "cannot drive the board (" : "left alone (") + chip.lacks + ")";
        } else if (!notes.ftdiBuiltIn) {
            out += std::string("can drive the board, but ") + FtdiNotBuiltIn;
        } else {
            const auto refused = ftdiAccess(paths, chip);
            const std::string target = ftdiChipMap(chip, chips);
            // Two of a model without a serial are told apart by their places alone.
            const std::string placeOnly =
                target.rfind("ftdi:serial=", 0) != 0 && target != "ftdi:" + chip.mapName
                    ? " (no serial, and another " + chip.model +
                          " beside it: its place changes when it is plugged in again)"
                    : "";
            out += "can drive the board" +
                   (chip.channels.size() > 1 ? " (" + target + ", or " + target + ":B)"
                                             : " (" + target + ")") +
                   placeOnly + "; " + (refused ? refused->what : "ready: this user can open it");
            notes.keepable.push_back({target, shownChip(chip) + placeOnly});
        }
        if (!chip.ttys.empty())
            out += "; the kernel's ftdi_sio holds it (" + rt::joined(chip.ttys, ", ") +
                   "), and lets it go when a program opens it";
        out += "\n";
    }
    return out;
}

} // namespace lpt
