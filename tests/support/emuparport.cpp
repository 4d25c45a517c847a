// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "emuparport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace emu {

// Looks the port up by path, and an unknown path gives ENOENT without counting an open. A known
// port counts every attempt, refused ones too, then checks the node, the permission and ppdev in
// that order, so a port lacking several of them gives the first one's error. The flags are not
// looked at.
int Parports::open(const char *path, int)
{
    auto it = m_ports.find(path);
    if (it == m_ports.end()) {
        errno = ENOENT;
        return -1;
    }
    Parport &port = it->second;
    ++port.opens;
    if (!port.node) {
        errno = ENOENT;
        return -1;
    }
    if (!port.permitted) {
        errno = EACCES;
        return -1;
    }
    if (!port.ppdevBehind) {
        errno = ENXIO;
        return -1;
    }
    // A real descriptor, so that every number handed out is distinct.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The handle starts neither exclusive nor claimed; it only points at the port, whose map entry
    // stays where it is while other ports are added.
    m_handles[fd] = Handle{&port};
    return fd;
}

// Drops the port's claim only when this handle held it, so closing an unclaimed second descriptor
// leaves the holder's claim in place. The real descriptor is closed either way.
int Parports::close(int fd)
{
    auto it = m_handles.find(fd);
    if (it != m_handles.end()) {
        if (it->second.claimed)
            it->second.port->claimed = false;
        m_handles.erase(it);
    }
    return ::close(fd);
}

int Parports::ioctl(int fd, unsigned long request, void *argument)
{
    auto it = m_handles.find(fd);
    if (it == m_handles.end()) {
        errno = EBADF;
        return -1;
    }
    Handle &h = it->second;
    Parport &port = *h.port;
    auto *byte = static_cast<unsigned char *>(argument);
    // Everything succeeds on a removed port: the three reads store 0 and every other request
    // changes nothing, so `lines` stops growing.
    if (port.removed) {
        if (request == PPRDATA || request == PPRCONTROL || request == PPRSTATUS)
            *byte = 0;
        return 0;
    }
    // These requests are handled before the claim check; PPDATADIR does its own check.
    switch (request) {
    case PPEXCL:
        h.exclusive = true;
        return 0;
    case PPCLAIM:
        // A plain claim on a port that is already claimed would block in the kernel, so the
        // process is stopped with a message instead of returning.
        if (!h.exclusive && port.claimed) {
            std::fprintf(stderr, "emuparport: PPCLAIM without PPEXCL on a held port sleeps "
                                 "until it is free: this process would hang\n");
            std::abort();
        }
        // An exclusive claim is refused while any other device is registered, and any claim is
        // refused while the port is claimed, even by this same handle; each refusal is counted.
        if ((h.exclusive && !port.registered.empty()) || port.claimed) {
            ++port.refusedClaims;
            errno = ENXIO;
            return -1;
        }
        // The claim writes control twice and logs both writes: 0x0C, then 0x1C with bit 4 set.
        h.claimed = port.claimed = true;
        port.control = 0x0C;
        port.lines.emplace_back(2, port.control);
        port.control = 0x1C;
        port.lines.emplace_back(2, port.control);
        return 0;
    case PPRELEASE:
        h.claimed = port.claimed = false;
        return 0;
    case PPDATADIR:
        if (!h.claimed) {
            errno = EINVAL;
            return -1;
        }
        // The argument is an int: zero (forward) clears bit 5 and anything else sets it. The write
        // is logged even when nothing changes, so a forward PPDATADIR right after the claim logs
        // 0x1C a second time.
        if (*static_cast<int *>(argument) == 0)
            port.control &= ~0x20;
        else
            port.control |= 0x20;
        port.lines.emplace_back(2, port.control);
        return 0;
    }
    // Every request below needs this handle's claim, and without it gives EINVAL.
    if (!h.claimed) {
        errno = EINVAL;
        return -1;
    }
    switch (request) {
    case PPWDATA:
        port.data = *byte;
        port.lines.emplace_back(0, port.data);
        return 0;
    case PPWCONTROL:
        // Only the low nibble is taken from the byte. For example, control 0x1C and a written 0xF5
        // give 0x10 | 0x05 = 0x15.
        port.control = static_cast<uint8_t>((port.control & 0xF0) | (*byte & 0x0F));
        port.lines.emplace_back(2, port.control);
        return 0;
    case PPRDATA:
        // Lines turned round (bit 5) are driven by the far side, nothing here.
        *byte = port.control & 0x20 ? 0xFF : port.data;
        return 0;
    // Reads the register's low nibble as written, without the inversion that `controlLines`
    // applies.
    case PPRCONTROL:
        *byte = port.control & 0x0F;
        return 0;
    // Status is a fixed value, whatever has been written.
    case PPRSTATUS:
        *byte = 0x7F;
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

} // namespace emu
