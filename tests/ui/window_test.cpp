#include "application.h"
#include "boardstate.h"
#include "boardview.h"
#include "display.h"
#include "exceptions.h"
#include "fakeport.h"
#include "maskedit.h"
#include "segment.h"
#include "writecycle.h"

#include <QClipboard>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using fake::in;
using fake::out;
using fake::slept;
using vboard::RegisterWrite;

namespace {

struct Box {
    QString caption;
    QString text;
    bool operator==(const Box &) const = default;
};

void PrintTo(const Box &box, std::ostream *os)
{
    *os << "[" << box.caption.toStdString() << "] " << box.text.toStdString();
}

const std::vector<fake::Event> ConfigurationOn888{
    out(888, 0x0F), out(888, 0x8F), out(890, 0x0B), in(888, 0x8F), out(888, 0x87),
    slept(1),       in(888, 0x87),  out(888, 0x8F), slept(1),
};

std::vector<RegisterWrite> passOf(std::array<uint8_t, 4> patterns)
{
    std::vector<RegisterWrite> pass;
    for (uint8_t i = 0; i < 4; ++i)
        pass.insert(pass.end(), {{1, i}, {0, patterns[i]}, {0, 0}});
    return pass;
}

// The window as a user meets it: fresh module state, the recording driver, and
// error boxes recorded instead of shown (unless a test asks for the real one).
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::resetToProcessStart();
        Timer::setRefusedForTesting(false);
        TApplication::instance()->setErrorBox([this](const QString &caption, const QString &text) {
            boxes.push_back({caption, text});
            if (duringBox)
                duringBox();
        });
        form = std::make_unique<TForm7Segment>();
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override
    {
        form.reset();
        TApplication::instance()->setErrorBox(nullptr);
        Timer::setRefusedForTesting(false);
    }

    template <typename W = QWidget> W *widget(const char *name)
    {
        W *found = form->findChild<W *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    MaskEdit *edit(const char *name) { return widget<MaskEdit>(name); }
    QWidget *focused() { return QApplication::focusWidget(); }

    // Clicks so that the caret lands before `position` of the field.
    void clickPosition(MaskEdit *field, int position)
    {
        for (int x = 0; x < field->width(); ++x)
            if (field->cursorPositionAt(QPoint(x, field->height() / 2)) == position) {
                QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(x, field->height() / 2));
                return;
            }
        ADD_FAILURE() << "no point of the field puts the caret at " << position;
    }

    void setDigits(const char *digits)
    {
        const char *names[] = {"MaskEdit7Segment1", "MaskEdit7Segment2", "MaskEdit7Segment3",
                               "MaskEdit7Segment4"};
        for (int i = 0; i < 4; ++i) {
            MaskEdit *field = edit(names[i]);
            clickPosition(field, 0);
            if (digits[i] == ' ')
                QTest::keyClick(field, Qt::Key_Delete);
            else
                QTest::keyClicks(field, QString(QChar(digits[i])));
        }
    }

    void clickOK() { QTest::mouseClick(widget<QPushButton>("ButtonOK"), Qt::LeftButton); }
    void clickCancel() { QTest::mouseClick(widget<QPushButton>("ButtonCancel"), Qt::LeftButton); }

    // Completed write cycles so far (two waits each).
    static int cycles()
    {
        int waits = 0;
        for (const fake::Event &e : fake::events())
            waits += e.kind == fake::Event::Wait;
        return waits / 2;
    }

    // Runs the message loop until `passes` more refresh passes have run (or a while).
    void runPasses(int passes)
    {
        const int target = cycles() + passes * 12;
        QDeadlineTimer deadline(5000);
        while (cycles() < target && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_GE(cycles(), target) << "the display did not refresh";
    }

    // Runs the message loop for a while; no pass is expected.
    static void idle(int ms = 30) { QTest::qWait(ms); }

    std::unique_ptr<TForm7Segment> form;
    std::vector<Box> boxes;
    std::function<void()> duringBox;
};

Box conversionError(const char *text)
{
    return {"7segment", QString("'%1' is not a valid integer value.").arg(text)};
}

TEST_F(Window, StartsWithTheConfigurationWriteAndNothingElse)
{
    EXPECT_EQ(fake::events(), ConfigurationOn888);
    EXPECT_EQ(PortBase, 888);
    EXPECT_EQ(StrobeDelay, 1);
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
    setDigits("1234");
    EXPECT_EQ(fake::events().size(), ConfigurationOn888.size()) << "typing touches no port";
    clickOK();
    EXPECT_EQ(DigitPatterns, (std::array<uint8_t, 4>{0x06, 0x5B, 0x4F, 0x66}));
    EXPECT_TRUE(form->Timer1.enabled());
    fake::events().clear();
    runPasses(3);
    const auto writes = fake::registerWrites(888);
    ASSERT_GE(writes.size(), 36u);
    const auto pass = passOf({0x06, 0x5B, 0x4F, 0x66});
    for (std::size_t i = 0; i < 36; ++i)
        EXPECT_EQ(writes[i], pass[i % 12]) << "cycle " << i;
}

TEST_F(Window, BlankFieldStopsOkBeforeAnythingIsStored)
{
    setDigits("12 4");
    clickOK();
    EXPECT_EQ(boxes, (std::vector<Box>{conversionError(" ")}));
    EXPECT_EQ(DigitPatterns, (std::array<uint8_t, 4>{}));
    EXPECT_FALSE(form->Timer1.enabled());
    idle();
    EXPECT_EQ(fake::events().size(), ConfigurationOn888.size());

    // Fields are converted left to right and the first failure ends it: one box.
    boxes.clear();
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
    duringBox = [&] {
        const int before = cycles();
        runPasses(2);
        passesBehindBox = (cycles() - before) / 12;
    };
    clickOK();
    EXPECT_EQ(boxes, (std::vector<Box>{conversionError(" ")}));
    EXPECT_GE(passesBehindBox, 2);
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
    fake::events().clear();
    runPasses(2);
    const auto writes = fake::registerWrites(888);
    ASSERT_GE(writes.size(), 12u);
    const std::vector<RegisterWrite> first(writes.begin(), writes.begin() + 12);
    EXPECT_EQ(first, passOf({0x7F, 0x07, 0x7D, 0x6D}));
}

TEST_F(Window, CancelStopsThePassesAndLeavesTheBoardDark)
{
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
    EXPECT_EQ(board.chipPort(0), 0);
    EXPECT_EQ(board.chipPort(1), 3);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Window, ChoosingAPortConfiguresTheBoardOnIt)
{
    fake::events().clear();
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
    EXPECT_EQ(boxes.size(), 2u);
    runPasses(1);
}

// Steps a user takes in the delay field: "tab" (in from "Lpt1", where the focus
// starts), "click N" (caret before position N), "type DIGITS", "bs", "del",
// "esc", "paste TEXT" (Ctrl+V of TEXT).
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
        DelayCase{"TabThenFiveZero", {"tab", "type 50"}, "50", 50, {"  ", "5 "}},
        DelayCase{"EscapePutsBackTheFocusText", {"tab", "type 7", "esc"}, "01", 1, {"  ", "7 "}},
        DelayCase{"LettersAndBlanksAreRefused", {"tab", "type a -"}, "01", 1, {}},
        DelayCase{"TabThenDelete", {"tab", "del"}, "  ", 1, {"  "}},
        DelayCase{"LeadingBlankReadsAsNothing", {"click 0", "del"}, " 1", 1, {}},
        DelayCase{"BlankThenFive", {"tab", "del", "click 1", "type 5"}, " 5", 5, {"  "}},
        DelayCase{"TypingPastTheEndChangesNothing", {"tab", "type 999"}, "99", 99, {"  ", "9 "}},
        DelayCase{"PasteOfDigitsIsOneChange", {"tab", "paste 42"}, "42", 42, {}},
        DelayCase{"PasteOfAnythingElseIsRefused", {"tab", "paste 4x"}, "01", 1, {}}),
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

TEST_F(Window, ClosingWhileRunningEndsAfterThePassWithTheBoardDark)
{
    setDigits("1234");
    clickOK();
    runPasses(1);
    QTimer::singleShot(20, form.get(), &QWidget::close);
    QApplication::exec();
    const std::size_t closed = fake::events().size();
    form.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(fake::events().size(), closed) << "no port access after closing";
    const auto writes = fake::registerWrites(888);
    EXPECT_EQ((writes.size() - 1) % 12, 0u) << "the last pass ran to its end";
    const vboard::BoardModel board = fake::boardSees(888);
    EXPECT_EQ(board.chipPort(0), 0);
    EXPECT_EQ(board.chipPort(1), 3);
}

TEST_F(Window, RealErrorBoxKeepsTheDisplayRefreshing)
{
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
    EXPECT_GE(cyclesBehindBox, 24);
    EXPECT_TRUE(form->Timer1.enabled());
}

} // namespace
