/*
 * Reaches Linux parallel ports through their ppdev character devices and explains in words why one
 * cannot be had. Helpers read the parport procfs tree, the fd links under /proc and sysfs usbmisc
 * to find a port by base, list ports, name who holds a port, and spot usblp adapters. claimPort
 * opens a device, makes it exclusive and claims it, turning each errno into a cause and advice.
 * PpdevPort calls it lazily from read and write, through PpdevSystem for system calls and time. It
 * keeps shadow registers while unreachable, reports failures through the Reporter, and spaces
 * tries with RetrySchedule.
 */
#include "ppdev.h"

#include "clock.h"
#include "fd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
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
#include <time.h>
#include <unistd.h>
#include <vector>

namespace lpt {

namespace {

// A directory that cannot be opened gives an empty list. Sorting makes first-match searches such
// as findParport independent of readdir order.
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

// Gives nullopt only when the file cannot be opened, so an empty file yields an empty string.
std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Debian's group for the parallel ports, where the device does not say.
std::string groupOf(const std::string &path)
{
    // The name "lp" is used only when stat fails, since deviceGroup otherwise gives a name or a
    // numeric gid.
    return deviceGroup(path).value_or("lp");
}

// Joining the device's group helps only where that group may read and write
// it; a node left as devtmpfs makes it (root:root 0600, no udev rule) needs
// the rule Debian's udev has for ppdev.
std::string permissionAdvice(const std::string &device)
{
    struct stat info {};
    const bool known = ::stat(device.c_str(), &info) == 0;
    // Joining the group cannot help when that group is root (gid 0) or lacks both read and write
    // bits. For example, mode 0600 gives 0600 & 060 = 0, so the udev advice is chosen. When stat
    // fails, the plain join advice is given.
    if (known && (info.st_gid == 0 || (info.st_mode & 060) != 060)) {
        char mode[8];
        // Prints the permission bits as four octal digits, such as 0600.
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        return "permission denied, and joining its group would not help (group " + groupOf(device) +
               ", mode " + mode +
               "); give the parallel ports to the group lp with a udev rule (echo "
               "'SUBSYSTEM==\"ppdev\", GROUP=\"lp\", MODE=\"0660\"' | sudo tee "
               "/etc/udev/rules.d/60-parport.rules; sudo udevadm trigger), then join the group lp "
               "(sudo adduser $USER lp) and log in again";
    }
    const std::string group = groupOf(device);
    return "permission denied; join the group '" + group + "' (sudo adduser $USER " + group +
           ") and log in again";
}

std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// The processes that have the device open, as far as this user may see.
std::vector<std::string> processesHolding(const std::string &processRoot, const std::string &device)
{
    std::vector<std::string> found;
    const std::string self = std::to_string(::getpid());
    for (const std::string &pid : listDirectory(processRoot)) {
        // Only all-digit names are processes. This process is skipped because claimPort still
        // holds the device open while the refusal is worked out.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string fds = processRoot + "/" + pid + "/fd";
        for (const std::string &fd : listDirectory(fds)) {
            char target[4096];
            // readlink does not add a terminator, so the length it returns builds the string.
            // Unreadable links (-1) and fd directories of other users, which list as empty, are
            // passed over.
            const ssize_t size = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
            if (size <= 0 || std::string(target, std::size_t(size)) != device)
                continue;
            // comm ends in a newline, which is stripped. An unreadable comm gives "?".
            std::string name = readFile(processRoot + "/" + pid + "/comm").value_or("?");
            while (!name.empty() && name.back() == '\n')
                name.pop_back();
            found.push_back(name + ", process " + pid);
            // One entry per process, however many of its descriptors point at the device.
            break;
        }
    }
    return found;
}

} // namespace

std::optional<std::string> deviceGroup(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // Falls back to the numeric gid when the group database has no entry for it.
    if (const group *g = ::getgrgid(info.st_gid))
        return g->gr_name;
    return std::to_string(info.st_gid);
}

std::optional<unsigned> parseBaseAddr(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\n");
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);
    unsigned value = 0;
    // Decimal only, after leading whitespace. "888\t1912" stops at the tab and gives 888. "0x378"
    // stops at the x, so the check below rejects it, as it does values above 0xFFFF or text with
    // no digits.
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
        // rfind with position 0 is a prefix test. Unlike listParports, any name beginning with
        // parport is read here.
        if (name.rfind("parport", 0) != 0)
            continue;
        const auto text = readFile(procRoot + "/" + name + "/base-addr");
        if (!text)
            continue;
        // The first match in sorted name order wins.
        if (const auto found = parseBaseAddr(*text); found && *found == base)
            return name;
    }
    return std::nullopt;
}

std::vector<std::string> usbPrinterAdapters(const PpdevPaths &paths)
{
    std::vector<std::string> adapters;
    for (const std::string &name : listDirectory(paths.usbmiscRoot)) {
        // Accepts "lp" followed by one or more digits: lp0 passes, while lp and lpx are skipped.
        if (name.rfind("lp", 0) != 0 || name.size() == 2 ||
            name.find_first_not_of("0123456789", 2) != std::string::npos)
            continue;
        // device/driver names the driver bound to the interface.
        char target[4096];
        const std::string link = paths.usbmiscRoot + "/" + name + "/device/driver";
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string driver = size > 0 ? std::string(target, std::size_t(size)) : "";
        // Only adapters whose driver link ends in /usblp count. An unreadable link gives an empty
        // name, which fails the size check.
        if (driver.size() < 6 || driver.compare(driver.size() - 6, 6, "/usblp") != 0)
            continue;
        adapters.push_back(paths.devRoot + "/usb/" + name);
    }
    return adapters;
}

std::string usbPrinterAdvice(const std::vector<std::string> &adapters)
{
    if (adapters.empty())
        return {};
    return joined(adapters, ", ") +
           (adapters.size() == 1 ? " is a USB printer adapter" : " are USB printer adapters") +
           " (usblp): it speaks only the printer protocol and cannot set the data lines one by "
           "one, so no program can drive the board through it; what can is a PCI or PCIe "
           "parallel card, or the machine's own parallel port";
}

int PpdevSystem::open(const char *path, int flags)
{
    return ::open(path, flags);
}

int PpdevSystem::ioctl(int fd, unsigned long request, void *argument)
{
    return ::ioctl(fd, request, argument);
}

int PpdevSystem::close(int fd)
{
    return ::close(fd);
}

int64_t PpdevSystem::monotonicNs()
{
    return rt::monotonicNs();
}

// Every PpdevPaths defaults to this one static instance, whose methods pass straight to the system
// calls.
PpdevSystem &PpdevSystem::real()
{
    static PpdevSystem system;
    return system;
}

std::vector<ParportInfo> listParports(const std::string &procRoot)
{
    std::vector<ParportInfo> ports;
    for (const std::string &name : listDirectory(procRoot)) {
        // Only parport followed by digits is accepted, which keeps the stoul calls in the sort
        // below from throwing.
        if (name.rfind("parport", 0) != 0 || name.size() == 7 ||
            name.find_first_not_of("0123456789", 7) != std::string::npos)
            continue;
        ParportInfo info{name, {}, {}};
        std::istringstream bases(readFile(procRoot + "/" + name + "/base-addr").value_or(""));
        // The second address is 0 where the port has none (base_hi unset).
        for (std::string word; bases >> word;)
            if (const auto base = parseBaseAddr(word); base && (*base != 0 || info.bases.empty()))
                info.bases.push_back(*base);
        // Ports with an unreadable or empty base-addr are left out.
        if (info.bases.empty())
            continue;
        info.modes = readFile(procRoot + "/" + name + "/modes").value_or("");
        // Trailing whitespace, such as the final newline, is trimmed from modes.
        while (!info.modes.empty() && std::isspace(static_cast<unsigned char>(info.modes.back())))
            info.modes.pop_back();
        ports.push_back(std::move(info));
    }
    std::sort(ports.begin(), ports.end(), [](const ParportInfo &a, const ParportInfo &b) {
        // Sorts by number, not text, so parport10 comes after parport2.
        return std::stoul(a.name.substr(7)) < std::stoul(b.name.substr(7));
    });
    return ports;
}

// procfs.c lists each device registered on a port as a folder of devices/,
// beside the file active.
std::vector<std::string> registeredDevices(const std::string &procRoot, const std::string &parport)
{
    std::vector<std::string> names = listDirectory(procRoot + "/" + parport + "/devices");
    // std::erase (C++20) removes every "active" entry, leaving only device folders.
    std::erase(names, "active");
    return names;
}

// With PPEXCL the kernel refuses the claim (ENXIO) while any other device is
// registered on the port: a driver such as lp, which registers on every port as
// it loads, or another ppdev user, listed as ppdev<minor>.
std::string claimRefusal(const PpdevPaths &paths, const std::string &parport,
                         const std::string &device)
{
    std::vector<std::string> modules;
    bool program = false;
    // Names starting with ppdev are other programs, and every other name counts as a kernel
    // driver.
    for (const std::string &name : registeredDevices(paths.procRoot, parport)) {
        if (name.rfind("ppdev", 0) == 0)
            program = true;
        else
            modules.push_back(name);
    }
    std::vector<std::string> who, remedies;
    if (!modules.empty()) {
        const bool lp = std::find(modules.begin(), modules.end(), "lp") != modules.end();
        // A lone lp is named as the printer driver. Modules {a, b} give "the drivers a, b" with
        // the remedy "unload them (sudo modprobe -r a b)".
        who.push_back(modules.size() == 1 && lp
                          ? "the printer driver lp"
                          : "the driver" + std::string(modules.size() > 1 ? "s " : " ") +
                                joined(modules, ", "));
        remedies.push_back("unload " + std::string(modules.size() > 1 ? "them" : "it") +
                           " (sudo modprobe -r " + joined(modules, " ") + ")");
        if (lp)
            remedies.push_back("keep lp from loading at boot (echo 'blacklist lp' | sudo tee "
                               "/etc/modprobe.d/no-lp.conf)");
    }
    if (program) {
        const auto holders = processesHolding(paths.processRoot, device);
        who.push_back(
            "another program (" +
            (holders.empty() ? std::string("one this user cannot see") : joined(holders, "; ")) +
            ")");
        remedies.push_back("close it");
    }
    // Nothing is registered when procfs showed the port free and the kernel refused anyway.
    if (who.empty())
        return "in use by another driver or program";
    // For example: "in use by the printer driver lp; unload it (sudo modprobe -r lp), and keep lp
    // from loading at boot (...)".
    return "in use by " + joined(who, " and ") + "; " + joined(remedies, ", and ");
}

PpdevPort::PpdevPort(uint16_t programBase, PortTarget target, PpdevPaths paths, Reporter &reporter)
    : m_programBase(programBase)
    , m_target(std::move(target))
    , m_paths(std::move(paths))
    , m_reporter(reporter)
{}

PpdevPort::~PpdevPort()
{
    release();
}

void PpdevPort::release()
{
    // Safe to call twice, because m_fd is -1 afterwards and only a descriptor of 0 or more is
    // closed.
    if (m_fd >= 0)
        m_paths.system->close(m_fd);
    m_fd = -1;
}

void PpdevPort::fail(const std::string &cause, const std::string &what)
{
    release();
    // Closing first lets ensureOpen reopen later. The next try is scheduled with the current
    // backoff m_retryNs.
    m_retry.fail(m_paths.system->monotonicNs(), m_retryNs);
    m_reporter.report(m_programBase, cause, m_target.where(m_device), what + NothingAttached);
}

Claim claimPort(const PpdevPaths &paths, const std::string &parport)
{
    PpdevSystem &sys = *paths.system;
    const std::string device = paths.devRoot + "/" + parport;
    const auto refused = [](const char *cause, std::string what) {
        return Claim{-1, cause, std::move(what)};
    };
    // O_CLOEXEC keeps the descriptor out of programs started by exec, and EINTR is retried.
    const int fd = retryOnEintr([&] { return sys.open(device.c_str(), O_RDWR | O_CLOEXEC); });
    if (fd < 0) {
        // errno is saved before permissionAdvice and the other helpers make calls that may change
        // it.
        const int error = errno;
        switch (error) {
        case EACCES:
        case EPERM:
            return refused("permission", permissionAdvice(device));
        case ENOENT:
            return refused("missing", "device file missing; load ppdev (sudo modprobe ppdev)");
        case EISDIR:
            return refused("notdevice", "is a directory, not a parallel port device");
        case ENXIO:
        case ENODEV:
            return refused("nodriver", "no driver behind the device (" +
                                           std::string(std::strerror(error)) +
                                           "); load ppdev (sudo modprobe ppdev)");
        default:
            return refused("open", std::string("cannot open: ") + std::strerror(error));
        }
    }
    // Every refusal after a successful open goes through closing, so no descriptor is left open.
    const auto closing = [&](Claim claim) {
        sys.close(fd);
        return claim;
    };
    if (retryOnEintr([&] { return sys.ioctl(fd, PPEXCL, nullptr); }) == -1) {
        const int error = errno;
        // ENOTTY or EINVAL means the file does not take ppdev ioctls.
        if (error == ENOTTY || error == EINVAL)
            return closing(refused("notdevice", "not a parallel port device (PPEXCL refused)"));
        return closing(refused("claim", std::string("PPEXCL failed: ") + std::strerror(error)));
    }
    // A claim the kernel refuses costs two lines of its log, so a port that
    // procfs shows held is not claimed at all.
    if (!registeredDevices(paths.procRoot, parport).empty())
        return closing(refused("busy", claimRefusal(paths, parport, device)));
    if (retryOnEintr([&] { return sys.ioctl(fd, PPCLAIM, nullptr); }) == -1) {
        const int error = errno;
        // Only ENXIO or EBUSY from PPCLAIM sets kernelRefused, which doubles the backoff in open.
        if (error == ENXIO || error == EBUSY) {
            Claim claim = closing(refused("busy", claimRefusal(paths, parport, device)));
            claim.kernelRefused = true;
            return claim;
        }
        return closing(refused("claim", std::string("PPCLAIM failed: ") + std::strerror(error)));
    }
    int forward = 0;
    // Sets the data lines to output (direction 0), and the result is not checked.
    retryOnEintr([&] { return sys.ioctl(fd, PPDATADIR, &forward); });
    return {fd, {}, {}};
}

bool PpdevPort::open()
{
    // An explicitly mapped parport wins, and otherwise the port is looked up by its base.
    std::string parport = m_target.parport;
    if (parport.empty()) {
        if (const auto found = findParport(m_paths.procRoot, m_target.base))
            parport = *found;
    }
    if (parport.empty()) {
        const std::string usb = usbPrinterAdvice(usbPrinterAdapters(m_paths));
        // Any usblp adapters are named before the general advice.
        fail("absent", "no parallel port at " + hexAddress(m_target.base) + " (none listed in " +
                           m_paths.procRoot + "/*/base-addr); " +
                           (usb.empty() ? "" : usb + "; else ") +
                           "load parport_pc (sudo modprobe parport_pc) if the "
                           "machine has one, or map the address to the machine's port with "
                           "LPTDLL_PORTS (7segment-ports lists them)");
        return false;
    }
    m_device = m_paths.devRoot + "/" + parport;
    const Claim claim = claimPort(m_paths, parport);
    // procfs showed the port free and the kernel refused all the same: each
    // such try is logged by the kernel, so they come less and less often.
    m_retryNs = claim.kernelRefused ? std::min(m_retryNs * 2, MaxRetryNs) : RetryNs;
    if (claim.fd < 0) {
        fail(claim.cause, claim.what);
        return false;
    }
    m_fd = claim.fd;
    // The "reached" line is reported only when m_retry.succeed() returns true.
    if (m_retry.succeed()) {
        reachedAnew();
        m_reporter.report(m_programBase, "reached", m_target.where(m_device),
                          "reached; from now on the writes go to the port");
    }
    return true;
}

bool PpdevPort::ensureOpen()
{
    if (m_fd >= 0)
        return true;
    // Until a try is due, nothing is called but the clock, so an unreachable port stays cheap to
    // use.
    if (!m_retry.due(m_paths.system->monotonicNs()))
        return false;
    return open();
}

void PpdevPort::write(unsigned offset, uint8_t value)
{
    // The shadow is written before opening, so reads while unreachable return the value written.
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
        // Status writes and offsets 3 and above do not reach the device.
        return; // only the data and control registers take writes
    }
    unsigned char byte = value;
    // A failed ioctl closes the descriptor through fail, so a later access reopens it after the
    // retry delay.
    if (retryOnEintr([&] { return m_paths.system->ioctl(m_fd, request, &byte); }) == -1)
        fail("io", std::string(offset == DataRegister ? "PPWDATA" : "PPWCONTROL") +
                       " failed: " + std::strerror(errno));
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
        // Offsets 3 and above never reach the device, only the shadow.
        return m_shadow.read(offset);
    }
    unsigned char byte = 0;
    if (retryOnEintr([&] { return m_paths.system->ioctl(m_fd, request, &byte); }) == -1) {
        fail("io", std::string(name) + " failed: " + std::strerror(errno));
        // After a failed read, the shadow value is returned as for an unreachable port.
        return m_shadow.read(offset);
    }
    return byte;
}

} // namespace lpt
