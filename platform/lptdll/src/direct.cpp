#include "direct.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define LPT_HAVE_PORT_IO 1
#endif

namespace lpt {

DirectPort::DirectPort(uint16_t base, Reporter &reporter)
    : m_base(base)
    , m_reporter(reporter)
{}

bool DirectPort::ensureAccess()
{
    if (m_state != State::Unopened)
        return m_state == State::Open;
    std::string why;
#ifdef LPT_HAVE_PORT_IO
    if (::ioperm(m_base, 3, 1) == 0) {
        m_state = State::Open;
        return true;
    }
    const int error = errno;
    why = error == EPERM ? "ioperm refused; direct port access needs CAP_SYS_RAWIO (run as root, "
                           "or use LPTDLL_BACKEND=ppdev)"
                         : std::string("ioperm failed: ") + std::strerror(error);
#else
    why = "direct port I/O exists only on x86; use LPTDLL_BACKEND=ppdev";
#endif
    m_state = State::Failed;
    m_reporter.report(m_base, "ioperm", "direct I/O", why + NothingAttached);
    return false;
}

void DirectPort::write(unsigned offset, uint8_t value)
{
    m_shadow.write(offset, value);
#ifdef LPT_HAVE_PORT_IO
    if (offset != StatusRegister && offset < 3 && ensureAccess())
        ::outb(value, static_cast<unsigned short>(m_base + offset));
#else
    ensureAccess();
#endif
}

uint8_t DirectPort::read(unsigned offset)
{
#ifdef LPT_HAVE_PORT_IO
    if (offset < 3 && ensureAccess())
        return ::inb(static_cast<unsigned short>(m_base + offset));
#else
    ensureAccess();
#endif
    return m_shadow.read(offset);
}

} // namespace lpt
