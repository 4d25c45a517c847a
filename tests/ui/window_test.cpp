// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#include "windowrig.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using fake::in;
using fake::out;
using fake::slept;
using vboard::RegisterWrite;

namespace {

using windowrig::Box;
using windowrig::ConfigurationOn888;
using windowrig::conversionError;
using windowrig::passOf;
using windowrig::Window;

// Right after SetUp, the only port traffic is the configuration on base 888, the nine events of
// ConfigurationOn888. The timer is off, so an idle spell adds no event and no error box.
TEST_F(Window, StartsWithTheConfigurationWriteAndNothingElse)
{
    EXPECT_EQ(fake::events(), ConfigurationOn888);
    EXPECT_EQ(PortBase, 888);
    EXPECT_EQ(StrobeDelay, 1);
    // 0x7F has the seven low bits set, every segment of an 8.
    EXPECT_EQ(SegmentTable[8], 0x7F);
    EXPECT_FALSE(form->Timer1.enabled());
    EXPECT_EQ(focused(), widget("RadioButtonLpt1"));
    EXPECT_EQ(form->windowTitle(), "7SEGMENT");
    idle();
    EXPECT_EQ(fake::events().size(), ConfigurationOn888.size());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Window, LayoutAsDesigned)
{
    // Each widget is checked for its geometry and for its parent's object name, so a widget moved
    // to another group box fails even where its rectangle happens to match.
    EXPECT_EQ(form->size(), QSize(241, 159));
    EXPECT_EQ(form->pos(), QPoint(202, 116));
    EXPECT_EQ(form->Timer1.interval(), 1) << "the shortest interval";
    const std::vector<std::tuple<const char *, const char *, QRect>> layout{
        {"GroupBox2", "Form7Segment", {8, 16, 105, 129}},
        {"MaskEdit7Segment1", "GroupBox2", {8, 24, 17, 22}},
        {"MaskEdit7Segment4", "GroupBox2", {80, 24, 17, 22}},
        {"ButtonOK", "GroupBox2", {16, 64, 75, 25}},
        {"ButtonCancel", "GroupBox2", {16, 96, 75, 25}},
        {"GroupBoxPort", "Form7Segment", {160, 16, 73, 129}},
        {"RadioButtonLpt1", "GroupBoxPort", {16, 24, 49, 17}},
        {"RadioButtonLpt2", "GroupBoxPort", {16, 48, 42, 17}},
        {"Label1", "GroupBoxPort", {8, 80, 29, 14}},
        {"MaskEditDelay", "GroupBoxPort", {8, 96, 57, 22}},
    };
    for (const auto &[name, parent, geometry] : layout) {
        QWidget *w = widget(name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), geometry) << name;
        EXPECT_EQ(w->parentWidget()->objectName(), parent) << name;
    }
    // These are the starting field texts: the delay field reads "01" and each digit field "0".
    EXPECT_EQ(edit("MaskEditDelay")->text(), "01");
    EXPECT_EQ(edit("MaskEdit7Segment2")->text(), "0");
    EXPECT_TRUE(widget<QRadioButton>("RadioButtonLpt1")->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("RadioButtonLpt2")->isChecked());
    // Every caption and digit is whole inside its box, in the font we have.
    const auto fits = [&](const char *name, int chrome) {
        QWidget *w = widget(name);
        const QFontMetrics metrics(w->font());
        const QString caption = w->property("text").toString();
        EXPECT_LE(metrics.tightBoundingRect(caption).right() + 1 + chrome, w->width()) << name;
        EXPECT_LE(metrics.height(), w->height()) << name;
    };
    QStyle *style = form->style();
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    fits("Label1", 0);
    for (const char *name : {"RadioButtonLpt1", "RadioButtonLpt2"})
        fits(name, style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                       style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing));
    for (const char *name : {"ButtonOK", "ButtonCancel"})
        fits(name, 2 * style->pixelMetric(QStyle::PM_ButtonMargin));
    // A line edit keeps its frame and a 2-pixel margin on each side.
    for (const char *name : {"MaskEdit7Segment1", "MaskEditDelay"})
        fits(name, 2 * frame + 4);
}

TEST_F(Window, OkShowsTheDigitsPassAfterPass)
{
    // Typing alone writes nothing to the port. OK maps the four fields through SegmentTable
    // (1→0x06, 2→0x5B, 3→0x4F, 4→0x66) and starts Timer1.
    setDigits("1234");
    EXPECT_EQ(fake::events().size(), ConfigurationOn888.size()) << "typing touches no port";
    clickOK();
    EXPECT_EQ(DigitPatterns, (std::array<uint8_t, 4>{0x06, 0x5B, 0x4F, 0x66}));
    EXPECT_TRUE(form->Timer1.enabled());
    fake::events().clear();
    runPasses(3);
    // A pass is 12 register writes, as passOf builds them: for each position i, i goes to register
    // 1, its pattern to register 0, then 0 to register 0. Three passes give 36 writes, and write i
    // must equal pass[i % 12].
    const auto writes = fake::registerWrites(888);
    ASSERT_GE(writes.size(), 36u);
    const auto pass = passOf({0x06, 0x5B, 0x4F, 0x66});
    for (std::size_t i = 0; i < 36; ++i)
        EXPECT_EQ(writes[i], pass[i % 12]) << "cycle " << i;
}

TEST_F(Window, BlankFieldStopsOkBeforeAnythingIsStored)
{
    // A space makes setDigits press Delete, so field 3 is left blank. The conversion box names "
    // ", and DigitPatterns stays all zero, so nothing is stored before the error.
    setDigits("12 4");
    clickOK();
    EXPECT_EQ(boxes, (std::vector<Box>{conversionError(" ")}));
    EXPECT_EQ(DigitPatterns, (std::array<uint8_t, 4>{}));
    EXPECT_FALSE(form->Timer1.enabled());
    idle();
    EXPECT_EQ(fake::events().size(), ConfigurationOn888.size());

    // Fields are converted left to right and the first failure ends it: one box.
    boxes.clear();
    // Two fields are blank here, yet only one box appears.
    setDigits("1  4");
    clickOK();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(Window, BlankFieldWhileRunningKeepsThePassesGoingBehindTheBox)
{
    setDigits("1234");
    clickOK();
    runPasses(1);
    setDigits("56 8");
    int passesBehindBox = 0;
    // duringBox runs inside the recording error-box callback, so the passes counted here are those
    // run while the box is up. The difference in cycles divided by 12 gives whole passes.
    duringBox = [&] {
        const int before = cycles();
        runPasses(2);
        passesBehindBox = (cycles() - before) / 12;
    };
    clickOK();
    EXPECT_EQ(boxes, (std::vector<Box>{conversionError(" ")}));
    EXPECT_GE(passesBehindBox, 2);
    // The failed OK leaves the 1234 patterns in place and the timer running.
    EXPECT_EQ(DigitPatterns, (std::array<uint8_t, 4>{0x06, 0x5B, 0x4F, 0x66}));
    EXPECT_TRUE(form->Timer1.enabled());
}

TEST_F(Window, SecondOkKeepsTheTimerAndTakesTheNewDigits)
{
    setDigits("1234");
    clickOK();
    runPasses(1);
    setDigits("8765");
    clickOK();
    EXPECT_TRUE(form->Timer1.enabled());
    // After the events are cleared, the first 12 writes must already be a whole pass of 8765,
    // which is 0x7F, 0x07, 0x7D and 0x6D.
    fake::events().clear();
    runPasses(2);
    const auto writes = fake::registerWrites(888);
    ASSERT_GE(writes.size(), 12u);
    const std::vector<RegisterWrite> first(writes.begin(), writes.begin() + 12);
    EXPECT_EQ(first, passOf({0x7F, 0x07, 0x7D, 0x6D}));
}

TEST_F(Window, CancelStopsThePassesAndLeavesTheBoardDark)
{
    // Cancel with the timer off must cause no port access at all.
    clickCancel();
    idle();
    EXPECT_EQ(fake::events(), ConfigurationOn888) << "Cancel while idle touches nothing";

    setDigits("8888");
    clickOK();
    runPasses(2);
    clickCancel();
    EXPECT_FALSE(form->Timer1.enabled());
    const std::size_t stopped = fake::events().size();
    idle();
    EXPECT_EQ(fake::events().size(), stopped);
    const vboard::BoardModel board = fake::boardSees(888);
    // These are the values the end of a whole pass leaves: position 3 selected and pattern 0, so
    // the board is dark.
    EXPECT_EQ(board.chipPort(0), 0);
    EXPECT_EQ(board.chipPort(1), 3);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Window, ChoosingAPortConfiguresTheBoardOnIt)
{
    fake::events().clear();
    // Choosing Lpt2 moves PortBase to 632 and repeats the configuration there. That is the single
    // write {3, 0x80}, nine events in all, and the timer stays off.
    QTest::mouseClick(widget("RadioButtonLpt2"), Qt::LeftButton);
    EXPECT_EQ(PortBase, 632);
    EXPECT_EQ(fake::registerWrites(632), (std::vector<RegisterWrite>{{3, 0x80}}));
    EXPECT_EQ(fake::events().size(), 9u) << "one cycle, nothing else";
    EXPECT_FALSE(form->Timer1.enabled());

    QTest::mouseClick(widget("RadioButtonLpt2"), Qt::LeftButton);
    EXPECT_EQ(fake::events().size(), 9u) << "the checked port again runs nothing";

    setDigits("1234");
    clickOK();
    runPasses(2);
    const vboard::BoardModel board = fake::boardSees(632);
    EXPECT_TRUE(board.configured());
    // Once the window is on 632, no write reaches 888.
    EXPECT_TRUE(fake::registerWrites(888).empty());

    // And back, with the current delay, while the display runs.
    StrobeDelay = 3;
    fake::events().clear();
    QTest::mouseClick(widget("RadioButtonLpt1"), Qt::LeftButton);
    EXPECT_EQ(PortBase, 888);
    const auto first = std::vector<fake::Event>(fake::events().begin(), fake::events().begin() + 9);
    EXPECT_EQ(first, (std::vector<fake::Event>{out(888, 0x0F), out(888, 0x8F), out(890, 0x0B),
                                               in(888, 0x8F), out(888, 0x87), slept(3),
                                               in(888, 0x87), out(888, 0x8F), slept(3)}));
}

TEST_F(Window, RefusedTimerIsReportedAndAskedForAgain)
{
    // With timers refused, OK still stores the patterns but shows the refusal box and leaves
    // Timer1 off, and each later OK asks again and adds another box.
    Timer::setRefusedForTesting(true);
    setDigits("1234");
    const Box refused{"7segment", "Not enough timers available."};
    clickOK();
    EXPECT_EQ(boxes, std::vector<Box>{refused});
    EXPECT_EQ(DigitPatterns, (std::array<uint8_t, 4>{0x06, 0x5B, 0x4F, 0x66}));
    EXPECT_FALSE(form->Timer1.enabled());
    clickOK();
    EXPECT_EQ(boxes, (std::vector<Box>{refused, refused})) << "a second OK asks again";
    idle();
    EXPECT_EQ(fake::events().size(), ConfigurationOn888.size());

    Timer::setRefusedForTesting(false);
    clickOK();
    // Once timers are allowed again, OK adds no box, and runPasses confirms that refreshing has
    // started.
    EXPECT_EQ(boxes.size(), 2u);
    runPasses(1);
}

// Steps a user takes in the delay field: "tab" (in from "Lpt1", where the focus
// starts), "click N" (caret before position N), "type DIGITS", "bs", "del",
// "esc", "paste TEXT" (Ctrl+V of TEXT).
TEST_F(Window, ClosingWhileRunningEndsAfterThePassWithTheBoardDark)
{
    setDigits("1234");
    clickOK();
    runPasses(1);
    // A single-shot timer closes the window from inside exec while passes are running; exec
    // returns once the last window has closed.
    QTimer::singleShot(20, form.get(), &QWidget::close);
    QApplication::exec();
    const std::size_t closed = fake::events().size();
    form.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(fake::events().size(), closed) << "no port access after closing";
    const auto writes = fake::registerWrites(888);
    // The writes are the configuration's one write plus whole passes of 12, so size − 1 divides by
    // 12 only if no pass was cut short. For example, 1 + 3·12 = 37.
    EXPECT_EQ((writes.size() - 1) % 12, 0u) << "the last pass ran to its end";
    const vboard::BoardModel board = fake::boardSees(888);
    EXPECT_EQ(board.chipPort(0), 0);
    EXPECT_EQ(board.chipPort(1), 3);
}

TEST_F(Window, RealErrorBoxKeepsTheDisplayRefreshing)
{
    // With nullptr the recording callback is dropped, so the error shows as a real QMessageBox.
    TApplication::instance()->setErrorBox(nullptr);
    setDigits("1234");
    clickOK();
    runPasses(1);
    setDigits("1 34");
    int cyclesBehindBox = -1;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QWidget *owner = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    // Looks for the box until it is there, and always closes it, so that no
    // failure here can leave the modal loop running and the test hung.
    QTimer look;
    look.setInterval(20);
    int tries = 0;
    // The check polls every 20 ms, and 500 tries make the 10 s limit. Inside the box's modal loop
    // it records the box's properties, runs two passes behind the box, then accepts it so that
    // clickOK can return.
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            if (++tries == 500) {
                ADD_FAILURE() << "no error box within 10 s";
                look.stop();
            }
            return;
        }
        look.stop();
        owner = box->parentWidget();
        modality = box->windowModality();
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        const int start = cycles();
        runPasses(2);
        cyclesBehindBox = cycles() - start;
        box->accept();
    });
    look.start();
    clickOK();
    EXPECT_EQ(caption, "7segment");
    EXPECT_EQ(text, "' ' is not a valid integer value.");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(owner, form.get()) << "the box belongs to the window, centred over it";
    EXPECT_EQ(modality, Qt::ApplicationModal);
    // 24 cycles are two passes of 12.
    EXPECT_GE(cyclesBehindBox, 24);
    EXPECT_TRUE(form->Timer1.enabled());
}

} // namespace

namespace {

// At every delay, an error box opened while the display runs leaves the
// passes going on behind it: the delay field's error (Backspace behind its
// second digit) and a digit field's (OK with field 3 blank), each input
// coming, as the window system queues a user's, in the middle of a pass made
// with real waits. The board latches whole passes of 1234 while the box is open.
class BoxDuringPasses : public Window, public ::testing::WithParamInterface<int> {};

TEST_P(BoxDuringPasses, TheBoardGoesOnLatchingPassesBehindTheBox)
{
    // Each delay tries both error sources in turn. After each one, a pass runs without real waits
    // and Cancel stops the timer, so the next round starts from idle.
    const int delay = GetParam();
    TApplication::instance()->setErrorBox(nullptr);
    for (const bool delayField : {true, false}) {
        SCOPED_TRACE(delayField ? "the delay field" : "a digit field");
        setDigits("1234");
        setDelay(delay);
        clickOK();
        runPasses(1);
        MaskEdit *delayEdit = edit("MaskEditDelay");
        if (delayField) { // the caret behind the second digit
            // Typing delay % 10 before position 1 rewrites the second digit with itself and leaves
            // the caret behind it. The queued Backspace later removes that digit, for example "51"
            // becomes "5 ", which is why the expected text quotes delay / 10.
            clickPosition(delayEdit, 1);
            QTest::keyClicks(delayEdit, QString::number(delay % 10));
        } else
            setDigits("12 4");
        fake::setRealWaits(true);
        int reads = 0;
        // The hook counts port reads, two per write cycle, so the tenth read falls in the fifth
        // cycle. There the key or click is queued mid-pass, to be taken only when the event loop
        // next runs.
        fake::setReadBack([&](uint16_t, uint8_t last) {
            if (++reads != 2 * 5) // in the fifth cycle of the first pass at the delay
                return last;
            if (delayField)
                queueKey(Qt::Key_Backspace);
            else
                queueClick(widget("ButtonOK"));
            return last;
        });
        // Watches for the box; closes it once two passes have run behind it,
        // or after a long while, so that no failure leaves its loop running.
        QString text;
        std::size_t passesAtBox = 0, passesBehindBox = 0;
        int cyclesAtBox = -1;
        QDeadlineTimer deadline;
        QTimer look;
        look.setInterval(10);
        // On first sight of the box, the check records the cycle count, the passes shown so far
        // and the text, and starts a 20 s deadline. It keeps the box open until 24 more cycles
        // have run or the deadline passes, then requires every pass latched meanwhile to read
        // 1234.
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (cyclesAtBox < 0) {
                cyclesAtBox = cycles();
                passesAtBox = fake::passesShown(888).size();
                text = box->text();
                deadline.setRemainingTime(20000);
            }
            if (cycles() < cyclesAtBox + 24 && !deadline.hasExpired())
                return;
            const auto passes = fake::passesShown(888);
            passesBehindBox = passes.size() - passesAtBox;
            for (std::size_t i = passesAtBox; i < passes.size(); ++i)
                EXPECT_EQ(passes[i], "1234") << "pass " << i;
            look.stop();
            box->accept();
        });
        look.start();
        QDeadlineTimer until(30000);
        // The loop is driven here with a 30 s cap. look stops itself after accepting the box,
        // which ends the loop.
        while (look.isActive() && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        look.stop();
        fake::setReadBack(nullptr);
        ASSERT_GE(cyclesAtBox, 0) << "no error box";
        EXPECT_EQ(text, delayField
                            ? QString::asprintf("'%d ' is not a valid integer value.", delay / 10)
                            : QStringLiteral("' ' is not a valid integer value."));
        EXPECT_GE(passesBehindBox, 2u) << "passes latched while the box was open";
        EXPECT_EQ(StrobeDelay, delay);
        EXPECT_EQ(DigitPatterns, (std::array<uint8_t, 4>{0x06, 0x5B, 0x4F, 0x66}));
        EXPECT_TRUE(form->Timer1.enabled());
        fake::setRealWaits(false);
        runPasses(1);
        clickCancel();
    }
}

// Delays 1, 9 and 51 give test names Delay1, Delay9 and Delay51.
INSTANTIATE_TEST_SUITE_P(Delays, BoxDuringPasses, ::testing::Values(1, 9, 51),
                         [](const auto &info) { return "Delay" + std::to_string(info.param); });

// An ending signal that comes within a slow pass (here at delay 51) ends it
// after its write cycle, with the board dark, and the program with it.
TEST_F(Window, AnEndingSignalEndsASlowPassAfterItsWriteCycleDark)
{
    // The test expects SIGTERM to end the event loop with status 0. The 30 s timer below exits
    // with 1 instead, so a hang shows as a failure.
    TApplication::instance()->quitOnEndingSignals();
    setDigits("8888");
    setDelay(51);
    clickOK();
    runPasses(1);
    fake::setRealWaits(true);
    int reads = 0;
    int cyclesAtSignal = -1;
    fake::setReadBack([&](uint16_t, uint8_t last) {
        // SIGTERM is raised inside the tenth read, within the fifth write cycle after the hook is
        // set, with real 51 ms waits.
        if (++reads == 2 * 5) {
            cyclesAtSignal = cycles();
            ::raise(SIGTERM);
        }
        return last;
    });
    QTimer hung;
    hung.setSingleShot(true);
    QObject::connect(&hung, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    hung.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    fake::setReadBack(nullptr);
    ASSERT_GE(cyclesAtSignal, 0);
    // Passes follow the one configuration cycle, so passStart is the completed-cycle count at
    // which the current pass began. For example, cyclesAtSignal 17 gives 17 − 16 % 12 = 13, and
    // the final count must stay below 24, short of that pass's full 12 cycles.
    const int passStart = cyclesAtSignal - (cyclesAtSignal - 1) % 12;
    EXPECT_LT(cycles(), passStart + 11) << "the pass ended within";
    EXPECT_FALSE(form->isVisible());
    const vboard::BoardModel board = fake::boardSees(888);
    EXPECT_EQ(board.chipPort(0), 0) << "dark";
}

} // namespace
