// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT
//
// The window from the keyboard: the delay field's keys, the focus order, the
// keys that press buttons and choose the port.
#include "windowrig.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QWindow>
#include <functional>
#include <qpa/qwindowsysteminterface.h>

namespace {

using vboard::RegisterWrite;
using windowrig::Box;
using windowrig::conversionError;
using windowrig::Window;

struct DelayCase {
    const char *name;
    std::vector<std::string> steps;
    const char *text;
    uint8_t delay;
    std::vector<const char *> errors; // texts of the conversion errors, in order
};

void PrintTo(const DelayCase &c, std::ostream *os)
{
    *os << c.name;
}

class DelayField : public Window, public ::testing::WithParamInterface<DelayCase> {
protected:
    void take(MaskEdit *field, const std::string &step)
    {
        const auto space = step.find(' ');
        const std::string verb = step.substr(0, space);
        const QString rest =
            space == std::string::npos ? QString() : QString::fromStdString(step.substr(space + 1));
        if (verb == "tab")
            QTest::keyClick(focused(), Qt::Key_Tab);
        else if (verb == "backtab")
            QTest::keyClick(focused(), Qt::Key_Backtab);
        else if (verb == "click")
            clickPosition(field, rest.toInt());
        else if (verb == "type")
            QTest::keyClicks(field, rest);
        else if (verb == "bs")
            QTest::keyClick(field, Qt::Key_Backspace);
        else if (verb == "del")
            QTest::keyClick(field, Qt::Key_Delete);
        else if (verb == "esc")
            QTest::keyClick(field, Qt::Key_Escape);
        else if (verb == "home")
            QTest::keyClick(field, Qt::Key_Home);
        else if (verb == "clickmiddle") // where people click
            QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        else if (verb == "paste") {
            QApplication::clipboard()->setText(rest);
            QTest::keySequence(field, QKeySequence::Paste);
        } else
            ADD_FAILURE() << "unknown step " << step;
    }
};

TEST_P(DelayField, KeysGiveTextDelayAndMessages)
{
    const DelayCase &c = GetParam();
    MaskEdit *delay = edit("MaskEditDelay");
    for (const std::string &step : c.steps)
        take(delay, step);
    EXPECT_EQ(delay->text(), c.text);
    EXPECT_EQ(StrobeDelay, c.delay);
    std::vector<Box> expected;
    for (const char *text : c.errors)
        expected.push_back(conversionError(text));
    EXPECT_EQ(boxes, expected);
    EXPECT_FALSE(form->Timer1.enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DelayField,
    ::testing::Values(
        DelayCase{"ZeroOverTheOne", {"click 1", "type 0"}, "00", 0, {}},
        DelayCase{"BackspaceBehindTheSecondDigit", {"click 1", "type 0", "bs"}, "0 ", 0, {"0 "}},
        DelayCase{"TabThenFive", {"tab", "type 5"}, "5 ", 1, {"  ", "5 "}},
        // Entered backwards, from the field after it, the text is selected as well.
        DelayCase{"BacktabThenFive", {"tab", "tab", "backtab", "type 5"}, "5 ", 1, {"  ", "5 "}},
        DelayCase{"TabThenFiveZero", {"tab", "type 50"}, "50", 50, {"  ", "5 "}},
        DelayCase{"EscapePutsBackTheFocusText", {"tab", "type 7", "esc"}, "01", 1, {"  ", "7 "}},
        DelayCase{"LettersAndBlanksAreRefused", {"tab", "type a -"}, "01", 1, {}},
        DelayCase{"TabThenDelete", {"tab", "del"}, "  ", 1, {"  "}},
        DelayCase{"LeadingBlankReadsAsNothing", {"click 0", "del"}, " 1", 1, {}},
        DelayCase{"BlankThenFive", {"tab", "del", "click 1", "type 5"}, " 5", 5, {"  "}},
        DelayCase{"TypingPastTheEndChangesNothing", {"tab", "type 999"}, "99", 99, {"  ", "9 "}},
        DelayCase{"PasteOfDigitsIsOneChange", {"tab", "paste 42"}, "42", 42, {}},
        DelayCase{"PasteOfAnythingElseIsRefused", {"tab", "paste 4x"}, "01", 1, {}},
        // What README tells a user: two digits from the first (a click
        // before it, or Home), never from the middle, where a click lands.
        DelayCase{"ClickBeforeTheFirstThenTwoDigits", {"click 0", "type 42"}, "42", 42, {}},
        DelayCase{"HomeThenTwoDigits", {"click 1", "home", "type 42"}, "42", 42, {}},
        DelayCase{"TabHomeThenTwoDigits", {"tab", "home", "type 42"}, "42", 42, {}},
        DelayCase{"TwoDigitsWhereAClickLandsChangeOnlyTheSecond",
                  {"click 0", "type 77", "clickmiddle", "type 99"},
                  "79",
                  79,
                  {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Window, KeyboardOrder)
{
    const std::vector<const char *> order{
        "RadioButtonLpt1",   "MaskEditDelay",     "MaskEdit7Segment1",
        "ButtonOK",          "MaskEdit7Segment2", "MaskEdit7Segment3",
        "MaskEdit7Segment4", "ButtonCancel",      "RadioButtonLpt1"};
    ASSERT_EQ(focused(), widget(order[0]));
    for (std::size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused()->objectName(), order[i]);
    }
    for (std::size_t i = order.size() - 1; i-- > 0;) {
        QTest::keyClick(focused(), Qt::Key_Backtab);
        EXPECT_EQ(focused()->objectName(), order[i]);
    }
    // Once "Lpt2" is checked, it takes the first place in the order.
    QTest::mouseClick(widget("RadioButtonLpt2"), Qt::LeftButton);
    QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClick(focused(), Qt::Key_Backtab);
    EXPECT_EQ(focused()->objectName(), "RadioButtonLpt2");
    QTest::keyClick(focused(), Qt::Key_Backtab);
    EXPECT_EQ(focused()->objectName(), "ButtonCancel");
}

TEST_F(Window, EnterAndSpacePressOnlyTheFocusedButton)
{
    setDigits("1234");
    MaskEdit *field = edit("MaskEdit7Segment1");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(form->Timer1.enabled()) << "Enter in a field presses nothing";

    auto *ok = widget<QPushButton>("ButtonOK");
    auto *cancel = widget<QPushButton>("ButtonCancel");
    EXPECT_FALSE(ok->isDefault());
    EXPECT_FALSE(cancel->isDefault());
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Escape);
    EXPECT_FALSE(form->Timer1.enabled()) << "Escape presses nothing";
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_TRUE(form->Timer1.enabled());

    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Escape);
    EXPECT_TRUE(form->Timer1.enabled());
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_FALSE(form->Timer1.enabled());
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Space);
    EXPECT_TRUE(form->Timer1.enabled());
    QTest::keyClick(cancel, Qt::Key_Enter);
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Enter);
    EXPECT_FALSE(form->Timer1.enabled());
}

TEST_F(Window, ArrowKeysChooseThePort)
{
    fake::events().clear();
    QTest::keyClick(focused(), Qt::Key_Down);
    EXPECT_EQ(focused()->objectName(), "RadioButtonLpt2");
    EXPECT_TRUE(widget<QRadioButton>("RadioButtonLpt2")->isChecked());
    EXPECT_EQ(PortBase, 632);
    EXPECT_EQ(fake::registerWrites(632), (std::vector<RegisterWrite>{{3, 0x80}}));
}

// Says when the widget it watches gets its close event.
class CloseSpy : public QObject {
public:
    explicit CloseSpy(std::function<void()> closing)
        : m_closing(std::move(closing))
    {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            m_closing();
        return false;
    }

private:
    std::function<void()> m_closing;
};

// Input that arrives while a pass runs is taken right after that pass, before
// the next tick, at every delay: a Cancel or a key lets exactly the current
// pass end, however long it takes. Closing the window ends a pass that
// outlasts 50 ms after the write cycle it is seen in, dark. The input is
// queued as the window system queues a user's, in the fifth write cycle of a
// pass made with real waits of the delay.
class InputDuringAPass : public Window, public ::testing::WithParamInterface<int> {};

TEST_P(InputDuringAPass, WaitsForItsEndButACloseEndsItDark)
{
    const int delay = GetParam();
    enum Input { Cancel, Key, Close };
    for (const Input input : {Cancel, Key, Close}) {
        SCOPED_TRACE(input == Cancel ? "Cancel" : input == Key ? "a key" : "close");
        fake::resetToProcessStart();
        form = std::make_unique<TForm7Segment>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        setDigits("1234");
        setDelay(delay);
        MaskEdit *first = edit("MaskEdit7Segment1");
        clickOK();
        clickPosition(first, 0); // where the key goes
        runPasses(2);
        fake::setRealWaits(true);
        int reads = 0;
        int cyclesAtInput = -1;
        int cyclesAtEnd = -1; // when the input took effect
        // Where the window closes, the program ends: the cycles made by then.
        CloseSpy spy([&] { cyclesAtEnd = cycles(); });
        form->installEventFilter(&spy);
        fake::setReadBack([&](uint16_t, uint8_t last) {
            if (input == Key && cyclesAtInput >= 0 && cyclesAtEnd < 0 && first->text() != "1")
                cyclesAtEnd = cycles();
            if (++reads != 2 * 5) // in the fifth cycle of the first pass at the delay
                return last;
            cyclesAtInput = cycles();
            if (input == Close)
                queueClose();
            else if (input == Key)
                queueKey(Qt::Key_7, QStringLiteral("7"));
            else
                queueClick(widget("ButtonCancel"));
            return last;
        });
        QDeadlineTimer deadline(20000);
        while (cyclesAtEnd < 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (input == Cancel && cyclesAtInput >= 0 && !form->Timer1.enabled())
                cyclesAtEnd = cycles();
        }
        form->removeEventFilter(&spy);
        ASSERT_GE(cyclesAtInput, 0);
        // The configuration's cycle, then twelve a pass.
        const int passStart = cyclesAtInput - (cyclesAtInput - 1) % 12;
        if (input != Close) {
            EXPECT_EQ(cyclesAtEnd, passStart + 12) << "the pass the input came in ran whole";
        } else {
            ASSERT_GE(cyclesAtEnd, cyclesAtInput);
            EXPECT_LE(cyclesAtEnd, passStart + 12);
            // A pass that outlasts the look's 50 ms ends within it.
            if (delay >= 9) {
                EXPECT_LT(cyclesAtEnd, passStart + 11) << "ended after a write cycle";
            }
            const int closed = cycles();
            EXPECT_LE(closed, cyclesAtEnd + 1) << "at most the dark cycle after it";
            idle(50);
            EXPECT_EQ(cycles(), closed) << "a closed window refreshes nothing";
            EXPECT_EQ(fake::boardSees(888).chipPort(0), 0) << "dark";
        }
        fake::setReadBack(nullptr);
        fake::setRealWaits(false);
        form->Timer1.setEnabled(false);
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, InputDuringAPass, ::testing::Values(1, 9, 51),
                         [](const auto &info) { return "Delay" + std::to_string(info.param); });

} // namespace
