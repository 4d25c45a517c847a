// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

#include "form.h"
#include "timer.h"

#include <chrono>
#include <memory>

namespace Ui {
class Form7Segment;
}

// The program's one window: port, strobe delay, four digits, OK and Cancel.
class TForm7Segment : public TForm {
    Q_OBJECT

public:
    explicit TForm7Segment(QWidget *parent = nullptr);
    ~TForm7Segment() override;

    Timer Timer1;

private:
    void FormCreate();
    void RadioButtonLpt1Click();
    void RadioButtonLpt2Click();
    void MaskEditDelayChange();
    void ButtonOKClick();
    void ButtonCancelClick();
    void Timer1Timer();
    // Between the write cycles of a pass on a slow device: whether a close
    // came meanwhile, and the pass should end there (keys and clicks wait).
    bool passShouldEnd();

    std::unique_ptr<Ui::Form7Segment> ui;
    std::chrono::steady_clock::time_point m_lastLook; // of this pass at the input
};
