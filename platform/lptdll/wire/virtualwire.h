#pragma once

// What the driver's virtual backend and a virtual board say to each other: one
// SOCK_SEQPACKET connection per port, one fixed-size message per port write.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vwire {

inline constexpr uint8_t Version = 1;
inline constexpr std::size_t MessageSize = 16;

struct Message {
    uint16_t address = 0; // the I/O address written
    uint8_t value = 0;
    uint32_t lost = 0;  // writes this sender could not send so far, in all
    int64_t timeNs = 0; // CLOCK_MONOTONIC at the write
};

std::array<uint8_t, MessageSize> encode(const Message &message);
std::optional<Message> decode(const uint8_t *bytes, std::size_t size);

// The user's private socket directory: $XDG_RUNTIME_DIR/7segment, else
// /tmp/7segment-<uid>. Only a real directory (no symlink) owned by this user
// and closed to others will do; `why` says what is wrong with one that won't.
std::string socketDirectory();
bool directoryIsSafe(const std::string &path, std::string &why);
// Makes the directory (mode 0700) if it is missing, then checks it.
bool makeSocketDirectory(const std::string &path, std::string &why);

// The socket of the board behind the port at `base`, e.g. ".../0x378.sock".
std::string socketPath(const std::string &directory, uint16_t base);

int64_t monotonicNs();

} // namespace vwire
