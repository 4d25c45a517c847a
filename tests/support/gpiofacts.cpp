// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "gpiofacts.h"

#include "devicesystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/gpio.h>

namespace gpiofacts {

namespace {

// Success is written "granted" to match the Facts table. Three errors are spelled by name and any
// other error by its strerror text.
std::string errnoName(int error)
{
    switch (error) {
    case 0:
        return "granted";
    case EINVAL:
        return "EINVAL";
    case EBUSY:
        return "EBUSY";
    case EPERM:
        return "EPERM";
    default:
        return std::strerror(error);
    }
}

// Calls on a chip's descriptor through the given DeviceSystem, so the same code runs on the
// emulation and on the kernel.
struct Chip {
    lpt::DeviceSystem &system;
    int fd;

    // A request's descriptor, or -errno.
    int request(std::initializer_list<unsigned> lines, uint64_t flags, uint64_t levels = 0,
                const char *consumer = "gpio-facts")
    {
        // Zero-initialised, so unused offsets, attributes and the consumer's last byte are 0.
        gpio_v2_line_request request{};
        unsigned n = 0;
        for (unsigned line : lines)
            request.offsets[n++] = line;
        request.num_lines = n;
        // Copying at most size-1 bytes keeps the zeroed last byte, so the consumer is always
        // terminated.
        std::strncpy(request.consumer, consumer, sizeof request.consumer - 1);
        request.config.flags = flags;
        // Only output requests carry an output-values attribute. Its mask covers all n lines, e.g.
        // n = 2 gives 0b11, and bit i of `levels` is the i-th requested line's level.
        if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
            request.config.num_attrs = 1;
            request.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
            request.config.attrs[0].attr.values = levels;
            request.config.attrs[0].mask = (uint64_t{1} << n) - 1;
        }
        // Gives the new descriptor, or the negated errno so that it cannot be mistaken for one.
        return system.ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &request) == -1 ? -errno : request.fd;
    }
    // Unlike `request`, this gives the positive errno, or 0.
    int configure(int request, uint64_t flags, uint64_t levels, unsigned lines)
    {
        gpio_v2_line_config config{};
        config.flags = flags;
        if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
            config.num_attrs = 1;
            config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
            config.attrs[0].attr.values = levels;
            config.attrs[0].mask = (uint64_t{1} << lines) - 1;
        }
        return system.ioctl(request, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) == -1 ? errno : 0;
    }
    // The same helper serves GET and SET: `bits` goes in and the chip's answer comes back in it.
    int values(int request, unsigned long call, uint64_t mask, uint64_t &bits)
    {
        gpio_v2_line_values values{};
        values.mask = mask;
        values.bits = bits;
        const int rc = system.ioctl(request, call, &values);
        bits = values.bits;
        return rc == -1 ? errno : 0;
    }
    uint64_t info(unsigned line)
    {
        gpio_v2_line_info info{};
        info.offset = line;
        // A refused call reads as no flags at all.
        return system.ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) == -1 ? 0 : info.flags;
    }
    // The line as an input whose latch is low, held by nobody.
    void input(unsigned line)
    {
        // Taking the line as an output at 0 leaves its latch low, and making it an input then
        // stops driving it. If the line cannot be taken, it is left as it was.
        const int r = request({line}, GPIO_V2_LINE_FLAG_OUTPUT, 0);
        if (r >= 0) {
            configure(r, GPIO_V2_LINE_FLAG_INPUT, 0, 1);
            system.close(r);
        }
    }
};

// A negative level is written z. For example, {{7,0},{7,1}} gives "7 0, 7 1".
std::string changesText(const std::vector<std::pair<unsigned, int>> &changes)
{
    std::string text;
    for (const auto &[line, level] : changes)
        text += (text.empty() ? "" : ", ") + std::to_string(line) + " " +
                (level < 0 ? "z" : std::to_string(level));
    return text.empty() ? "no line changed" : text;
}

} // namespace

// The steps run in a fixed order and each says a fact by its index in Facts. Later steps rely on
// the lines' state that earlier ones leave. A device that cannot be opened gives an empty list.
std::vector<std::pair<std::string, std::string>>
run(lpt::DeviceSystem &system, const std::string &device, const Changes &changes)
{
    std::vector<std::pair<std::string, std::string>> found;
    const auto said = [&](std::size_t fact, const std::string &result) {
        found.emplace_back(Facts[fact].name, result);
    };
    const int fd = system.open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return found;
    Chip chip{system, fd};
    gpiochip_info info{};
    // `info.lines` is the chip's line count, so fact 0 asks for the first offset past the last
    // line.
    system.ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info);
    // Any descriptor maps to "granted" and any negative value to its errno name.
    const auto result = [](int r) { return errnoName(r < 0 ? -r : 0); };
    const auto closing = [&](int r) {
        if (r >= 0)
            system.close(r);
        return r;
    };

    said(0, result(closing(chip.request({info.lines}, 0))));

    const int holder = chip.request({4}, 0, 0, "another");
    said(1, result(closing(chip.request({4}, 0))));
    gpio_v2_line_info held{};
    held.offset = 4;
    // The held line's info is read now while it is held, but said last as fact 9.
    system.ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &held);
    const std::string heldInfo =
        "name '" + std::string(held.name, strnlen(held.name, sizeof held.name)) + "', consumer '" +
        std::string(held.consumer, strnlen(held.consumer, sizeof held.consumer)) + "', " +
        (held.flags & GPIO_V2_LINE_FLAG_USED ? "used" : "free");

    chip.input(5);
    std::string refused = result(closing(chip.request({5, 4}, GPIO_V2_LINE_FLAG_OUTPUT, 3)));
    const bool output = chip.info(5) & GPIO_V2_LINE_FLAG_OUTPUT;
    const int asIs = chip.request({5}, 0);
    uint64_t level = 0;
    chip.values(asIs, GPIO_V2_LINE_GET_VALUES_IOCTL, 1, level);
    closing(asIs);
    said(2, refused + "; line 5 left " + (output ? "an output" : "an input") + " at " +
                std::to_string(level & 1));

    chip.input(6);
    // Discards the changes so far, so fact 3 sees only what the no-direction request makes.
    changes();
    const int none = chip.request({6}, 0);
    said(3, result(none) + "; line 6 " +
                (chip.info(6) & GPIO_V2_LINE_FLAG_INPUT ? "an input" : "an output") + "; " +
                changesText(changes()));
    uint64_t high = 1;
    // SET_VALUES on the still open no-direction request, whose line is an input.
    said(4, errnoName(chip.values(none, GPIO_V2_LINE_SET_VALUES_IOCTL, 1, high)));
    closing(none);

    const int seven = chip.request({7}, GPIO_V2_LINE_FLAG_OUTPUT, 0);
    chip.configure(seven, GPIO_V2_LINE_FLAG_INPUT, 0, 1);
    changes();
    chip.configure(seven, GPIO_V2_LINE_FLAG_OUTPUT, 1, 1);
    said(5, changesText(changes()));
    closing(seven);

    closing(holder);
    const int pair = chip.request({5, 4}, GPIO_V2_LINE_FLAG_OUTPUT, 0);
    changes();
    // Both lines high (levels 3, two lines, mask 0b11), each driven in the request's order 5 then
    // 4.
    chip.configure(pair, GPIO_V2_LINE_FLAG_OUTPUT, 3, 2);
    said(6, changesText(changes()));
    uint64_t low = 0;
    // Both lines low; the expected order is by offset, 4 then 5, against the request's order.
    chip.values(pair, GPIO_V2_LINE_SET_VALUES_IOCTL, 3, low);
    said(7, changesText(changes()));
    closing(pair);
    const uint64_t freed = chip.info(4);
    said(8, std::string(freed & GPIO_V2_LINE_FLAG_USED ? "held" : "free") + "; " +
                (freed & GPIO_V2_LINE_FLAG_OUTPUT ? "an output" : "an input"));
    said(9, heldInfo);
    system.close(fd);
    return found;
}

} // namespace gpiofacts
