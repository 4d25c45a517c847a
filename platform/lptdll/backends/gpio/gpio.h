// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "devicesystem.h"
#include "gpiochip.h"
#include "lineport.h"
#include "portmap.h"

#include <linux/gpio.h>
#include <optional>
#include <string>

namespace lpt {

// A port whose twelve output lines are GPIO lines of one chip, through Linux's
// GPIO character device: all twelve held as outputs by one line request
// (consumer "7segment"), each Outport of the data or control register one
// GPIO_V2_LINE_SET_VALUES of that register's lines, Inport of either read
// back from the lines (GET_VALUES); the status register reads 0. The lines
// carry what a PC port's pins would: D0-D7 as written, C0, C1 and C3 inverted.
// A port that cannot be reached is said once per cause, acts as nothing
// attached, and is tried again at most once a second.
class GpioPort final : public LinePort {
public:
    GpioPort(uint16_t programBase, PortTarget target, MachinePaths paths, Reporter &reporter);

    static constexpr const char *Consumer = "7segment";

private:
    std::optional<std::string> reachLines() override;
    // Outputs in TakeOrder, at `levels`, in one GPIO_V2_LINE_SET_CONFIG.
    bool makeOutputs(LineLevels levels) override;
    bool drive(LineLevels mask, LineLevels levels) override;
    std::optional<LineLevels> readBack(LineLevels mask) override;
    void disconnect() override { m_request.reset(); }
    bool connected() const override { return m_request.valid(); }
    // The chip the map names, followed by the label it had where a chip
    // mapped by number came back as another; refused where another chip is
    // at the number and the label is nowhere.
    OpenedChip findChip();
    // The twelve lines held as they are: a request refused drives none.
    bool requestLines(const OpenedChip &chip);
    // SET_VALUES or GET_VALUES on the request; false, said, where it failed.
    bool lineValues(unsigned long request, const char *name, gpio_v2_line_values &values);

    PortTarget m_target;
    GpioMapping m_map;
    MachinePaths m_paths;
    std::string m_label; // of the chip the lines were last reached on
    SystemFd m_request;
};

} // namespace lpt
