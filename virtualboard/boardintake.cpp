// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// What a program's connection brings the board: its messages, its ring, its
// count of writes lost, each write held to the board's clock.
#include "boardserver.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vboard {

namespace {

// An empty message and a hang-up both read as 0 bytes: only a peer that is
// still there can have sent the first.
bool peerGone(int fd)
{
    pollfd state{fd, POLLRDHUP, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

} // namespace

bool BoardServer::receive(int fd, Connection &connection)
{
    for (;;) {
        uint8_t bytes[64];
        const vwire::Received received = vwire::receiveWithDescriptors(fd, bytes, sizeof bytes);
        const ssize_t size = received.size;
        if (size < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // Whatever descriptors came, with a message of any length, are taken now:
        // the first of a first hello is the ring, the rest are closed.
        const auto hello =
            size > 0 ? vwire::decodeHello(bytes, static_cast<std::size_t>(size)) : std::nullopt;
        int ringFd = -1;
        for (int descriptor : received.descriptors) {
            if (hello && !connection.ring && ringFd < 0)
                ringFd = descriptor;
            else
                ::close(descriptor);
        }
        const bool truncated = received.truncated;
        // Activity is what a program sends that the board can use: a hello it
        // takes, a mirror's name, a write; bytes that make no sense keep no
        // connection from being let go when it idles.
        const int64_t now = vwire::monotonicNs();
        if (size == 0) {
            if (!received.anyControl && !truncated && peerGone(fd))
                return false; // the driver closed its end
            ++connection.malformed;
            continue;
        }
        if (hello && !connection.ring) {
            // A ring refused (no memory with it, or none this board can map, or
            // no descriptor left to take it) ends the connection, so that the
            // driver notices at once instead of writing into a ring nobody reads.
            std::string why;
            if (ringFd >= 0 && !truncated)
                connection.ring = vwire::RingReader::attach(ringFd, why);
            if (ringFd >= 0)
                ::close(ringFd);
            if (!connection.ring) {
                ++connection.malformed;
                return false;
            }
            connection.activeNs = now;
            continue;
        }
        if (hello || truncated) {
            ++connection.malformed; // a second ring, or more than a message holds
            continue;
        }
        if (const auto device = vwire::decodeMirror(bytes, static_cast<std::size_t>(size))) {
            connection.mirrorOf = *device;
            connection.activeNs = now;
            continue;
        }
        const auto decoded = vwire::decode(bytes, static_cast<std::size_t>(size));
        if (!decoded) {
            ++connection.malformed;
            continue;
        }
        connection.lastWriteNs = connection.activeNs = now;
        believeLost(connection, decoded->lost, connection.lastWriteNs);
        take(fd, decoded->address, decoded->value, decoded->timeNs, connection.lastWriteNs);
    }
}

void BoardServer::believeLost(Connection &connection, uint64_t said, int64_t nowNs)
{
    if (said == connection.lost || said == connection.lastSaid)
        return;
    connection.lastSaid = said;
    const uint64_t could =
        nowNs > connection.lostAtNs
            ? static_cast<uint64_t>(nowNs - connection.lostAtNs) / uint64_t(MinWriteNs)
            : 0;
    if (said < connection.lost || said - connection.lost > could + 1) {
        ++connection.malformed;
        return;
    }
    connection.lost = said;
    connection.lostAtNs = nowNs;
}

void BoardServer::drain(int fd, Connection &connection)
{
    if (!connection.ring)
        return;
    // Everything in the ring was written before now.
    const int64_t now = vwire::monotonicNs();
    if (connection.ring->drain([&](const vwire::RingEntry &entry) {
            take(fd, entry.address, entry.value, entry.timeNs, now);
        }) > 0)
        connection.lastWriteNs = connection.activeNs = now;
    believeLost(connection, connection.ring->lost(), now);
}

// Under the lock. A time is held between the last one given and the board's
// clock now: nothing from the future, the past or the extremes gets further.
void BoardServer::take(int fd, uint16_t address, uint8_t value, int64_t timeNs, int64_t nowNs)
{
    const unsigned offset = static_cast<uint16_t>(address - m_base);
    if (offset > 3) {
        ++m_connections[fd].malformed;
        return;
    }
    timeNs = std::clamp(timeNs, m_lastNs, std::max(nowNs, m_lastNs));
    m_lastNs = timeNs;
    ++m_received;
    auto &tenth = m_receivedIn[static_cast<std::size_t>(nowNs / 100'000'000 % 10)];
    if (tenth.first != nowNs / 100'000'000)
        tenth = {nowNs / 100'000'000, 0};
    ++tenth.second;
    if (m_trace)
        m_trace->record(offset, value, timeNs);
    m_model.portWrite(offset, value, timeNs);
    if (m_keepWrites)
        for (const RegisterWrite &w : m_model.writes()) {
            if (m_kept.size() < m_keptLimit)
                m_kept.push_back(w);
            else
                ++m_keptDropped;
        }
    m_model.clearWrites();
}

} // namespace vboard
