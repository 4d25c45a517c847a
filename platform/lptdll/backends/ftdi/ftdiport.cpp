// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "ftdiport.h"

#include "backend.h"

#include "access.h"
#include "clock.h"
#include "files.h"
#include "printable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace lpt {

// The base class answers as a build without libftdi1 does, so openFtdi and describeFtdi answer
// with FtdiNotBuiltIn.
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
// Without a package arch, the text tells whoever builds it how to enable libftdi1.
const char *const FtdiNotBuiltIn = "this liblptdll was built without libftdi1 (configure with "
                                   "-DSEVENSEG_FTDI=ON and libftdi1-dev installed)";
#endif

FtdiOpened FtdiSystem::open(unsigned, unsigned, char)
{
    // Always Failed with handle -1; reachLines then reports Cause::Open with this text.
    return {FtdiOutcome::Failed, -1, FtdiNotBuiltIn};
}

int FtdiSystem::write(int, const uint8_t *, int)
{
    // -1 never equals a size, so sendAll takes its failure path.
    return -1;
}

void FtdiSystem::close(int) {}

int64_t FtdiSystem::monotonicNs()
{
    return rt::monotonicNs();
}

#ifndef SEVENSEG_HAVE_FTDI
// Only builds without SEVENSEG_HAVE_FTDI define real() here, returning one process-wide system
// that can do nothing.
FtdiSystem &FtdiSystem::real()
{
    static FtdiSystem none;
    return none;
}
#endif

// m_map reads m_target, which is declared before it and so is already initialised; a target
// without an FTDI mapping gets a default FtdiMapping.
FtdiPort::FtdiPort(uint16_t programBase, PortTarget target, MachinePaths paths, Reporter &reporter,
                   FtdiSystem &system)
    : LinePort(programBase, target.where({}), reporter, [&system] { return system.monotonicNs(); })
    , m_target(std::move(target))
    , m_map(m_target.ftdi() ? *m_target.ftdi() : FtdiMapping{})
    , m_paths(std::move(paths))
    , m_system(system)
{}

bool FtdiPort::makeOutputs(LineLevels levels)
{
    return drive(DataLineMask | ControlLineMask, levels);
}

bool FtdiPort::drive(LineLevels mask, LineLevels levels)
{
    // ADBUS0-7 all outputs, ACBUS0-3 outputs (the rest inputs).
    std::vector<uint8_t> bytes;
    // Each set command is opcode, value, direction. For example, levels 0x3A5 give SetLow, 0xA5,
    // 0xFF and then SetHigh, 0x03, 0x0F.
    if (mask & DataLineMask)
        bytes.insert(bytes.end(), {mpsse::SetLow, static_cast<uint8_t>(levels & 0xFF), 0xFF});
    if (mask & ControlLineMask)
        bytes.insert(bytes.end(),
                     {mpsse::SetHigh, static_cast<uint8_t>((levels >> 8) & 0x0F), 0x0F});
    return sendAll(bytes.data(), static_cast<int>(bytes.size()));
}

bool FtdiPort::sendAll(const uint8_t *bytes, int size)
{
    const int sent = m_system.write(m_handle.get(), bytes, size);
    // Only a full write counts; a short count fails like an error.
    if (sent == size)
        return true;
    // libftdi says only that the transfer failed; the node says whether the
    // chip went away.
    const int fd = m_paths.system->open(m_node.c_str(), O_RDWR | O_CLOEXEC);
    // errno is taken at once so that close cannot change it; it matters only when the open failed.
    const int error = errno;
    if (fd >= 0)
        m_paths.system->close(fd);
    // A gone chip is Cause::Missing with the same text ftdiAccess uses. Anything else is Io: sent
    // -1 reads "(ftdi_write_data: -1)", and 2 of 6 reads "2 of 6 bytes".
    if (fd < 0 && (error == ENOENT || error == ENODEV))
        fail(Cause::Missing, FtdiUnplugged);
    else
        fail(Cause::Io,
             "the chip did not take a write (ftdi_write_data: " +
                 (sent < 0 ? std::to_string(sent)
                           : std::to_string(sent) + " of " + std::to_string(size) + " bytes") +
                 ")");
    return false;
}

std::optional<std::string> FtdiPort::reachLines()
{
    // Chips are listed anew on each reach, so a chip plugged in again elsewhere can be found by
    // its serial or model.
    const auto chips = ftdiChips(m_paths);
    const FtdiChoice choice = chooseFtdiChip(chips, m_map, programBase());
    if (!choice.chip) {
        fail(choice.cause, choice.what);
        return std::nullopt;
    }
    const FtdiChip &chip = *choice.chip;
    // The where text names the chip before access is checked, so every later failure says which
    // chip it was.
    setWhere(m_target.where(shownChip(chip)));
    // The node is opened first because libusb reports only that an open failed; this gives
    // Permission or Missing with advice.
    if (const auto refused = ftdiAccess(m_paths, chip)) {
        fail(refused->cause, refused->what);
        return std::nullopt;
    }
    const FtdiOpened opened = m_system.open(chip.bus, chip.device, m_map.channel);
    if (opened.outcome != FtdiOutcome::Opened) {
        // Held means another program has the interface; its holders are found by scanning
        // processes for the node.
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
    // Handle and node are set only after a good open: connected() follows the handle, and sendAll
    // reopens m_node to learn why a write failed.
    m_handle = FtdiHandle(m_system, opened.handle);
    m_node = chip.node;
    // libftdi lets ftdi_sio go from the interface it opens, not the others.
    if (const auto ttys = chip.ttysOf(m_map.channel); !ttys.empty())
        reporter().report(programBase(), Cause::Detached, where(),
                          "the kernel's ftdi_sio had it (" + rt::joined(ttys, ", ") +
                              "), and let it go for this program until it is plugged in "
                              "again; to keep it from the serial driver, give the chip to "
                              "7segment alone with a udev rule or unbind ftdi_sio");
    return "reached; from now on the writes go to the chip's lines";
}

namespace {

std::unique_ptr<Port> openFtdi(DriverContext &c, uint16_t base, PortTarget &&t)
{
    // The device text is taken from the mapping before t is moved.
    const auto device = [text = t.ftdi() ? t.ftdi()->text : std::string("ftdi")] { return text; };
    // A build without libftdi1 will never reach a chip: said once, as the
    // fact it is, and never tried again.
    if (!c.ftdi->builtIn())
        return mirrored(c, base, unreachable(c, base, t, FtdiNotBuiltIn), device);
    // With libftdi1, the port is reached through reachLines on the context's FtdiSystem.
    return mirrored(c, base,
                    std::make_unique<FtdiPort>(base, std::move(t), c.paths, c.reporter, *c.ftdi),
                    device);
}

Finding describeFtdi(const PortView &view)
{
    const std::string name = asNamed("ftdi", view);
    // Checks follow the order in which a port would fail: no build, no mapping, no matching chip,
    // no access. Only passing all four gives a usable verdict.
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
    // Unlike the direct backend, this one lists chips for the finder and recognises its own
    // targets.
    return {"ftdi", openFtdi, describeFtdi, ftdiChipListing, ftdiTarget};
}

} // namespace lpt
