// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "maskmodel.h"

#include <algorithm>

namespace {
constexpr char Blank = ' ';
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

MaskModel::MaskModel(std::string_view mask)
{
    setMask(mask);
}

void MaskModel::setMask(std::string_view mask)
{
    const auto fieldsEnd = mask.find(';');
    // Without a ';' find gives npos and the whole mask is read; every '9' in that part is one
    // position, and all begin blank.
    const std::string_view positions = mask.substr(0, fieldsEnd);
    m_text.assign(static_cast<std::size_t>(std::count(positions.begin(), positions.end(), '9')),
                  Blank);
    m_focusText = m_text;
    select(0, 0);
}

void MaskModel::setText(std::string_view text)
{
    // Leading blanks are dropped and put back in front, so " 5" and "5" both fill
    // a two-position field as " 5"; anything but a digit is a blank.
    std::string digits(text.substr(std::min(text.find_first_not_of(Blank), text.size())));
    digits.resize(std::min(digits.size(), m_text.size()));
    for (char &c : digits)
        if (!isDigit(c))
            c = Blank;
    m_text.assign(m_text.size() - digits.size(), Blank);
    m_text += digits;
    m_focusText = m_text;
    // The caret stays where it was, clamped to the new size, and any selection goes; the change
    // handler is not run.
    select(std::min(m_caret, size()), 0);
}

int MaskModel::clampCaret(int position) const
{
    return std::clamp(position, 0, size());
}

void MaskModel::select(int start, int length)
{
    m_selStart = start;
    m_selLength = length;
    m_caret = start;
    m_anchor = start;
}

std::string MaskModel::blanked(int start, int length) const
{
    std::string text = m_text;
    text.replace(start, length, length, Blank);
    return text;
}

// Only a real change runs the handler, so a key that changes nothing emits nothing.
void MaskModel::replace(const std::string &text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_onChange)
        m_onChange();
}

bool MaskModel::typeChar(char c)
{
    if (!isDigit(c))
        return false;
    int at = m_caret;
    // A one-position selection, as a click makes, is typed over in place; a longer one is first
    // blanked and announced as a change, then the digit goes into its first position as a second
    // change.
    if (m_selLength > 0) {
        at = m_selStart;
        if (m_selLength > 1) {
            const std::string text = blanked(m_selStart, m_selLength);
            select(at, 0);
            replace(text);
        }
    }
    // At the end of the field the digit is dropped but counts as taken, so no beep sounds.
    if (at >= size()) {
        select(size(), 0);
        return true;
    }
    std::string typed = m_text;
    typed[at] = c;
    // With "  " and the caret at 0, typing '4' gives "4 " with the caret at 1.
    select(at + 1, 0);
    replace(typed);
    return true;
}

void MaskModel::deleteKey()
{
    // The selection or caret stays where it is; only the text is blanked.
    if (m_selLength > 0)
        replace(blanked(m_selStart, m_selLength));
    else if (m_caret < size())
        replace(blanked(m_caret, 1));
}

void MaskModel::backspace()
{
    int start = m_caret - 1;
    int length = 1;
    // A one-position selection is treated as a bare caret, so Backspace blanks the position before
    // it.
    if (m_selLength > 1) {
        start = m_selStart;
        length = m_selLength;
    } else if (m_caret == 0) {
        return;
    }
    const std::string text = blanked(start, length);
    select(start, 0);
    replace(text);
}

void MaskModel::moveCaret(int position, bool extendSelection)
{
    position = clampCaret(position);
    if (!extendSelection) {
        select(position, 0);
        return;
    }
    if (m_selLength == 0)
        m_anchor = m_caret;
    m_selStart = std::min(m_anchor, position);
    m_selLength = std::abs(position - m_anchor);
    m_caret = position;
}

void MaskModel::selectAll()
{
    select(0, size());
}

void MaskModel::focusIn(bool selectEverything)
{
    m_focusText = m_text;
    if (selectEverything)
        selectAll();
}

void MaskModel::click(int caretPosition)
{
    // The caret lands before a position and takes that position; past the last
    // one it takes the last.
    const int position = std::min(clampCaret(caretPosition), size() - 1);
    // Clicking at 3 in a three-position field selects position 2; an empty field gets an empty
    // selection at 0.
    select(std::max(position, 0), size() > 0 ? 1 : 0);
}

bool MaskModel::escape()
{
    // False when the text is as it was on entry, so the edit can let Escape go on.
    if (m_text == m_focusText)
        return false;
    replace(m_focusText);
    return true;
}

bool MaskModel::paste(std::string_view text)
{
    // Pasted text must be all digits or is refused whole; digits that run past the last position
    // are dropped.
    if (text.empty() || !std::all_of(text.begin(), text.end(), isDigit))
        return false;
    int at = m_selLength > 0 ? m_selStart : m_caret;
    std::string pasted = blanked(m_selStart, m_selLength);
    for (char c : text) {
        if (at >= size())
            break;
        pasted[at++] = c;
    }
    select(at, 0);
    replace(pasted);
    return true;
}

std::string MaskModel::cut()
{
    std::string taken = selectedText();
    // deleteKey blanks the selection and leaves it selected; the text taken is returned.
    if (m_selLength > 0)
        deleteKey();
    return taken;
}
