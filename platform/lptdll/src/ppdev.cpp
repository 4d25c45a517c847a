#include "ppdev.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <vector>

namespace lpt {

namespace {

std::vector<std::string> listDirectory(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(path.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string groupOf(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        if (const group *g = ::getgrgid(info.st_gid))
            return g->gr_name;
    return "lp";
}

// Drivers other than ours registered on the port, as procfs lists them.
std::string holdersOf(const std::string &procRoot, const std::string &parport)
{
    std::string holders;
    for (const std::string &name : listDirectory(procRoot + "/" + parport + "/devices")) {
        if (name == "active" || name == "ppdev" || name.rfind("ppdev", 0) == 0)
            continue;
        holders += holders.empty() ? name : "," + name;
    }
    return holders.empty() ? "lp" : holders;
}

} // namespace

std::optional<unsigned> parseBaseAddr(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\n");
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || value > 0xFFFF)
        return std::nullopt;
    if (end != text.data() + text.size() && std::strchr(" \t\n", *end) == nullptr)
        return std::nullopt;
    return value;
}

std::optional<std::string> findParport(const std::string &procRoot, uint16_t base)
{
    for (const std::string &name : listDirectory(procRoot)) {
        if (name.rfind("parport", 0) != 0)
            continue;
        const auto text = readFile(procRoot + "/" + name + "/base-addr");
        if (!text)
            continue;
        if (const auto found = parseBaseAddr(*text); found && *found == base)
            return name;
    }
    return std::nullopt;
}

PpdevPort::PpdevPort(uint16_t base, PpdevPaths paths, Reporter &reporter)
    : m_base(base)
    , m_paths(std::move(paths))
    , m_reporter(reporter)
{}

void PpdevPort::fail(const std::string &cause, const std::string &device, const std::string &what)
{
    m_state = State::Failed;
    m_fd.reset();
    m_reporter.report(m_base, cause, device, what + NothingAttached);
}

bool PpdevPort::open()
{
    const auto parport = findParport(m_paths.procRoot, m_base);
    if (!parport) {
        fail("absent", "no device",
             "no parallel port at this address (none listed in " + m_paths.procRoot +
                 "/*/base-addr); load parport_pc (modprobe parport_pc) if the machine has one");
        return false;
    }
    m_device = m_paths.devRoot + "/" + *parport;

    UniqueFd fd(retryOnEintr([&] { return ::open(m_device.c_str(), O_RDWR | O_CLOEXEC); }));
    if (!fd.valid()) {
        const int error = errno;
        switch (error) {
        case EACCES:
        case EPERM:
            fail("permission", m_device,
                 "permission denied; join the group '" + groupOf(m_device) + "' (adduser $USER " +
                     groupOf(m_device) + ") and log in again");
            break;
        case ENOENT:
            fail("missing", m_device, "device file missing; load ppdev (modprobe ppdev)");
            break;
        case EISDIR:
            fail("notdevice", m_device, "is a directory, not a parallel port device");
            break;
        case ENXIO:
        case ENODEV:
            fail("gone", m_device, "device gone (" + std::string(std::strerror(error)) + ")");
            break;
        default:
            fail("open", m_device, std::string("cannot open: ") + std::strerror(error));
        }
        return false;
    }

    if (retryOnEintr([&] { return ::ioctl(fd.get(), PPEXCL); }) == -1) {
        const int error = errno;
        if (error == ENOTTY || error == EINVAL)
            fail("notdevice", m_device, "not a parallel port device (PPEXCL refused)");
        else
            fail("claim", m_device, std::string("PPEXCL failed: ") + std::strerror(error));
        return false;
    }
    if (retryOnEintr([&] { return ::ioctl(fd.get(), PPCLAIM); }) == -1) {
        const int error = errno;
        if (error == EBUSY) {
            const std::string holders = holdersOf(m_paths.procRoot, *parport);
            fail("busy", m_device,
                 "claimed by another driver (" + holders + "); unload it (modprobe -r " + holders +
                     ")");
        } else {
            fail("claim", m_device, std::string("PPCLAIM failed: ") + std::strerror(error));
        }
        return false;
    }
    int forward = 0;
    retryOnEintr([&] { return ::ioctl(fd.get(), PPDATADIR, &forward); });

    m_fd = std::move(fd);
    m_state = State::Open;
    return true;
}

bool PpdevPort::ensureOpen()
{
    switch (m_state) {
    case State::Open:
        return true;
    case State::Failed:
        return false;
    case State::Unopened:
        break;
    }
    return open();
}

void PpdevPort::lose(const char *operation, int error)
{
    fail("gone", m_device,
         std::string("device gone (") + operation + ": " + std::strerror(error) + ")");
}

void PpdevPort::write(unsigned offset, uint8_t value)
{
    m_shadow.write(offset, value);
    if (!ensureOpen())
        return;
    unsigned long request = 0;
    switch (offset) {
    case DataRegister:
        request = PPWDATA;
        break;
    case ControlRegister:
        request = PPWCONTROL;
        break;
    default:
        return; // only the data and control registers take writes
    }
    unsigned char byte = value;
    if (retryOnEintr([&] { return ::ioctl(m_fd.get(), request, &byte); }) == -1)
        lose(offset == DataRegister ? "PPWDATA" : "PPWCONTROL", errno);
}

uint8_t PpdevPort::read(unsigned offset)
{
    if (!ensureOpen())
        return m_shadow.read(offset);
    unsigned long request = 0;
    const char *name = "";
    switch (offset) {
    case DataRegister:
        request = PPRDATA, name = "PPRDATA";
        break;
    case StatusRegister:
        request = PPRSTATUS, name = "PPRSTATUS";
        break;
    case ControlRegister:
        request = PPRCONTROL, name = "PPRCONTROL";
        break;
    default:
        return m_shadow.read(offset);
    }
    unsigned char byte = 0;
    if (retryOnEintr([&] { return ::ioctl(m_fd.get(), request, &byte); }) == -1) {
        lose(name, errno);
        return m_shadow.read(offset);
    }
    return byte;
}

} // namespace lpt
