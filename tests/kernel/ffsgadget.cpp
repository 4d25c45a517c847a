// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "ffsgadget.h"

#include <linux/usb/functionfs.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <endian.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace gadget {

namespace {

// Appends a descriptor's bytes.
template <typename T> void append(std::string &bytes, const T &descriptor)
{
    // The raw bytes of the struct are appended. Its multi-byte fields are already converted with
    // htole16 or htole32, so the stream is little-endian.
    bytes.append(reinterpret_cast<const char *>(&descriptor), sizeof descriptor);
}

// The interfaces at full and high speed. Each endpoint's own address (the
// one FunctionFS knows it by) is its number among those of its direction.
std::string descriptors(const std::vector<Interface> &interfaces)
{
    // speeds[0] holds the full-speed block (64-byte packets) and speeds[1] the high-speed block
    // (512). For the default Interface{}, each holds one interface and two endpoints, so count is
    // 3.
    std::string speeds[2];
    uint32_t count = 0;
    for (const auto &[speed, packet] : {std::pair{0, 64}, std::pair{1, 512}}) {
        // ins, outs and count restart for each speed, so both blocks number their endpoints alike
        // and have the same count.
        uint8_t ins = 0, outs = 0;
        count = 0;
        for (const Interface &i : interfaces) {
            // This is a vendor-class interface (0xFF class, subclass and protocol) whose endpoint
            // count is the size of `in`.
            const usb_interface_descriptor interface {
                sizeof interface, USB_DT_INTERFACE, i.number, i.alternate,
                    static_cast<uint8_t>(i.in.size()), 0xFF, 0xFF, 0xFF, 0
            };
            append(speeds[speed], interface);
            ++count;
            for (const bool in : i.in) {
                const usb_endpoint_descriptor_no_audio endpoint{
                    sizeof endpoint,
                    USB_DT_ENDPOINT,
                    static_cast<uint8_t>(in ? ++ins | USB_DIR_IN : ++outs | USB_DIR_OUT),
                    USB_ENDPOINT_XFER_BULK,
                    htole16(static_cast<uint16_t>(packet)),
                    0};
                append(speeds[speed], endpoint);
                ++count;
            }
        }
    }
    std::string bytes;
    // The length covers the header, the two counts and both blocks. The flags say that a
    // full-speed and a high-speed count follow, in that order.
    const usb_functionfs_descs_head_v2 header{
        htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2),
        htole32(static_cast<uint32_t>(sizeof header + 2 * sizeof count + speeds[0].size() +
                                      speeds[1].size())),
        htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP)};
    append(bytes, header);
    append(bytes, htole32(count));
    append(bytes, htole32(count));
    return bytes + speeds[0] + speeds[1];
}

void setup(int ep0, const usb_ctrlrequest &request, const SetupHandler &handler)
{
    const uint16_t length = le16toh(request.wLength);
    const bool in = (request.bRequestType & USB_DIR_IN) != 0;
    std::array<char, 256> buffer{};
    std::string data;
    // A request longer than the buffer is refused: a zero-length transfer in the opposite
    // direction stalls endpoint 0.
    if (length > buffer.size()) {
        (void)!(in ? ::read(ep0, buffer.data(), 0) : ::write(ep0, buffer.data(), 0));
        return;
    }
    if (!in) {
        // The data stage, which also completes the transfer.
        const ssize_t n = ::read(ep0, buffer.data(), length);
        if (n < 0)
            return; // cancelled, or the cable pulled
        data.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    const Reply reply = handler(request, data);
    if (in) {
        if (reply.stall) {
            (void)!::read(ep0, buffer.data(), 0); // a stall: the other direction
            return;
        }
        std::string bytes = reply.bytes;
        // The reply is cut or zero-padded to exactly wLength bytes. A 2-byte reply to a 1-byte
        // request sends only its first byte.
        bytes.resize(length);
        (void)!::write(ep0, bytes.data(), bytes.size()); // fails only where cancelled
    }
}

} // namespace

int start(const std::string &ffsDir, const std::string &readyFile,
          const std::vector<Interface> &interfaces)
{
    // FunctionFS takes the descriptors first and then the strings head. Here the strings head
    // declares no strings and no languages.
    const int ep0 = ::open((ffsDir + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    const std::string d = descriptors(interfaces);
    const usb_functionfs_strings_head strings{htole32(FUNCTIONFS_STRINGS_MAGIC),
                                              htole32(sizeof strings), 0, 0};
    if (ep0 < 0 || ::write(ep0, d.data(), d.size()) != static_cast<ssize_t>(d.size()) ||
        ::write(ep0, &strings, sizeof strings) != sizeof strings) {
        std::perror("gadget: descriptors");
        std::exit(1);
    }
    // The ready file is made only after both writes have succeeded. A failure to make it is
    // ignored.
    const int ready = ::open(readyFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (ready >= 0)
        ::close(ready);
    return ep0;
}

void serve(int ep0, const SetupHandler &handler, const std::function<void()> &enabled,
           const std::function<void()> &unbound)
{
    for (;;) {
        std::array<usb_functionfs_event, 4> events{};
        // Up to four events are read at once. The loop below handles n / sizeof(event) of them.
        const ssize_t n = ::read(ep0, events.data(), sizeof events);
        if (n < 0) {
            // A request the host cancelled (EIDRM), the cable pulled
            // (ESHUTDOWN): the device waits for the next.
            if (errno != EINTR && errno != EAGAIN && errno != EIDRM && errno != ESHUTDOWN) {
                std::perror("gadget: events");
                ::usleep(10'000);
            }
            continue;
        }
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
            switch (events[i].type) {
            case FUNCTIONFS_SETUP:
                setup(ep0, events[i].u.setup, handler);
                break;
            case FUNCTIONFS_ENABLE:
                enabled();
                break;
            // A disable and an unbind both go to `unbound`.
            case FUNCTIONFS_DISABLE:
            case FUNCTIONFS_UNBIND:
                unbound();
                break;
            default:
                break;
            }
        }
    }
}

long nextGroup()
{
    // The count starts at 0 and is incremented before it is returned, so the first group is 1 and
    // 0 stays free for power and cable events.
    static long last = 0;
    return ++last;
}

void logChange(int log, char port, unsigned line, int level, long group)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char text[80];
    // An example line: "12.000000500 d 3 1 7", with seconds and zero-padded nanoseconds, then
    // port, line, level and group.
    const int n = std::snprintf(text, sizeof text, "%lld.%09ld %c %u %c %ld\n",
                                static_cast<long long>(now.tv_sec), now.tv_nsec, port, line,
                                level == Undriven ? 'z'
                                : level           ? '1'
                                                  : '0',
                                group);
    // A short or failed write to the log is only reported.
    if (::write(log, text, static_cast<std::size_t>(n)) != n)
        std::perror("gadget: log");
}

} // namespace gadget
