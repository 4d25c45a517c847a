// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// GPIO chips emulated behind the GPIO character device's system calls, as
// Linux 6.1 has them (linux-source-6.1: drivers/gpio/gpiolib-cdev.c, and
// gpiolib.c for the order of the lines), each fact seen again on that kernel
// with a real chip by make test-kernel:
// - open gives ENOENT without the node, EACCES without permission;
// - GPIO_GET_CHIPINFO gives the label and the number of lines; every call on
//   the chip's or a request's descriptor gives ENODEV once the chip is gone
//   (gpio_ioctl, linereq_ioctl_unlocked: !gdev->chip);
// - GPIO_V2_GET_LINEINFO: GPIO_V2_LINE_FLAG_USED and the consumer of a held
//   line; EINVAL for an offset beyond the chip;
// - GPIO_V2_GET_LINE (linereq_create): EINVAL for no lines or more than 64;
//   then line by line, in the request's order: EINVAL for an offset beyond
//   the chip (gpiochip_get_desc), EBUSY for a line another consumer holds
//   (gpiod_request_user), and an output line made an output at its level
//   (gpiod_direction_output) as it is taken; a line asked for no direction is
//   left as it is. A request refused part way frees the lines it took and
//   leaves those it drove driven (linereq_free); a granted one gives a new
//   descriptor;
// - GPIO_V2_LINE_SET_CONFIG (linereq_set_config_unlocked): the request's
//   lines in its order, each made an output at its level or an input;
// - the line info's OUTPUT or INPUT flag is the line's direction, kept after
//   the line is freed (gpiod_free_commit leaves FLAG_IS_OUT);
// - GPIO_V2_LINE_SET_VALUES: EINVAL for an empty mask, EPERM for a line that
//   is no output; the lines change one at a time in the chip's offset order
//   (gpio_chip_set_multiple, for a chip without set_multiple: a USB adapter's);
// - GPIO_V2_LINE_GET_VALUES: EINVAL for an empty mask; an output line reads
//   its level;
// - closing the request frees its lines.
// How a line becomes an output is the chip's driver's: gpio-viperboard's gpio
// a sends direction and level in one transfer, its gpio b the direction
// first (the line driven at what its latch held) and then the level.
// A chip is plugged in with its lines inputs and their latches low.

#include "devicesystem.h"
#include "linedecoder.h"

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace emu {

enum class DriverOrder { Together, DirectionThenValue, ValueThenDirection };

struct GpioChip {
    std::string label = "emulated gpio";
    DriverOrder order = DriverOrder::DirectionThenValue;
    unsigned lines = 16;
    bool node = true;
    bool permitted = true;
    int openError = 0; // where set, what open gives instead (a chip going away: ENODEV)
    // A line request answered with a descriptor that is no request: every
    // call on it fails as on another kind of file (ENOTTY).
    bool requestsAreNoRequests = false;
    // What calls on the chip's descriptor, or on a request's, give instead
    // of an answer, by request (GPIO_GET_CHIPINFO_IOCTL, GPIO_V2_GET_LINE_IOCTL,
    // GPIO_V2_LINE_SET_CONFIG_IOCTL).
    std::map<unsigned long, int> failing;
    std::map<unsigned, std::string> heldBy; // lines another consumer holds
    std::map<unsigned, std::string> names;  // the lines' names, as a device tree gives them
    // What happened on the lines, in order: each change of what a line
    // carries, its level where it is driven, nothing where it is not; and
    // the call it came in, as the board would see them: a line request's or
    // SET_CONFIG's lines one at a time in the kernel's order (a group each),
    // a SET_VALUES's in one group, in whatever order the chip sets them.
    struct Change {
        int64_t timeNs;
        unsigned line;
        bool level;
        bool driven = true;
        long group = 0;
    };
    std::vector<Change> changes;
    std::map<unsigned, bool> level;  // the latches: an output's level
    std::map<unsigned, bool> output; // the lines that are outputs
    int requests = 0;                // GPIO_V2_GET_LINE calls granted
};

class GpioChips final : public lpt::DeviceSystem {
public:
    // The chip behind a device path; the node is made there too, so that a
    // listing of the folder finds it.
    GpioChip &add(const std::string &device);
    // A chip unplugged: the node goes, and the descriptors left get ENODEV.
    // One added again at the same place is a new chip, its lines low.
    void unplug(const std::string &device);
    // The chips unplugged, in order, as they were.
    const std::list<GpioChip> &unplugged() const { return m_unplugged; }

    int open(const char *path, int flags) override;
    int ioctl(int fd, unsigned long request, void *argument) override;
    int close(int fd) override;
    int64_t monotonicNs() override { return now; }
    std::size_t openHandles() const { return m_handles.size(); }

    int64_t now = 1'000'000'000;

private:
    struct Handle {
        GpioChip *chip;
        std::vector<unsigned> lines; // a request's, in its order; empty for the chip's own
        bool noRequest = false;      // given for a request, and none
    };
    int chipCall(Handle &h, unsigned long request, void *argument);
    int requestCall(Handle &h, unsigned long request, void *argument);
    void setLine(GpioChip &chip, unsigned line, bool level);
    void makeOutput(GpioChip &chip, unsigned line, bool level);
    void makeInput(GpioChip &chip, unsigned line);
    void changed(GpioChip &chip, unsigned line, bool wasDriven, bool wasLevel);

    std::map<std::string, GpioChip> m_chips;
    std::list<GpioChip> m_unplugged;
    std::map<int, Handle> m_handles;
    long m_group = 0;
};

// A board wired to the chip's `wiring` (its line for D0-D7, C0-C3): the
// changes of those lines from change `from` on, for the decoder; an undriven
// line reads low, as pull-downs hold an adapter's inputs.
std::vector<lines::Change> boardLines(const GpioChip &chip, const std::array<unsigned, 12> &wiring,
                                      std::size_t from = 0);
// The wired lines as the chip holds them now.
lines::State boardState(const GpioChip &chip, const std::array<unsigned, 12> &wiring);

} // namespace emu
