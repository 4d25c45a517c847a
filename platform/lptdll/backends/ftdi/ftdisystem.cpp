// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

// libftdi1 behind the FTDI backend's seam, where the library is built with it.
#include "ftdiport.h"

#include <ftdi.h>

#include <map>
#include <memory>
#include <mutex>

namespace lpt {

namespace {

// The one owner of a context until the port's handle takes it.
struct ContextFree {
    void operator()(ftdi_context *ftdi) const
    {
        ftdi_usb_close(ftdi); // where not open, libftdi does nothing
        ftdi_free(ftdi);
    }
};
using Context = std::unique_ptr<ftdi_context, ContextFree>;

// libftdi 1.5's codes of ftdi_usb_open_bus_addr, in the driver's terms.
FtdiOutcome outcomeOfOpen(int code)
{
    switch (code) {
    case -3:
        return FtdiOutcome::NotFound; // "device not found"
    case -4:
        return FtdiOutcome::Refused; // "unable to open device"
    case -5:
        return FtdiOutcome::Held; // "unable to claim device"
    default:
        return FtdiOutcome::Failed;
    }
}

class LibFtdi final : public FtdiSystem {
public:
    bool builtIn() const override { return true; }

    FtdiOpened open(unsigned bus, unsigned device, char channel) override
    {
        Context ftdi(ftdi_new());
        if (!ftdi)
            return {FtdiOutcome::Failed, -1, "ftdi_new failed"};
        const auto failed = [&](FtdiOutcome outcome) {
            return FtdiOpened{outcome, -1, ftdi_get_error_string(ftdi.get())};
        };
        if (ftdi_set_interface(ftdi.get(),
                               static_cast<ftdi_interface>(INTERFACE_A + (channel - 'A'))) < 0)
            return failed(FtdiOutcome::Failed);
        // libftdi lets the kernel's ftdi_sio go from the interface (its default).
        if (const int rc = ftdi_usb_open_bus_addr(ftdi.get(), static_cast<uint8_t>(bus),
                                                  static_cast<uint8_t>(device));
            rc < 0)
            return failed(outcomeOfOpen(rc));
        if (ftdi_set_bitmode(ftdi.get(), 0, BITMODE_RESET) < 0 ||
            ftdi_set_bitmode(ftdi.get(), 0, BITMODE_MPSSE) < 0 ||
            ftdi_set_latency_timer(ftdi.get(), 1) < 0 || ftdi_tcioflush(ftdi.get()) < 0)
            return failed(FtdiOutcome::Failed);
        std::lock_guard lock(m_mutex);
        m_contexts[++m_last] = std::move(ftdi);
        return {FtdiOutcome::Opened, m_last, {}};
    }

    int write(int handle, const uint8_t *data, int size) override
    {
        ftdi_context *ftdi = context(handle);
        return ftdi ? ftdi_write_data(ftdi, data, size) : -1;
    }

    void close(int handle) override
    {
        Context ftdi;
        std::lock_guard lock(m_mutex);
        if (const auto it = m_contexts.find(handle); it != m_contexts.end()) {
            ftdi = std::move(it->second);
            m_contexts.erase(it);
        }
    }

private:
    ftdi_context *context(int handle)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_contexts.find(handle);
        return it == m_contexts.end() ? nullptr : it->second.get();
    }

    std::mutex m_mutex;
    std::map<int, Context> m_contexts;
    int m_last = 0;
};

} // namespace

FtdiSystem &FtdiSystem::real()
{
    static LibFtdi system;
    return system;
}

} // namespace lpt
