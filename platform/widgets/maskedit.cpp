// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "maskedit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

MaskEdit::MaskEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_mask("!9;1; ")
{
    // Drops, drags and input methods are off, so every change to the text goes through the model.
    setAcceptDrops(false);
    setDragEnabled(false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    m_model.setMask(m_mask.toStdString());
    // Every change, whoever makes it, is shown before anyone hears of it.
    m_model.setChangeHandler([this] {
        refreshView();
        emit changed();
    });
    refreshView();
}

void MaskEdit::setEditMask(const QString &mask)
{
    m_mask = mask;
    // setMask and setText write the model's text without its change handler, so neither emits
    // `changed`.
    m_model.setMask(mask.toStdString());
    refreshView();
}

void MaskEdit::setText(const QString &text)
{
    m_model.setText(text.toStdString());
    refreshView();
}

void MaskEdit::refreshView()
{
    const QString shown = QString::fromStdString(m_model.text());
    // QLineEdit::setText moves the cursor, so it is called only when the text differs, and the
    // model's caret or selection is put back after it.
    if (QLineEdit::text() != shown)
        QLineEdit::setText(shown);
    // A selection, even of one position after a click, is shown in place of a bare caret.
    if (m_model.selectionLength() > 0)
        setSelection(m_model.selectionStart(), m_model.selectionLength());
    else
        setCursorPosition(m_model.caret());
}

void MaskEdit::refuse()
{
    QApplication::beep();
}

void MaskEdit::copySelection()
{
    if (m_model.selectionLength() > 0)
        QApplication::clipboard()->setText(QString::fromStdString(m_model.selectedText()));
}

void MaskEdit::cutSelection()
{
    if (m_model.selectionLength() == 0)
        return;
    QApplication::clipboard()->setText(QString::fromStdString(m_model.selectedText()));
    m_model.cut();
    refreshView();
}

void MaskEdit::pasteClipboard()
{
    if (!m_model.paste(QApplication::clipboard()->text().toStdString()))
        refuse();
    refreshView();
}

void MaskEdit::keyPressEvent(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // The platform's standard shortcuts are checked before single keys, so their bindings reach
    // the clipboard code.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
    } else if (event->matches(QKeySequence::Cut)) {
        cutSelection();
    } else if (event->matches(QKeySequence::Paste)) {
        pasteClipboard();
    } else if (event->matches(QKeySequence::SelectAll)) {
        m_model.selectAll();
        refreshView();
    } else {
        switch (event->key()) {
        case Qt::Key_Delete:
            m_model.deleteKey();
            break;
        case Qt::Key_Backspace:
            m_model.backspace();
            break;
        case Qt::Key_Left:
            // moveCaret clamps, so Left at position 0 or Right at the end stays put; with Shift it
            // extends the selection.
            m_model.moveCaret(m_model.caret() - 1, shift);
            break;
        case Qt::Key_Right:
            m_model.moveCaret(m_model.caret() + 1, shift);
            break;
        case Qt::Key_Home:
            m_model.moveCaret(0, shift);
            break;
        case Qt::Key_End:
            m_model.moveCaret(m_model.size(), shift);
            break;
        case Qt::Key_Escape:
            // With nothing to undo the key is ignored and goes on to the parent widget, as an
            // unhandled Escape does.
            if (!m_model.escape()) {
                event->ignore();
                return;
            }
            break;
        default: {
            const QString typed = event->text();
            // Enter, Tab and keys with Ctrl, Alt or Meta go on unhandled; only printable text is
            // typed.
            if (typed.isEmpty() || !typed.at(0).isPrint() ||
                (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
                event->ignore(); // Enter, Tab and shortcuts are not ours
                return;
            }
            // Each character is typed in turn; toLatin1 gives 0 for a character outside Latin-1,
            // which the model refuses, and each refusal beeps.
            for (const QChar c : typed)
                if (!m_model.typeChar(c.toLatin1()))
                    refuse();
        }
        }
    }
    // Caret moves fire no change handler, so the view is refreshed after every key handled here.
    refreshView();
    event->accept();
}

void MaskEdit::inputMethodEvent(QInputMethodEvent *event)
{
    event->ignore();
}

namespace {
// The window coming back to the front, or a context menu closing, returns the
// focus the field already had: for Escape it has not newly received it.
bool focusStaysInField(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}
} // namespace

void MaskEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Only Tab and Backtab select everything; any real entry, a click included, records the text
    // Escape returns to, while coming back from the window's activation or a popup keeps the
    // earlier one.
    if (!focusStaysInField(reason))
        m_model.focusIn(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
    refreshView();
}

void MaskEdit::focusOutEvent(QFocusEvent *event)
{
    // No check on leaving: a field may be left with any text. Its selection
    // goes, as the next way in makes a new one.
    QLineEdit::focusOutEvent(event);
    // The selection collapses to the caret, but the text stays as it is.
    if (!focusStaysInField(event->reason()))
        m_model.moveCaret(m_model.caret(), false);
    refreshView();
}

void MaskEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The base class never sees the press: the model selects the one position under the point,
        // and no drag selection can start.
        m_model.click(cursorPositionAt(event->position().toPoint()));
        refreshView();
    }
    event->accept();
}

void MaskEdit::mouseMoveEvent(QMouseEvent *event)
{
    // Accepted without the base class, so moving with a button down selects nothing.
    event->accept();
}

void MaskEdit::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void MaskEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click acts as one more press, not as word selection.
    mousePressEvent(event);
}

void MaskEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    const bool selected = m_model.selectionLength() > 0;
    menu.addAction(tr("Cu&t"), this, &MaskEdit::cutSelection)->setEnabled(selected);
    menu.addAction(tr("&Copy"), this, &MaskEdit::copySelection)->setEnabled(selected);
    // Paste is offered for any clipboard text; the model may still refuse it and beep.
    menu.addAction(tr("&Paste"), this, &MaskEdit::pasteClipboard)
        ->setEnabled(!QApplication::clipboard()->text().isEmpty());
    // Delete blanks the selection, so it is offered only while there is one.
    menu.addAction(tr("Delete"), this,
                   [this] {
                       m_model.deleteKey();
                       refreshView();
                   })
        ->setEnabled(selected);
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, [this] {
        m_model.selectAll();
        refreshView();
    });
    menu.exec(event->globalPos());
}
