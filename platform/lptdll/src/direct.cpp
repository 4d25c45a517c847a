#include "direct.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define LPT_HAVE_PORT_IO 1
#endif

namespace lpt {

DirectPort::DirectPort(uint16_t programBase, PortTarget target, Reporter &reporter)
    : m_programBase(programBase)
    , m_target(std::move(target))
    , m_reporter(reporter)
{}

std::string DirectPort::refusal(int error, bool root)
{
    switch (error) {
    case ENOSYS:
        return "this kernel has no I/O-port permissions (ioperm: " +
               std::string(std::strerror(error)) + "); use LPTDLL_BACKEND=ppdev";
    case EPERM:
        return root ? "ioperm refused to root: the kernel is locked down (Secure Boot); use "
                      "LPTDLL_BACKEND=ppdev"
                    : "ioperm refused; direct port access needs CAP_SYS_RAWIO (run as root, or "
                      "use LPTDLL_BACKEND=ppdev)";
    default:
        return std::string("ioperm failed: ") + std::strerror(error);
    }
}

bool DirectPort::ensureAccess()
{
    if (m_open)
        return true;
    const int64_t now = PpdevSystem::real().monotonicNs();
    if (m_failed && now < m_retryAtNs)
        return false;
    std::string why;
#ifdef LPT_HAVE_PORT_IO
    if (::ioperm(m_target.base, 3, 1) == 0) {
        m_open = true;
        return true;
    }
    why = refusal(errno, ::geteuid() == 0);
#else
    why = "direct port I/O exists only on x86; use LPTDLL_BACKEND=ppdev";
#endif
    m_failed = true;
    m_retryAtNs = now + PpdevPort::RetryNs;
    m_reporter.report(m_programBase, "ioperm",
                      m_target.where("direct I/O at " + hexAddress(m_target.base)),
                      why + NothingAttached);
    return false;
}

void DirectPort::write(unsigned offset, uint8_t value)
{
    m_shadow.write(offset, value);
#ifdef LPT_HAVE_PORT_IO
    if (offset != StatusRegister && offset < 3 && ensureAccess())
        ::outb(value, static_cast<unsigned short>(m_target.base + offset));
#else
    ensureAccess();
#endif
}

uint8_t DirectPort::read(unsigned offset)
{
#ifdef LPT_HAVE_PORT_IO
    if (offset < 3 && ensureAccess())
        return ::inb(static_cast<unsigned short>(m_target.base + offset));
#else
    ensureAccess();
#endif
    return m_shadow.read(offset);
}

} // namespace lpt
