// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// What procfs lists of the machine's parallel ports.
#include "parporttree.h"
#include "procfs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

using Tree = ParportTree;

// One case: the fake proc tree's entries and the base address asked for. expected is the parport
// name findParport should give, or nullopt when no entry matches.
struct MappingCase {
    const char *name;
    std::map<std::string, std::string> parports; // parportN -> base-addr contents
    uint16_t base;
    std::optional<std::string> expected;
};

// Makes gtest print a failing case by its name instead of a byte dump of the struct.
void PrintTo(const MappingCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddressToDevice : public ::testing::TestWithParam<MappingCase> {};

TEST_P(AddressToDevice, FindsTheParportWithThatBase)
{
    // A fresh tree per case, so entries from one case never leak into another.
    Tree tree;
    for (const auto &[name, contents] : GetParam().parports)
        tree.addParport(name, contents);
    EXPECT_EQ(lpt::findParport(tree.proc().string(), GetParam().base), GetParam().expected);
}

// 888 is 0x378 and 632 is 0x278. Only the first decimal number of base-addr is the base:
// "1912\t888" does not match 888. Hex text and trailing garbage do not parse, a malformed entry
// does not hide a good one, and an entry named default is not taken. The lambda names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Procfs, AddressToDevice,
    ::testing::Values(
        MappingCase{"Lpt1", {{"parport0", "888\t1912\n"}}, 888, "parport0"},
        MappingCase{"Lpt2", {{"parport0", "632\t1656\n"}}, 632, "parport0"},
        MappingCase{"PciCardBase", {{"parport0", "53248\t53256\n"}}, 53248, "parport0"},
        MappingCase{"SecondOfTwo",
                    {{"parport0", "888\t1912\n"}, {"parport1", "632\t1656\n"}},
                    632,
                    "parport1"},
        MappingCase{"EndBaseIsNotABase", {{"parport0", "1912\t888\n"}}, 888, std::nullopt},
        MappingCase{"HexIsNotDecimal", {{"parport0", "0x378\n"}}, 888, std::nullopt},
        MappingCase{"Garbage", {{"parport0", "888abc\n"}, {"parport1", ""}}, 888, std::nullopt},
        MappingCase{"MalformedBesideGood",
                    {{"parport0", "junk"}, {"parport1", "888\t1912\n"}},
                    888,
                    "parport1"},
        MappingCase{"OtherNames", {{"default", "888\n"}}, 888, std::nullopt},
        MappingCase{"NoTree", {}, 888, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AddressToDevice, MissingProcRoot)
{
    // A proc root that does not exist gives nullopt, not an error.
    EXPECT_EQ(lpt::findParport("/nonexistent/parport", 888), std::nullopt);
}

} // namespace
