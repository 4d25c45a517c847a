// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "cards.h"
#include "devicesystem.h"
#include "port.h"
#include "portmap.h"
#include "reporter.h"
#include "retry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lpt {

// libftdi's calls, in one place, so that a test can put an emulated chip
// behind them. The real one exists where the library was built with libftdi1.
class FtdiSystem {
public:
    virtual ~FtdiSystem() = default;
    // Whether this build can reach FTDI chips at all.
    virtual bool builtIn() const;
    // ftdi_usb_open_bus_addr on `channel` ('A'..'D') of the chip at bus:device,
    // then the MPSSE on (ftdi_set_bitmode); a handle, or libftdi's negative
    // code with its text in `why`.
    virtual int open(unsigned bus, unsigned device, char channel, std::string &why);
    // ftdi_write_data / ftdi_read_data: bytes moved, or a negative code.
    virtual int write(int handle, const uint8_t *data, int size);
    virtual int read(int handle, uint8_t *data, int size);
    virtual void close(int handle);
    virtual int64_t monotonicNs();

    static FtdiSystem &real();
};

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
class FtdiPort final : public Port {
public:
    FtdiPort(uint16_t programBase, PortTarget target, MachinePaths paths, Reporter &reporter,
             FtdiSystem &system = FtdiSystem::real());
    ~FtdiPort() override;
    FtdiPort(const FtdiPort &) = delete;
    FtdiPort &operator=(const FtdiPort &) = delete;

    void write(unsigned offset, uint8_t value) override;
    uint8_t read(unsigned offset) override;
    void tryAgain() override;

private:
    bool ensureOpen();
    bool open();
    bool send(uint8_t command, uint8_t value, uint8_t direction);
    bool sendAll(const uint8_t *bytes, int size);
    void fail(Cause cause, const std::string &what);
    void release();

    uint16_t m_programBase;
    PortTarget m_target;
    FtdiMapping m_map;
    MachinePaths m_paths;
    Reporter &m_reporter;
    FtdiSystem &m_system;
    std::string m_where;
    int m_handle = -1;
    RetrySchedule m_retry;
    ShadowRegisters m_shadow;
};

// The chip a mapping names among those sysfs lists, or why none will do.
struct FtdiChoice {
    const FtdiChip *chip = nullptr;
    Cause cause = Cause::Missing; // as a chip unplugged, so that its going is said once
    std::string what;
};
FtdiChoice chooseFtdiChip(const std::vector<FtdiChip> &chips, const FtdiMapping &mapping);
// What a build without libftdi1 says of the ftdi backend.
extern const char *const FtdiNotBuiltIn;

// Whether this user may open the chip's node: nothing where it may, else
// the cause and what to do.
struct FtdiRefusal {
    Cause cause;
    std::string what;
};
std::optional<FtdiRefusal> ftdiAccess(const MachinePaths &paths, const FtdiChip &chip);
// How a chip is shown: "FT232H FT1Z2X3Y at 1:7 (/dev/bus/usb/001/007)".
std::string shownChip(const FtdiChip &chip);

} // namespace lpt
