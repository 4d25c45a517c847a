// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "maskmodel.h"

#include <QLineEdit>

// A masked single-line edit: a thin adapter that feeds keys, clicks and the
// clipboard to a MaskModel and shows its text, caret and selection. `changed`
// is emitted once for every change of the text, never while the form loads.
class MaskEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString editMask READ editMask WRITE setEditMask)
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit MaskEdit(QWidget *parent = nullptr);

    QString editMask() const { return m_mask; }
    void setEditMask(const QString &mask);
    QString text() const { return QString::fromStdString(m_model.text()); }
    void setText(const QString &text);

    const MaskModel &model() const { return m_model; }

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refreshView();
    void refuse();
    void copySelection();
    void cutSelection();
    void pasteClipboard();

    QString m_mask;
    MaskModel m_model;
};
