#include "emuparport.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace emu {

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
    m_handles[fd] = Handle{&port};
    return fd;
}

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
    if (port.removed) {
        if (request == PPRDATA || request == PPRCONTROL || request == PPRSTATUS)
            *byte = 0;
        return 0;
    }
    switch (request) {
    case PPEXCL:
        h.exclusive = true;
        return 0;
    case PPCLAIM:
        if ((h.exclusive && !port.registered.empty()) || port.claimed) {
            errno = ENXIO;
            return -1;
        }
        h.claimed = port.claimed = true;
        port.control = 0x0C;
        port.lines.emplace_back(2, port.control);
        return 0;
    case PPRELEASE:
        h.claimed = port.claimed = false;
        return 0;
    case PPDATADIR:
        return 0;
    }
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
        port.control = *byte & 0x0F;
        port.lines.emplace_back(2, port.control);
        return 0;
    case PPRDATA:
        *byte = port.data;
        return 0;
    case PPRCONTROL:
        *byte = port.control;
        return 0;
    case PPRSTATUS:
        *byte = 0x7F;
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

} // namespace emu
