// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "cards.h"
#include "devicesystem.h"
#include "ftdisystem.h"
#include "lineport.h"
#include "portmap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace lpt {

// The MPSSE commands a port uses (FTDI's AN108; libftdi's ftdi.h names them).
namespace mpsse {
inline constexpr uint8_t SetLow = 0x80;  // ADBUS0-7: value, direction
inline constexpr uint8_t SetHigh = 0x82; // ACBUS0-7: value, direction
} // namespace mpsse

// A port whose twelve lines are an FTDI chip's: D0-D7 on ADBUS0-7 and C0-C3
// on ACBUS0-3 of one MPSSE channel, C0, C1 and C3 inverted as a port's pins
// are. Each Outport of the data or control register is one set command in one
// USB write, done when the chip has taken it; Inport of either gives the
// levels last set (the lines are outputs the chip drives, so reading them
// back would cost a round trip to learn what was written); the status
// register reads 0. A chip that cannot be reached is said once per cause,
// acts as nothing attached, and is tried again at most once a second.
class FtdiPort final : public LinePort {
public:
    FtdiPort(uint16_t programBase, PortTarget target, MachinePaths paths, Reporter &reporter,
             FtdiSystem &system = FtdiSystem::real());

private:
    std::optional<std::string> reachLines() override;
    // The low byte, then the high byte's four, in one USB write: the MPSSE
    // runs its commands in turn.
    bool makeOutputs(LineLevels levels) override;
    bool drive(LineLevels mask, LineLevels levels) override;
    void disconnect() override { m_handle.reset(); }
    bool connected() const override { return m_handle.valid(); }
    bool sendAll(const uint8_t *bytes, int size);

    PortTarget m_target;
    FtdiMapping m_map;
    MachinePaths m_paths;
    FtdiSystem &m_system;
    std::string m_node; // of the chip last reached
    FtdiHandle m_handle;
};

// The chip a mapping names among those sysfs lists, or why none will do.
struct FtdiChoice {
    const FtdiChip *chip = nullptr;
    Cause cause = Cause::Missing; // as a chip unplugged, so that its going is said once
    std::string what;
};
// A chip the map names that is gone from BUS:DEVICE is looked for elsewhere,
// with the line that keeps the port (lpt1 at 0x378) on it.
FtdiChoice chooseFtdiChip(const std::vector<FtdiChip> &chips, const FtdiMapping &mapping,
                          uint16_t base);
// The map that names the chip among the machine's, as the finder offers it:
// its serial where that is plain enough for a map's text, else its model
// where it is the machine's only one (both outlast a replug), else its place.
std::string ftdiChipMap(const FtdiChip &chip, const std::vector<FtdiChip> &chips);
// What a build without libftdi1 says of the ftdi backend.
extern const char *const FtdiNotBuiltIn;
// What is said of a chip gone from the bus.
inline constexpr const char *FtdiUnplugged =
    "the FTDI chip went away (unplugged?); plug it in again";

// Whether this user may open the chip's node: nothing where it may, else
// the cause and what to do.
struct FtdiRefusal {
    Cause cause;
    std::string what;
};
std::optional<FtdiRefusal> ftdiAccess(const MachinePaths &paths, const FtdiChip &chip);
// How a chip is shown: "FT232H FT1Z2X3Y at 1:7 (/dev/bus/usb/001/007)".
std::string shownChip(const FtdiChip &chip);

// The machine's FTDI chips, a line each, for the finder: whether each can
// drive the board, and the map line that would use it.
std::string ftdiChipListing(const MachinePaths &paths, HardwareNotes &notes);

} // namespace lpt
