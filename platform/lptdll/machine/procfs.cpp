// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "procfs.h"

#include "files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace lpt {

using rt::listDirectory;
using rt::readTextFile;

// Only decimal is accepted, since from_chars reads base 10 here. " 888\t1912" gives 888, while
// "0x378" stops at 'x' and gives nothing, as does any value above 0xFFFF.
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

std::vector<ParportInfo> listParports(const std::string &procRoot)
{
    std::vector<ParportInfo> ports;
    for (const std::string &name : listDirectory(procRoot)) {
        // Only entries of the form parport followed by at least one digit and nothing else are
        // kept: parport0 and parport12, not parport or parportX.
        if (name.rfind("parport", 0) != 0 || name.size() == 7 ||
            name.find_first_not_of("0123456789", 7) != std::string::npos)
            continue;
        ParportInfo info{name, {}, {}};
        std::istringstream bases(readTextFile(procRoot + "/" + name + "/base-addr").value_or(""));
        // The second address is 0 where the port has none (base_hi unset).
        for (std::string word; bases >> word;)
            if (const auto base = parseBaseAddr(word); base && (*base != 0 || info.bases.empty()))
                info.bases.push_back(*base);
        // A port with no readable base is dropped, so every listed port has bases.front(), which
        // findParport relies on.
        if (info.bases.empty())
            continue;
        info.modes = readTextFile(procRoot + "/" + name + "/modes").value_or("");
        // The trailing newline and any other whitespace are trimmed from modes.
        while (!info.modes.empty() && std::isspace(static_cast<unsigned char>(info.modes.back())))
            info.modes.pop_back();
        ports.push_back(std::move(info));
    }
    // The sort is numeric, so parport10 comes after parport9, not after parport1. stoul cannot
    // fail, because the names were checked as digits above.
    std::sort(ports.begin(), ports.end(), [](const ParportInfo &a, const ParportInfo &b) {
        return std::stoul(a.name.substr(7)) < std::stoul(b.name.substr(7));
    });
    return ports;
}

// Only the first base is compared; the second address is never matched.
std::optional<std::string> findParport(const std::string &procRoot, uint16_t base)
{
    for (const ParportInfo &p : listParports(procRoot))
        if (p.bases.front() == base)
            return p.name;
    return std::nullopt;
}

// procfs.c lists each device registered on a port as a folder of devices/,
// beside the file active.
std::vector<std::string> registeredDevices(const std::string &procRoot, const std::string &parport)
{
    std::vector<std::string> names = listDirectory(procRoot + "/" + parport + "/devices");
    // This removes the active file, leaving only the registered devices' names.
    std::erase(names, "active");
    return names;
}

} // namespace lpt
