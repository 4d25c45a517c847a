// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "emugpio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/gpio.h>
#include <unistd.h>

namespace emu {

GpioChip &GpioChips::add(const std::string &device)
{
    // Creates the node as an empty file on disk, so canonical() can resolve links to it. The chip
    // is created, or the existing one returned, under that path.
    std::ofstream node(device);
    return m_chips[device];
}

void GpioChips::unplug(const std::string &device)
{
    auto it = m_chips.find(device);
    if (it == m_chips.end())
        return;
    // A copy of the chip is kept before it is erased. Open handles stay open but lose their chip,
    // so their ioctls then fail with ENODEV, and closing them frees no lines.
    m_unplugged.push_back(it->second);
    for (auto &[fd, h] : m_handles)
        if (h.chip == &it->second)
            h.chip = nullptr;
    m_chips.erase(it);
    // Removing the node makes later opens of the path, or of links to it, fail.
    std::filesystem::remove(device);
}

int GpioChips::open(const char *path, int)
{
    auto it = m_chips.find(path);
    if (it == m_chips.end()) {
        // A link to a chip's node opens the chip, as the kernel follows it.
        std::error_code error;
        // On a missing node, canonical sets `error` and returns an empty path, which matches no
        // chip.
        it = m_chips.find(std::filesystem::canonical(path, error).string());
    }
    // A chip with its node flag off opens as if it were absent, with ENOENT.
    if (it == m_chips.end() || !it->second.node) {
        errno = ENOENT;
        return -1;
    }
    // Permission is checked first, so a chip that is not permitted fails with EACCES whatever
    // openError holds.
    if (!it->second.permitted || it->second.openError) {
        errno = it->second.permitted ? it->second.openError : EACCES;
        return -1;
    }
    // Opening /dev/null gives a real, unique descriptor, which close later passes to ::close.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // An empty line list marks a chip handle; ioctl uses this to tell chip handles from line
    // handles.
    m_handles[fd] = Handle{&it->second, {}};
    return fd;
}

int GpioChips::close(int fd)
{
    auto it = m_handles.find(fd);
    if (it != m_handles.end()) {
        // Closing a line handle frees its lines for other requests. After an unplug there is no
        // chip to free them on.
        if (GpioChip *chip = it->second.chip)
            for (unsigned line : it->second.lines)
                chip->heldBy.erase(line);
        m_handles.erase(it);
    }
    // Descriptors this class does not know are still closed for real.
    return ::close(fd);
}

int GpioChips::ioctl(int fd, unsigned long request, void *argument)
{
    auto it = m_handles.find(fd);
    if (it == m_handles.end()) {
        errno = EBADF;
        return -1;
    }
    Handle &h = it->second;
    if (!h.chip) {
        errno = ENODEV;
        return -1;
    }
    // A handle made while the chip's requestsAreNoRequests was set answers every ioctl with
    // ENOTTY.
    if (h.noRequest) {
        errno = ENOTTY;
        return -1;
    }
    // Chip handles go to chipCall and line handles to requestCall.
    return h.lines.empty() ? chipCall(h, request, argument) : requestCall(h, request, argument);
}

void GpioChips::changed(GpioChip &chip, unsigned line, bool wasDriven, bool wasLevel)
{
    const bool driven = chip.output[line];
    const bool level = chip.level[line];
    // A change is logged when the drive changes, or when a driven line's level changes; level
    // changes on an input are not logged. Each entry carries the clock and the current group.
    if (driven != wasDriven || (driven && level != wasLevel))
        chip.changes.push_back({now, line, level, driven, m_group});
}

void GpioChips::setLine(GpioChip &chip, unsigned line, bool level)
{
    const bool wasDriven = chip.output[line], wasLevel = chip.level[line];
    chip.level[line] = level;
    changed(chip, line, wasDriven, wasLevel);
}

void GpioChips::makeInput(GpioChip &chip, unsigned line)
{
    const bool wasDriven = chip.output[line], wasLevel = chip.level[line];
    chip.output[line] = false;
    changed(chip, line, wasDriven, wasLevel);
}

void GpioChips::makeOutput(GpioChip &chip, unsigned line, bool level)
{
    const auto drive = [&] {
        const bool wasDriven = chip.output[line], wasLevel = chip.level[line];
        chip.output[line] = true;
        changed(chip, line, wasDriven, wasLevel);
    };
    // The order decides what the log shows when a line becomes an output. Together logs one
    // change. DirectionThenValue first drives the old level, then logs the new one: a high input
    // made an output low logs high, then low. ValueThenDirection logs nothing for the level, then
    // drives the new level.
    switch (chip.order) {
    case DriverOrder::Together: {
        const bool wasDriven = chip.output[line], wasLevel = chip.level[line];
        chip.output[line] = true;
        chip.level[line] = level;
        changed(chip, line, wasDriven, wasLevel);
        break;
    }
    case DriverOrder::DirectionThenValue:
        drive();
        setLine(chip, line, level);
        break;
    case DriverOrder::ValueThenDirection:
        setLine(chip, line, level); // seen only where the line is an output already
        drive();
        break;
    }
}

int GpioChips::chipCall(Handle &h, unsigned long request, void *argument)
{
    GpioChip &chip = *h.chip;
    const auto fail = [](int error) {
        errno = error;
        return -1;
    };
    // A request listed in `failing` fails with its errno before anything else, including the
    // argument checks.
    if (const auto failing = chip.failing.find(request); failing != chip.failing.end())
        return fail(failing->second);
    switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL: {
        auto *info = static_cast<gpiochip_info *>(argument);
        *info = {};
        // The struct is zeroed first, so the truncated label stays NUL-terminated.
        std::strncpy(info->label, chip.label.c_str(), sizeof info->label - 1);
        info->lines = chip.lines;
        return 0;
    }
    case GPIO_V2_GET_LINEINFO_IOCTL: {
        auto *info = static_cast<gpio_v2_line_info *>(argument);
        // The offset is saved before the struct is cleared, then written back.
        const unsigned offset = info->offset;
        if (offset >= chip.lines)
            return fail(EINVAL);
        *info = {};
        info->offset = offset;
        // Direction comes from the emulated state alone. A held line also gets USED and its
        // consumer's name.
        info->flags |= chip.output[offset] ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
        if (const auto name = chip.names.find(offset); name != chip.names.end())
            std::strncpy(info->name, name->second.c_str(), sizeof info->name - 1);
        if (const auto held = chip.heldBy.find(offset); held != chip.heldBy.end()) {
            info->flags |= GPIO_V2_LINE_FLAG_USED;
            std::strncpy(info->consumer, held->second.c_str(), sizeof info->consumer - 1);
        }
        return 0;
    }
    case GPIO_V2_GET_LINE_IOCTL: {
        auto *req = static_cast<gpio_v2_line_request *>(argument);
        // Zero lines, or more than GPIO_V2_LINES_MAX, are refused with EINVAL.
        if (req->num_lines == 0 || req->num_lines > GPIO_V2_LINES_MAX)
            return fail(EINVAL);
        std::vector<unsigned> lines(req->offsets, req->offsets + req->num_lines);
        uint64_t values = 0;
        for (unsigned a = 0; a < req->config.num_attrs; ++a)
            if (req->config.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES)
                values = req->config.attrs[a].attr.values & req->config.attrs[a].mask;
        const std::string consumer(req->consumer, strnlen(req->consumer, sizeof req->consumer));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // An offset past the chip, or one already held, fails the request and frees the lines
            // this request claimed so far. An offset repeated within one request fails with EBUSY
            // at its second occurrence.
            const int error = lines[i] >= chip.lines        ? EINVAL
                              : chip.heldBy.count(lines[i]) ? EBUSY
                                                            : 0;
            if (error) {
                for (std::size_t j = 0; j < i; ++j)
                    chip.heldBy.erase(lines[j]);
                return fail(error);
            }
            chip.heldBy[lines[i]] = consumer;
            // Each line's direction change gets its own group, so a board sees the lines of one
            // request change one after another.
            ++m_group;
            // With neither flag set, the line keeps its current direction.
            if (req->config.flags & GPIO_V2_LINE_FLAG_OUTPUT)
                makeOutput(chip, lines[i], (values >> i) & 1);
            else if (req->config.flags & GPIO_V2_LINE_FLAG_INPUT)
                makeInput(chip, lines[i]);
        }
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The line handle inherits the chip's current requestsAreNoRequests.
        m_handles[fd] = Handle{&chip, lines, chip.requestsAreNoRequests};
        req->fd = fd;
        // Counts only requests that succeed.
        ++chip.requests;
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

int GpioChips::requestCall(Handle &h, unsigned long request, void *argument)
{
    GpioChip &chip = *h.chip;
    if (const auto failing = chip.failing.find(request); failing != chip.failing.end()) {
        errno = failing->second;
        return -1;
    }
    if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) {
        // Set-config applies to the handle's lines in request order, each in its own group. Lines
        // outside the values mask are set low, as in a request.
        const auto *config = static_cast<const gpio_v2_line_config *>(argument);
        uint64_t levels = 0;
        for (unsigned a = 0; a < config->num_attrs; ++a)
            if (config->attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES)
                levels = config->attrs[a].attr.values & config->attrs[a].mask;
        for (std::size_t i = 0; i < h.lines.size(); ++i) {
            ++m_group;
            if (config->flags & GPIO_V2_LINE_FLAG_OUTPUT)
                makeOutput(chip, h.lines[i], (levels >> i) & 1);
            else if (config->flags & GPIO_V2_LINE_FLAG_INPUT)
                makeInput(chip, h.lines[i]);
        }
        return 0;
    }
    auto *values = static_cast<gpio_v2_line_values *>(argument);
    // On a line handle, any call other than set-config, set-values or get-values gives EINVAL,
    // where a chip handle would give ENOTTY.
    if (request != GPIO_V2_LINE_SET_VALUES_IOCTL && request != GPIO_V2_LINE_GET_VALUES_IOCTL) {
        errno = EINVAL;
        return -1;
    }
    // The mask must select at least one of this handle's lines: with three lines, only bits 0 to 2
    // count.
    if ((values->mask & ((uint64_t{1} << h.lines.size()) - 1)) == 0) {
        errno = EINVAL;
        return -1;
    }
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
        // Reads the chip's held level for each masked line, whatever its direction; an input reads
        // the level it last held.
        values->bits = 0;
        for (std::size_t i = 0; i < h.lines.size(); ++i)
            if ((values->mask >> i & 1) && chip.level[h.lines[i]])
                values->bits |= uint64_t{1} << i;
        return 0;
    }
    // If any masked line is not an output, the call fails with EPERM before any line changes.
    for (std::size_t i = 0; i < h.lines.size(); ++i)
        if ((values->mask >> i & 1) && !chip.output[h.lines[i]]) {
            errno = EPERM;
            return -1;
        }
    // One line at a time, in the chip's order of offsets.
    std::vector<std::pair<unsigned, bool>> set;
    for (std::size_t i = 0; i < h.lines.size(); ++i)
        if (values->mask >> i & 1)
            set.emplace_back(h.lines[i], values->bits >> i & 1);
    std::sort(set.begin(), set.end());
    // All lines set by one set-values call share a single group, unlike the per-line groups of a
    // request or a config.
    ++m_group;
    for (const auto &[line, level] : set)
        setLine(chip, line, level);
    return 0;
}

std::vector<lines::Change> boardLines(const GpioChip &chip, const std::array<unsigned, 12> &wiring,
                                      std::size_t from)
{
    std::vector<lines::Change> changes;
    for (std::size_t n = from; n < chip.changes.size(); ++n) {
        const GpioChip::Change &c = chip.changes[n];
        // The board signal number is the changed line's index in `wiring`. Changes on lines not in
        // the wiring are dropped.
        const auto signal = std::find(wiring.begin(), wiring.end(), c.line);
        if (signal != wiring.end())
            changes.push_back({static_cast<unsigned>(signal - wiring.begin()), c.driven && c.level,
                               c.driven, c.group, static_cast<double>(c.timeNs) / 1e9});
    }
    return changes;
}

lines::State boardState(const GpioChip &chip, const std::array<unsigned, 12> &wiring)
{
    lines::State state;
    for (std::size_t i = 0; i < wiring.size(); ++i) {
        const auto out = chip.output.find(wiring[i]);
        const auto level = chip.level.find(wiring[i]);
        // Lines never set up, and lines set as inputs, are left out of both masks, so they read as
        // undriven and low.
        if (out == chip.output.end() || !out->second)
            continue;
        state.driven = static_cast<uint16_t>(state.driven | (1u << i));
        if (level != chip.level.end() && level->second)
            state.levels = static_cast<uint16_t>(state.levels | (1u << i));
    }
    return state;
}

} // namespace emu
