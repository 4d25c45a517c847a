// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "exceptions.h"
#include "strtoint.h"

#include <gtest/gtest.h>

namespace {

// Leading spaces and leading zeros are accepted, and 2147483647, the largest 32-bit int, still
// converts without overflow.
TEST(StrToInt, Integers)
{
    for (const auto &[text, value] : std::vector<std::pair<const char *, int>>{
             {"0", 0}, {"01", 1}, {" 5", 5}, {"  42", 42}, {"99", 99}, {"2147483647", 2147483647}})
        EXPECT_EQ(StrToInt(text), value) << "'" << text << "'";
}

TEST(StrToInt, AnythingElseIsAConvertErrorNamingTheText)
{
    // Trailing blanks, a tab, either sign, letters and one past the int maximum all throw; the
    // message quotes the text exactly as given, even when empty.
    for (const char *text : {"", " ", "  ", "5 ", "0 ", "1a", "+1", "-1", "2147483648", "\t1"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "'" << text << "' converted";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

} // namespace
