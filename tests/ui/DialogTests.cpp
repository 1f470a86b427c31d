/*
 * Drives alert views and action sheets through their whole life in a live window and checks what
 * their delegates hear. A Recorder acts as the delegate for both kinds of dialog and turns each
 * call into one line of text, so a test can compare the full sequence in one check. The Dialogs
 * fixture finishes leftover animations and drains the main queue after each test, so work queued
 * by one test's dialogs runs before the next test starts. A test shows a dialog, calls
 * finishAnimations to get past its presenting animation, and then taps, presses keys or presets an
 * answer. It then checks indices, call order, focus, shortened titles or blocked clicks.
 */
#include "support/OSVersion.h"
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/DialogButton.h"
#include "ui/Testing.h"
#include "ui/TextField.h"
#include "ui/Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Records every delegate call as a line, and can act when the alert has been presented.
class Recorder final : public QObject, public ui::AlertViewDelegate, public ui::ActionSheetDelegate {
public:
    // One line per delegate call, in arrival order. Tests compare the whole list, so an extra call
    // or a reordered call fails them.
    QStringList calls;
    // Text of the alert's first field at the moment of the last click. It stays empty when the
    // alert has no first field.
    QString typed;
    // Called from didPresentAlertView, after the presenting animation, so a test can act on an
    // alert that is fully shown.
    std::function<void(ui::AlertView*)> onPresent;

    // The sheet's dismissal calls are not recorded.
    using ui::ActionSheetDelegate::didDismissWithButtonIndex;
    using ui::ActionSheetDelegate::willDismissWithButtonIndex;

    // Records the index together with the alert's tag, so the lines of two alerts can be told
    // apart. An alert whose tag was never set reports tag 0, as the key cases expect.
    void clickedButtonAtIndex(ui::AlertView* alert, int index) override
    {
        calls << QStringLiteral("clicked %1 tag %2").arg(index).arg(alert->tag());
        // Reads the field at click time, because that is the text the click answers with.
        if (auto* field = alert->textFieldAtIndex(0))
            typed = field->text();
    }
    void willPresentAlertView(ui::AlertView*) override { calls << "willPresent"; }
    void didPresentAlertView(ui::AlertView* alert) override
    {
        calls << "didPresent";
        if (onPresent)
            onPresent(alert);
    }
    void willDismissWithButtonIndex(ui::AlertView*, int index) override { calls << QStringLiteral("willDismiss %1").arg(index); }
    void didDismissWithButtonIndex(ui::AlertView*, int index) override { calls << QStringLiteral("didDismiss %1").arg(index); }

    // Records the title looked up by index, which checks that each index maps to the right button.
    void clickedButtonAtIndex(ui::ActionSheet* sheet, int index) override
    {
        calls << QStringLiteral("sheet clicked %1 %2").arg(index).arg(sheet->buttonTitleAtIndex(index));
    }
    void didPresentActionSheet(ui::ActionSheet*) override { calls << "sheet didPresent"; }
};

class Dialogs : public testing::Test {
protected:
    // Finishing animations first lets pending dismissals complete and queue their follow-up work,
    // and the drain then runs that work.
    void TearDown() override
    {
        ui::testing::finishAnimations();
        test::drainMainQueue();
    }
};

TEST_F(Dialogs, AlertRunsItsCourseAndTheTestFindsAndAnswersIt)
{
    ui::Window window;
    window.makeKeyAndVisible();
    Recorder recorder;
    auto alert = std::make_unique<ui::AlertView>(QStringLiteral("重置设置"), QStringLiteral("确定要把所有设置恢复默认吗？"),
        &recorder, QStringLiteral("取消"), QStringList { QStringLiteral("确定") });
    alert->setTag(100);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->numberOfButtons(), 2);
    // show takes ownership and returns the live alert. The checks below show it is parented to the
    // key window.
    ui::AlertView* shown = ui::AlertView::show(std::move(alert));

    EXPECT_EQ(recorder.calls, QStringList({ "willPresent" })); // did-present comes after the animation
    EXPECT_EQ(ui::AlertView::shownAlert(), shown);
    EXPECT_EQ(shown->parentWidget(), &window);
    ui::testing::finishAnimations();
    EXPECT_EQ(recorder.calls.last(), "didPresent");

    // A tap outside the box does nothing; a tap on a button answers.
    ui::testing::tap(shown, QPointF(5, 5));
    // Still only willPresent and didPresent, so the outside tap added nothing.
    EXPECT_EQ(recorder.calls.size(), 2);
    // The QPointer turns null once the alert is deleted, which lets the test see that dismissal
    // frees it.
    QPointer<ui::AlertView> guard(shown);
    ASSERT_TRUE(ui::testing::tap(shown->buttonViewAtIndex(1)));
    // The alert stops being the shown one at the click itself, before its dismiss animation ends.
    EXPECT_EQ(ui::AlertView::shownAlert(), nullptr);
    ui::testing::finishAnimations();
    test::drainMainQueue();
    EXPECT_EQ(recorder.calls,
        QStringList({ "willPresent", "didPresent", "clicked 1 tag 100", "willDismiss 1", "didDismiss 1" }));
    // Deletion is deferred, so the pending DeferredDelete events must be delivered before the
    // guard can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(Dialogs, KeysPressCancelAndDefaultButtons)
{
    struct Case {
        QStringList others;
        int key;
        QString expected;
    };
    // Each case gives the other buttons, the key, and the expected third call, which follows
    // willPresent and didPresent. Escape picks cancel index 0, Return or Enter picks index 1 (the
    // first other button), and with no other buttons Return falls on index 0.
    const Case cases[] = {
        { { "发送" }, Qt::Key_Escape, "clicked 0 tag 0" },
        { { "发送" }, Qt::Key_Return, "clicked 1 tag 0" },
        { {}, Qt::Key_Return, "clicked 0 tag 0" }, // a lone "好" is the default
        { { "a", "b" }, Qt::Key_Enter, "clicked 1 tag 0" },
    };
    for (const Case& c : cases) {
        Recorder recorder;
        auto* alert = ui::AlertView::show(std::make_unique<ui::AlertView>("t", "m", &recorder, "取消", c.others));
        ui::testing::finishAnimations();
        ui::testing::pressKey(c.key, alert);
        // Asserting first means at(2) is never read past the end when the key did nothing.
        ASSERT_GE(recorder.calls.size(), 3);
        EXPECT_EQ(recorder.calls.at(2), c.expected) << c.key;
        // Lets this case's dismissal finish before the next case shows its alert.
        ui::testing::finishAnimations();
    }
}

TEST_F(Dialogs, TextInputStylesAndTheNextAnswer)
{
    // The screen fills the field once presented; the test's answer types over it and presses "发送".
    Recorder recorder;
    // Runs after presentation, so this text is already in the field when the preset answer types
    // over it.
    recorder.onPresent = [](ui::AlertView* alert) {
        if (auto* field = alert->textFieldAtIndex(0))
            field->setText(QStringLiteral("原文"));
    };
    auto alert = std::make_unique<ui::AlertView>("编辑消息", "修改后将以新消息发送（旧消息会被覆盖）。", &recorder, "取消",
        QStringList { "发送" });
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->setTag(600);
    ASSERT_NE(alert->textFieldAtIndex(0), nullptr);
    EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
    // The preset is used when the next alert is presented: it presses button 1 with this text.
    // After finishAnimations the click is already recorded, with no tap.
    ui::AlertView::setNextAnswerForTesting(1, QStringLiteral("改过的"));
    ui::AlertView::show(std::move(alert));
    ui::testing::finishAnimations();
    EXPECT_TRUE(recorder.calls.contains("clicked 1 tag 600"));
    // typed holds the preset text and not the onPresent text, which shows that the answer replaced
    // what the field held.
    EXPECT_EQ(recorder.typed, QStringLiteral("改过的"));

    // Secure input hides what is typed; Return in the field presses the default button.
    Recorder secure;
    auto key = std::make_unique<ui::AlertView>("Key", "", &secure, "取消", QStringList { "保存" });
    key->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
    auto* shown = ui::AlertView::show(std::move(key));
    ui::testing::finishAnimations();
    QLineEdit* field = shown->textFieldAtIndex(0);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    ui::testing::typeText(QStringLiteral("sk-secret\n"), field);
    EXPECT_EQ(secure.typed, QStringLiteral("sk-secret"));
    EXPECT_TRUE(secure.calls.contains("clicked 1 tag 0"));
}

// The dialog is modal for the keyboard too: Tab must not carry typing into the form fields behind it.
TEST_F(Dialogs, TabStaysInsideTheAlert)
{
    ui::Window window;
    window.makeKeyAndVisible();
    // Activating the window and processing events gives it real focus, so the focus moves below
    // are the real ones.
    window.activateWindow();
    QCoreApplication::processEvents();
    // A field behind the alert. It must receive none of the typing below.
    auto* behind = window.addSubview(std::make_unique<ui::TextField>(QRectF(10, 10, 200, 30)));
    Recorder recorder;
    auto alert = std::make_unique<ui::AlertView>("添加模型", "输入模型 ID", &recorder, "取消", QStringList { "添加" });
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    auto* shown = ui::AlertView::show(std::move(alert));
    ui::testing::finishAnimations();
    QLineEdit* field = shown->textFieldAtIndex(0);
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Tab, Backtab and Tab test both directions of focus movement. After each key, focus must be
    // the alert or one of its children.
    for (int key : { Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab }) {
        ui::testing::pressKey(key, QApplication::focusWidget());
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused == shown || shown->isAncestorOf(focused)) << key;
    }
    // Types into whatever has focus, so a focus leak would show up as text in the field behind.
    ui::testing::typeText(QStringLiteral("zzz"));
    EXPECT_EQ(behind->text(), QString());
    ui::testing::pressKey(Qt::Key_Escape, QApplication::focusWidget());
    EXPECT_TRUE(recorder.calls.contains("clicked 0 tag 0"));
}

TEST_F(Dialogs, ProgrammaticDismissalReportsNoClickAndADeadDelegateIsNotCalled)
{
    Recorder recorder;
    // A null cancel title and no other titles give zero buttons and a cancel index of -1.
    auto* alert = ui::AlertView::show(std::make_unique<ui::AlertView>("测试中…", "正在发起 GET /v1/models", &recorder, QString()));
    EXPECT_EQ(alert->numberOfButtons(), 0);
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    ui::testing::pressKey(Qt::Key_Escape, alert); // nothing to cancel with
    EXPECT_EQ(ui::AlertView::shownAlert(), alert);
    QPointer<ui::AlertView> guard(alert);
    // Index -1 with no animation. The delegate gets the two dismissal calls with -1 and no click.
    alert->dismissWithClickedButtonIndex(-1, false);
    test::drainMainQueue();
    // There is no didPresent because the alert was dismissed before its presenting animation was
    // finished.
    EXPECT_EQ(recorder.calls, QStringList({ "willPresent", "willDismiss -1", "didDismiss -1" }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()); // with the window of its own that it had without a key window

    // A cancellation by the system: the delegate's cancel operation when it answers it, else the cancel
    // button's click.
    struct Canceller : ui::AlertViewDelegate {
        bool answers { false };
        QStringList calls;
        bool answersAlertViewCancel() const override { return answers; }
        void alertViewCancel(ui::AlertView*) override { calls << "cancel"; }
        void clickedButtonAtIndex(ui::AlertView*, int index) override { calls << QStringLiteral("clicked %1").arg(index); }
    };
    // For each case the alert leaves shownAlert right after cancelBySystem, and its animation is
    // finished at the end of the loop body.
    for (bool answers : { true, false }) {
        Canceller canceller;
        canceller.answers = answers;
        auto* progress = ui::AlertView::show(std::make_unique<ui::AlertView>("搜索中…", "", &canceller, "取消"));
        progress->cancelBySystem();
        EXPECT_EQ(canceller.calls, QStringList({ answers ? "cancel" : "clicked 0" }));
        EXPECT_EQ(ui::AlertView::shownAlert(), nullptr);
        ui::testing::finishAnimations();
    }

    // Destroying the Recorder clears the alert's delegate to null, as the next check confirms, so
    // the press afterwards calls no delegate.
    auto gone = std::make_unique<Recorder>();
    auto* orphan = ui::AlertView::show(std::make_unique<ui::AlertView>("t", "m", gone.get(), "好"));
    gone.reset();
    EXPECT_EQ(orphan->delegate(), nullptr);
    orphan->pressButtonAtIndex(0); // must not reach the destroyed delegate
}

TEST_F(Dialogs, ActionSheetIndicesOrderAndAnswers)
{
    ui::Window window;
    window.makeKeyAndVisible();
    Recorder recorder;
    auto sheet = std::make_unique<ui::ActionSheet>(QStringLiteral("删除对话 \"x\""), &recorder, QStringLiteral("取消"),
        QStringLiteral("删除对话"));
    // With a destructive title, the destructive button takes index 0 and cancel follows at 1.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);
    sheet->setTag(750);
    auto* shown = ui::ActionSheet::showInView(std::move(sheet), &window);
    ui::testing::finishAnimations();
    EXPECT_EQ(ui::ActionSheet::shownActionSheet(), shown);
    // The destructive button sits above the cancel button, both inside the window's bottom part.
    QRect destructive = shown->buttonViewAtIndex(0)->geometry().translated(shown->buttonViewAtIndex(0)->parentWidget()->mapTo(&window, QPoint()));
    QRect cancel = shown->buttonViewAtIndex(1)->geometry().translated(shown->buttonViewAtIndex(1)->parentWidget()->mapTo(&window, QPoint()));
    EXPECT_LT(destructive.bottom(), cancel.top());
    // Checked against 568 and half of it (284). The destructive button's top must lie below 284,
    // and the cancel button's bottom must not pass 568.
    EXPECT_GT(destructive.top(), 568 / 2);
    EXPECT_LE(cancel.bottom(), 568);
    ui::testing::tap(shown->buttonViewAtIndex(0));
    EXPECT_EQ(recorder.calls, QStringList({ "sheet didPresent", "sheet clicked 0 删除对话" }));

    // A sheet made with only a cancel button has it at 0; added buttons count from 1.
    Recorder picks;
    auto templates = std::make_unique<ui::ActionSheet>("选择模板", &picks, "取消");
    templates->setActionSheetStyle(ui::ActionSheetStyle::BlackOpaque);
    EXPECT_EQ(templates->addButtonWithTitle("OpenAI"), 1);
    EXPECT_EQ(templates->addButtonWithTitle("DeepSeek"), 2);
    EXPECT_EQ(templates->cancelButtonIndex(), 0);
    // The preset index 2 is clicked once the sheet is presented, and the sheet is no longer shown
    // afterwards.
    ui::ActionSheet::setNextAnswerForTesting(2);
    ui::ActionSheet::showInView(std::move(templates), &window);
    ui::testing::finishAnimations();
    EXPECT_TRUE(picks.calls.contains("sheet clicked 2 DeepSeek"));
    EXPECT_EQ(ui::ActionSheet::shownActionSheet(), nullptr);
}

// Titles too wide for their buttons (model ids of one provider share a long prefix) first shrink a little,
// then end in "…", so each button still shows its own title's start; a short title stays as it is.
TEST_F(Dialogs, LongButtonTitlesShowTheirStartShrunkThenCut)
{
    // The prefix all four ids share. Each shown title must keep more characters than this, so the
    // titles still differ.
    const QString prefix = QStringLiteral("anthropic-sdk-python__basic_");
    const QStringList ids { prefix + "chat_completion_streaming_example", prefix + "tools_with_parallel_calls_example",
        prefix + "vision_document_understanding_example", prefix + "messages_batch_processing_example" };
    struct Drawn {
        QString text;
        std::optional<double> shrunkTo; // none while drawn in the button's own font
    };
    // Reads what a DialogButton draws: its displayed string, plus the largest point size among
    // runs that set a font. No run font means the button's own font was used. Any view that is not
    // a DialogButton gives an empty Drawn.
    const auto drawn = [](ui::View* view) {
        auto* button = qobject_cast<ui::DialogButton*>(view);
        if (!button)
            return Drawn {};
        const ui::AttributedString text = button->displayedTitle();
        Drawn result { text.string(), std::nullopt };
        for (const ui::AttributedString::Run& run : text.runs()) {
            if (run.attributes().font)
                result.shrunkTo = std::max(result.shrunkTo.value_or(0.0), run.attributes().font->pointSize());
        }
        return result;
    };
    // A cut title ends in an ellipsis, what comes before it is a prefix of the full title, and its
    // font is shrunk to between 75% and 100% of full size. For example, a full size of 20 allows
    // sizes from 15 up to just under 20; the 0.01 absorbs rounding.
    const auto expectCut = [&](const QString& title, const Drawn& shown, double fullSize) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(shown.text.endsWith(QStringLiteral("…"))) << shown.text.toStdString();
        const QString kept = shown.text.chopped(1);
        EXPECT_TRUE(title.startsWith(kept)) << shown.text.toStdString();
        // Shrunk before being cut, but only a little.
        ASSERT_TRUE(shown.shrunkTo);
        EXPECT_LT(*shown.shrunkTo, fullSize);
        EXPECT_GE(*shown.shrunkTo, 0.75 * fullSize - 0.01);
    };
    const auto expectWhole = [](const QString& title, const Drawn& shown) {
        EXPECT_EQ(title, shown.text);
        EXPECT_FALSE(shown.shrunkTo);
    };
    ui::Window window;
    window.makeKeyAndVisible();
    // Runs once per look. The OSVersion object sets the version only for this iteration.
    for (const char* version : { "6.1", "7.0" }) {
        SCOPED_TRACE(version);
        test::OSVersion os(version);
        auto sheet = std::make_unique<ui::ActionSheet>(QStringLiteral("选模型 → 加入列表"), nullptr, QStringLiteral("取消"));
        for (const QString& id : ids)
            sheet->addButtonWithTitle(id);
        ui::ActionSheet* shownSheet = ui::ActionSheet::showInView(std::move(sheet), &window);
        ui::testing::finishAnimations();
        // The full title size in each look: 20 points for version 7.0 and 19 for 6.1.
        const double sheetSize = std::string(version) == "7.0" ? 20 : 19;
        QSet<QString> distinct;
        for (int i = 0; i < ids.size(); ++i) {
            // Added buttons start at index 1 because the cancel button holds 0.
            const auto shown = drawn(shownSheet->buttonViewAtIndex(i + 1));
            expectCut(ids.at(i), shown, sheetSize);
            // Enough of it shows to tell it from its neighbours.
            EXPECT_GT(shown.text.size() - 1, prefix.size()) << shown.text.toStdString();
            distinct.insert(shown.text);
        }
        // The set must have as many entries as there are ids, so all four shown strings differ.
        EXPECT_EQ(ids.size(), distinct.size());
        expectWhole(QStringLiteral("取消"), drawn(shownSheet->buttonViewAtIndex(0)));
        shownSheet->pressButtonAtIndex(0);
        ui::testing::finishAnimations();

        // The two side-by-side buttons of an alert are narrower still.
        auto* alert = ui::AlertView::show(std::make_unique<ui::AlertView>(QStringLiteral("设为默认"), QString(), nullptr,
            QStringLiteral("取消"), QStringList { ids.at(1) }));
        ui::testing::finishAnimations();
        // Alert buttons use a smaller full size, 17 points, and each holds less room than a sheet
        // button.
        expectCut(ids.at(1), drawn(alert->buttonViewAtIndex(1)), 17);
        expectWhole(QStringLiteral("取消"), drawn(alert->buttonViewAtIndex(0)));
        alert->pressButtonAtIndex(0);
        ui::testing::finishAnimations();
    }
}

// While a dialog comes in, the clicks aimed at the screen below stop at its overlay, and the sheet on its way
// up takes none either: a double click that opened it answers nothing.
TEST_F(Dialogs, WhileADialogComesInNothingBelowOrOnItTakesClicks)
{
    // Swaps in a manual clock and restores it when the test ends, even after a failed assertion,
    // so animations move only when the test advances time.
    struct ManualClock {
        ManualClock() { sys::Clock::setManualForTesting(QDateTime::currentDateTimeUtc()); }
        ~ManualClock() { sys::Clock::restoreForTesting(); }
    } clock;
    ui::Window window;
    window.makeKeyAndVisible();
    int below = 0;
    // A button covering the whole window counts every tap that reaches the screen below the
    // dialog.
    auto* screenButton = window.addSubview(std::make_unique<ui::Button>(ui::ButtonType::Custom, window.bounds()));
    screenButton->addAction(ui::ControlEvent::TouchUpInside, [&] { ++below; });

    Recorder recorder;
    auto* sheet = ui::ActionSheet::showInView(std::make_unique<ui::ActionSheet>("t", &recorder, "取消", "删除对话"), &window);
    ASSERT_GT(ui::View::runningAnimationCount(), 0);
    // Advances the clock 0.2 seconds and drains 0.06 seconds of queued work, so the sheet has
    // moved but the next check confirms it is still animating.
    sys::Clock::advanceForTesting(0.2); // most of the way up
    test::drainMainQueue(0.06);
    ASSERT_GT(ui::View::runningAnimationCount(), 0);
    QWidget* destructive = sheet->buttonViewAtIndex(0);
    // The destructive button's centre in window coordinates. The assert makes sure the tap lands
    // inside the window.
    const QPointF onButton(destructive->mapTo(&window, destructive->rect().center()));
    ASSERT_LT(onButton.y(), window.bounds().height());
    ui::testing::tap(&window, onButton);
    ui::testing::tap(&window, QPointF(160, 100));
    EXPECT_EQ(below, 0);
    // Neither tap reached the sheet's button or the button below.
    EXPECT_TRUE(recorder.calls.isEmpty());
    ui::testing::finishAnimations();
    // After the animation, the same button does answer.
    ASSERT_TRUE(ui::testing::tap(destructive));
    EXPECT_EQ(recorder.calls, QStringList({ "sheet didPresent", "sheet clicked 0 删除对话" }));
    ui::testing::finishAnimations();
    test::drainMainQueue();

    // An alert fading in keeps the screen below from the clicks too.
    ui::AlertView::show(std::make_unique<ui::AlertView>("t", "m", &recorder, "好"));
    // The alert is still fading in while the tap is made.
    ASSERT_GT(ui::View::runningAnimationCount(), 0);
    ui::testing::tap(&window, QPointF(160, 30));
    EXPECT_EQ(below, 0);
}

}
