// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "gpio.h"

#include "backend.h"

#include "files.h"
#include "gpiochip.h"
#include "uniquefd.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/gpio.h>

namespace lpt {

namespace {

// The order the lines are requested in, and so the order in which the kernel
// makes them outputs (linereq_set_config_unlocked goes through a request's
// lines in turn). A chip's driver may make a line an output at the level its
// latch held before it sets the level asked for (gpio-viperboard's gpio b
// does, as two USB transfers), so any line may glitch as it is taken. D2, the
// select, goes first, so that a board that reads it is unselected before any
// other line moves; D3, the strobe, goes last: where its driver raises it to
// an old latch on the way, every other line is driven, at the take's levels
// (lineport.h).
constexpr std::array<std::size_t, GpioLineCount> TakeOrder{2, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 3};

constexpr unsigned requestIndex(std::size_t signal)
{
    for (std::size_t i = 0; i < GpioLineCount; ++i)
        if (TakeOrder[i] == signal)
            return static_cast<unsigned>(i);
    return 0;
}

// The request's bits for the lines' levels (bit i of `levels` for PortLines[i]).
constexpr uint64_t requestBits(uint16_t levels)
{
    uint64_t bits = 0;
    for (std::size_t i = 0; i < GpioLineCount; ++i)
        if (levels & (1u << i))
            bits |= uint64_t{1} << requestIndex(i);
    return bits;
}

constexpr uint16_t levelsOf(uint64_t bits)
{
    uint16_t levels = 0;
    for (std::size_t i = 0; i < GpioLineCount; ++i)
        if (bits & (uint64_t{1} << requestIndex(i)))
            levels = static_cast<uint16_t>(levels | (1u << i));
    return levels;
}

constexpr uint64_t AllLines = (uint64_t{1} << GpioLineCount) - 1;

const char *const ChipGone = "the GPIO chip went away (an adapter unplugged?); plug it in again";

} // namespace

GpioPort::GpioPort(uint16_t programBase, PortTarget target, MachinePaths paths, Reporter &reporter)
    : LinePort(programBase, target.where({}), reporter,
               [system = paths.system] { return system->monotonicNs(); })
    , m_target(std::move(target))
    , m_map(m_target.gpio() ? *m_target.gpio() : GpioMapping{})
    , m_paths(std::move(paths))
{}

std::optional<std::string> GpioPort::reachLines()
{
    if (!m_target.gpio()) {
        fail(Cause::Absent, "no GPIO lines are mapped to " + hexAddress(programBase()) +
                                "; map them with LPTDLL_PORTS (lpt1=gpio:gpiochipN:LINES)");
        return std::nullopt;
    }
    OpenedChip chip = findChip();
    if (!chip.what.empty()) {
        fail(chip.cause, chip.what);
        return std::nullopt;
    }
    if (!requestLines(chip))
        return std::nullopt;
    const bool elsewhere = isChipName(m_map.chip) && chip.chip.name != m_map.chip;
    m_label = chip.chip.label;
    return "reached" +
           (elsewhere ? " ('" + m_label + "' is back as " + chip.chip.name + ")" : std::string()) +
           "; from now on the writes go to the lines";
}

OpenedChip GpioPort::findChip()
{
    OpenedChip chip = openMappedChip(m_paths, m_map);
    // Linux keeps the number of a chip removed while its lines were requested
    // taken (gpiod_free skips the chip's reference once the chip is gone), so
    // an adapter plugged in again comes back as another gpiochipN: a chip
    // mapped by number is followed by the label it had. A chip at the number
    // whose label is known (opened, or refused for lines it lacks) moved where
    // its label is another; one whose node is gone may be elsewhere too.
    const bool labelled = chip.what.empty() || chip.cause == Cause::Lines;
    const bool moved = labelled ? chip.chip.label != m_label : chip.cause == Cause::Missing;
    if (!m_label.empty() && isChipName(m_map.chip) && moved) {
        GpioMapping byLabel = m_map;
        byLabel.chip = m_label;
        if (OpenedChip other = openMappedChip(m_paths, byLabel); other.what.empty())
            chip = std::move(other);
    }
    if (!chip.chip.device.empty())
        setWhere(m_target.where(chip.chip.device));
    if ((chip.what.empty() || chip.cause == Cause::Lines) && !m_label.empty() &&
        isChipName(m_map.chip) && chip.chip.label != m_label) {
        // Another chip where the lines were, and the one they were on nowhere:
        // its lines may be wired to anything.
        chip.fd.reset();
        chip.cause = Cause::NotDevice;
        chip.what = chip.chip.name + " is now '" + chip.chip.label + "', not '" + m_label +
                    "'; the lines are left alone until '" + m_label + "' is back";
    }
    return chip;
}

bool GpioPort::requestLines(const OpenedChip &chip)
{
    DeviceSystem &sys = *m_paths.system;
    // The lines are held as they are (no direction asked), so that a request
    // the kernel refuses part way has driven none of them: it takes and
    // drives a request's lines one at a time (linereq_create).
    gpio_v2_line_request request{};
    for (std::size_t i = 0; i < GpioLineCount; ++i)
        request.offsets[requestIndex(i)] = chip.mapping.lines[i];
    request.num_lines = GpioLineCount;
    std::strncpy(request.consumer, Consumer, sizeof request.consumer - 1);
    if (rt::retryOnEintr(
            [&] { return sys.ioctl(chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request); }) == -1) {
        const int error = errno;
        if (error == EBUSY) {
            const auto holders = lineHolders(sys, chip.fd.get(), chip.mapping);
            const auto programs = rt::processesHolding(m_paths.processRoot, chip.chip.device);
            fail(Cause::Busy,
                 heldLinesText(chip.mapping, holders) +
                     (programs.empty() ? "" : " (" + rt::joined(programs, "; ") + ")") +
                     "; close the program that holds them, or map other lines");
        } else if (error == ENODEV) {
            fail(Cause::Missing, ChipGone);
        } else {
            fail(Cause::Claim, std::string("the lines could not be requested (GPIO_V2_GET_LINE: ") +
                                   std::strerror(error) + ")");
        }
        return false;
    }
    m_request = SystemFd(sys, request.fd);
    return true;
}

bool GpioPort::makeOutputs(LineLevels levels)
{
    DeviceSystem &sys = *m_paths.system;
    gpio_v2_line_config config{};
    config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    config.num_attrs = 1;
    config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    config.attrs[0].attr.values = requestBits(levels);
    config.attrs[0].mask = AllLines;
    if (rt::retryOnEintr([&] {
            return sys.ioctl(m_request.get(), GPIO_V2_LINE_SET_CONFIG_IOCTL, &config);
        }) == -1) {
        const int error = errno;
        fail(error == ENODEV ? Cause::Missing : Cause::Claim,
             error == ENODEV ? ChipGone
                             : std::string("the lines could not be made outputs "
                                           "(GPIO_V2_LINE_SET_CONFIG: ") +
                                   std::strerror(error) + ")");
        return false;
    }
    return true;
}

bool GpioPort::drive(LineLevels mask, LineLevels levels)
{
    gpio_v2_line_values values{};
    values.mask = requestBits(mask);
    values.bits = requestBits(levels & mask);
    return lineValues(GPIO_V2_LINE_SET_VALUES_IOCTL, "GPIO_V2_LINE_SET_VALUES", values);
}

bool GpioPort::lineValues(unsigned long request, const char *name, gpio_v2_line_values &values)
{
    if (rt::retryOnEintr(
            [&] { return m_paths.system->ioctl(m_request.get(), request, &values); }) != -1)
        return true;
    const int error = errno;
    fail(error == ENODEV ? Cause::Missing : Cause::Io,
         error == ENODEV ? ChipGone : std::string(name) + " failed: " + std::strerror(error));
    return false;
}

std::optional<LineLevels> GpioPort::readBack(LineLevels mask)
{
    gpio_v2_line_values values{};
    values.mask = requestBits(mask);
    if (!lineValues(GPIO_V2_LINE_GET_VALUES_IOCTL, "GPIO_V2_LINE_GET_VALUES", values))
        return std::nullopt;
    return static_cast<LineLevels>(levelsOf(values.bits) & mask);
}

namespace {

std::unique_ptr<Port> openGpio(DriverContext &c, uint16_t base, PortTarget &&t)
{
    const auto device = [text = t.gpio() ? t.gpio()->text : std::string("gpio")] { return text; };
    return mirrored(c, base, std::make_unique<GpioPort>(base, std::move(t), c.paths, c.reporter),
                    device);
}

Finding describeGpio(const PortView &view)
{
    if (!view.target.gpio())
        return {asNamed("gpio", view) + ": no GPIO lines are mapped to it (LPTDLL_PORTS)", false};
    const GpioMapping &m = *view.target.gpio();
    const OpenedChip chip = openMappedChip(view.paths, m);
    if (!chip.what.empty())
        return {asNamed("gpio", view) + ": " + chip.what, false};
    const auto holders = lineHolders(*view.paths.system, chip.fd.get(), chip.mapping);
    const bool free =
        std::all_of(holders.begin(), holders.end(), [](const auto &h) { return h.empty(); });
    return {asNamed("gpio", view) + ": " +
                (free ? "the 12 lines of " + chip.chip.shown() + " are free"
                      : heldLinesText(chip.mapping, holders) + " on " + chip.chip.device),
            free, lineStatesText(chip.mapping, holders)};
}

bool gpioTarget(const PortTarget &t)
{
    return t.gpio() != nullptr;
}

} // namespace

Backend gpioBackend()
{
    return {"gpio", openGpio, describeGpio, gpioChipListing, gpioTarget};
}

} // namespace lpt
