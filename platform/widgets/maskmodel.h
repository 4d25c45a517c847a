// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// The position rules of a masked edit, free of any toolkit. A mask such as
// "!9;1; " or "!99;1; " gives a fixed row of positions, one per '9', each
// holding a decimal digit or a blank; the text shows a blank as a space. Text
// is only ever overwritten in place: no key inserts or removes a position.

#include <functional>
#include <string>
#include <string_view>

class MaskModel {
public:
    explicit MaskModel(std::string_view mask = "!9;1; ");

    void setMask(std::string_view mask);
    int size() const { return static_cast<int>(m_text.size()); }
    const std::string &text() const { return m_text; }
    // Sets the text without telling anyone (as when a form loads).
    void setText(std::string_view text);

    int caret() const { return m_caret; }
    int selectionStart() const { return m_selStart; }
    int selectionLength() const { return m_selLength; }
    std::string selectedText() const { return m_text.substr(m_selStart, m_selLength); }

    // Called after every change of the text, once per change.
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }

    // Key and mouse rules. Those returning false refused the input (the widget beeps).
    bool typeChar(char c);
    void deleteKey();
    void backspace();
    void moveCaret(int position, bool extendSelection);
    void selectAll();
    void focusIn(bool selectAll);
    void click(int caretPosition);
    // Puts back the text of focus-in time; false when there was nothing to undo.
    bool escape();
    bool paste(std::string_view text);
    // The selected text, which then turns blank.
    std::string cut();

private:
    void select(int start, int length);
    // The text with `length` positions from `start` turned blank.
    std::string blanked(int start, int length) const;
    void replace(const std::string &text);
    int clampCaret(int position) const;

    std::string m_text;
    std::string m_focusText;
    int m_caret = 0;
    int m_selStart = 0;
    int m_selLength = 0;
    int m_anchor = 0;
    std::function<void()> m_onChange;
};
