// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "application.h"

#include <QWidget>

// The base of the program's windows. Event handlers are connected through
// `handler` (or run through `run`), so that what they raise reaches the
// application's error box.
class TForm : public QWidget {
    Q_OBJECT

public:
    explicit TForm(QWidget *parent = nullptr);

protected:
    template <typename Form> auto handler(void (Form::*method)())
    {
        return [form = static_cast<Form *>(this), method] {
            TApplication::dispatch([&] { (form->*method)(); });
        };
    }

    // Runs a handler now, as an event would.
    template <typename Form> void run(void (Form::*method)())
    {
        TApplication::dispatch([&] { (static_cast<Form *>(this)->*method)(); });
    }
};
