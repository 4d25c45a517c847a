#include "virtualwire.h"

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/socket.h>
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

std::array<uint8_t, MessageSize> encodeHello(uint32_t capacity)
{
    std::array<uint8_t, MessageSize> bytes{};
    bytes[0] = RingVersion;
    bytes[1] = 'R';
    put(&bytes[4], capacity, 4);
    return bytes;
}

std::optional<uint32_t> decodeHello(const uint8_t *bytes, std::size_t size)
{
    if (size != MessageSize || bytes[0] != RingVersion || bytes[1] != 'R')
        return std::nullopt;
    return static_cast<uint32_t>(get(&bytes[4], 4));
}

ssize_t sendWithDescriptors(int socket, const uint8_t *bytes, std::size_t size,
                            const std::vector<int> &descriptors)
{
    iovec part{const_cast<uint8_t *>(bytes), size};
    std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!descriptors.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr *rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof(int) * descriptors.size());
    }
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
}

Received receiveWithDescriptors(int socket, uint8_t *bytes, std::size_t capacity)
{
    Received received;
    iovec part{bytes, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(MaxDescriptors * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    received.size = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (received.size < 0)
        return received;
    received.truncated = message.msg_flags & (MSG_TRUNC | MSG_CTRUNC);
    received.anyControl = message.msg_controllen > 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            received.descriptors.push_back(fd);
        }
    }
    return received;
}

std::array<uint8_t, MessageSize> encodeMirror(const std::string &device)
{
    std::array<uint8_t, MessageSize> bytes{};
    bytes[0] = RingVersion;
    bytes[1] = 'M';
    std::memcpy(&bytes[2], device.data(), std::min(device.size(), MirrorNameSize));
    return bytes;
}

std::optional<std::string> decodeMirror(const uint8_t *bytes, std::size_t size)
{
    if (size != MessageSize || bytes[0] != RingVersion || bytes[1] != 'M')
        return std::nullopt;
    std::string name;
    for (std::size_t i = 2; i < MessageSize && bytes[i] != 0; ++i)
        name += static_cast<unsigned char>(bytes[i]) >= 0x20 && bytes[i] < 0x7F
                    ? static_cast<char>(bytes[i])
                    : '?';
    return name;
}

std::array<uint8_t, MessageSize> encodeFull(uint32_t serving)
{
    std::array<uint8_t, MessageSize> bytes{};
    bytes[0] = RingVersion;
    bytes[1] = 'F';
    put(&bytes[4], serving, 4);
    return bytes;
}

std::optional<uint32_t> decodeFull(const uint8_t *bytes, std::size_t size)
{
    if (size != MessageSize || bytes[0] != RingVersion || bytes[1] != 'F')
        return std::nullopt;
    return static_cast<uint32_t>(get(&bytes[4], 4));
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
    const int fd = ::memfd_create("7segment-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return fail("memfd_create");
    const std::size_t size = ringBytes(capacity);
    // Sealed against shrinking, so that the board can never touch memory that went away.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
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
    auto *header = new (address) RingHeader{RingMagic, capacity, {0}, {0}, {0}};
    (void)header;
    return std::unique_ptr<RingWriter>(new RingWriter(fd, address, capacity));
}

std::unique_ptr<RingReader> RingReader::attach(int fd, std::string &why)
{
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK)) {
        why = "the ring's memory is not sealed against shrinking";
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(RingHeaderSize)) {
        why = "the ring's memory is too small";
        return nullptr;
    }
    void *address = ::mmap(nullptr, RingHeaderSize, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        why = std::string("mmap: ") + std::strerror(errno);
        return nullptr;
    }
    const auto *header = static_cast<const RingHeader *>(address);
    const uint32_t magic = header->magic;
    const uint32_t capacity = header->capacity;
    const uint64_t tail = header->tail.load(std::memory_order_acquire);
    ::munmap(address, RingHeaderSize);
    if (magic != RingMagic || capacity == 0 || capacity > MaxRingCapacity ||
        (capacity & (capacity - 1)) != 0 ||
        info.st_size < static_cast<off_t>(ringBytes(capacity))) {
        why = "not a ring of writes";
        return nullptr;
    }
    address = ::mmap(nullptr, ringBytes(capacity), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        why = std::string("mmap: ") + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<RingReader>(address, ringBytes(capacity), capacity, tail);
}

bool fillSocketAddress(const std::string &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string socketDirectory(std::string *note)
{
    const std::string fallback = "/tmp/7segment-" + std::to_string(::getuid());
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] == '\0')
        return fallback;
    struct stat info {};
    const bool folder = ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode);
    if (runtime[0] == '/' && folder)
        return std::string(runtime) + "/7segment";
    // Programs and boards that pass it over alike still find each other.
    if (note)
        *note = "XDG_RUNTIME_DIR=" + std::string(runtime) + " is " +
                (runtime[0] != '/' ? "not an absolute path" : "no folder") + "; using " + fallback +
                " instead";
    return fallback;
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

} // namespace vwire
