// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "cards.h"

#include "files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace lpt {

namespace {

using rt::joined;
using rt::listDirectory;
using rt::readTextFile;

// The name of the driver a sysfs device's "driver" link points to, or "".
std::string boundDriver(const std::string &device)
{
    const std::string link = rt::readLink(device + "/driver").value_or("");
    return link.substr(link.find_last_of('/') + 1);
}

// A sysfs number file ("0x070100\n", "047e\n") as a number, or -1.
long hexFile(const std::string &path)
{
    const auto text = readTextFile(path);
    if (!text || text->empty())
        return -1;
    char *end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 16);
    return end != text->c_str() && (*end == '\n' || *end == '\0') && value >= 0 ? value : -1;
}

std::string hex4(long value)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4)
        text[std::size_t(i)] = digits[value & 0xF];
    return text;
}

// The cables drivers/usb/misc/uss720.c takes (its uss720_table).
constexpr long Uss720Ids[][2] = {
    {0x047e, 0x1001}, {0x04b8, 0x0002}, {0x04b8, 0x0003}, {0x050d, 0x0002}, {0x050d, 0x1202},
    {0x0557, 0x2001}, {0x05ab, 0x0002}, {0x06c6, 0x0100}, {0x0729, 0x1284}, {0x1293, 0x0002},
};

// FTDI's chips by product and release (bcdDevice: the product id alone does
// not tell an FT2232C/D from an FT2232H), with the channels whose MPSSE has
// the twelve lines the board needs: eight of its low byte for D0-D7 and four
// of its high byte for C0-C3. A release of -1 is any other of the product.
constexpr const char *const BitBangOnly =
    "its bit-bang mode has 8 lines, no MPSSE, not the 12 the board needs";
struct FtdiModel {
    long product;
    long release;
    const char *model;
    const char *channels; // with the twelve lines: "A", "AB", or "" for none
    const char *lacks;    // why none, where there are none
    const char *mapName;  // the model in a map ("ftdi:232h"), where it has channels
};
constexpr FtdiModel FtdiModels[] = {
    {0x6001, 0x0200, "FT232AM", "", BitBangOnly, ""},
    {0x6001, 0x0400, "FT232BM", "", BitBangOnly, ""},
    {0x6001, -1, "FT232R", "", BitBangOnly, ""},
    // ADBUS with ACBUS0-3 on channel A; channel B has no MPSSE.
    {0x6010, 0x0500, "FT2232C/D", "A", "", "2232d"},
    // ADBUS/ACBUS on A, BDBUS/BCBUS on B.
    {0x6010, 0x0700, "FT2232H", "AB", "", "2232h"},
    // Of another release, it may be either, or neither: it is left alone.
    {0x6010, -1, "FT2232", "", "", ""},
    {0x6011, -1, "FT4232H", "",
     "its MPSSE channels have 8 lines each and no high byte, not the 12 the board needs", ""},
    {0x6014, -1, "FT232H", "A", "", "232h"},
    {0x6015, -1, "FT-X", "", BitBangOnly, ""},
};

// What is said of a chip the table does not know, or not at its release.
std::string unknownChip(long product, long release)
{
    const std::string of = release < 0 ? "a release it does not say" : "release " + hex4(release);
    if (product == 0x6010)
        return "this driver does not know an FT2232 of " + of +
               " (an FT2232C/D is release 0500, an FT2232H 0700)";
    return product < 0 ? std::string("this driver does not know a device that does not say its "
                                     "product")
                       : "this driver does not know product " + hex4(product);
}

} // namespace

std::vector<long> ftdiBoardProducts()
{
    std::vector<long> products;
    for (const FtdiModel &m : FtdiModels)
        if (*m.channels && std::find(products.begin(), products.end(), m.product) == products.end())
            products.push_back(m.product);
    return products;
}

std::vector<FtdiMapModel> ftdiMapModels()
{
    std::vector<FtdiMapModel> models;
    for (const FtdiModel &m : FtdiModels)
        if (*m.mapName)
            models.push_back({m.mapName, m.model});
    return models;
}

std::vector<std::string> FtdiChip::ttysOf(char channel) const
{
    std::vector<std::string> of;
    for (std::size_t i = 0; i < ttys.size() && i < ttyChannels.size(); ++i)
        if (ttyChannels[i] == channel)
            of.push_back(ttys[i]);
    return of;
}

std::vector<FtdiChip> ftdiChips(const MachinePaths &paths)
{
    std::vector<FtdiChip> chips;
    for (const std::string &name : listDirectory(paths.usbRoot)) {
        if (name.find(':') != std::string::npos || name.rfind("usb", 0) == 0)
            continue;
        const std::string device = paths.usbRoot + "/" + name;
        if (hexFile(device + "/idVendor") != 0x0403)
            continue;
        FtdiChip chip;
        chip.name = name;
        chip.product = hexFile(device + "/idProduct");
        const long release = hexFile(device + "/bcdDevice");
        chip.model = chip.product < 0 ? std::string("FTDI device") : "FTDI " + hex4(chip.product);
        chip.known = false;
        chip.lacks = unknownChip(chip.product, release);
        for (const FtdiModel &m : FtdiModels)
            if (m.product == chip.product && (m.release == release || m.release == -1)) {
                chip.model = m.model;
                chip.channels = m.channels;
                chip.known = *m.lacks || *m.channels;
                chip.lacks = chip.known ? m.lacks : chip.lacks;
                chip.mapName = m.mapName;
                break;
            }
        const auto number = [&](const char *file) {
            const auto text = readTextFile(device + "/" + file);
            return text ? static_cast<unsigned>(std::strtoul(text->c_str(), nullptr, 10)) : 0u;
        };
        chip.bus = number("busnum");
        chip.device = number("devnum");
        chip.serial = readTextFile(device + "/serial").value_or("");
        while (!chip.serial.empty() && chip.serial.back() == '\n')
            chip.serial.pop_back();
        char node[32];
        std::snprintf(node, sizeof node, "/bus/usb/%03u/%03u", chip.bus, chip.device);
        chip.node = paths.devRoot + node;
        for (const std::string &entry : listDirectory(device)) {
            if (entry.rfind(name + ":", 0) != 0 || boundDriver(device + "/" + entry) != "ftdi_sio")
                continue;
            // The interface "1-2:1.N" is channel A + N.
            const auto channel = static_cast<char>(
                'A' + std::strtoul(entry.c_str() + entry.rfind('.') + 1, nullptr, 10));
            const std::size_t before = chip.ttys.size();
            for (const std::string &tty : listDirectory(device + "/" + entry))
                if (tty.rfind("ttyUSB", 0) == 0)
                    chip.ttys.push_back(tty);
            if (chip.ttys.size() == before)
                chip.ttys.push_back(entry);
            chip.ttyChannels.append(chip.ttys.size() - before, channel);
        }
        chips.push_back(chip);
    }
    return chips;
}

std::vector<std::string> usbPrinterAdapters(const MachinePaths &paths)
{
    std::vector<std::string> adapters;
    for (const std::string &name : listDirectory(paths.usbmiscRoot)) {
        if (name.rfind("lp", 0) != 0 || name.size() == 2 ||
            name.find_first_not_of("0123456789", 2) != std::string::npos)
            continue;
        // device/driver names the driver bound to the interface.
        if (boundDriver(paths.usbmiscRoot + "/" + name + "/device") != "usblp")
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

std::vector<std::string> unboundPciCards(const MachinePaths &paths)
{
    std::vector<std::string> lines;
    for (const std::string &slot : listDirectory(paths.pciRoot)) {
        const std::string device = paths.pciRoot + "/" + slot;
        // Class 0x07 (communication controller), subclass 0x01: parallel.
        if ((hexFile(device + "/class") >> 8) != 0x0701 || !boundDriver(device).empty())
            continue;
        const long vendor = hexFile(device + "/vendor");
        const long product = hexFile(device + "/device");
        if (vendor < 0 || product < 0)
            continue;
        const std::string ids = hex4(vendor) + " " + hex4(product);
        lines.push_back("PCI parallel card " + slot + " (" + hex4(vendor) + ":" + hex4(product) +
                        ") has no driver, so it has no port yet; bind parport_pc to it (echo '" +
                        ids + "' | sudo tee /sys/bus/pci/drivers/parport_pc/new_id), and its " +
                        "port is listed");
    }
    return lines;
}

std::vector<std::string> uss720Cables(const MachinePaths &paths)
{
    std::vector<std::string> lines;
    for (const std::string &name : listDirectory(paths.usbRoot)) {
        // Devices ("1-2"), not their interfaces ("1-2:1.0") or the root hubs.
        if (name.find(':') != std::string::npos || name.rfind("usb", 0) == 0)
            continue;
        const std::string device = paths.usbRoot + "/" + name;
        const long vendor = hexFile(device + "/idVendor");
        const long product = hexFile(device + "/idProduct");
        bool known = false;
        for (const auto &[v, p] : Uss720Ids)
            known = known || (v == vendor && p == product);
        if (!known)
            continue;
        bool bound = false;
        for (const std::string &entry : listDirectory(device))
            bound = bound || (entry.rfind(name + ":", 0) == 0 &&
                              boundDriver(device + "/" + entry) == "uss720");
        const std::string cable =
            "USB parallel cable " + name + " (USS720, " + hex4(vendor) + ":" + hex4(product) + ")";
        lines.push_back(
            bound ? cable + ": a real parallel port through uss720, listed with the ports at "
                            "address 0x0; map lpt1 to its device with LPTDLL_PORTS (each write "
                            "is a USB transfer, about a millisecond)"
                  : cable + ": a real parallel port once uss720 is loaded (sudo modprobe uss720)");
    }
    return lines;
}

} // namespace lpt
