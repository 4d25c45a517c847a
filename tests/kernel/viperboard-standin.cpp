// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// A USB GPIO adapter for the real-kernel test: the device side of a Nano
// River viperboard (2058:1005), served through FunctionFS on the dummy USB
// controller, so that Linux's own drivers (viperboard, gpio-viperboard) bind
// to it and make two real gpiochips. Written from what those drivers send
// (linux-source-6.1: drivers/mfd/viperboard.c, drivers/gpio/gpio-viperboard.c,
// include/linux/mfd/viperboard.h): every request is a vendor control
// transfer to the device on endpoint 0 -
//   0xEA, 0xEB (in, 1 byte): the firmware's major and minor version;
//   0xED (out, 11 bytes: cmd, clk, offset, t1, t2, invert, pwmlevel, outval,
//     risefall, answer, fill): gpio a; cmd 3 makes line `offset` an output at
//     `outval`, 4 an input, 6 asks for its level, which the next 0xED in
//     answers in byte 9;
//   0xDD (out, 5 bytes: cmd, val, mask, both big-endian): gpio b; cmd 0 sets
//     the directions of the lines in mask, 1 their levels; 0xDD in answers
//     the levels in val.
// Each change of an output line's level is logged as it arrives, with the
// guest's CLOCK_MONOTONIC: "SECONDS a|b LINE LEVEL". When the host lets the
// adapter go (the gadget unbound, as a cable pulled), its lines fall low.
//
//   viperboard-standin FFS-DIR LOG READY-FILE
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <endian.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr uint8_t RequestMajor = 0xEA, RequestMinor = 0xEB, RequestGpioA = 0xED,
                  RequestGpioB = 0xDD;
constexpr uint8_t GpioASetOut = 3, GpioASetIn = 4, GpioAGetIn = 6;
constexpr uint8_t GpioBSetDir = 0, GpioBSetVal = 1;

struct Chip {
    char name;
    uint16_t output = 0, level = 0;
};

int g_log = -1;
std::array<Chip, 2> g_chips{{{'a'}, {'b'}}};
uint8_t g_askedLine = 0; // of gpio a, by the last GETIN

void logLine(const char *text)
{
    const std::size_t n = std::strlen(text);
    if (::write(g_log, text, n) != static_cast<ssize_t>(n))
        std::perror("viperboard-standin: log");
}

void setLevel(Chip &chip, unsigned line, bool level)
{
    const uint16_t bit = static_cast<uint16_t>(1u << line);
    if (((chip.level & bit) != 0) == level)
        return;
    chip.level = static_cast<uint16_t>(level ? chip.level | bit : chip.level & ~bit);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%09ld %c %u %d\n", static_cast<long long>(now.tv_sec),
                  now.tv_nsec, chip.name, line, level ? 1 : 0);
    logLine(text);
}

void unpowered()
{
    for (Chip &chip : g_chips) {
        for (unsigned line = 0; line < 16; ++line)
            setLevel(chip, line, false);
        chip.output = 0;
    }
}

void gpioA(const uint8_t *msg)
{
    Chip &a = g_chips[0];
    const unsigned line = msg[2] & 15u;
    const uint16_t bit = static_cast<uint16_t>(1u << line);
    switch (msg[0]) {
    case GpioASetOut:
        a.output |= bit;
        setLevel(a, line, msg[7] != 0);
        break;
    case GpioASetIn:
        a.output = static_cast<uint16_t>(a.output & ~bit);
        break;
    case GpioAGetIn:
        g_askedLine = static_cast<uint8_t>(line);
        break;
    default:
        break;
    }
}

void gpioB(const uint8_t *msg)
{
    Chip &b = g_chips[1];
    uint16_t val = 0, mask = 0;
    std::memcpy(&val, msg + 1, 2);
    std::memcpy(&mask, msg + 3, 2);
    val = be16toh(val);
    mask = be16toh(mask);
    for (unsigned line = 0; line < 16; ++line) {
        if (!(mask & (1u << line)))
            continue;
        if (msg[0] == GpioBSetDir)
            b.output = static_cast<uint16_t>((val & (1u << line)) ? b.output | (1u << line)
                                                                  : b.output & ~(1u << line));
        else if (msg[0] == GpioBSetVal)
            setLevel(b, line, (val & (1u << line)) != 0);
    }
}

// One control transfer: the data of an IN request written, of an OUT one read.
void setup(int ep0, const usb_ctrlrequest &request)
{
    const uint16_t length = le16toh(request.wLength);
    std::array<uint8_t, 64> buffer{};
    const bool in = (request.bRequestType & USB_DIR_IN) != 0;
    const bool vendor = (request.bRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR;
    if (length > buffer.size() || !vendor) {
        // A stall: the transfer's other direction.
        if (in)
            (void)!::read(ep0, buffer.data(), 0);
        else
            (void)!::write(ep0, buffer.data(), 0);
        return;
    }
    if (in) {
        switch (request.bRequest) {
        case RequestMajor:
            buffer[0] = 1;
            break;
        case RequestMinor:
            buffer[0] = 0;
            break;
        case RequestGpioA:
            buffer[2] = g_askedLine;
            buffer[9] = (g_chips[0].level >> g_askedLine) & 1u;
            break;
        case RequestGpioB: {
            const uint16_t val = htobe16(g_chips[1].level);
            std::memcpy(buffer.data() + 1, &val, 2);
            break;
        }
        default:
            break;
        }
        (void)!::write(ep0, buffer.data(), length); // fails only where cancelled
        return;
    }
    if (::read(ep0, buffer.data(), length) < 0)
        return; // cancelled, or the cable pulled
    if (request.bRequest == RequestGpioA && length >= 11)
        gpioA(buffer.data());
    else if (request.bRequest == RequestGpioB && length >= 5)
        gpioB(buffer.data());
}

// One interface with a bulk pair, at full and high speed; every request
// the drivers make comes to endpoint 0, whatever its recipient.
struct Descriptors {
    usb_functionfs_descs_head_v2 header;
    uint32_t fsCount, hsCount;
    struct Speed {
        usb_interface_descriptor interface;
        usb_endpoint_descriptor_no_audio in, out;
    } __attribute__((packed)) fs, hs;
} __attribute__((packed));

Descriptors descriptors()
{
    Descriptors d{};
    d.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    d.header.length = htole32(sizeof d);
    d.header.flags =
        htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
    d.fsCount = d.hsCount = htole32(3);
    for (auto [speed, packet] : {std::pair{&d.fs, 64}, std::pair{&d.hs, 512}}) {
        speed->interface = {sizeof speed->interface, USB_DT_INTERFACE, 0, 0, 2, 0xFF, 0, 0, 0};
        speed->in = {sizeof speed->in,       USB_DT_ENDPOINT, 1 | USB_DIR_IN,
                     USB_ENDPOINT_XFER_BULK, htole16(packet), 0};
        speed->out = {sizeof speed->out,      USB_DT_ENDPOINT, 2 | USB_DIR_OUT,
                      USB_ENDPOINT_XFER_BULK, htole16(packet), 0};
    }
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: viperboard-standin FFS-DIR LOG READY-FILE\n");
        return 2;
    }
    g_log = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int ep0 = ::open((std::string(argv[1]) + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (g_log < 0 || ep0 < 0) {
        std::perror("viperboard-standin: open");
        return 1;
    }
    const Descriptors d = descriptors();
    const usb_functionfs_strings_head strings{htole32(FUNCTIONFS_STRINGS_MAGIC),
                                              htole32(sizeof strings), 0, 0};
    if (::write(ep0, &d, sizeof d) != sizeof d ||
        ::write(ep0, &strings, sizeof strings) != sizeof strings) {
        std::perror("viperboard-standin: descriptors");
        return 1;
    }
    const int ready = ::open(argv[3], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (ready >= 0)
        ::close(ready);
    for (;;) {
        std::array<usb_functionfs_event, 4> events{};
        const ssize_t n = ::read(ep0, events.data(), sizeof events);
        if (n < 0) {
            // A request the host cancelled (EIDRM), the cable pulled
            // (ESHUTDOWN): the adapter waits for the next.
            if (errno != EINTR && errno != EAGAIN && errno != EIDRM && errno != ESHUTDOWN) {
                std::perror("viperboard-standin: events");
                ::usleep(10'000);
            }
            continue;
        }
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
            switch (events[i].type) {
            case FUNCTIONFS_SETUP:
                setup(ep0, events[i].u.setup);
                break;
            case FUNCTIONFS_DISABLE:
            case FUNCTIONFS_UNBIND:
                unpowered();
                break;
            default:
                break;
            }
        }
    }
}
