// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "maskmodel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A field under test, with every text it changed to, in order.
struct Field {
    // The text is loaded before the change handler is installed, so the load itself is never
    // recorded and changes holds only what the case's keys did; swapping the two calls would put
    // the starting text into every case's list.
    explicit Field(const char *mask, const char *text)
        : model(mask)
    {
        model.setText(text);
        // The handler captures this, so it records into this Field; each test builds its Field in
        // place and never copies it.
        model.setChangeHandler([this] { changes.push_back(model.text()); });
    }
    MaskModel model;
    // Every text the model reported, in order; an action that leaves the text as it was adds
    // nothing, as SameDigitIsNoChange expects.
    std::vector<std::string> changes;
};

// One row of the table: a name for the test and its printout, the mask and starting text, the keys
// to send, the final text expected and the exact list of changes expected.
struct KeysCase {
    const char *name;
    const char *mask;
    const char *text;
    // The keys may also check return values (typeChar, escape, paste, cut) with EXPECT_*, and
    // those failures are reported under this case's name.
    std::function<void(MaskModel &)> keys;
    const char *expected;
    std::vector<std::string> changes;
};

// GoogleTest finds this overload in the same namespace and prints a failing case by its name,
// instead of dumping the bytes of a struct holding a std::function.
void PrintTo(const KeysCase &c, std::ostream *os)
{
    *os << c.name;
}

class MaskRules : public ::testing::TestWithParam<KeysCase> {};

// Each case gets a fresh Field, so no change from one case can reach another's list.
TEST_P(MaskRules, TextAndEachChange)
{
    const KeysCase &c = GetParam();
    Field field(c.mask, c.text);
    c.keys(field.model);
    EXPECT_EQ(field.model.text(), c.expected);
    EXPECT_EQ(field.changes, c.changes);
}

// LoadedTextKeepsItsPositions shows this mask has one position and TwoDigits has two; the cases
// show that only digits are accepted and that a blank position reads as a space.
constexpr const char *Digit = "!9;1; ";
constexpr const char *TwoDigits = "!99;1; ";

// The test names come from each case's name field, so every name must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, MaskRules,
                         ::testing::Values(KeysCase{"TypeOverClickedPosition",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        // A click at caret 1 selects position 1, so '0'
                                                        // overwrites the '1': "01" becomes "00", which is
                                                        // one change.
                                                        m.click(1);
                                                        m.typeChar('0');
                                                    },
                                                    "00",
                                                    {"00"}},
                                           KeysCase{"TypingOverTwoSelectedIsTwoChanges",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        // focusIn(true) leaves both positions selected, so
                                                        // typing first blanks the selection ("  ") and then
                                                        // writes the digit at the first position ("5 "),
                                                        // which makes two changes.
                                                        m.focusIn(true);
                                                        m.typeChar('5');
                                                    },
                                                    "5 ",
                                                    {"  ", "5 "}},
                                           KeysCase{"ThenTheSecondDigit",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        m.focusIn(true);
                                                        m.typeChar('5');
                                                        // After the first digit, the second position is the
                                                        // one selected, so '0' fills it with a single
                                                        // further change.
                                                        m.typeChar('0');
                                                    },
                                                    "50",
                                                    {"  ", "5 ", "50"}},
                                           KeysCase{"PastTheLastPositionNothingChanges",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        m.click(0);
                                                        // '7' and '8' overwrite both positions ("71", then
                                                        // "78"); after that the caret is past the last
                                                        // position, so '9' and '6' are dropped and record
                                                        // nothing.
                                                        for (char c : {'7', '8', '9', '6'})
                                                            m.typeChar(c);
                                                    },
                                                    "78",
                                                    {"71", "78"}},
                                           // The caret stays behind the last position.
                                           KeysCase{"BackspacePastTheEndBlanksTheLast",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        m.click(0);
                                                        for (char c : {'7', '8', '9'})
                                                            m.typeChar(c);
                                                        // The dropped '9' leaves the caret after position 1,
                                                        // so the backspace blanks that position: "78"
                                                        // becomes "7 ".
                                                        m.backspace();
                                                    },
                                                    "7 ",
                                                    {"71", "78", "7 "}},
                                           KeysCase{"SameDigitIsNoChange",
                                                    Digit,
                                                    "4",
                                                    [](MaskModel &m) {
                                                        m.click(0);
                                                        // Overwriting '4' with '4' leaves the text as it
                                                        // was, so the handler reports nothing.
                                                        m.typeChar('4');
                                                    },
                                                    "4",
                                                    {}},
                                           KeysCase{"OtherCharactersAreRefused",
                                                    Digit,
                                                    "3",
                                                    [](MaskModel &m) {
                                                        m.click(0);
                                                        // Refused characters return false and leave the text
                                                        // untouched; this includes a space, even though a
                                                        // blank position is shown as one.
                                                        EXPECT_FALSE(m.typeChar(' '));
                                                        EXPECT_FALSE(m.typeChar('a'));
                                                        EXPECT_FALSE(m.typeChar('-'));
                                                    },
                                                    "3",
                                                    {}},
                                           KeysCase{"DeleteBlanksTheSelectedPosition",
                                                    TwoDigits,
                                                    "42",
                                                    [](MaskModel &m) {
                                                        m.click(0);
                                                        // The click selects position 0 only, so delete
                                                        // blanks that position and keeps the '2'.
                                                        m.deleteKey();
                                                    },
                                                    " 2",
                                                    {" 2"}},
                                           KeysCase{"DeleteBlanksAWholeSelection",
                                                    TwoDigits,
                                                    "42",
                                                    [](MaskModel &m) {
                                                        m.focusIn(true);
                                                        // With both positions selected, one delete blanks
                                                        // both as a single change.
                                                        m.deleteKey();
                                                    },
                                                    "  ",
                                                    {"  "}},
                                           KeysCase{"BackspaceBlanksThePositionBeforeTheCaret",
                                                    TwoDigits,
                                                    "00",
                                                    [](MaskModel &m) {
                                                        // Caret 2 is past both positions. The first
                                                        // backspace blanks position 1 ("0 "), the second
                                                        // blanks position 0 ("  "), and the third, at the
                                                        // start, changes nothing.
                                                        m.moveCaret(2, false);
                                                        m.backspace();
                                                        m.backspace();
                                                        m.backspace();
                                                    },
                                                    "  ",
                                                    {"0 ", "  "}},
                                           KeysCase{"BackspaceAtTheFirstPositionDoesNothing",
                                                    Digit,
                                                    "8",
                                                    [](MaskModel &m) {
                                                        m.click(0);
                                                        // With nothing before the caret, backspace changes
                                                        // nothing and records nothing.
                                                        m.backspace();
                                                    },
                                                    "8",
                                                    {}},
                                           KeysCase{"EscapePutsBackTheFocusText",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        m.focusIn(true);
                                                        m.typeChar('5');
                                                        // Escape restores the text held at focusIn and
                                                        // returns true; the restore to "01" is itself
                                                        // reported as a change.
                                                        EXPECT_TRUE(m.escape());
                                                    },
                                                    "01",
                                                    {"  ", "5 ", "01"}},
                                           KeysCase{"EscapeUnchangedDoesNothing",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        m.focusIn(false);
                                                        // Nothing was changed since focus came in, so escape
                                                        // returns false and reports nothing.
                                                        EXPECT_FALSE(m.escape());
                                                    },
                                                    "01",
                                                    {}},
                                           KeysCase{"PasteOverwritesInPlaceAsOneChange",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        m.focusIn(true);
                                                        // Unlike typing, paste does not blank the selection
                                                        // first: it writes "12" over the positions in place,
                                                        // drops the '3' that has no position left, and makes
                                                        // one change.
                                                        EXPECT_TRUE(m.paste("123"));
                                                    },
                                                    "12",
                                                    {"12"}},
                                           KeysCase{"PasteOfNonDigitsIsRefused",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        m.focusIn(true);
                                                        EXPECT_FALSE(m.paste("1a"));
                                                        // One non-digit, even a leading space, refuses the
                                                        // whole paste, and the text stays "01".
                                                        EXPECT_FALSE(m.paste(" 1"));
                                                    },
                                                    "01",
                                                    {}},
                                           KeysCase{"CutBlanksWhatItTakes",
                                                    TwoDigits,
                                                    "37",
                                                    [](MaskModel &m) {
                                                        m.focusIn(true);
                                                        // Cut returns the selected text and blanks what it
                                                        // took, as one change.
                                                        EXPECT_EQ(m.cut(), "37");
                                                    },
                                                    "  ",
                                                    {"  "}},
                                           KeysCase{"EscapeAfterComingBackPutsBackThatFocusText",
                                                    TwoDigits,
                                                    "01",
                                                    [](MaskModel &m) {
                                                        m.focusIn(true);
                                                        m.typeChar('4');
                                                        m.typeChar('2');
                                                        // Coming back in replaces the text escape returns
                                                        // to: it is now "42" (the text at the second
                                                        // focusIn), not the original "01". Changes trace "
                                                        // ", "4 ", "42", then "  " and "7 " from typing over
                                                        // the new selection, then "42" from the escape.
                                                        m.focusIn(true); // left and came back
                                                        m.typeChar('7');
                                                        EXPECT_TRUE(m.escape());
                                                    },
                                                    "42",
                                                    {"  ", "4 ", "42", "  ", "7 ", "42"}},
                                           KeysCase{"ShiftSelectionLeftwardsCoversBoth",
                                                    TwoDigits,
                                                    "37",
                                                    [](MaskModel &m) {
                                                        m.moveCaret(2, false);
                                                        // Extending from caret 2 back to caret 0 is still
                                                        // reported with the start at the left end and a
                                                        // positive length, so the delete that follows blanks
                                                        // both positions.
                                                        m.moveCaret(0, true);
                                                        EXPECT_EQ(m.selectionStart(), 0);
                                                        EXPECT_EQ(m.selectionLength(), 2);
                                                        m.deleteKey();
                                                    },
                                                    "  ",
                                                    {"  "}},
                                           KeysCase{"EmptyPasteIsRefusedAndBlanksNothing",
                                                    TwoDigits,
                                                    "37",
                                                    [](MaskModel &m) {
                                                        m.focusIn(true);
                                                        // An empty paste returns false and does not blank
                                                        // the selected positions.
                                                        EXPECT_FALSE(m.paste(""));
                                                    },
                                                    "37",
                                                    {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MaskModel, LoadedTextKeepsItsPositions)
{
    // One model is reused for every load, so each setText must replace the whole text and keep
    // nothing from the load before it.
    MaskModel two("!99;1; ");
    EXPECT_EQ(two.size(), 2);
    for (const auto &[loaded, shown] : std::vector<std::pair<const char *, const char *>>{
             {"01", "01"}, {"5", " 5"}, {" 5", " 5"}, {"5 ", "5 "}, {"", "  "}, {"123", "12"}}) {
        two.setText(loaded);
        EXPECT_EQ(two.text(), shown) << "loaded '" << loaded << "'";
    }
    MaskModel one("!9;1; ");
    EXPECT_EQ(one.size(), 1);
    one.setText("0");
    EXPECT_EQ(one.text(), "0");
}

TEST(MaskModel, ClickSelectsThePositionRightOfTheCaret)
{
    MaskModel two("!99;1; ");
    two.setText("01");
    // A caret at 0 or 1 selects the position to its right; caret 2 has no position to its right
    // and selects the last one, position 1. The selection always spans one position.
    for (const auto &[caret, selected] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}}) {
        two.click(caret);
        EXPECT_EQ(two.selectionStart(), selected);
        EXPECT_EQ(two.selectionLength(), 1);
    }
}

} // namespace
