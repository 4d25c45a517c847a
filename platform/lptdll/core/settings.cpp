// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "settings.h"

#include "driver.h"
#include "printable.h"

#include "files.h"
#include "portnames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SEVENSEG_SYSCONFDIR
// The folder for the system-wide file, which the build may set to something else.
#define SEVENSEG_SYSCONFDIR "/etc"
#endif

namespace lpt {

namespace {

std::string trimmed(const std::string &text)
{
    // Carriage returns are trimmed along with spaces and tabs, so files with CRLF line endings
    // read the same; a line of only these characters becomes empty.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A mapping of a later source replaces an earlier one of the same port.
void put(PortMap &map, PortMapping mapping)
{
    // A port keeps at most one mapping, and the latest one is appended last.
    std::erase_if(map, [&](const PortMapping &m) { return m.from == mapping.from; });
    map.push_back(std::move(mapping));
}

// A missing or unreadable file adds nothing; each malformed line is noted in settings.notes and
// skipped while the rest of the file is still read.
void readFile(const std::string &path, Settings &settings)
{
    std::ifstream in(path);
    if (!in)
        return; // no file: the defaults serve
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines are counted too, so a note gives the file's own line number.
        ++number;
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#')
            continue;
        const auto said = [&](const std::string &why) {
            settings.notes.push_back("lptdll: " + rt::printable(path, 200) + ":" +
                                     std::to_string(number) + ": " + why +
                                     "; the line is left out");
        };
        // Only the first '=' splits the line, so a value may itself contain '='.
        const auto eq = text.find('=');
        if (eq == std::string::npos) {
            said("'" + shownText(text, 80) + "' is no KEY = VALUE");
            continue;
        }
        const std::string key = trimmed(text.substr(0, eq)), value = trimmed(text.substr(eq + 1));
        if (key == "backend") {
            // An empty value passes this check; both an empty value and "auto" store an empty
            // backend.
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
            // Any other key is taken as a port, rejoined into the same KEY=VALUE form as one
            // LPTDLL_PORTS entry; the origin then names this file in the "mapped ... by" lines.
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
    // A folder as the environment gives it, without the '/' a join adds ("/"
    // for root's home is "").
    const auto folder = [](std::string path) {
        // Trailing slashes are removed, so a home of "/" gives "/.config/..." rather than
        // "//.config/...".
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        return path;
    };
    // The system file comes first and the user's file last, and readSettings reads them in this
    // order, so a later file's mapping of a port replaces an earlier one.
    std::vector<std::string> files{std::string(SEVENSEG_SYSCONFDIR) + "/7segment/ports.conf"};
    // XDG_CONFIG_HOME counts only when it is absolute; otherwise HOME is used, or the password
    // entry when HOME is unset or relative; if neither gives an absolute path, only the system
    // file is listed.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        files.push_back(folder(config) + "/7segment/ports.conf");
    } else {
        const char *home = std::getenv("HOME");
        if (!home || home[0] != '/')
            if (const passwd *user = ::getpwuid(::getuid()))
                home = user->pw_dir;
        if (home && home[0] == '/')
            files.push_back(folder(home) + "/.config/7segment/ports.conf");
    }
    return files;
}

std::optional<std::string> userSettingsFile()
{
    const auto files = settingsFiles();
    // With fewer than two entries no user folder was found; when there is one, the user's file is
    // the last entry.
    if (files.size() < 2)
        return std::nullopt;
    return files.back();
}

namespace {

// The port a file's line maps, if it maps one.
std::optional<uint16_t> portOfLine(const std::string &line)
{
    const std::string text = trimmed(line);
    const auto eq = text.find('=');
    if (text.empty() || text[0] == '#' || eq == std::string::npos)
        return std::nullopt;
    // This parses a line the way readFile does, but only a legacy port key yields a port.
    return parseLegacyPort(trimmed(text.substr(0, eq)));
}

std::string errorText(const char *what, const std::string &path, int error)
{
    return std::string(what) + " " + rt::printable(path, 200) + ": " + std::strerror(error);
}

} // namespace

std::optional<std::string> keepMapping(const std::string &file, uint16_t port,
                                       const std::string &target)
{
    const char *name = legacyPortName(port);
    // Only addresses that have a legacy name can be written back, since the line is keyed by that
    // name.
    if (!name)
        return "no legacy port at " + hexAddress(port);
    const std::string kept = std::string(name) + " = " + target;
    std::vector<std::string> lines;
    // A new file gets 0644; an existing file keeps its own permission bits.
    mode_t mode = 0644;
    if (std::ifstream in(file); in) {
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
        bool replaced = false;
        // Every other line, comments included, is kept as it stands; the first line mapping this
        // port is replaced in place, and any later lines mapping it are dropped.
        for (std::string line; std::getline(in, line);) {
            if (portOfLine(line) != port)
                lines.push_back(line);
            else if (!replaced)
                lines.push_back(kept), replaced = true;
        }
        if (in.bad())
            return errorText("cannot read", file, errno);
        if (!replaced)
            lines.push_back(kept);
    } else if (errno != ENOENT) {
        return errorText("cannot read", file, errno);
    } else {
        lines.push_back(kept);
    }
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return errorText("cannot make the folder", folder.string(), made.value());
    // The text is written to a temporary file beside the target, synced, then renamed over it, so
    // a reader sees either the old file or the whole new one.
    std::string temporary = file + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errorText("cannot write in", folder.string(), errno);
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    const bool written =
        rt::writeAll(fd, text.data(), text.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // errno is saved before close() can change it.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        // After a good write, a failure can only come from rename, so its errno is the one
        // reported; the temporary file is removed in either case.
        const int failed = written ? errno : error;
        ::unlink(temporary.c_str());
        return errorText("cannot write", file, failed);
    }
    return std::nullopt;
}

// Files are read first; then LPTDLL_BACKEND overrides the backend, LPTDLL_PORTS mappings replace
// the files' mappings port by port, and LPTDLL_MIRROR is applied; any bad environment value fails
// the whole call.
std::optional<Settings> readSettings(const SettingsSources &sources, std::string &why)
{
    Settings settings;
    for (const std::string &file : sources.files)
        readFile(file, settings);
    // An unset or empty LPTDLL_BACKEND leaves the files' choice in place.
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
    // Here the environment can only turn the mirror on; a file's "none" stays unless LPTDLL_MIRROR
    // is "virtual".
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
