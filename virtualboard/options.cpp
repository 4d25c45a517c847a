// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "options.h"

#include "getoptargs.h"
#include "portnames.h"
#include "vcdtrace.h"

#include <cctype>
#include <getopt.h>

namespace vboard {

// The options listed here are the ones parseBoardOptions accepts; a change to its table belongs
// here too.
const char *const BoardHelpText =
    "Usage: 7segment-board [OPTION]...\n"
    "A virtual seven-segment display board behind a parallel port, for 7segment and\n"
    "7segment-show: their driver sends it every port write when the machine has no\n"
    "parallel port at the address (or LPTDLL_BACKEND=virtual), and it shows what the\n"
    "board would show.\n"
    "\n"
    "  --port PORT          lpt1, lpt2, 0x378 or 0x278 (default lpt1)\n"
    "  --headless           run without a window\n"
    "  --log                print each register write, and once a second what the\n"
    "                       board shows\n"
    "  --screenshot FILE    on quitting, save the window as it was to this PNG file\n"
    "  --trace FILE.vcd     write every line's changes to this Value Change Dump\n"
    "                       (GTKWave, PulseView, sigrok)\n"
    "  --trace-limit SIZE   close the trace, whole, at this size (default 256M;\n"
    "                       K, M and G allowed); only with --trace\n"
    "  --while-used         end once the programs it serves have all gone (none for\n"
    "                       two seconds after one came), as the menu's launcher wants\n"
    "  --d2 select|ignored  what D2 is to the board: its select, latching only while\n"
    "                       D2 is 1 (the default), or nothing, latching on every\n"
    "                       rise of the strobe D3\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "SIGTERM, SIGINT, SIGHUP and the other signals that end programs end it\n"
    "cleanly and remove its socket.\n"
    "Exit status: 0 when stopped, 1 when it could not listen or find a display,\n"
    "2 for a bad option or value.\n";

// Reads leading decimal digits and an optional unit in any case: none or B for bytes, K, M or G
// (also with B or IB) for binary multiples. "256M" gives 256 << 20 = 268435456; "1.5G", "-1", "
// 2K" and "0" give nothing.
std::optional<uint64_t> parseSize(const std::string &text)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // No digit covers empty text and a leading sign or space; at most 15 digits keeps the number
    // under 10^15, so std::stoull cannot go out of range.
    if (digits == 0 || digits > 15)
        return std::nullopt;
    uint64_t size = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    for (char &c : unit)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    int shift = 0;
    if (unit.empty() || unit == "B")
        shift = 0;
    else if (unit == "K" || unit == "KB" || unit == "KIB")
        shift = 10;
    else if (unit == "M" || unit == "MB" || unit == "MIB")
        shift = 20;
    else if (unit == "G" || unit == "GB" || unit == "GIB")
        shift = 30;
    else
        return std::nullopt;
    // Zero is no size, and a value whose shift would pass 64 bits is refused: 999999999999999G
    // would need about 80.
    if (size == 0 || size > (UINT64_MAX >> shift))
        return std::nullopt;
    return size << shift;
}

// Returns at the first --help, --version or error; the checks that relate options to one another
// run after every option is read, so their order on the command line does not matter.
BoardOptions parseBoardOptions(const std::vector<std::string> &args)
{
    BoardOptions o;
    // Each error leaves through here: the action becomes Usage with the message, returned with the
    // options read so far.
    const auto usage = [&](std::string error) {
        o.action = BoardOptions::Action::Usage;
        o.error = std::move(error);
        return o;
    };
    // Long-only codes start at 1, below any character getopt_long returns, so none is taken for
    // 'h', 'V', ':' or '?'.
    enum { Port = 1, Headless, Log, Screenshot, Trace, TraceLimit, WhileUsed, D2 };
    const option options[] = {{"port", required_argument, nullptr, Port},
                              {"headless", no_argument, nullptr, Headless},
                              {"log", no_argument, nullptr, Log},
                              {"screenshot", required_argument, nullptr, Screenshot},
                              {"trace", required_argument, nullptr, Trace},
                              {"trace-limit", required_argument, nullptr, TraceLimit},
                              {"while-used", no_argument, nullptr, WhileUsed},
                              {"d2", required_argument, nullptr, D2},
                              {"help", no_argument, nullptr, 'h'},
                              {"version", no_argument, nullptr, 'V'},
                              {nullptr, 0, nullptr, 0}};
    std::string limit;
    bool limitGiven = false;
    rt::GetoptArgs line("7segment-board", args);
    // The leading '+' stops at the first non-option word, which the check after the loop reports;
    // the ':' makes a missing value come back as ':' instead of '?'.
    for (int c; (c = getopt_long(line.argc(), line.argv(), "+:hV", options, nullptr)) != -1;) {
        switch (c) {
        // Help and version return at once, ignoring what follows; an error in an earlier word has
        // already returned instead.
        case 'h':
            o.action = BoardOptions::Action::Help;
            return o;
        case 'V':
            o.action = BoardOptions::Action::Version;
            return o;
        case Port: {
            const auto base = lpt::parseLegacyPort(optarg);
            if (!base)
                return usage(std::string("unknown port '") + optarg + "'; use " +
                             lpt::LegacyPortNames);
            o.base = *base;
            break;
        }
        case Headless:
            o.headless = true;
            break;
        case Log:
            o.log = true;
            break;
        case Screenshot:
            o.screenshot = optarg;
            break;
        case Trace:
            o.trace = optarg;
            break;
        case TraceLimit:
            limit = optarg;
            limitGiven = true;
            break;
        case WhileUsed:
            o.whileUsed = true;
            break;
        case D2:
            // Only the exact words select and ignored are taken; case matters here, unlike in
            // sizes.
            if (std::string(optarg) != "select" && std::string(optarg) != "ignored")
                return usage(std::string("unknown meaning of D2 '") + optarg +
                             "'; use select or ignored");
            o.d2 = std::string(optarg) == "select" ? D2Reading::Select : D2Reading::Ignored;
            break;
        case ':':
            return usage(std::string(line.lastWord()) + " needs a value");
        // '?' for an unknown option, or for a value given to one that takes none, ends here.
        default:
            return usage(std::string("unknown option '") + line.lastWord() + "'");
        }
    }
    // optind is the first word getopt_long left unread; with '+' that is any leftover argument,
    // even one followed by options.
    if (optind < line.argc())
        return usage(std::string("unknown argument '") + line.argv()[optind] + "'");
    if (!o.screenshot.empty() && o.headless)
        return usage("--screenshot saves the window; it cannot go with --headless");
    if (limitGiven && o.trace.empty())
        return usage("--trace-limit is for a trace (--trace)");
    // Without --trace-limit the default goes through the same parse, so "256M" becomes 268435456;
    // the message below can only be reached with a given value, since the default always parses.
    const auto size = parseSize(limitGiven ? limit : "256M");
    if (!size)
        return usage("trace limit '" + limit +
                     "' is no size (a number of bytes, or with K, M or G)");
    o.traceLimit = *size;
    return o;
}

} // namespace vboard
