// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "portmap.h"

#include "cards.h"
#include "portnames.h"
#include "printable.h"
#include "reporter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace lpt {

// Short, since it follows every refusal of a map: the whole is in lptdll(3).
const char *const PortMapForm =
    "lpt1=DEVICE|ADDRESS|gpio[:CHIP[:LINES]]|ftdi[:serial=SERIAL|:BUS:DEVICE|:MODEL][:B]"
    "[,lpt2=...], "
    "e.g. lpt1=/dev/parport1,lpt2=0xd010 or lpt1=gpio:gpiochip0:0-11 (lptdll(3) has each form)";

std::string shownValue(const char *value)
{
    // A null value is shown as empty, and the text is cut to 80 shown characters.
    return shownText(value ? value : "", 80);
}

std::string shownText(const std::string &text, std::size_t shown)
{
    return rt::printable(text, shown);
}

namespace {

// The first two legacy rows give lpt1's and lpt2's addresses.
constexpr uint16_t Lpt1 = LegacyPorts[0].base;
constexpr uint16_t Lpt2 = LegacyPorts[1].base;

std::optional<unsigned> number(const std::string &text)
{
    // A "0x" or "0X" prefix with at least one digit after it means hex. A bare "0x" has size 2, so
    // it is read as decimal and refused at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *begin = text.data() + (hex ? 2 : 0);
    const char *end = text.data() + text.size();
    unsigned value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
    // Empty text, overflow, a sign that unsigned parsing refuses, or trailing text such as "12a"
    // all give nothing. For example, "0x378" gives 888.
    if (begin == end || ec != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

std::optional<uint16_t> key(const std::string &text)
{
    return parseLegacyPort(text);
}

// "4", "0-7", "11-8": the lines in the order given.
bool appendLines(const std::string &item, std::vector<unsigned> &lines)
{
    const auto dash = item.find('-');
    const auto first = number(item.substr(0, dash));
    // Without a dash the whole item is the first line and also the last.
    const auto last = dash == std::string::npos ? first : number(item.substr(dash + 1));
    if (!first || !last || *first > 0xFFFF || *last > 0xFFFF)
        return false;
    // The loop counts toward the last line, up or down: "11-8" appends 11, 10, 9 and 8.
    for (unsigned n = *first;; n = n < *last ? n + 1 : n - 1) {
        lines.push_back(n);
        // It stops once the list holds more than twelve, so "0-65535" ends at thirteen entries and
        // the caller's count check refuses it.
        if (n == *last || lines.size() > GpioLineCount)
            return true;
    }
}

// A line's name as a chip's line info gives it and gpioset takes it: a
// letter first, then letters, digits, '_', '-' or '.' ("GPIO17", "ID_SD").
bool isLineName(const std::string &item)
{
    // The name must have fewer than 32 characters and start with a letter.
    if (item.empty() || item.size() >= 32 || !std::isalpha(static_cast<unsigned char>(item[0])))
        return false;
    return std::all_of(item.begin(), item.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

// A model of FTDI chip that can drive the board, as a map names it ("232h"),
// in any case.
std::string lowered(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isFtdiModel(const std::string &part)
{
    // Both sides are compared in lower case, so a model is recognised in any case.
    const auto models = ftdiMapModels();
    return std::any_of(models.begin(), models.end(),
                       [&](const FtdiMapModel &m) { return m.mapName == lowered(part); });
}

bool isChannel(const std::string &part)
{
    // A channel is one uppercase letter from A to D; "a" is not one.
    return part.size() == 1 && part[0] >= 'A' && part[0] <= 'D';
}

// Why the channel that is part `i` of an FTDI mapping will not do, or "".
std::string channelRefusal(const std::string &value, const std::vector<std::string> &parts,
                           std::size_t i)
{
    // A second channel anywhere is refused before the channel's place or letter is checked.
    if (std::count_if(parts.begin(), parts.end(), isChannel) > 1)
        return "'" + value + "' names more than one channel; give one, last";
    // For example, "ftdi:A:232h" is refused with the suggestion "ftdi:232h:A": the other parts are
    // kept in order and the channel is moved to the end.
    if (i + 1 < parts.size()) {
        std::string rest;
        for (std::size_t n = 0; n < parts.size(); ++n)
            if (n != i)
                rest += ":" + parts[n];
        return "'" + value + "': the channel comes last (ftdi" + rest + ":" + parts[i] + ")";
    }
    // Only an FT4232H has channels C and D, and none of its channels has the
    // twelve lines.
    if (parts[i][0] > 'B')
        return "channel " + parts[i] + " in '" + value +
               "': no FTDI chip has the board's twelve lines there (an FT4232H's channels have 8 "
               "each); use channel A, or B of an FT2232H";
    // An empty string means the channel is accepted.
    return {};
}

} // namespace

std::optional<FtdiMapping> parseFtdiMapping(const std::string &value, std::string &why)
{
    FtdiMapping m;
    m.text = rt::printable(value, 80); // shown in messages; outside text
    // A bare "ftdi" leaves the serial, bus, model and channel as default-constructed.
    if (value == "ftdi")
        return m;
    if (value.rfind("ftdi:", 0) != 0) {
        why = "'" + value +
              "' is no FTDI mapping (ftdi, ftdi:serial=SERIAL, ftdi:BUS:DEVICE, ftdi:MODEL)";
        return std::nullopt;
    }
    std::string models;
    for (const FtdiMapModel &model : ftdiMapModels())
        models += (models.empty() ? "" : ", ") + model.mapName;
    std::vector<std::string> parts;
    // Parsing starts after "ftdi:". getline yields no empty last field, so a trailing ':' is added
    // back as an empty part, which is then checked like any other part.
    std::istringstream items(value.substr(5));
    for (std::string item; std::getline(items, item, ':');)
        parts.push_back(item);
    if (value.back() == ':')
        parts.emplace_back();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        const auto bus = number(part);
        // A serial needs at least one character after "serial=".
        const bool serial = part.rfind("serial=", 0) == 0 && part.size() > 7;
        // A number counts as a bus only if it is 1 to 255 and a part follows it. For example,
        // "ftdi:1:5" is bus 1, device 5, while a number in last place is refused.
        const bool place = bus && *bus > 0 && *bus < 256 && i + 1 < parts.size();
        // Once any identifier is set, a second serial, place or model is refused. For example,
        // "ftdi:serial=X:232h" is refused.
        if ((serial || place || isFtdiModel(part)) &&
            (!m.serial.empty() || m.bus || !m.model.empty())) {
            why = "'" + value +
                  "' names the chip more than once; give one of serial=SERIAL, BUS:DEVICE or a "
                  "model";
            return std::nullopt;
        }
        if (serial) {
            m.serial = part.substr(7);
        } else if (isFtdiModel(part)) {
            m.model = lowered(part);
        } else if (isChannel(part)) {
            why = channelRefusal(value, parts, i);
            if (!why.empty())
                return std::nullopt;
            m.channel = part[0];
        } else if (place) {
            const auto device = number(parts[i + 1]);
            // The device must be 1 to 127, so "ftdi:1:0" and "ftdi:1:x" are refused.
            if (!device || *device == 0 || *device > 127) {
                why = "'" + value + "': a bus needs its device, 1 to 127 (ftdi:BUS:DEVICE)";
                return std::nullopt;
            }
            m.bus = *bus;
            m.device = *device;
            // The device part has been used up, so it is skipped.
            ++i;
        } else {
            why = "'" + part + "' in '" + value +
                  "' is neither serial=SERIAL, BUS:DEVICE, a model (" + models +
                  ") nor a channel A or B";
            return std::nullopt;
        }
    }
    return m;
}

std::optional<GpioMapping> parseGpioMapping(const std::string &value, std::string &why)
{
    GpioMapping m;
    m.text = rt::printable(value, 80); // shown in messages; outside text
    // With no lines given, the Pi's default wiring is used: each signal's BCM number from
    // PortLines.
    for (std::size_t i = 0; i < GpioLineCount; ++i)
        m.lines[i] = PortLines[i].piLine;
    if (value == "gpio")
        return m;
    if (value.rfind("gpio:", 0) != 0) {
        why = "'" + value + "' is no GPIO mapping (gpio, gpio:CHIP or gpio:CHIP:LINES)";
        return std::nullopt;
    }
    const std::string rest = value.substr(5);
    const auto colon = rest.find(':');
    m.chip = rest.substr(0, colon);
    // A "/dev/" prefix is dropped, so "gpio:/dev/gpiochip0" names gpiochip0.
    if (m.chip.rfind("/dev/", 0) == 0)
        m.chip = m.chip.substr(5);
    if (colon == std::string::npos) {
        if (m.chip.empty()) {
            why = "'" + value + "' names no chip";
            return std::nullopt;
        }
        return m;
    }
    std::vector<unsigned> lines;
    std::vector<std::string> names; // beside lines: a name, or empty for a number
    std::istringstream items(rest.substr(colon + 1));
    // The items are separated by '/', and each is a number, a range or a name. For example,
    // "0-7/26/23/24/25" gives twelve lines.
    for (std::string item; std::getline(items, item, '/');) {
        if (appendLines(item, lines)) {
            // names is padded with empty entries so that it stays index for index with lines.
            names.resize(lines.size());
        } else if (isLineName(item)) {
            // A named line gets the number 0 beside its name, and the duplicate check below
            // compares it by name.
            lines.push_back(0);
            names.push_back(item);
        } else {
            why = "'" + item + "' in '" + value +
                  "' is neither a line number, a range N-M nor a line's name (GPIO17)";
            return std::nullopt;
        }
    }
    // getline drops an empty last item, so a trailing '/' is caught here instead.
    if (rest.back() == '/') {
        why = "'" + value +
              "' ends with '/', which names no line; give the 12 lines, for D0-D7 "
              "and C0-C3 in that order (e.g. 0-11)";
        return std::nullopt;
    }
    // Exactly twelve lines are needed: D0 to D7, then C0 to C3.
    if (lines.size() != GpioLineCount) {
        why = "'" + value + "' gives " + std::to_string(lines.size()) +
              " lines; it needs 12, for D0-D7 and C0-C3 in that order (e.g. 0-11)";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < GpioLineCount; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (names[i] == names[j] && (!names[i].empty() || lines[i] == lines[j])) {
                const std::string line = names[i].empty() ? std::to_string(lines[i]) : names[i];
                why = "'" + value + "' names line " + line + " twice (for " + PortLines[j].signal +
                      " and " + PortLines[i].signal + ")";
                return std::nullopt;
            }
    std::copy(lines.begin(), lines.end(), m.lines.begin());
    std::move(names.begin(), names.end(), m.names.begin());
    // Lines that were given switch off the Pi's default wiring.
    m.piWiring = false;
    return m;
}

std::optional<PortMapping> parsePortEntry(const std::string &entry, std::string &why)
{
    // The split is at the first '=', so "lpt1=ftdi:serial=X" gives the name "lpt1" and the target
    // "ftdi:serial=X".
    const auto eq = entry.find('=');
    if (eq == std::string::npos) {
        why = "'" + entry + "' has no '='";
        return std::nullopt;
    }
    const std::string name = entry.substr(0, eq), target = entry.substr(eq + 1);
    const auto from = key(name);
    if (!from) {
        why = "'" + name + "' is not lpt1, lpt2, 0x378 or 0x278";
        return std::nullopt;
    }
    PortMapping mapping{*from, {}, 0, {}, {}};
    if (target == "ftdi" || target.rfind("ftdi:", 0) == 0) {
        mapping.ftdi = parseFtdiMapping(target, why);
        // Either way, why has already been set by the sub-parser.
        return mapping.ftdi ? std::optional(mapping) : std::nullopt;
    }
    if (target == "gpio" || target.rfind("gpio:", 0) == 0) {
        mapping.gpio = parseGpioMapping(target, why);
        return mapping.gpio ? std::optional(mapping) : std::nullopt;
    }
    const std::string device = target.rfind("/dev/", 0) == 0 ? target.substr(5) : "";
    // Only "/dev/parport" followed by one or more digits is a device. "/dev/parport" alone and a
    // bare "parport1" fall through to the address test and are refused.
    if (device.size() > 7 && device.rfind("parport", 0) == 0 &&
        device.find_first_not_of("0123456789", 7) == std::string::npos) {
        mapping.parport = device;
    } else if (const auto base = number(target); base && *base > 0 && *base <= 0xFFFF) {
        // The base must be 1 to 0xFFFF and a multiple of 4. For example, 0xd010 is accepted and
        // 0x379 is refused.
        if (*base & 3) {
            why = "'" + target + "' is no base address (not a multiple of 4)";
            return std::nullopt;
        }
        mapping.base = static_cast<uint16_t>(*base);
    } else {
        why = "'" + target +
              "' is neither a device /dev/parportN, a base address, GPIO lines (gpio:...) nor "
              "an FTDI chip (ftdi:...)";
        return std::nullopt;
    }
    return mapping;
}

std::optional<PortMap> parsePortMap(const char *value, std::string &why)
{
    PortMap map;
    // Unset or empty means an empty map, which is not an error.
    if (value == nullptr || *value == '\0')
        return map;
    std::istringstream entries(value);
    for (std::string entry; std::getline(entries, entry, ',');) {
        auto mapping = parsePortEntry(entry, why);
        if (!mapping)
            return std::nullopt;
        // Entries are compared by the key's base, so two spellings that key resolves to the same
        // base are refused as mapped twice.
        if (std::any_of(map.begin(), map.end(),
                        [&](const PortMapping &m) { return m.from == mapping->from; })) {
            why = "'" + entry.substr(0, entry.find('=')) + "' is mapped twice";
            return std::nullopt;
        }
        map.push_back(std::move(*mapping));
    }
    // getline never yields the empty entry after a final ',', so a trailing comma is caught here.
    // A leading comma instead fails as "has no '='".
    if (std::string(value).back() == ',') {
        why = "it ends with ','";
        return std::nullopt;
    }
    return map;
}

PortTarget resolvePort(uint16_t base, const PortMap &map, const std::string &procRoot,
                       bool automatic)
{
    const auto mappedFrom = [&](uint16_t from) -> const PortMapping * {
        for (const PortMapping &m : map)
            if (m.from == from)
                return &m;
        return nullptr;
    };
    // Lines of a chip: no parallel port of the machine's is looked at.
    if (const PortMapping *m = mappedFrom(base); m && (m->gpio || m->ftdi)) {
        PortTarget t;
        t.base = base;
        // The message names the mapping's text and where it came from.
        t.mapping = "mapped to " + (m->gpio ? m->gpio->text : m->ftdi->text) + " by " + m->origin;
        if (m->gpio)
            t.device = *m->gpio;
        else
            t.device = *m->ftdi;
        return t;
    }
    // The machine's ports are read from procRoot, and each one's first base is taken as its
    // address.
    const auto ports = listParports(procRoot);
    const auto named = [&](const std::string &name) -> const ParportInfo * {
        for (const ParportInfo &p : ports)
            if (p.name == name)
                return &p;
        return nullptr;
    };
    const auto at = [&](unsigned address) -> const ParportInfo * {
        for (const ParportInfo &p : ports)
            if (p.bases.front() == address)
                return &p;
        return nullptr;
    };
    const auto parallel = [](uint16_t at, std::string parport, std::string mapping,
                             bool chosen = false) {
        return PortTarget{at, ParallelPort{std::move(parport)}, std::move(mapping), chosen};
    };
    if (const PortMapping *m = mappedFrom(base)) {
        // A port mapped by name takes the address of the listed port of that name, or 0 if none is
        // listed.
        if (!m->parport.empty()) {
            const ParportInfo *p = named(m->parport);
            return parallel(static_cast<uint16_t>(p ? p->bases.front() : 0), m->parport,
                            "mapped by " + m->origin);
        }
        const ParportInfo *p = at(m->base);
        // A port mapped by address takes the name of the listed port there, or no name.
        return parallel(m->base, p ? p->name : "",
                        "mapped to " + hexAddress(m->base) + " by " + m->origin);
    }
    if (const ParportInfo *own = at(base))
        return parallel(base, own->name, {});
    if (!automatic || (base != Lpt1 && base != Lpt2))
        return parallel(base, {}, {});

    // The legacy address has no port: the machine's first one that is not at
    // the other legacy address, and not the one lpt1 takes.
    const uint16_t other = base == Lpt1 ? Lpt2 : Lpt1;
    // The port at the other legacy address is left out, since that address has its own claim on
    // it.
    std::vector<const ParportInfo *> candidates;
    for (const ParportInfo &p : ports)
        if (p.bases.front() != other)
            candidates.push_back(&p);
    std::size_t pick = 0;
    // If lpt1 is neither mapped nor has a port of its own, its resolution takes the first
    // candidate, so lpt2 takes the second. For example, with ports at 0xd010 and 0xd020, lpt1 gets
    // 0xd010 and lpt2 gets 0xd020.
    if (base == Lpt2 && !mappedFrom(Lpt1) && !at(Lpt1))
        pick = 1; // lpt1 took the first
    // When lpt1 is mapped, its port is removed by name or address, and lpt2 takes the first port
    // left.
    if (base == Lpt2 && mappedFrom(Lpt1)) {
        const PortMapping *m = mappedFrom(Lpt1);
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](const ParportInfo *p) {
                                            return p->name == m->parport ||
                                                   p->bases.front() == m->base;
                                        }),
                         candidates.end());
    }
    // No candidate remains, so there is no port: the target has no name and keeps its legacy
    // address.
    if (pick >= candidates.size())
        return parallel(base, {}, {});
    const ParportInfo &chosen = *candidates[pick];
    const uint16_t chosenBase = static_cast<uint16_t>(chosen.bases.front());
    // chosen is set, so announced reports this pick with the mapping text built here.
    return parallel(chosenBase, chosen.name,
                    "no port at " + hexAddress(base) + ", so the machine's " +
                        (pick == 0 ? "first" : "next") + " port at " + hexAddress(chosenBase) +
                        " (LPTDLL_PORTS chooses another)",
                    true);
}

} // namespace lpt
