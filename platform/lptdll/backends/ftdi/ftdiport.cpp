// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "ftdiport.h"

#include "backend.h"

#include "access.h"
#include "clock.h"
#include "files.h"
#include "gpiowiring.h"
#include "printable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace lpt {

namespace {

const NodeKind FtdiNodes{"the FTDI chips", "plugdev",
                         "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0403\", TAG+=\"uaccess\", "
                         "GROUP=\"plugdev\", MODE=\"0660\"",
                         "60-ftdi.rules", false};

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
        return FtdiRefusal{Cause::Permission, permissionAdvice(chip.node, FtdiNodes)};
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

FtdiChoice chooseFtdiChip(const std::vector<FtdiChip> &chips, const FtdiMapping &m)
{
    FtdiChoice choice;
    const auto named = [&](const FtdiChip &c) {
        return (m.serial.empty() || c.serial == m.serial) &&
               (!m.bus || (c.bus == m.bus && c.device == m.device));
    };
    std::vector<std::string> seen;
    for (const FtdiChip &c : chips) {
        seen.push_back(shownChip(c));
        if (!named(c))
            continue;
        const bool anyChip = m.serial.empty() && !m.bus;
        if (c.channels.find(m.channel) != std::string::npos) {
            choice.chip = &c;
            return choice;
        }
        if (anyChip)
            continue; // the first that can
        choice.cause = Cause::NotDevice;
        choice.what = c.channels.empty()
                          ? "an " + c.model + " cannot drive the board: " + c.lacks +
                                "; an FT232H or FT2232H will do"
                          : std::string("the ") + c.model + " has the board's twelve lines on " +
                                (c.channels.size() > 1 ? "channels " : "channel ") +
                                rt::joined(splitChannels(c.channels), " and ") + " only, not on " +
                                m.channel;
        return choice;
    }
    choice.what = std::string(chips.empty() ? "no FTDI chip is plugged in"
                                            : "no FTDI chip that can drive the board matches (the "
                                              "machine's: " +
                                                  rt::joined(seen, ", ") + ")") +
                  "; plug in an FT232H (or map another with LPTDLL_PORTS; 7segment-ports lists "
                  "the chips)";
    if (!m.serial.empty() || m.bus)
        choice.what =
            "no FTDI chip " +
            (m.serial.empty() ? "at " + std::to_string(m.bus) + ":" + std::to_string(m.device)
                              : "with serial " + rt::printable(m.serial, 40)) +
            (chips.empty() ? " (none is plugged in)"
                           : " (the machine's: " + rt::joined(seen, ", ") + ")") +
            "; plug it in, or map another (7segment-ports lists the chips)";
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
    if (!m_system.builtIn()) {
        fail(Cause::Absent, FtdiNotBuiltIn);
        return std::nullopt;
    }
    const auto chips = ftdiChips(m_paths);
    const FtdiChoice choice = chooseFtdiChip(chips, m_map);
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

namespace {

// The target that names the chip, as a map gives it: by its serial where that
// is plain enough for a map's text, else by where it is on the bus.
std::string chipTarget(const FtdiChip &chip)
{
    const bool plain =
        !chip.serial.empty() && chip.serial.size() <= 40 &&
        chip.serial.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789-_.") == std::string::npos;
    return plain ? "ftdi:serial=" + chip.serial
                 : "ftdi:" + std::to_string(chip.bus) + ":" + std::to_string(chip.device);
}

} // namespace

std::string ftdiChipListing(const MachinePaths &paths, HardwareNotes &notes)
{
    const auto chips = ftdiChips(paths);
    if (chips.empty())
        return "no FTDI chips: none on USB\n";
    std::string out;
    for (const FtdiChip &chip : chips) {
        out += shownChip(chip) + ": ";
        if (chip.channels.empty()) {
            out += "cannot drive the board (" + chip.lacks + ")";
        } else if (!notes.ftdiBuiltIn) {
            out += std::string("can drive the board, but ") + FtdiNotBuiltIn;
        } else {
            const auto refused = ftdiAccess(paths, chip);
            const std::string target = chipTarget(chip);
            out += "can drive the board" +
                   (chip.channels.size() > 1 ? " (" + target + ", or " + target + ":B)"
                                             : " (" + target + ")") +
                   "; " + (refused ? refused->what : "ready: this user can open it");
            notes.keepable.push_back({target, shownChip(chip)});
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
    const FtdiChoice choice = chooseFtdiChip(chips, *view.target.ftdi());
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
