/*
 * Exercises the text field, text view and first-responder layers through synthetic keys, taps and
 * input-method events, checking both the visible text and what the delegates were asked. Two
 * recording delegates log every question with its range and replacement, and can refuse by
 * character set, so each test can compare the exact sequence of edits against expected lists. Many
 * tests share process-wide state: the single first responder, the clipboard, the URL opener and
 * the theme's cached system version. Tests that change that state set it back before they end.
 * Edits are reported as a location, a length and a replacement, the same triple that
 * textEditBetween derives from a before and an after string.
 */
#include "ControlFixtures.h"
#include "ui/Testing.h"
#include "App/iOS6Theme.h"
#include "support/TestUtil.h"
#include "ui/FirstResponder.h"
#include "ui/TextField.h"
#include "ui/TextLayout.h"
#include "ui/TextView.h"
#include "ui/AlertView.h"
#include "ui/Window.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {


// An input method composing pinyin and then committing the characters.
void compose(QWidget* target, const QString& preedit, const QString& commit)
{
    // The preedit event carries no attributes. Only the second event, which has an empty preedit
    // and a commit string, should produce an edit, so the tests can check that composing alone
    // asks nothing.
    QInputMethodEvent composing(preedit, {});
    QApplication::sendEvent(target, &composing);
    QInputMethodEvent committing;
    committing.setCommitString(commit);
    QApplication::sendEvent(target, &committing);
}

// Mirrors a text range and its replacement as one comparable value. Defaulted equality plus the
// stream operator below let gtest compare whole vectors of edits and print readable failures.
struct Change {
    qsizetype location;
    qsizetype length;
    QString replacement;
    bool operator==(const Change&) const = default;
};

// gtest uses this to print a Change when an expectation fails, as (location, length,
// "replacement").
std::ostream& operator<<(std::ostream& out, const Change& change)
{
    return out << "(" << change.location << ", " << change.length << ", \"" << change.replacement.toStdString() << "\")";
}

// Logs every question before answering it, so refused edits still appear in changes. Tests can
// therefore tell "not asked" apart from "asked and refused".
class RecordingFieldDelegate final : public ui::TextFieldDelegate {
public:
    std::vector<Change> changes;
    std::vector<QString> calls;
    // Replacements holding one of these characters are refused.
    QString refused;
    // Answer to textFieldShouldReturn. Tests flip it to check that a false answer suppresses
    // EditingDidEndOnExit.
    bool answerReturn { true };

    void textFieldDidBeginEditing(ui::TextField*) override { calls.push_back(QStringLiteral("begin")); }
    // Records the text at the moment editing ends, so a test can see what the field held when it
    // lost the keyboard.
    void textFieldDidEndEditing(ui::TextField* field) override { calls.push_back(QStringLiteral("end:") + field->text()); }
    bool shouldChangeCharactersInRange(ui::TextField*, ui::TextRange range, const QString& replacement) override
    {
        changes.push_back({ range.location, range.length, replacement });
        // Any single refused character anywhere in the replacement refuses the whole edit. An
        // empty refused set accepts everything.
        for (QChar c : refused)
            if (replacement.contains(c))
                return false;
        return true;
    }
    bool textFieldShouldReturn(ui::TextField*) override
    {
        calls.push_back(QStringLiteral("return"));
        return answerReturn;
    }
};

TEST(TextEdit, RangeOfAnEditBetweenTwoTexts)
{
    struct Case {
        QString before, after;
        qsizetype cursor;
        Change expected;
    };
    // Where the strings alone are ambiguous, the cursor decides the edit. Inserting into "aa"
    // gives "aaa" either way, but a cursor at 2 means the new letter ends at 2, so location 1,
    // while a cursor at 3 gives location 2. For "hello" to "hXo" the shared prefix "h" and suffix
    // "o" leave positions 1 to 3 replaced by "X".
    const Case cases[] = {
        { "", "a", 1, { 0, 0, "a" } },
        { "aa", "aaa", 2, { 1, 0, "a" } }, // typed in the middle of equal letters
        { "aa", "aaa", 3, { 2, 0, "a" } },
        { "abc", "ab", 2, { 2, 1, "" } }, // backspace at the end
        { "abc", "ac", 1, { 1, 1, "" } }, // delete forward in the middle
        { "hello", "hXo", 2, { 1, 3, "X" } }, // a selection replaced
        { "ab", "a你好b", 3, { 1, 0, "你好" } },
        { "x", "", 0, { 0, 1, "" } },
    };
    for (const Case& c : cases) {
        ui::TextEdit edit = ui::textEditBetween(c.before, c.after, c.cursor);
        EXPECT_EQ((Change { edit.range.location, edit.range.length, edit.replacement }), c.expected)
            << c.before.toStdString() << " -> " << c.after.toStdString();
    }
}

TEST(TextField, TypingAsksTheDelegateAndSendsEditingChanged)
{
    ui::TextField field(QRectF(0, 0, 200, 30));
    RecordingFieldDelegate delegate;
    field.setDelegate(&delegate);
    int changed = 0;
    field.addAction(ui::ControlEvent::EditingChanged, [&] { ++changed; });

    // "seed" is four characters, so the typed letters land at locations 4 and 5 below.
    field.setText(QStringLiteral("seed")); // text set by code: no question, no event
    EXPECT_TRUE(delegate.changes.empty());
    EXPECT_EQ(changed, 0);

    // Each typed character is its own delegate question and its own EditingChanged, which is why
    // two letters give two changes and a count of 2.
    ui::testing::typeText(QStringLiteral("ab"), &field);
    EXPECT_EQ(field.text(), QStringLiteral("seedab"));
    EXPECT_EQ(delegate.changes, (std::vector<Change> { { 4, 0, "a" }, { 5, 0, "b" } }));
    EXPECT_EQ(changed, 2);
    ui::testing::pressKey(Qt::Key_Backspace, &field);
    EXPECT_EQ(field.text(), QStringLiteral("seeda"));
    // The backspace at the end of "seedab" removes the one character at 5, so it is reported as
    // length 1 with an empty replacement.
    EXPECT_EQ(delegate.changes.back(), (Change { 5, 1, "" }));
    EXPECT_EQ(changed, 3);

    // A refused change leaves text, cursor and events as they were; typing goes on from there.
    delegate.refused = QStringLiteral("0123456789");
    // The delegate still records the refused "7". Neither the field nor its underlying editor
    // takes it, and no EditingChanged fires (the count stays at 3).
    ui::testing::typeText(QStringLiteral("7"), &field);
    EXPECT_EQ(field.text(), QStringLiteral("seeda"));
    EXPECT_EQ(field.editor()->text(), QStringLiteral("seeda"));
    EXPECT_EQ(changed, 3);
    // After the refusal the cursor is still at 5, so "z" appends and makes the count 4.
    ui::testing::typeText(QStringLiteral("z"), &field);
    EXPECT_EQ(field.text(), QStringLiteral("seedaz"));

    // Chinese through the input method: the composition changes nothing, the commit is one change.
    size_t asked = delegate.changes.size();
    compose(&field, QStringLiteral("ni hao"), QStringLiteral("你好"));
    EXPECT_EQ(field.text(), QStringLiteral("seedaz你好"));
    ASSERT_EQ(delegate.changes.size(), asked + 1);
    EXPECT_EQ(delegate.changes.back(), (Change { 6, 0, "你好" }));
    // The count goes from 4 to 5: the commit fires one EditingChanged and the preedit fires none.
    EXPECT_EQ(changed, 5);
    // A refused commit leaves nothing behind.
    delegate.refused = QStringLiteral("界");
    // The preedit is shown while composing. The check below confirms it is removed as well once
    // the commit is refused.
    compose(&field, QStringLiteral("shi jie"), QStringLiteral("世界"));
    EXPECT_EQ(field.text(), QStringLiteral("seedaz你好"));
}

TEST(TextField, SecureEntryMasksTheTextAndKeepsItFromTheInputMethod)
{
    ui::TextField field(QRectF(0, 0, 200, 30));
    field.setSecureTextEntry(true);
    ui::testing::typeText(QStringLiteral("sk-secret"), &field);
    EXPECT_EQ(field.text(), QStringLiteral("sk-secret"));
    // The display text has the same length as the real text (9 characters) but none of its
    // content, which means one mask character per character typed.
    EXPECT_FALSE(field.editor()->displayText().contains(QStringLiteral("secret")));
    EXPECT_EQ(field.editor()->displayText().size(), 9);
    // The editor reports the traits through the standard input-method query, which is how a
    // platform keyboard or input method learns to keep out of secure text.
    auto hints = Qt::InputMethodHints(field.editor()->inputMethodQuery(Qt::ImHints).toInt());
    EXPECT_TRUE(hints & Qt::ImhHiddenText);
    EXPECT_TRUE(hints & Qt::ImhSensitiveData);
    field.setSecureTextEntry(false);
    EXPECT_EQ(field.editor()->displayText(), QStringLiteral("sk-secret"));
}

TEST(TextField, TraitsBecomeInputMethodHints)
{
    ui::TextField field;
    field.setKeyboardType(ui::KeyboardType::URL);
    field.setAutocorrectionType(ui::TextAutocorrectionType::No);
    field.setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field.setReturnKeyType(ui::ReturnKeyType::Search);
    field.setRestorationIdentifier(QStringLiteral("baseURL"));
    // Each field trait maps to a Qt hint: the URL keyboard, no autocorrection (no prediction) and
    // no auto-capitalisation. The return key type maps to the enter-key type query.
    auto hints = Qt::InputMethodHints(field.editor()->inputMethodQuery(Qt::ImHints).toInt());
    EXPECT_TRUE(hints & Qt::ImhUrlCharactersOnly);
    EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
    EXPECT_TRUE(hints & Qt::ImhNoAutoUppercase);
    EXPECT_EQ(field.editor()->inputMethodQuery(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeySearch));
    EXPECT_EQ(field.returnKeyType(), ui::ReturnKeyType::Search);
    EXPECT_EQ(field.restorationIdentifier(), QStringLiteral("baseURL"));
}

TEST(TextField, ReturnAsksTheDelegateBeforeEndingOnExit)
{
    ui::TextField field(QRectF(0, 0, 200, 30));
    RecordingFieldDelegate delegate;
    field.setDelegate(&delegate);
    int exits = 0;
    field.addAction(ui::ControlEvent::EditingDidEndOnExit, [&] { ++exits; });
    field.becomeFirstResponder();
    // The delegate answers true by default, so the first Return ends on exit once.
    ui::testing::pressKey(Qt::Key_Return, &field);
    EXPECT_EQ(exits, 1);
    delegate.answerReturn = false;
    // With the delegate answering false, Return is still asked about but fires no exit event, so
    // the exit count stays at 1 while the "return" calls reach 2.
    ui::testing::pressKey(Qt::Key_Return, &field);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), QStringLiteral("return")), 2);
    // The keyboard's own Return reaches the editor, which has the focus, and is asked about once.
    ui::testing::pressKey(Qt::Key_Return, field.editor());
    // One more call, not two: a Return delivered to the editor and passed through the field must
    // not ask the delegate twice. Return also inserts no character, so the text stays empty.
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), QStringLiteral("return")), 3);
    EXPECT_EQ(field.text(), QStringLiteral(""));
}

TEST(TextField, OneFirstResponderAtATime)
{
    ui::View screen(QRectF(0, 0, 320, 200));
    // Three inputs share one parent. The text view takes part in the same single-responder rule as
    // the fields.
    auto* first = screen.addSubview(std::make_unique<ui::TextField>(QRectF(10, 10, 200, 30)));
    auto* second = screen.addSubview(std::make_unique<ui::TextField>(QRectF(10, 50, 200, 30)));
    auto* prompt = screen.addSubview(std::make_unique<ui::TextView>(QRectF(10, 90, 200, 80)));
    RecordingFieldDelegate firstDelegate, secondDelegate;
    first->setDelegate(&firstDelegate);
    second->setDelegate(&secondDelegate);
    std::vector<QString> events;
    first->addAction(ui::ControlEvent::EditingDidBegin, [&] { events.push_back(QStringLiteral("first begin")); });
    first->addAction(ui::ControlEvent::EditingDidEnd, [&] { events.push_back(QStringLiteral("first end")); });

    EXPECT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(first->isFirstResponder());
    EXPECT_EQ(ui::FirstResponder::instance().current(), first);
    ui::testing::typeText(QStringLiteral("key"), first);
    // A click into the second field moves the keyboard there; the first ends its editing with its text.
    ui::testing::tap(second->editor(), QPointF(20, 10));
    EXPECT_FALSE(first->isFirstResponder());
    EXPECT_TRUE(second->isFirstResponder());
    EXPECT_EQ(firstDelegate.calls, (std::vector<QString> { "begin", "end:key" }));
    EXPECT_EQ(events, (std::vector<QString> { "first begin", "first end" }));
    EXPECT_EQ(secondDelegate.calls, (std::vector<QString> { "begin" }));

    EXPECT_TRUE(prompt->becomeFirstResponder());
    EXPECT_FALSE(second->isFirstResponder());
    EXPECT_EQ(ui::FirstResponder::instance().current(), prompt);
    // This static call clears whoever holds the keyboard, leaving no current responder rather than
    // handing it to another view.
    ui::FirstResponder::resignCurrent();
    EXPECT_FALSE(prompt->isFirstResponder());
    EXPECT_EQ(ui::FirstResponder::instance().current(), nullptr);

    // A disabled field does not take the keyboard; a field that is freed while editing lets it go.
    first->setEnabled(false);
    // Disabling refuses the keyboard outright, so the second field is the one that takes it next.
    EXPECT_FALSE(first->becomeFirstResponder());
    EXPECT_TRUE(second->becomeFirstResponder());
    // Destroying the current responder must clear the registry, so current() reports nullptr
    // instead of a pointer to the freed field.
    delete second;
    EXPECT_EQ(ui::FirstResponder::instance().current(), nullptr);
}

// Only a tap, the program or Tab gives a field the keyboard. The window coming to the front again, or an
// alert going away, gives it back to the one that had it, or to none; typing then goes nowhere (it used to
// begin editing the first field and store what was typed).
TEST(TextField, ActivationAndClosedAlertsBeginNoEditing)
{
    ui::Window window;
    auto* field = window.addSubview(std::make_unique<ui::TextField>(QRectF(10, 10, 200, 30)));
    auto* prompt = window.addSubview(std::make_unique<ui::TextView>(QRectF(10, 50, 200, 80)));
    window.makeKeyAndVisible();
    QCoreApplication::processEvents();
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    // Activating another top-level widget and then this window again mimics the user leaving and
    // returning. The asserts stop the step if the platform did not really move activation.
    auto switchAwayAndBack = [&] {
        elsewhere.activateWindow();
        QCoreApplication::processEvents();
        ASSERT_FALSE(window.isActiveWindow());
        window.activateWindow();
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.isActiveWindow());
    };
    auto closeAnAlert = [&] {
        // Shown without any field holding the keyboard. Escape goes to whichever widget has focus,
        // or to the alert itself when nothing has.
        auto* alert = ui::AlertView::show(std::make_unique<ui::AlertView>("提示", "已保存", nullptr, "好"));
        ui::testing::finishAnimations();
        // Animations are finished before and after the key, so the alert is fully shown when
        // Escape arrives and fully gone when the assert checks.
        ui::testing::pressKey(Qt::Key_Escape, QApplication::focusWidget() ? QApplication::focusWidget() : alert);
        ui::testing::finishAnimations();
        ASSERT_EQ(ui::AlertView::shownAlert(), nullptr);
    };
    auto typeWhereTheKeysGo = [&](const QString& text) {
        // Keys go where Qt would send them: the focus widget if any, else the window. This catches
        // a field quietly taking focus and storing text.
        ui::testing::typeText(text, QApplication::focusWidget() ? QApplication::focusWidget() : &window);
    };
    // Steps 0 and 2 switch windows, steps 1 and 3 close an alert. Steps 2 and 3 first let the text
    // view take and give up the keyboard, so a remembered earlier responder must not come back
    // either.
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        ui::FirstResponder::resignCurrent();
        field->setText(QString());
        prompt->setText(QString());
        if (step >= 2) { // a field had the keyboard once and gave it up
            prompt->becomeFirstResponder();
            prompt->resignFirstResponder();
        }
        if (step % 2 == 0)
            switchAwayAndBack();
        else
            closeAnAlert();
        EXPECT_EQ(ui::FirstResponder::instance().current(), nullptr);
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_FALSE(prompt->isFirstResponder());
        typeWhereTheKeysGo(QStringLiteral("zz"));
        EXPECT_EQ(field->text(), QString());
        EXPECT_EQ(prompt->text(), QString());
    }

    // The one that had the keyboard gets it back.
    field->becomeFirstResponder();
    switchAwayAndBack();
    closeAnAlert();
    EXPECT_TRUE(field->isFirstResponder());
    typeWhereTheKeysGo(QStringLiteral("ok"));
    EXPECT_EQ(field->text(), QStringLiteral("ok"));
    field->resignFirstResponder();
}

TEST(TextField, ShowsTheStartOfALongTextWhenNotEditing)
{
    const QString address = QStringLiteral("https://api.example.com/v1/a/rather/long/path/that/does/not/fit");
    // The frame is only 120 wide, far narrower than the address, so which end is shown depends on
    // the cursor position.
    ui::TextField field(QRectF(0, 0, 120, 30));
    field.setText(address);
    EXPECT_EQ(field.editor()->cursorPosition(), 0);
    field.becomeFirstResponder();
    // Moves the cursor to the end without selecting, so the typed "x" appends rather than
    // replacing anything.
    field.editor()->end(false);
    ui::testing::typeText(QStringLiteral("x"), &field);
    EXPECT_EQ(field.text(), address + QStringLiteral("x"));
    field.resignFirstResponder();
    // Resigning puts the cursor back at 0, so the start of the text is shown again, just as after
    // setText.
    EXPECT_EQ(field.editor()->cursorPosition(), 0);
}

TEST(TextField, ClearButtonWhileEditingEmptiesTheField)
{
    ui::TextField field(QRectF(0, 0, 200, 30));
    field.setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field.setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    int changed = 0;
    field.addAction(ui::ControlEvent::EditingChanged, [&] { ++changed; });
    field.setText(QStringLiteral("搜索词"));
    // In WhileEditing mode the button and its rect are absent until editing begins, even with text
    // in the field.
    EXPECT_FALSE(field.isClearButtonShown());
    EXPECT_TRUE(field.clearButtonRect().isEmpty());
    // Recorded so the check below can show that the text area gives up width to the button once it
    // appears.
    double wideText = field.textRect().width();

    field.becomeFirstResponder();
    ASSERT_TRUE(field.isClearButtonShown());
    QRectF clear = field.clearButtonRect();
    EXPECT_LE(clear.right(), 200.0);
    // The button sits inside the 200-wide frame, to the right of a text rect that is now narrower.
    EXPECT_LT(field.textRect().right(), clear.left());
    EXPECT_LT(field.textRect().width(), wideText);
    ui::testing::tap(&field, clear.center());
    EXPECT_EQ(field.text(), QStringLiteral(""));
    EXPECT_EQ(field.editor()->text(), QStringLiteral(""));
    // Clearing counts as one user change: one EditingChanged, and both the field and its editor
    // are emptied.
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(field.isClearButtonShown()); // nothing left to clear
}

// Same recording scheme as the field delegate, plus a count of change notifications and a log of
// link questions.
class RecordingViewDelegate final : public ui::TextViewDelegate {
public:
    std::vector<Change> changes;
    int didChange { 0 };
    QString refused;
    std::vector<std::pair<QUrl, Change>> links;
    bool allowLinks { false };

    bool shouldChangeTextInRange(ui::TextView*, ui::TextRange range, const QString& replacement) override
    {
        changes.push_back({ range.location, range.length, replacement });
        for (QChar c : refused)
            if (replacement.contains(c))
                return false;
        return true;
    }
    void textViewDidChange(ui::TextView*) override { ++didChange; }
    bool shouldInteractWithURL(ui::TextView*, const QUrl& url, ui::TextRange range) override
    {
        // Reuses Change for the link's range, with an empty replacement, so ranges compare like
        // edits.
        links.push_back({ url, { range.location, range.length, {} } });
        // Answering false lets the tests check that a refused link is not opened.
        return allowLinks;
    }
};

TEST(TextView, EditingAsksTheDelegateAndReportsChanges)
{
    ui::TextView view(QRectF(0, 0, 200, 80));
    RecordingViewDelegate delegate;
    view.setDelegate(&delegate);
    view.setText(QStringLiteral("hi"));
    EXPECT_EQ(delegate.didChange, 0);
    ASSERT_NE(view.editor(), nullptr);
    view.becomeFirstResponder();
    // setText leaves the cursor at the start, so it is moved to the end of "hi" and the first edit
    // lands at location 2.
    QTextCursor end = view.editor()->textCursor();
    end.movePosition(QTextCursor::End);
    view.editor()->setTextCursor(end);

    ui::testing::typeText(QStringLiteral("!"), &view);
    ui::testing::pressKey(Qt::Key_Return, &view); // Return is a line break in a text view
    EXPECT_EQ(view.text(), QStringLiteral("hi!\n"));
    EXPECT_EQ(delegate.changes, (std::vector<Change> { { 2, 0, "!" }, { 3, 0, "\n" } }));
    // Each accepted edit, including the line break, sends one textViewDidChange. setText above
    // sent none.
    EXPECT_EQ(delegate.didChange, 2);

    delegate.refused = QStringLiteral("#");
    // The refused "#" is recorded, but neither the view nor the underlying editor changes, and no
    // change notification is sent.
    ui::testing::typeText(QStringLiteral("#"), &view);
    EXPECT_EQ(view.text(), QStringLiteral("hi!\n"));
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("hi!\n"));
    EXPECT_EQ(delegate.didChange, 2);

    compose(&view, QStringLiteral("zhong wen"), QStringLiteral("中文"));
    EXPECT_EQ(view.text(), QStringLiteral("hi!\n中文"));
    // "hi!\n" is four characters, so the commit inserts at 4. The backspace after it removes the
    // second committed character at 5.
    EXPECT_EQ(delegate.changes.back(), (Change { 4, 0, "中文" }));
    EXPECT_EQ(delegate.didChange, 3);
    ui::testing::pressKey(Qt::Key_Backspace, &view);
    EXPECT_EQ(view.text(), QStringLiteral("hi!\n中"));
    EXPECT_EQ(delegate.changes.back(), (Change { 5, 1, "" }));

    // A read-only view takes no typing and no keyboard.
    view.resignFirstResponder();
    // Resigning first matters: the test then checks that a non-editable view refuses the keyboard
    // outright and ignores typing.
    view.setEditable(false);
    EXPECT_FALSE(view.becomeFirstResponder());
    ui::testing::typeText(QStringLiteral("x"), &view);
    EXPECT_EQ(view.text(), QStringLiteral("hi!\n中"));
}

TEST(TextView, FittedHeightFollowsTheTextAndInsets)
{
    ui::TextView view(QRectF(0, 0, 240, 40));
    view.setFont(ui::Font::systemFont(15));
    view.setTextContainerInset({ 5, 9, 5, 9 });
    // A tall limit (1e6) leaves only the width constraining the layout. Even empty text measures
    // more than the insets plus one 15-point line.
    double empty = view.sizeThatFits(QSizeF(240, 1e6)).height();
    EXPECT_GT(empty, 10 + 15);
    view.setText(QStringLiteral("one line"));
    double one = view.sizeThatFits(QSizeF(240, 1e6)).height();
    // One short line measures the same as empty text within a point, because empty text already
    // reserves one line.
    EXPECT_NEAR(one, empty, 1.0);
    // A line break at the end of editable text opens a new line to type on.
    view.setText(QStringLiteral("one line\n"));
    double two = view.sizeThatFits(QSizeF(240, 1e6)).height();
    EXPECT_GT(two, one + 15);
    view.setText(QString(60, QChar(u'字')));
    // Sixty wide characters wrap into more lines at 120 than at 240, so the narrow height exceeds
    // the wide one by at least a line. The returned width equals the width offered.
    EXPECT_GT(view.sizeThatFits(QSizeF(120, 1e6)).height(), view.sizeThatFits(QSizeF(240, 1e6)).height() + 15);
    EXPECT_EQ(view.sizeThatFits(QSizeF(120, 1e6)).width(), 120);

    // Read-only text measures exactly as the text engine measures it at the inner width.
    ui::TextView shown(QRectF(0, 0, 240, 40));
    shown.setEditable(false);
    shown.setScrollEnabled(false);
    // A non-editable view with scrolling disabled has no editor widget, so its size comes from the
    // text layout alone.
    EXPECT_EQ(shown.editor(), nullptr);
    ui::AttributedString text(QStringLiteral("Markdown 渲染的一段较长的文字，会在窄的宽度里换行好几次。"));
    text.setFont(ui::TextRange { 0, 8 }, ui::Font::boldSystemFont(15));
    shown.setAttributedText(text);
    shown.setFont(ui::Font::systemFont(15));
    // The theme sets the inset by name, and only in the flat look.
    iOS6Theme::applyTextContainerInset({ 4, 4, 4, 4 }, &shown);
    EXPECT_EQ(shown.textContainerInset(), (ui::EdgeInsets { 8, 0, 8, 0 }));
    // The version is read once and cached. The cache is reset after setting the variable and again
    // after clearing it, so this test's version does not leak into later ones.
    qputenv("VELMORA_SYSTEM_VERSION", "7.0");
    iOS6Theme::resetOSVersionCacheForTesting();
    iOS6Theme::applyTextContainerInset({ 4, 4, 4, 4 }, &shown);
    qunsetenv("VELMORA_SYSTEM_VERSION");
    iOS6Theme::resetOSVersionCacheForTesting();
    EXPECT_EQ(shown.textContainerInset(), (ui::EdgeInsets { 4, 4, 4, 4 }));
    // The width is 200 minus 8 for the left and right insets of 4, minus the line fragment padding
    // on both sides. The height is the layout height plus 8 for the top and bottom insets.
    double inner = 200 - 8 - 2 * ui::TextView::LineFragmentPadding;
    EXPECT_DOUBLE_EQ(shown.sizeThatFits(QSizeF(200, 1e6)).height(),
        ui::TextLayout(text, inner, ui::Font::systemFont(15)).size().height() + 8);
}

TEST(TextView, TappingALinkAsksTheDelegateThenOpensIt)
{
    std::vector<QUrl> opened;
    // The opener is static, so it is replaced with a recorder here and set back to nullptr at the
    // end of the test.
    ui::TextView::setURLOpener([&](const QUrl& url) { opened.push_back(url); });
    ui::TextView view(QRectF(0, 0, 300, 60));
    view.setEditable(false);
    view.setScrollEnabled(false);
    view.setFont(ui::Font::systemFont(15));
    view.setDataDetectorTypes(ui::DataDetectorTypeLink);
    RecordingViewDelegate delegate;
    view.setDelegate(&delegate);
    ui::AttributedString text(QStringLiteral("文档 见 https://example.org/a_(b)。然后"));
    view.setAttributedText(text);

    // The detected address ends before the full stop; it is drawn and tapped as a link.
    ui::TextLayout layout(text, 300 - 10, ui::Font::systemFont(15));
    // Layout coordinates are shifted by the line fragment padding and a top offset of 8 to give
    // view coordinates.
    QPointF origin(ui::TextView::LineFragmentPadding, 8);
    QPointF onLink, offLink;
    // Scans along the first line for a point over character 12, which lies inside the address
    // starting at 5, and a point over character 1, in the text before it. The unused linkAt call
    // returns nothing useful on plain text.
    for (double x = 1; x < 290; x += 1) {
        auto link = layout.linkAt(QPointF(x, 10)); // the plain text has no links; find characters instead
        (void)link;
        qsizetype index = layout.characterIndexAt(QPointF(x, 10));
        if (index == 12 && onLink.isNull())
            onLink = origin + QPointF(x, 10);
        if (index == 1 && offLink.isNull())
            offLink = origin + QPointF(x, 10);
    }
    ASSERT_FALSE(onLink.isNull());
    EXPECT_EQ(view.linkAt(onLink), QStringLiteral("https://example.org/a_(b)"));
    EXPECT_EQ(view.linkAt(offLink), std::nullopt);

    ui::testing::tap(&view, onLink);
    ASSERT_EQ(delegate.links.size(), 1u);
    EXPECT_EQ(delegate.links[0].first, QUrl(QStringLiteral("https://example.org/a_(b)")));
    // The address starts at index 5, after the five characters before it, and spans 25 characters.
    // It stops before the full stop even though the closing bracket is part of it.
    EXPECT_EQ(delegate.links[0].second, (Change { 5, 25, {} }));
    EXPECT_TRUE(opened.empty()); // the delegate said no
    delegate.allowLinks = true;
    ui::testing::tap(&view, onLink);
    EXPECT_EQ(opened, (std::vector<QUrl> { QUrl(QStringLiteral("https://example.org/a_(b)")) }));
    // A tap away from the link does not ask the delegate, so the log stays at two entries.
    ui::testing::tap(&view, offLink);
    EXPECT_EQ(delegate.links.size(), 2u);

    // A link run of the attributed text itself, drawn in the link colour.
    ui::AttributedString linked(QStringLiteral("点这里"));
    linked.setLink(ui::TextRange { 0, 3 }, QStringLiteral("https://example.net/"));
    view.setAttributedText(linked);
    view.setLinkTextColor(ui::Color(1, 0, 0));
    QImage picture = ui::testing::snapshot(&view);
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            QColor c = picture.pixelColor(x, y);
            // Counts opaque pixels that are strongly red and weakly green. More than 20 shows that
            // the three-character link run was drawn in the link colour.
            red += c.alpha() > 200 && c.red() > 200 && c.green() < 80;
        }
    EXPECT_GT(red, 20);
    // The point lies over the linked run. The delegate still allows links, so the run's own URL
    // reaches the opener.
    ui::testing::tap(&view, origin + QPointF(20, 10));
    EXPECT_EQ(opened.back(), QUrl(QStringLiteral("https://example.net/")));
    ui::TextView::setURLOpener(nullptr);
}

TEST(TextView, ScrollsTheLastCharacterIntoView)
{
    ui::View window(QRectF(0, 0, 200, 100));
    auto* log = window.addSubview(std::make_unique<ui::TextView>(QRectF(0, 0, 200, 100)));
    window.show();
    log->setEditable(false);
    log->setFont(ui::Font::systemFont(11));
    QStringList lines;
    // Two hundred lines at 11 points are far taller than the 100-point frame, so the view has to
    // scroll.
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("2026-01-01 10:00:00.000 [I] NET → line %1").arg(i);
    log->setText(lines.join(QLatin1Char('\n')));
    ASSERT_NE(log->editor(), nullptr);
    EXPECT_EQ(log->editor()->verticalScrollBar()->value(), 0);
    // Scrolling to the last character moves the vertical bar well past 1000. A read-only view
    // still has its editor here, but it does not take the keyboard.
    log->scrollRangeToVisible(ui::TextRange { log->text().size() - 1, 1 });
    EXPECT_GT(log->editor()->verticalScrollBar()->value(), 1000);
    EXPECT_FALSE(log->becomeFirstResponder());
}

TEST(TextView, PastingFromAnEmptyClipboardChangesNothing)
{
    ui::View window(QRectF(0, 0, 200, 80));
    auto* view = window.addSubview(std::make_unique<ui::TextView>(QRectF(0, 0, 200, 80)));
    window.show();
    view->setText(QStringLiteral("kept"));
    ASSERT_TRUE(view->becomeFirstResponder());
    // A clipboard that holds nothing at all (no format), as after a fresh login.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->formats().isEmpty());
    ui::testing::pressKey(Qt::Key_V, view, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("kept"));

    // With real text on the clipboard and the cursor at the end, the same shortcut appends it,
    // which shows that the first paste was actually handled.
    QGuiApplication::clipboard()->setText(QStringLiteral(" pasted"));
    QTextCursor end = view->editor()->textCursor();
    end.movePosition(QTextCursor::End);
    view->editor()->setTextCursor(end);
    ui::testing::pressKey(Qt::Key_V, view, Qt::ControlModifier);
    EXPECT_EQ(view->text(), QStringLiteral("kept pasted"));
}


// A rounded field keeps its text inside the rounded border: scrolled-in lines are cut at the corners, as a
// scroll view clips its content, and the cut follows the field's size and radius.
TEST(TextView, RoundedFieldClipsItsTextToTheCorners)
{
    ui::View window(QRectF(0, 0, 240, 200));
    auto* field = window.addSubview(std::make_unique<ui::TextView>(QRectF(0, 0, 200, 100)));
    window.show();
    field->setEditable(true);
    field->setText(QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\nseven"));
    field->setCornerRadius(50);
    ASSERT_NE(field->editor(), nullptr);
    // With radius 50 on a 200 by 100 field, points near the corners fall outside the mask, while
    // the centre and the middle of the top edge stay inside.
    const QRegion cut = field->editor()->mask();
    EXPECT_FALSE(cut.contains(QPoint(3, 3)));
    EXPECT_FALSE(cut.contains(QPoint(3, 96)));
    EXPECT_TRUE(cut.contains(QPoint(100, 50)));
    EXPECT_TRUE(cut.contains(QPoint(50, 3)));

    field->setFrame(QRectF(0, 0, 200, 140));
    field->setCornerRadius(70);
    // After growing to 140 high with radius 70, the bottom middle is inside the mask and the
    // bottom-left corner is cut.
    EXPECT_TRUE(field->editor()->mask().contains(QPoint(100, 135)));
    EXPECT_FALSE(field->editor()->mask().contains(QPoint(5, 135)));

    field->setCornerRadius(0);
    // A radius of 0 clears the mask entirely, and in Qt an empty mask means no clipping.
    EXPECT_TRUE(field->editor()->mask().isEmpty());
}

// While a field or a text view is being edited its accessory view lies across the bottom of the window,
// where the keyboard's top edge would be, above the screen; Escape ends the editing, and the view goes.
TEST(TextInput, AccessoryViewShowsWhileEditingAndEscapeEndsIt)
{
    ui::Window window;
    auto* field = window.addSubview(std::make_unique<ui::TextField>(QRectF(10, 10, 200, 30)));
    auto* prompt = window.addSubview(std::make_unique<ui::TextView>(QRectF(10, 50, 200, 80)));
    // This view covers the bottom strip of the window, so the hit tests can tell whether the
    // accessory or the window's own content is on top there.
    auto* cover = window.addSubview(std::make_unique<ui::View>(QRectF(0, 400, 320, 168)));
    field->setInputAccessoryView(std::make_unique<ui::View>(QRectF(0, 0, 320, 44)));
    prompt->setInputAccessoryView(std::make_unique<ui::View>(QRectF(0, 0, 320, 30)));
    window.makeKeyAndVisible();
    struct Owner {
        ui::View* view;
        ui::View* accessory;
        std::function<bool()> begin;
        std::function<bool()> editing;
        QWidget* editor;
    };
    // Editor pointers are captured once, at setup. Escape is sent to them directly, because the
    // editor holds the focus while editing.
    const Owner owners[] = {
        { field, field->inputAccessoryView(), [&] { return field->becomeFirstResponder(); },
            [&] { return field->isFirstResponder(); }, field->editor() },
        { prompt, prompt->inputAccessoryView(), [&] { return prompt->becomeFirstResponder(); },
            [&] { return prompt->isFirstResponder(); }, prompt->editor() },
    };
    // Maps a view's origin into window coordinates and pairs it with the view's size, so the
    // expected frames can be compared in window space.
    auto onScreen = [&](ui::View* view) { return QRectF(view->mapTo(&window, QPoint(0, 0)), QSizeF(view->size())); };
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.view->metaObject()->className());
        ASSERT_TRUE(owner.accessory);
        const double height = owner.accessory->frame().height();
        window.resize(320, 568);
        EXPECT_FALSE(owner.accessory->isVisible());
        ASSERT_TRUE(owner.begin());
        ASSERT_TRUE(owner.accessory->isVisible());
        // The accessory spans the full width with its own height (44 or 30) and sits flush with
        // the bottom edge, so the point (5, 567) hits it rather than the cover.
        EXPECT_EQ(onScreen(owner.accessory), QRectF(0, 568 - height, 320, height));
        EXPECT_EQ(ui::testing::hitTest(&window, QPointF(5, 567)), owner.accessory) << "above the screen";
        // Resizing while editing moves the accessory to the new bottom edge and width.
        window.resize(400, 600);
        EXPECT_EQ(onScreen(owner.accessory), QRectF(0, 600 - height, 400, height));
        ui::testing::pressKey(Qt::Key_Escape, owner.editor);
        EXPECT_FALSE(owner.editing());
        EXPECT_FALSE(owner.accessory->isVisible());
        EXPECT_EQ(ui::testing::hitTest(&window, QPointF(5, 567)), cover);
    }

    // Editing moving from one to the other swaps the views; an owner freed while editing takes its view along.
    ASSERT_TRUE(owners[0].begin());
    ASSERT_TRUE(owners[1].begin());
    EXPECT_FALSE(owners[0].accessory->isVisible());
    EXPECT_TRUE(owners[1].accessory->isVisible());
    // Guarded pointer: it reads null once the accessory object is destroyed together with its
    // owner.
    QPointer<ui::View> shown(owners[1].accessory);
    delete prompt;
    EXPECT_TRUE(shown.isNull());
}
}
