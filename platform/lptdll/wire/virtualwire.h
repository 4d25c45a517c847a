// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// What the driver's virtual backend and a virtual board say to each other: one
// SOCK_SEQPACKET connection per port. Its first message hands the board a ring
// of timestamped writes in shared memory, which the board drains on its own
// clock; where no ring can be had, each port write is one fixed-size message.

#include "clock.h"
#include "wiresocket.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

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

// The ring: a single producer (the program's driver), a single consumer (the
// board). Each side trusts nothing the other writes: the board checks the
// indices and the memory's seals, the driver writes only inside its ring.
inline constexpr uint8_t RingVersion = 2;
inline constexpr uint32_t RingMagic = 0x37524E47;  // "GNR7"
inline constexpr uint32_t RingCapacity = 1u << 18; // writes; about 4 s at delay 0
inline constexpr uint32_t MaxRingCapacity = 1u << 20;

struct RingEntry {
    int64_t timeNs;
    uint16_t address;
    uint8_t value;
    uint8_t reserved[5];
};
static_assert(sizeof(RingEntry) == 16);

struct RingHeader {
    uint32_t magic;
    uint32_t capacity;                      // a power of two
    alignas(64) std::atomic<uint64_t> head; // writes put in, by the driver
    alignas(64) std::atomic<uint64_t> tail; // writes taken out, by the board
    alignas(64) std::atomic<uint64_t> lost; // writes that found the ring full
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);
inline constexpr std::size_t RingHeaderSize = 256;
static_assert(sizeof(RingHeader) <= RingHeaderSize);
inline constexpr std::size_t ringBytes(uint32_t capacity)
{
    return RingHeaderSize + std::size_t(capacity) * sizeof(RingEntry);
}

// The first message of a ring connection; the ring's memory travels beside it
// as an SCM_RIGHTS descriptor.
std::array<uint8_t, MessageSize> encodeHello(uint32_t capacity);
std::optional<uint32_t> decodeHello(const uint8_t *bytes, std::size_t size);

// What a driver that mirrors a real port tells the board after its hello: the
// device it mirrors ("/dev/parport0"), at most MirrorNameSize bytes.
inline constexpr std::size_t MirrorNameSize = MessageSize - 2;
std::array<uint8_t, MessageSize> encodeMirror(const std::string &device);
std::optional<std::string> decodeMirror(const uint8_t *bytes, std::size_t size);

// What a board that serves as many programs as it takes sends a new one before
// it closes the connection.
std::array<uint8_t, MessageSize> encodeFull(uint32_t serving);
std::optional<uint32_t> decodeFull(const uint8_t *bytes, std::size_t size);

// What a board sends a program it has taken in, with the number of programs
// it then serves: until it comes, the program may still be turned away.
std::array<uint8_t, MessageSize> encodeWelcome(uint32_t serving);
std::optional<uint32_t> decodeWelcome(const uint8_t *bytes, std::size_t size);

// One mapping of a ring, unmapped when it goes.
class RingMapping {
public:
    RingMapping(void *address, std::size_t size)
        : m_address(address)
        , m_size(size)
    {}
    ~RingMapping();
    RingMapping(const RingMapping &) = delete;
    RingMapping &operator=(const RingMapping &) = delete;

    RingHeader &header() const { return *static_cast<RingHeader *>(m_address); }
    RingEntry *entries() const
    {
        return reinterpret_cast<RingEntry *>(static_cast<uint8_t *>(m_address) + RingHeaderSize);
    }

private:
    void *m_address;
    std::size_t m_size;
};

// The driver's side: makes the ring in sealed anonymous memory (memfd).
class RingWriter {
public:
    // nullptr, with the reason, when the system gives no such memory.
    static std::unique_ptr<RingWriter> create(uint32_t capacity, std::string &why);
    ~RingWriter();
    RingWriter(const RingWriter &) = delete;
    RingWriter &operator=(const RingWriter &) = delete;

    // The memory's descriptor, to hand to the board; closed with the writer.
    int fd() const { return m_fd; }

    // Never waits: a write that finds the ring full is counted as lost.
    void push(uint16_t address, uint8_t value, int64_t timeNs)
    {
        RingHeader &h = m_map.header();
        const uint64_t head = m_head;
        // The board's index is read only when the ring looks full by the last
        // one read, so that a write does not wait for the board's cache line.
        if (head - m_tailSeen >= m_capacity) {
            m_tailSeen = h.tail.load(std::memory_order_acquire);
            if (head - m_tailSeen >= m_capacity) {
                h.lost.store(++m_lost, std::memory_order_relaxed);
                return;
            }
        }
        RingEntry &e = m_map.entries()[head & (m_capacity - 1)];
        e.timeNs = timeNs;
        e.address = address;
        e.value = value;
        m_head = head + 1;
        h.head.store(m_head, std::memory_order_release);
    }
    uint64_t lost() const { return m_lost; }

private:
    RingWriter(int fd, void *address, uint32_t capacity);

    int m_fd;
    RingMapping m_map;
    uint32_t m_capacity;
    uint64_t m_head = 0;     // ours; the shared copy is only ever written from here
    uint64_t m_tailSeen = 0; // the board's index as last read
    uint64_t m_lost = 0;
};

// The board's side: maps a ring handed over by a driver, after checking it.
class RingReader {
public:
    // nullptr, with the reason, for memory that is not a sealed ring of ours.
    static std::unique_ptr<RingReader> attach(int fd, std::string &why);

    // Hands every write put in since the last call to `take`; indices that make
    // no sense (the other side is broken or hostile) are counted and skipped.
    template <typename Take> std::size_t drain(Take &&take)
    {
        RingHeader &h = m_map.header();
        const uint64_t head = h.head.load(std::memory_order_acquire);
        if (head - m_tail > m_capacity) {
            ++m_malformed;
            m_tail = head;
            h.tail.store(m_tail, std::memory_order_release);
            return 0;
        }
        const std::size_t count = static_cast<std::size_t>(head - m_tail);
        for (; m_tail != head; ++m_tail) {
            RingEntry entry;
            std::memcpy(&entry, &m_map.entries()[m_tail & (m_capacity - 1)], sizeof entry);
            take(entry);
        }
        h.tail.store(m_tail, std::memory_order_release);
        return count;
    }
    uint64_t lost() const { return m_map.header().lost.load(std::memory_order_relaxed); }
    uint64_t malformed() const { return m_malformed; }

    RingReader(void *address, std::size_t size, uint32_t capacity, uint64_t tail)
        : m_map(address, size)
        , m_capacity(capacity)
        , m_tail(tail)
    {}

private:
    RingMapping m_map;
    uint32_t m_capacity;
    uint64_t m_tail;
    uint64_t m_malformed = 0;
};

// The stamps of the writes: the project's one clock.
using rt::monotonicNs;

} // namespace vwire
