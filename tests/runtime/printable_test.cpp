// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// Text from outside as messages show it.
#include "printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, NothingReachesATerminalRaw)
{
    const struct {
        std::string text;
        std::size_t characters;
        std::string shown;
    } cases[] = {
        {"lpt1=/dev/parport0", 80, "lpt1=/dev/parport0"},
        {"a\nb\x1b[2Jc\x7f", 80, "a?b?[2Jc?"},
        {"Gr\xc3\xbc\xc3\x9f e \xe2\x82\xac", 80, "Gr\xc3\xbc\xc3\x9f e \xe2\x82\xac"},
        {"\xc3", 80, "?"},                // a sequence cut short
        {"\xc0\xaf", 80, "??"},           // an overlong slash
        {"\xed\xa0\x80", 80, "???"},      // a surrogate
        {"\xf4\x90\x80\x80", 80, "????"}, // past U+10FFFF
        {"abcdef", 3, "abc..."},
        {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 2,
         "\xe2\x82\xac\xe2\x82\xac..."}, // characters, not bytes
        {"", 80, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rt::printable(c.text, c.characters), c.shown) << c.text;
}

} // namespace
