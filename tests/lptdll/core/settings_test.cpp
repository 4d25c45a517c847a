// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The driver's settings: the system's file, the user's over it, the
// environment over both; a line that will not do is said and left out.
#include "scratchdir.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A scratch folder with a system and a user path that exist only once write is called. read passes
// them in that order, so the user file overrides the system file.
struct Files {
    ScratchDir dir;
    std::string system = (dir.path() / "etc-ports.conf").string();
    std::string user = (dir.path() / "user-ports.conf").string();

    // The stream truncates, so each write replaces the file's whole text.
    void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
    lpt::Settings read(const char *ports = nullptr, const char *backend = nullptr)
    {
        std::string why;
        auto settings = lpt::readSettings({{system, user}, ports, backend, nullptr}, why);
        EXPECT_TRUE(settings) << why;
        // A refusal is recorded as a failure, and default Settings are returned so the caller can
        // carry on.
        return settings.value_or(lpt::Settings{});
    }
};

// A file that cannot be opened yields no characters, so the result is "".
std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where lpt1 and lpt2 end up, and by what, as the lines say it.
std::string mapped(const lpt::Settings &settings, uint16_t base)
{
    // A missing proc root and no automatic choice leave only the settings' map to decide; an
    // unmapped port gives "".
    const lpt::PortTarget t = lpt::resolvePort(base, settings.map, "/nonexistent", false);
    return t.mapping;
}

TEST(Settings, EachLaterSourceOverridesAnEarlierOnePortByPort)
{
    Files f;
    // The value 0x3bc is reported as 0x3BC.
    f.write(f.system, "# the machine's board\nlpt1 = gpio\nlpt2 = 0x3bc\nbackend = gpio\n");
    const lpt::Settings system = f.read();
    EXPECT_EQ(mapped(system, 0x378), "mapped to gpio by " + f.system);
    EXPECT_EQ(mapped(system, 0x278), "mapped to 0x3BC by " + f.system);
    EXPECT_EQ(system.backend, "gpio");
    EXPECT_EQ(system.backendOrigin, f.system);

    // The user file maps only lpt1, so lpt2 keeps the system file's line.
    f.write(f.user, "lpt1=ftdi:serial=FT1\n");
    const lpt::Settings user = f.read();
    EXPECT_EQ(mapped(user, 0x378), "mapped to ftdi:serial=FT1 by " + f.user);
    EXPECT_EQ(mapped(user, 0x278), "mapped to 0x3BC by " + f.system) << "lpt2 stays the system's";

    // The environment overrides lpt1 only, and "auto" for the backend leaves backend empty.
    const lpt::Settings environment = f.read("lpt1=gpio:gpiochip0:0-11", "auto");
    EXPECT_EQ(mapped(environment, 0x378), "mapped to gpio:gpiochip0:0-11 by LPTDLL_PORTS");
    EXPECT_EQ(mapped(environment, 0x278), "mapped to 0x3BC by " + f.system);
    EXPECT_EQ(environment.backend, "") << "auto, as LPTDLL_BACKEND says";
    EXPECT_TRUE(environment.notes.empty());
}

TEST(Settings, ALineThatWillNotDoIsSaidWithItsPlaceAndLeftOut)
{
    const struct {
        const char *line;
        const char *said;
    } cases[] = {
        {"lpt1 gpio", "'lpt1 gpio' is no KEY = VALUE"},
        {"lpt3 = gpio", "'lpt3' is not lpt1, lpt2, 0x378 or 0x278"},
        {"lpt1 = gpio:gpiochip0:0-10", "it needs 12"},
        {"lpt1 = gpio   # the header", "gpio   # the header"},
        {"backend = parallel", "unknown backend 'parallel'"},
        {"mirror = yes", "mirror 'yes' is neither virtual nor none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Files f;
        f.write(f.system, std::string("\n# a comment\n") + c.line + "\nlpt2 = /dev/parport1\n");
        const lpt::Settings settings = f.read();
        ASSERT_EQ(settings.notes.size(), 1u);
        EXPECT_EQ(settings.notes[0].rfind("lptdll: " + f.system + ":3: ", 0), 0u)
            << settings.notes[0];
        EXPECT_NE(settings.notes[0].find(c.said), std::string::npos) << settings.notes[0];
        EXPECT_NE(settings.notes[0].find("the line is left out"), std::string::npos);
        EXPECT_EQ(mapped(settings, 0x378), "") << "as if the line were absent";
        // A device value gives mapping text with no "to ..." part.
        EXPECT_EQ(mapped(settings, 0x278), "mapped by " + f.system) << "the next line is taken";
        EXPECT_EQ(settings.backend, "");
    }
}

// A bad file line is only noted, but a bad environment value makes readSettings fail with the
// variable and value in why.
TEST(Settings, NoFileServesTheDefaultsAndABadEnvironmentStopsTheProgram)
{
    Files f;
    const lpt::Settings none = f.read();
    EXPECT_TRUE(none.map.empty());
    EXPECT_TRUE(none.notes.empty());
    EXPECT_EQ(none.backend, "");
    EXPECT_FALSE(none.mirror);

    f.write(f.system, "lpt1 = gpio\nmirror = virtual\n");
    std::string why;
    EXPECT_FALSE(lpt::readSettings({{f.system}, "lpt1=nowhere", nullptr, nullptr}, why));
    EXPECT_NE(why.find("LPTDLL_PORTS 'lpt1=nowhere'"), std::string::npos) << why;
    EXPECT_FALSE(lpt::readSettings({{f.system}, nullptr, "parallel", nullptr}, why));
    EXPECT_NE(why.find("unknown LPTDLL_BACKEND 'parallel'"), std::string::npos) << why;
    EXPECT_TRUE(f.read().mirror) << "the file's mirror";
}

// A kept map replaces the port's line (however it names the port) and keeps
// every other line; a missing file and folder are made; a file that cannot be
// replaced is left as it was.
TEST(Settings, AKeptMapReplacesThePortsLineAndKeepsTheRest)
{
    Files f;
    const std::string nested = (f.dir.path() / "config" / "7segment" / "ports.conf").string();
    // keepMapping returns nothing on success and a message otherwise; it creates the missing
    // folders and the file.
    ASSERT_EQ(lpt::keepMapping(nested, 0x378, "gpio"), std::nullopt);
    EXPECT_EQ(slurp(nested), "lpt1 = gpio\n");

    // Both "0x378 = 0x3bc" and "  lpt1 = gpio  " name lpt1. The first is rewritten in place as
    // "lpt1 = ..." and the second dropped, while the last line, which had no newline, gains one.
    f.write(f.user,
            "# mine\nbackend = gpio\n0x378 = 0x3bc\nlpt2=0x2bc\n  lpt1 = gpio  \nmirror = none");
    ASSERT_EQ(lpt::keepMapping(f.user, 0x378, "ftdi:serial=FT1"), std::nullopt);
    EXPECT_EQ(slurp(f.user),
              "# mine\nbackend = gpio\nlpt1 = ftdi:serial=FT1\nlpt2=0x2bc\nmirror = none\n");
    EXPECT_EQ(mapped(f.read(), 0x378), "mapped to ftdi:serial=FT1 by " + f.user);
    ASSERT_EQ(lpt::keepMapping(f.user, 0x278, "gpio:gpiochip1:0-11"), std::nullopt);
    EXPECT_EQ(slurp(f.user), "# mine\nbackend = gpio\nlpt1 = ftdi:serial=FT1\nlpt2 = "
                             "gpio:gpiochip1:0-11\nmirror = none\n");

    // A folder this user may not write in: the file stays, and nothing is left beside it.
    if (::geteuid() != 0) {
        // Root passes permission checks, so this runs only for other users.
        std::filesystem::permissions(f.dir.path(), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
        const auto refused = lpt::keepMapping(f.user, 0x378, "gpio");
        // Permissions are restored before asserting, so the scratch folder can still be removed if
        // the check below fails.
        std::filesystem::permissions(f.dir.path(), std::filesystem::perms::owner_all);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find("cannot write in " + f.dir.path().string() + ": Permission denied"),
                  std::string::npos)
            << *refused;
        EXPECT_NE(slurp(f.user).find("lpt1 = ftdi:serial=FT1"), std::string::npos);
    }
    // A file where the folder would be.
    f.write(f.system, "");
    // f.system is a plain file, so a path treating it as a folder is refused with "Not a
    // directory".
    const auto blocked = lpt::keepMapping(f.system + "/ports.conf", 0x378, "gpio");
    ASSERT_TRUE(blocked);
    EXPECT_NE(blocked->find(f.system + "/ports.conf: Not a directory"), std::string::npos)
        << *blocked;
}

} // namespace
