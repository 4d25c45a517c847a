// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "ftdiport.h"

#include "backend.h"

#include "access.h"
#include "clock.h"
#include "files.h"
#include "gpiowiring.h"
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
        std::string products;
        for (const long product : ftdiBoardProducts()) {
            char id[8];
            std::snprintf(id, sizeof id, "%04lx", product);
            products += (products.empty() ? "" : "|") + std::string(id);
        }
        return "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"0403\", "
               "ATTR{idProduct}==\"" +
               products + "\", GROUP=\"plugdev\", MODE=\"0660\", TAG+=\"uaccess\"";
    }();
    static const NodeKind kind{"the FTDI chips", "plugdev", rule.c_str(), "60-ftdi.rules", false};
    return kind;
}

const char *const Unplugged = "the FTDI chip went away (unplugged?); plug it in again";

std::vector<std::string> splitChannels(const std::string &channels)
{
    std::vector<std::string> each;
    for (char c : channels)
        each.emplace_back(1, c);
    return each;
}

constexpr uint8_t SelectLine = 1u << SelectSignal, StrobeLine = 1u << StrobeSignal;

// libftdi's own codes for the open that mean the interface is held.

} // namespace

bool FtdiSystem::builtIn() const
{
    return false;
}

// A package built without it says so as a fact of the package; a build of
// one's own, how to build it in.
#ifdef SEVENSEG_PACKAGE_ARCH
const char *const FtdiNotBuiltIn = "the liblptdll1 package for " SEVENSEG_PACKAGE_ARCH
                                   " is built without FTDI support: on this machine the "
                                   "board hangs on GPIO lines or a parallel port";
#else
const char *const FtdiNotBuiltIn = "this liblptdll was built without libftdi1 (configure with "
                                   "-DSEVENSEG_FTDI=ON and libftdi1-dev installed)";
#endif

FtdiOpened FtdiSystem::open(unsigned, unsigned, char)
{
    return {FtdiOutcome::Failed, -1, FtdiNotBuiltIn};
}

int FtdiSystem::write(int, const uint8_t *, int)
{
    return -1;
}

void FtdiSystem::close(int) {}

int64_t FtdiSystem::monotonicNs()
{
    return rt::monotonicNs();
}

#ifndef SEVENSEG_HAVE_FTDI
FtdiSystem &FtdiSystem::real()
{
    static FtdiSystem none;
    return none;
}
#endif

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
        return FtdiRefusal{Cause::Missing, Unplugged};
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
    const std::string target = ftdiTarget(*it, chips) + (m.channel == 'A' ? "" : ":B");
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

std::string ftdiTarget(const FtdiChip &chip, const std::vector<FtdiChip> &chips)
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

FtdiPort::FtdiPort(uint16_t programBase, PortTarget target, MachinePaths paths, Reporter &reporter,
                   FtdiSystem &system)
    : DevicePort(programBase, target.where({}), reporter,
                 [&system] { return system.monotonicNs(); })
    , m_target(std::move(target))
    , m_map(m_target.ftdi() ? *m_target.ftdi() : FtdiMapping{})
    , m_paths(std::move(paths))
    , m_system(system)
{}

bool FtdiPort::send(uint8_t command, uint8_t value, uint8_t direction)
{
    const uint8_t bytes[3] = {command, value, direction};
    return sendAll(bytes, sizeof bytes);
}

bool FtdiPort::sendAll(const uint8_t *bytes, int size)
{
    const int sent = m_system.write(m_handle.get(), bytes, size);
    if (sent == size)
        return true;
    // libftdi says only that the transfer failed; the node says whether the
    // chip went away.
    const int fd = m_paths.system->open(m_node.c_str(), O_RDWR | O_CLOEXEC);
    const int error = errno;
    if (fd >= 0)
        m_paths.system->close(fd);
    if (fd < 0 && (error == ENOENT || error == ENODEV))
        fail(Cause::Missing, Unplugged);
    else
        fail(Cause::Io,
             "the chip did not take a write (ftdi_write_data: " +
                 (sent < 0 ? std::to_string(sent)
                           : std::to_string(sent) + " of " + std::to_string(size) + " bytes") +
                 ")");
    return false;
}

std::optional<std::string> FtdiPort::connect()
{
    const auto chips = ftdiChips(m_paths);
    const FtdiChoice choice = chooseFtdiChip(chips, m_map, programBase());
    if (!choice.chip) {
        fail(choice.cause, choice.what);
        return std::nullopt;
    }
    const FtdiChip &chip = *choice.chip;
    setWhere(m_target.where(shownChip(chip)));
    if (const auto refused = ftdiAccess(m_paths, chip)) {
        fail(refused->cause, refused->what);
        return std::nullopt;
    }
    const FtdiOpened opened = m_system.open(chip.bus, chip.device, m_map.channel);
    if (opened.outcome != FtdiOutcome::Opened) {
        if (opened.outcome == FtdiOutcome::Held) {
            const auto holders = rt::processesHolding(m_paths.processRoot, chip.node);
            fail(Cause::Busy, "in use by another program (" +
                                  (holders.empty() ? std::string("one this user cannot see")
                                                   : rt::joined(holders, "; ")) +
                                  "); close it");
        } else {
            fail(Cause::Open, "cannot open it (" + opened.why + ")");
        }
        return std::nullopt;
    }
    m_handle = FtdiHandle(m_system, opened.handle);
    m_node = chip.node;
    if (!chip.ttys.empty())
        reporter().report(programBase(), Cause::Detached, where(),
                          "the kernel's ftdi_sio had it (" + rt::joined(chip.ttys, ", ") +
                              "), and let it go for this program until it is plugged in "
                              "again; to keep it from the serial driver, give the chip to "
                              "7segment alone with a udev rule or unbind ftdi_sio");
    // The lines start at the levels of the registers as last written, taken
    // as on GPIO lines: whatever the pins held (another program may have left
    // the strobe low under the select), the board is unselected and its
    // strobe low while the rest take their levels, the strobe rises while it
    // is unselected, and the select comes last. It latches nothing until the
    // program's next write cycle. One USB write; the MPSSE runs its commands
    // in turn.
    const uint16_t levels = lineLevels(m_shadow.read(DataRegister), m_shadow.read(ControlRegister));
    const uint8_t data = dataOf(levels);
    const uint8_t unselected = data & ~(SelectLine | StrobeLine);
    const uint8_t take[] = {mpsse::SetHigh, static_cast<uint8_t>(levels >> 8),
                            0x0F,           mpsse::SetLow,
                            unselected,     0xFF,
                            mpsse::SetLow,  static_cast<uint8_t>(data & ~SelectLine),
                            0xFF,           mpsse::SetLow,
                            data,           0xFF};
    if (!sendAll(take, sizeof take))
        return std::nullopt;
    return "reached; from now on the writes go to the chip's lines";
}

void FtdiPort::write(unsigned offset, uint8_t value)
{
    m_shadow.write(offset, value);
    if (offset != DataRegister && offset != ControlRegister)
        return;
    if (!ensureReached())
        return;
    if (offset == DataRegister)
        send(mpsse::SetLow, value, 0xFF);
    else
        send(mpsse::SetHigh, static_cast<uint8_t>(lineLevels(0, value) >> 8), 0x0F);
}

uint8_t FtdiPort::read(unsigned offset)
{
    if (offset == StatusRegister)
        return 0;
    if (offset == ControlRegister)
        return m_shadow.read(offset) & 0x0F;
    return m_shadow.read(offset);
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
            const std::string target = ftdiTarget(chip, chips);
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

namespace {

std::unique_ptr<Port> openFtdi(DriverContext &c, uint16_t base, PortTarget &&t)
{
    const auto device = [text = t.ftdi() ? t.ftdi()->text : std::string("ftdi")] { return text; };
    // A build without libftdi1 will never reach a chip: said once, as the
    // fact it is, and never tried again.
    if (!c.ftdi->builtIn())
        return mirrored(c, base, unreachable(c, base, t, FtdiNotBuiltIn), device);
    return mirrored(c, base,
                    std::make_unique<FtdiPort>(base, std::move(t), c.paths, c.reporter, *c.ftdi),
                    device);
}

Finding describeFtdi(const PortView &view)
{
    const std::string name = asNamed("ftdi", view);
    if (!view.ftdiBuiltIn)
        return {name + ": " + FtdiNotBuiltIn, false};
    if (!view.target.ftdi())
        return {name + ": no FTDI chip is mapped to it (LPTDLL_PORTS)", false};
    const auto chips = ftdiChips(view.paths);
    const FtdiChoice choice = chooseFtdiChip(chips, *view.target.ftdi(), view.base);
    if (!choice.chip)
        return {name + ": " + choice.what, false};
    const auto refused = ftdiAccess(view.paths, *choice.chip);
    return {name + ": " + shownChip(*choice.chip) +
                (refused ? ", " + refused->what : ", ready: this user can open it"),
            !refused};
}

bool ftdiTarget(const PortTarget &t)
{
    return t.ftdi() != nullptr;
}

} // namespace

Backend ftdiBackend()
{
    return {"ftdi", openFtdi, describeFtdi, ftdiChipListing, ftdiTarget};
}

} // namespace lpt
