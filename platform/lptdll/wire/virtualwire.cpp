#include "virtualwire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace vwire {

namespace {
void put(uint8_t *at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t get(const uint8_t *at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}
} // namespace

// Layout, little-endian: version, value, address (2), lost (4), time (8).
std::array<uint8_t, MessageSize> encode(const Message &message)
{
    std::array<uint8_t, MessageSize> bytes{};
    bytes[0] = Version;
    bytes[1] = message.value;
    put(&bytes[2], message.address, 2);
    put(&bytes[4], message.lost, 4);
    put(&bytes[8], static_cast<uint64_t>(message.timeNs), 8);
    return bytes;
}

std::optional<Message> decode(const uint8_t *bytes, std::size_t size)
{
    if (size != MessageSize || bytes[0] != Version)
        return std::nullopt;
    Message message;
    message.value = bytes[1];
    message.address = static_cast<uint16_t>(get(&bytes[2], 2));
    message.lost = static_cast<uint32_t>(get(&bytes[4], 4));
    message.timeNs = static_cast<int64_t>(get(&bytes[8], 8));
    return message;
}

std::string socketDirectory()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/7segment";
    return "/tmp/7segment-" + std::to_string(::getuid());
}

bool directoryIsSafe(const std::string &path, std::string &why)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        why = path + " is a symbolic link; refusing it";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = path + " is not a directory";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        why = path + " belongs to another user; refusing it";
        return false;
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        why = path + " is open to other users (mode " + std::to_string((info.st_mode >> 6) & 7) +
              std::to_string((info.st_mode >> 3) & 7) + std::to_string(info.st_mode & 7) +
              "); refusing it";
        return false;
    }
    return true;
}

bool makeSocketDirectory(const std::string &path, std::string &why)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    return directoryIsSafe(path, why);
}

std::string socketPath(const std::string &directory, uint16_t base)
{
    char name[16];
    std::snprintf(name, sizeof name, "0x%X.sock", base);
    return directory + "/" + name;
}

int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace vwire
