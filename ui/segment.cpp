// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "segment.h"

#include "display.h"
#include "placement.h"
#include "strtoint.h"
#include "ui_segment.h"
#include "writecycle.h"

namespace {
int integerOf(const MaskEdit *edit)
{
    return StrToInt(edit->text().toStdString());
}

// A radio button's click handler runs only when the button becomes the checked one.
template <typename Handler> auto whenChecked(Handler handler)
{
    return [handler](bool checked) {
        if (checked)
            handler();
    };
}
} // namespace

TForm7Segment::TForm7Segment(QWidget *parent)
    : TForm(parent)
    , ui(std::make_unique<Ui::Form7Segment>())
{
    ui->setupUi(this);
    move(placement::ProgramWindow.topLeft());
    Timer1.setInterval(1);

    connect(ui->RadioButtonLpt1, &QRadioButton::toggled, this,
            whenChecked(handler(&TForm7Segment::RadioButtonLpt1Click)));
    connect(ui->RadioButtonLpt2, &QRadioButton::toggled, this,
            whenChecked(handler(&TForm7Segment::RadioButtonLpt2Click)));
    connect(ui->MaskEditDelay, &MaskEdit::changed, this,
            handler(&TForm7Segment::MaskEditDelayChange));
    connect(ui->ButtonOK, &QPushButton::clicked, this, handler(&TForm7Segment::ButtonOKClick));
    connect(ui->ButtonCancel, &QPushButton::clicked, this,
            handler(&TForm7Segment::ButtonCancelClick));
    connect(&Timer1, &Timer::tick, this, handler(&TForm7Segment::Timer1Timer));

    ui->RadioButtonLpt1->setFocus();
    run(&TForm7Segment::FormCreate);
}

TForm7Segment::~TForm7Segment() = default;

void TForm7Segment::FormCreate()
{
    PortBase = Lpt1Base;
    StrobeDelay = static_cast<uint8_t>(integerOf(ui->MaskEditDelay));
    BuildControlPortTable();
    ConfigureBoard();
    BuildSegmentTable();
}

// A board only works once it has had its configuration write, so the newly
// chosen port gets one.
void TForm7Segment::RadioButtonLpt1Click()
{
    PortBase = Lpt1Base;
    ConfigureBoard();
}

void TForm7Segment::RadioButtonLpt2Click()
{
    PortBase = Lpt2Base;
    ConfigureBoard();
}

void TForm7Segment::MaskEditDelayChange()
{
    StrobeDelay = static_cast<uint8_t>(integerOf(ui->MaskEditDelay));
}

void TForm7Segment::ButtonOKClick()
{
    const int d1 = integerOf(ui->MaskEdit7Segment1);
    const int d2 = integerOf(ui->MaskEdit7Segment2);
    const int d3 = integerOf(ui->MaskEdit7Segment3);
    const int d4 = integerOf(ui->MaskEdit7Segment4);
    DigitPatterns = {SegmentTable[d1], SegmentTable[d2], SegmentTable[d3], SegmentTable[d4]};
    // A timer the platform refused stays off, so the next OK asks again.
    Timer1.setEnabled(true);
}

void TForm7Segment::ButtonCancelClick()
{
    Timer1.setEnabled(false);
}

namespace {
// The window whose pass runs, for the board's between-cycles question.
TForm7Segment *g_refreshing = nullptr;
// A pass that has run this long without a look takes what came between its
// write cycles (a close, an ending signal, a repaint; keys and clicks are
// held): a slow device (a USB adapter taking a second a line) still ends at
// a close within a write cycle, and keeps the window drawn.
constexpr auto LookEvery = std::chrono::milliseconds(50);
} // namespace

void TForm7Segment::Timer1Timer()
{
    // A tick delivered by a look within a pass runs nothing: one pass at a
    // time; and a window closed, or closing, starts none.
    if (g_refreshing || !isVisible())
        return;
    // A key or a click that comes during the pass waits for its end: handled
    // within it, it could open an error box inside the pass, whose loop would
    // then refresh nothing until the box closed.
    const TApplication::InputHold hold;
    m_lastLook = std::chrono::steady_clock::now();
    g_refreshing = this;
    PassShouldEnd = [] { return g_refreshing->passShouldEnd(); };
    // Put back however the pass ends (an exception is shown, and the timer
    // goes on).
    struct Done {
        ~Done()
        {
            PassShouldEnd = nullptr;
            g_refreshing = nullptr;
        }
    } done;
    RefreshDisplay();
}

bool TForm7Segment::passShouldEnd()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastLook < LookEvery)
        return false;
    m_lastLook = now;
    QCoreApplication::processEvents();
    // A close (an ending signal closes the windows too): the pass ends dark there.
    return !isVisible();
}
