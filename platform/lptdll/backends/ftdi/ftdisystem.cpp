// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

// libftdi1 behind the FTDI backend's seam, where the library is built with it.
#include "ftdiport.h"

#include <ftdi.h>

#include <map>
#include <mutex>

namespace lpt {

namespace {

class LibFtdi final : public FtdiSystem {
public:
    bool builtIn() const override { return true; }

    int open(unsigned bus, unsigned device, char channel, std::string &why) override
    {
        ftdi_context *ftdi = ftdi_new();
        if (!ftdi) {
            why = "ftdi_new failed";
            return -1;
        }
        const auto failed = [&](int code) {
            why = ftdi_get_error_string(ftdi);
            ftdi_free(ftdi);
            return code < 0 ? code : -1;
        };
        int rc =
            ftdi_set_interface(ftdi, static_cast<ftdi_interface>(INTERFACE_A + (channel - 'A')));
        if (rc < 0)
            return failed(rc);
        // libftdi lets the kernel's ftdi_sio go from the interface (its default).
        rc = ftdi_usb_open_bus_addr(ftdi, static_cast<uint8_t>(bus), static_cast<uint8_t>(device));
        if (rc < 0)
            return failed(rc);
        if ((rc = ftdi_set_bitmode(ftdi, 0, BITMODE_RESET)) < 0 ||
            (rc = ftdi_set_bitmode(ftdi, 0, BITMODE_MPSSE)) < 0 ||
            (rc = ftdi_set_latency_timer(ftdi, 1)) < 0 || (rc = ftdi_tcioflush(ftdi)) < 0) {
            why = ftdi_get_error_string(ftdi);
            ftdi_usb_close(ftdi);
            ftdi_free(ftdi);
            return rc;
        }
        std::lock_guard lock(m_mutex);
        m_contexts[++m_last] = ftdi;
        return m_last;
    }

    int write(int handle, const uint8_t *data, int size) override
    {
        ftdi_context *ftdi = context(handle);
        return ftdi ? ftdi_write_data(ftdi, data, size) : -1;
    }

    int read(int handle, uint8_t *data, int size) override
    {
        ftdi_context *ftdi = context(handle);
        return ftdi ? ftdi_read_data(ftdi, data, size) : -1;
    }

    void close(int handle) override
    {
        ftdi_context *ftdi = nullptr;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_contexts.find(handle);
            if (it == m_contexts.end())
                return;
            ftdi = it->second;
            m_contexts.erase(it);
        }
        ftdi_usb_close(ftdi);
        ftdi_free(ftdi);
    }

private:
    ftdi_context *context(int handle)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_contexts.find(handle);
        return it == m_contexts.end() ? nullptr : it->second;
    }

    std::mutex m_mutex;
    std::map<int, ftdi_context *> m_contexts;
    int m_last = 0;
};

} // namespace

FtdiSystem &FtdiSystem::real()
{
    static LibFtdi system;
    return system;
}

} // namespace lpt
