// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "lptdll.h"
#include "process.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(Library, ExportsOnlyItsFourCalls)
{
    const Finished symbols =
        runShell("nm -D --defined-only " LPTDLL_PATH " | awk '{print $3}' | sort");
    ASSERT_EQ(symbols.status, 0) << symbols.output;
    EXPECT_EQ(symbols.output, "Inport\nLptReachedAnew\nLptUnreachable\nOutport\n");
}

// The header's version macros and the library's file and SONAME are one version.
TEST(Library, HeaderVersionIsTheLibrarys)
{
    const std::string file = LPTDLL_PATH;
    EXPECT_TRUE(file.ends_with(std::string("/liblptdll.so.") + LPTDLL_VERSION_STRING)) << file;
    EXPECT_EQ(std::string(LPTDLL_VERSION_STRING), std::to_string(LPTDLL_VERSION_MAJOR) + "." +
                                                      std::to_string(LPTDLL_VERSION_MINOR) + "." +
                                                      std::to_string(LPTDLL_VERSION_PATCH));
    const Finished soname =
        runShell("objdump -p " LPTDLL_PATH " | awk '$1 == \"SONAME\" {print $2}'");
    EXPECT_EQ(soname.output, "liblptdll.so." + std::to_string(LPTDLL_VERSION_MAJOR) + "\n");
    static_assert(LPTDLL_VERSION_AT_LEAST(1, 1, 0), "LptReachedAnew came with 1.1.0");
    static_assert(LPTDLL_VERSION_AT_LEAST(1, 2, 0), "LptUnreachable came with 1.2.0");
    static_assert(!LPTDLL_VERSION_AT_LEAST(LPTDLL_VERSION_MAJOR, LPTDLL_VERSION_MINOR + 1, 0));
}

TEST(Library, NothingAttachedReadsBackWhatWasWritten)
{
    const Finished probe = runShell("LPTDLL_BACKEND=none " PROBE_PATH);
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "90 11\n");
}

// A child forked while another thread of its parent is inside a call gets a
// driver it can use at once.
TEST(Library, ChildForkedDuringACallCanUseTheDriver)
{
    const Finished probe = runShell("LPTDLL_BACKEND=none " PROBE_PATH " fork");
    EXPECT_EQ(probe.output, "100 of 100 children ended\n");
    EXPECT_EQ(probe.status, 0);
}

TEST(Library, UnknownBackendStopsTheProgramAtLoad)
{
    for (const char *value : {"bogus", " ", "NONE"}) {
        const Finished probe = runShell(std::string("LPTDLL_BACKEND='") + value + "' " PROBE_PATH);
        EXPECT_EQ(probe.status, 2) << value;
        EXPECT_NE(probe.output.find("valid values: auto, ppdev, direct, gpio, ftdi, virtual, none"),
                  std::string::npos)
            << probe.output;
        EXPECT_EQ(probe.output.find("90"), std::string::npos) << "the probe must not have run";
    }
    const Finished mirror = runShell("LPTDLL_BACKEND=none LPTDLL_MIRROR=real " PROBE_PATH);
    EXPECT_EQ(mirror.status, 2);
    EXPECT_NE(mirror.output.find("lptdll: unknown LPTDLL_MIRROR 'real'; valid values: virtual (or "
                                 "unset)"),
              std::string::npos)
        << mirror.output;
    EXPECT_EQ(runShell("LPTDLL_BACKEND=none LPTDLL_MIRROR=virtual " PROBE_PATH).status, 0);
}

TEST(Library, MalformedPortMapStopsTheProgramAtLoad)
{
    for (const char *value : {"lpt3=0xd010", "lpt1", "lpt1=0xd011"}) {
        const Finished probe =
            runShell(std::string("LPTDLL_BACKEND=none LPTDLL_PORTS='") + value + "' " PROBE_PATH);
        EXPECT_EQ(probe.status, 2) << value;
        EXPECT_NE(probe.output.find("lptdll: LPTDLL_PORTS '" + std::string(value) + "': "),
                  std::string::npos)
            << probe.output;
        EXPECT_NE(probe.output.find("the form is lpt1=DEVICE|ADDRESS"), std::string::npos);
        EXPECT_EQ(probe.output.find("90"), std::string::npos) << "the probe must not have run";
    }
    // A long value with terminal controls in it comes back cut and harmless.
    const Finished cut =
        runShell("LPTDLL_BACKEND=none LPTDLL_PORTS=\"$(printf 'lpt1=\\033[2J\\007" +
                 std::string(200, 'x') + "')\" " PROBE_PATH);
    EXPECT_EQ(cut.status, 2);
    EXPECT_NE(cut.output.find("lptdll: LPTDLL_PORTS 'lpt1=?[2J?" + std::string(70, 'x') + "...': "),
              std::string::npos)
        << cut.output;
    EXPECT_EQ(cut.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(cut.output.find('\x07'), std::string::npos);

    const Finished mapped =
        runShell(std::string("LPTDLL_BACKEND=none LPTDLL_PORTS=lpt1=0xd010,lpt2=/dev/parport1 ") +
                 PROBE_PATH);
    EXPECT_EQ(mapped.status, 0) << mapped.output;
}

// A port the library can never reach (here a backend named that reaches no
// GPIO lines) is said once, as a fact, with no word of trying again, and the
// program is told; one with nothing attached by choice is not such a port.
TEST(Library, APortItCanNeverReachIsSaidOnceAndTold)
{
    const Finished never =
        runShell("LPTDLL_BACKEND=ppdev LPTDLL_PORTS=lpt1=gpio " PROBE_PATH " unreachable 2>&1");
    EXPECT_EQ(never.status, 0) << never.output;
    EXPECT_EQ(never.output, "lptdll: parallel port 0x378 (no device, mapped to gpio by "
                            "LPTDLL_PORTS): the ppdev backend reaches parallel ports, not GPIO "
                            "lines; unset LPTDLL_BACKEND (or set it to gpio) to drive them\n"
                            "unreachable 1\n");
    const Finished none = runShell("LPTDLL_BACKEND=none " PROBE_PATH " unreachable 2>&1");
    EXPECT_EQ(none.output, "unreachable 0\n");
}

// The user's settings file is the driver's for every program: a line that
// will not do is said at load and the program goes on; the backend it names
// is the one used.
TEST(Library, TheUsersSettingsFileIsReadAtLoad)
{
    ScratchDir config;
    std::filesystem::create_directories(config.path() / "7segment");
    const std::string file = (config.path() / "7segment" / "ports.conf").string();
    std::ofstream(file) << "backend = none\nlpt1 = nowhere\n";
    const Finished probe = runShell("env -u LPTDLL_BACKEND -u LPTDLL_PORTS XDG_CONFIG_HOME='" +
                                    config.path().string() + "' " PROBE_PATH " 2>&1");
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("lptdll: " + file + ":2: 'nowhere' is neither"), std::string::npos)
        << probe.output;
    EXPECT_EQ(probe.output.find("virtual board"), std::string::npos)
        << "the file's backend, none, not auto's virtual board: " << probe.output;
}

} // namespace
