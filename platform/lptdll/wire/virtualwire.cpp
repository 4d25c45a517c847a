// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "virtualwire.h"

#include "printable.h"

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vwire {

namespace {
// Little-endian, low byte first: put(at, 0x378, 2) stores 0x78 and then 0x03. get reads the bytes
// back in the same order.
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

// A control message: the ring protocol's version, a tag, a body. The tags,
// and what the body of each holds:
enum class Tag : char {
    Ring = 'R',    // driver to board: the ring's capacity (its memory beside it)
    Mirror = 'M',  // driver to board: the real port's device, in 14 bytes
    Full = 'F',    // board to driver: the programs it serves, as it lets this one go
    Welcome = 'W', // board to driver: the programs it serves, this one among them
};

// Byte 0 holds RingVersion (2), not Version (1), so decode never takes a control message for a
// port write. The rest of the message starts at zero.
std::array<uint8_t, MessageSize> control(Tag tag)
{
    std::array<uint8_t, MessageSize> bytes{};
    bytes[0] = RingVersion;
    bytes[1] = static_cast<uint8_t>(tag);
    return bytes;
}
bool isControl(const uint8_t *bytes, std::size_t size, Tag tag)
{
    // The size must equal MessageSize exactly; a shorter or longer datagram is not a control
    // message.
    return size == MessageSize && bytes[0] == RingVersion && bytes[1] == static_cast<uint8_t>(tag);
}
// Tags whose body is one 32-bit number.
std::array<uint8_t, MessageSize> encodeNumber(Tag tag, uint32_t number)
{
    auto bytes = control(tag);
    // The number sits in bytes 4 to 7, little-endian; bytes 2 and 3 stay zero.
    put(&bytes[4], number, 4);
    return bytes;
}
std::optional<uint32_t> decodeNumber(Tag tag, const uint8_t *bytes, std::size_t size)
{
    if (!isControl(bytes, size, tag))
        return std::nullopt;
    return static_cast<uint32_t>(get(&bytes[4], 4));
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
    // A negative time goes out as its two's-complement bits, and decode's cast turns it back into
    // the same value.
    put(&bytes[8], static_cast<uint64_t>(message.timeNs), 8);
    return bytes;
}

std::optional<Message> decode(const uint8_t *bytes, std::size_t size)
{
    // A ring control message, whose first byte is 2, is refused here.
    if (size != MessageSize || bytes[0] != Version)
        return std::nullopt;
    Message message;
    message.value = bytes[1];
    message.address = static_cast<uint16_t>(get(&bytes[2], 2));
    message.lost = static_cast<uint32_t>(get(&bytes[4], 4));
    message.timeNs = static_cast<int64_t>(get(&bytes[8], 8));
    return message;
}

std::array<uint8_t, MessageSize> encodeHello(uint32_t capacity)
{
    return encodeNumber(Tag::Ring, capacity);
}

std::optional<uint32_t> decodeHello(const uint8_t *bytes, std::size_t size)
{
    return decodeNumber(Tag::Ring, bytes, size);
}

std::array<uint8_t, MessageSize> encodeMirror(const std::string &device)
{
    auto bytes = control(Tag::Mirror);
    // At most 14 bytes are copied, into bytes 2 to 15; a longer name is cut short, and a name of
    // exactly 14 bytes has no zero after it.
    std::memcpy(&bytes[2], device.data(), std::min(device.size(), MirrorNameSize));
    return bytes;
}

std::optional<std::string> decodeMirror(const uint8_t *bytes, std::size_t size)
{
    if (!isControl(bytes, size, Tag::Mirror))
        return std::nullopt;
    // The scan stops at the first zero or at the end of the message, so a name with no terminating
    // zero is still bounded.
    std::size_t end = 2;
    while (end < MessageSize && bytes[end] != 0)
        ++end;
    return rt::printable(std::string_view(reinterpret_cast<const char *>(bytes) + 2, end - 2),
                         MirrorNameSize);
}

std::array<uint8_t, MessageSize> encodeFull(uint32_t serving)
{
    return encodeNumber(Tag::Full, serving);
}

std::optional<uint32_t> decodeFull(const uint8_t *bytes, std::size_t size)
{
    return decodeNumber(Tag::Full, bytes, size);
}

std::array<uint8_t, MessageSize> encodeWelcome(uint32_t serving)
{
    return encodeNumber(Tag::Welcome, serving);
}

std::optional<uint32_t> decodeWelcome(const uint8_t *bytes, std::size_t size)
{
    return decodeNumber(Tag::Welcome, bytes, size);
}

RingMapping::~RingMapping()
{
    ::munmap(m_address, m_size);
}

RingWriter::RingWriter(int fd, void *address, uint32_t capacity)
    : m_fd(fd)
    , m_map(address, ringBytes(capacity))
    , m_capacity(capacity)
{}

RingWriter::~RingWriter()
{
    ::close(m_fd);
}

std::unique_ptr<RingWriter> RingWriter::create(uint32_t capacity, std::string &why)
{
    const auto fail = [&](const char *what) {
        why = std::string(what) + ": " + std::strerror(errno);
        return nullptr;
    };
    // With RingCapacity (1 << 18) this is 256 + 262144 * 16 = 4194560 bytes, which the message
    // below shows as 4096 KiB.
    const std::size_t size = ringBytes(capacity);
    // A file-size limit below the ring (ulimit -f, LimitFSIZE=) would make
    // ftruncate raise SIGXFSZ, which ends a program that has not set it
    // aside: such a program goes without the ring.
    if (rlimit limit{}; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                        limit.rlim_cur < size) {
        why = "the file-size limit (ulimit -f) is " + std::to_string(limit.rlim_cur / 1024) +
              " KiB, below the ring's " + std::to_string(size / 1024) + " KiB";
        return nullptr;
    }
    // MFD_ALLOW_SEALING is needed here, because without it F_ADD_SEALS fails later.
    const int fd = ::memfd_create("7segment-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return fail("memfd_create");
    // Sealed against shrinking, so that the board can never touch memory that went away.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        // errno is saved across close, so the reason names the call that failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return fail("sealing the ring");
    }
    void *address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return fail("mmap");
    }
    // Writes the magic, the capacity and zeroed indices at the start of the mapping, which is the
    // header the reader checks.
    auto *header = new (address) RingHeader{RingMagic, capacity, {0}, {0}, {0}};
    (void)header;
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<RingWriter>(new RingWriter(fd, address, capacity));
}

std::unique_ptr<RingReader> RingReader::attach(int fd, std::string &why)
{
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // Without F_SEAL_SHRINK, the other side could shrink the memory under this mapping.
    if (seals < 0 || !(seals & F_SEAL_SHRINK)) {
        why = "the ring's memory is not sealed against shrinking";
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(RingHeaderSize)) {
        why = "the ring's memory is too small";
        return nullptr;
    }
    // The header alone is mapped, read-only and briefly, to read its fields before the full size
    // is trusted.
    void *address = ::mmap(nullptr, RingHeaderSize, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        why = std::string("mmap: ") + std::strerror(errno);
        return nullptr;
    }
    const auto *header = static_cast<const RingHeader *>(address);
    const uint32_t magic = header->magic;
    const uint32_t capacity = header->capacity;
    // The reader starts from the stored tail, so a board that attaches resumes where the ring's
    // last reader stopped.
    const uint64_t tail = header->tail.load(std::memory_order_acquire);
    ::munmap(address, RingHeaderSize);
    // The capacity must be a nonzero power of two no greater than 1 << 20, so that index &
    // (capacity - 1) picks the slot: 6 fails the test, because 6 & 5 is 4. The memory must also be
    // big enough to hold that many entries.
    if (magic != RingMagic || capacity == 0 || capacity > MaxRingCapacity ||
        (capacity & (capacity - 1)) != 0 ||
        info.st_size < static_cast<off_t>(ringBytes(capacity))) {
        why = "not a ring of writes";
        return nullptr;
    }
    // The whole ring is mapped at the size just checked against st_size, and the shrink seal keeps
    // it from getting smaller.
    address = ::mmap(nullptr, ringBytes(capacity), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        why = std::string("mmap: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<RingReader>(address, ringBytes(capacity), capacity, tail);
}

} // namespace vwire
