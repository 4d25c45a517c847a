#pragma once

#include "port.h"
#include "reporter.h"
#include "retry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lpt {

// The system calls the ppdev backend makes, in one place, so that a test can
// put an emulated port behind them.
class PpdevSystem {
public:
    virtual ~PpdevSystem() = default;
    virtual int open(const char *path, int flags);
    virtual int ioctl(int fd, unsigned long request, void *argument);
    virtual int close(int fd);
    virtual int64_t monotonicNs();

    static PpdevSystem &real();
};

// Where Linux describes its parallel ports, where their character devices
// live, and where its processes are listed (to name a port's other user).
struct PpdevPaths {
    std::string procRoot = "/proc/sys/dev/parport";
    std::string devRoot = "/dev";
    std::string processRoot = "/proc";
    PpdevSystem *system = &PpdevSystem::real();
    std::string usbmiscRoot = "/sys/class/usbmisc"; // where usblp lists its printers
};

// USB printer adapters (the kernel's usblp, /dev/usb/lpN): they speak only the
// printer protocol and cannot set the data lines one by one, so no program
// can drive the board through them. Their devices, in order.
std::vector<std::string> usbPrinterAdapters(const PpdevPaths &paths);
// What is said of them, where there are any: what they are and what works.
std::string usbPrinterAdvice(const std::vector<std::string> &adapters);

// The group that owns a device file, by name where it has one.
std::optional<std::string> deviceGroup(const std::string &path);

// The first number of a base-addr file ("888\t1912" gives 888), if it is one.
std::optional<unsigned> parseBaseAddr(std::string_view text);

// The parportN whose base-addr file names this base address, if any.
std::optional<std::string> findParport(const std::string &procRoot, uint16_t base);

struct ParportInfo {
    std::string name;            // parport0
    std::vector<unsigned> bases; // from base-addr, the first is the base
    std::string modes;           // from modes, e.g. "PCSPP,TRISTATE,EPP"
};
// Every parallel port procfs lists, in the order of their numbers.
std::vector<ParportInfo> listParports(const std::string &procRoot);

// The devices registered on a port (lp, ppdev0, ...), as procfs lists them.
std::vector<std::string> registeredDevices(const std::string &procRoot, const std::string &parport);

// Why a port's claim was refused, from who else is registered on it.
std::string claimRefusal(const PpdevPaths &paths, const std::string &parport,
                         const std::string &device);

// Opens and claims a port for ourselves alone (PPEXCL, PPCLAIM, data forward);
// fd -1 with the cause and what to do when that cannot be had.
struct Claim {
    int fd = -1;
    std::string cause;
    std::string what;
    bool kernelRefused = false; // PPCLAIM itself refused, which the kernel logs
};
Claim claimPort(const PpdevPaths &paths, const std::string &parport);

// What a port can be reached as: the program's address, and the machine's port
// behind it (the same address, or one LPTDLL_PORTS or the automatic choice
// maps it to).
struct PortTarget {
    uint16_t base = 0;      // the port's real base address
    std::string parport;    // parportN, or empty to look it up by base when opened
    std::string mapping;    // how it came to be chosen, said in every line; may be empty
    bool automatic = false; // chosen because the address has no port of its own

    // Whether there is a machine's port to try, rather than a virtual board.
    bool hardware() const { return !parport.empty() || !mapping.empty(); }
    // The device and how it was mapped, as the lines name them.
    std::string where(const std::string &device) const
    {
        return (device.empty() ? std::string("no device") : device) +
               (mapping.empty() ? "" : ", " + mapping);
    }
};

// A Linux parallel port through ppdev, opened at its first access and kept. A
// port that cannot be reached is reported once per cause and acts as nothing
// attached, and is tried again at most once a second, so that fixing the
// cause brings it back while the program runs. It is claimed only when procfs
// shows no other device registered on it; where the kernel refuses anyway,
// the tries back off, to at most one a minute.
class PpdevPort final : public Port {
public:
    PpdevPort(uint16_t programBase, PortTarget target, PpdevPaths paths, Reporter &reporter);
    PpdevPort(uint16_t base, PpdevPaths paths, Reporter &reporter)
        : PpdevPort(base, PortTarget{base, {}, {}}, std::move(paths), reporter)
    {}
    ~PpdevPort() override;
    PpdevPort(const PpdevPort &) = delete;
    PpdevPort &operator=(const PpdevPort &) = delete;

    void write(unsigned offset, uint8_t value) override;
    uint8_t read(unsigned offset) override;

    bool reached() const { return m_fd >= 0; }

    static constexpr int64_t RetryNs = RetrySchedule::PeriodNs;
    static constexpr int64_t MaxRetryNs = 64 * RetryNs;

private:
    bool ensureOpen();
    bool open();
    void fail(const std::string &cause, const std::string &what);
    void release();

    uint16_t m_programBase;
    PortTarget m_target;
    PpdevPaths m_paths;
    Reporter &m_reporter;
    std::string m_device;
    int m_fd = -1;
    RetrySchedule m_retry;
    int64_t m_retryNs = RetryNs;
    ShadowRegisters m_shadow;
};

} // namespace lpt
