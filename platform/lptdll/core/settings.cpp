// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "settings.h"

#include "driver.h"
#include "printable.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

#ifndef SEVENSEG_SYSCONFDIR
#define SEVENSEG_SYSCONFDIR "/etc"
#endif

namespace lpt {

namespace {

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A mapping of a later source replaces an earlier one of the same port.
void put(PortMap &map, PortMapping mapping)
{
    std::erase_if(map, [&](const PortMapping &m) { return m.from == mapping.from; });
    map.push_back(std::move(mapping));
}

void readFile(const std::string &path, Settings &settings)
{
    std::ifstream in(path);
    if (!in)
        return; // no file: the defaults serve
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        const auto said = [&](const std::string &why) {
            settings.notes.push_back("lptdll: " + rt::printable(path, 200) + ":" +
                                     std::to_string(number) + ": " + why +
                                     "; the line is left out");
        };
        const auto eq = text.find('=');
        if (eq == std::string::npos) {
            said("'" + shownText(text, 80) + "' is no KEY = VALUE");
            continue;
        }
        const std::string key = trimmed(text.substr(0, eq)), value = trimmed(text.substr(eq + 1));
        if (key == "backend") {
            if (!findBackend(value.c_str()) && !value.empty()) {
                said("unknown backend '" + shownText(value, 80) + "' (valid: " + validBackends() +
                     ")");
                continue;
            }
            settings.backend = value == "auto" ? "" : value;
            settings.backendOrigin = path;
        } else if (key == "mirror") {
            if (value != "virtual" && value != "none") {
                said("mirror '" + shownText(value, 80) + "' is neither virtual nor none");
                continue;
            }
            settings.mirror = value == "virtual";
        } else {
            std::string why;
            auto mapping = parsePortEntry(key + "=" + value, why);
            if (!mapping) {
                said(shownText(why, 160) + "; the form is " + PortMapForm);
                continue;
            }
            mapping->origin = path;
            put(settings.map, std::move(*mapping));
        }
    }
}

} // namespace

std::vector<std::string> settingsFiles()
{
    std::vector<std::string> files{std::string(SEVENSEG_SYSCONFDIR) + "/7segment/ports.conf"};
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        files.push_back(std::string(config) + "/7segment/ports.conf");
    } else {
        const char *home = std::getenv("HOME");
        if (!home || home[0] != '/')
            if (const passwd *user = ::getpwuid(::getuid()))
                home = user->pw_dir;
        if (home && home[0] == '/')
            files.push_back(std::string(home) + "/.config/7segment/ports.conf");
    }
    return files;
}

std::optional<Settings> readSettings(const SettingsSources &sources, std::string &why)
{
    Settings settings;
    for (const std::string &file : sources.files)
        readFile(file, settings);
    if (sources.backend && *sources.backend) {
        if (!findBackend(sources.backend)) {
            why = "unknown LPTDLL_BACKEND '" + shownValue(sources.backend) +
                  "'; valid values: " + validBackends();
            return std::nullopt;
        }
        settings.backend = std::strcmp(sources.backend, "auto") == 0 ? "" : sources.backend;
        settings.backendOrigin = "LPTDLL_BACKEND";
    }
    auto ports = parsePortMap(sources.ports, why);
    if (!ports) {
        why = "LPTDLL_PORTS '" + shownValue(sources.ports) + "': " + shownText(why, 160) +
              "; the form is " + PortMapForm;
        return std::nullopt;
    }
    for (PortMapping &mapping : *ports)
        put(settings.map, std::move(mapping));
    if (sources.mirror && *sources.mirror) {
        if (std::strcmp(sources.mirror, "virtual") != 0) {
            why = "unknown LPTDLL_MIRROR '" + shownValue(sources.mirror) +
                  "'; valid values: virtual (or unset)";
            return std::nullopt;
        }
        settings.mirror = true;
    }
    return settings;
}

} // namespace lpt
