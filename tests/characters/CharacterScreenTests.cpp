/*
 * Tests the character list screen and its add/edit form. Characters are stored through the
 * controller's static store functions or written straight into user defaults. The screen is built
 * in a Screen helper that puts it on a navigation controller in a window of its own, and is driven
 * with taps, typing and table queries. Every Screen tap helper ends with settle(), so checks see
 * the table after the change. On the list, section 0 holds the add row, section 1 the saved
 * characters, section 2 the active name, section 3 one switch, and section 4 a switch with name
 * and bio rows. Tests that change the global dark mode or text size put them back to light and
 * size 1.
 */
#include "App/iOS6Theme.h"
#include "Controllers/CharacterAddViewController.h"
#include "Controllers/CharacterManagementViewController.h"
#include "support/LabelRoom.h"
#include "support/OSVersion.h"
#include "support/TestUtil.h"
#include "sys/NotificationCenter.h"
#include "sys/UserDefaults.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"
#include "ui/Testing.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"

#include <QApplication>
#include <QPainter>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

using Store = CharacterManagementViewController;
// Upper bound handed to waitUntil while waiting for the delete confirmation alert to close.
constexpr double WaitSeconds = 30.0;

// Builds one entry in the map shape that the store saves and loads: a "name" and a "prompt"
// string.
QVariantMap character(const QString& name, const QString& prompt)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("prompt"), prompt } };
}

// Reads the store afresh on each call and keeps its order, so duplicates and changes in position
// show in comparisons.
QStringList storedNames()
{
    QStringList names;
    for (const QVariant& entry : Store::loadCharacters())
        names << entry.toMap().value(QStringLiteral("name")).toString();
    return names;
}

QString storedPrompt(const QString& name)
{
    for (const QVariant& entry : Store::loadCharacters()) {
        if (entry.toMap().value(QStringLiteral("name")).toString() == name)
            return entry.toMap().value(QStringLiteral("prompt")).toString();
    }
    return QStringLiteral("<none>");
}

// The character screen on a navigation controller in a window of its own.
class Screen final {
public:
    // The window owns the navigation controller, which owns the screen. The two raw pointers kept
    // here stay valid while m_window lives. settle() runs so the first checks see a laid-out
    // table.
    Screen()
    {
        auto screen = std::make_unique<CharacterManagementViewController>();
        m_screen = screen.get();
        auto navigation = std::make_unique<ui::NavigationController>(std::move(screen));
        m_navigation = navigation.get();
        m_window.setRootViewController(std::move(navigation));
        m_window.makeKeyAndVisible();
        settle();
    }

    CharacterManagementViewController* operator->() const { return m_screen; }
    ui::NavigationController* navigation() const { return m_navigation; }
    ui::Window& window() { return m_window; }
    // Non-null only while the add/edit form is on top of the stack; tests use a null result to see
    // that a save popped the form.
    CharacterAddViewController* form() const { return dynamic_cast<CharacterAddViewController*>(m_navigation->topViewController()); }

    // Animations are finished again after the drain, so any started by the drained work also end
    // before the caller checks.
    void settle()
    {
        ui::testing::finishAnimations();
        test::drainMainQueue(0.02);
        ui::testing::finishAnimations();
    }

    // Scrolls the row to the middle without animation and lays out, so the table has a visible
    // cell for it; the result can still be null.
    ui::TableViewCell* cell(int section, int row)
    {
        ui::TableView* table = m_screen->tableView();
        table->scrollToRowAtIndexPath({ section, row }, ui::TableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        return table->cellForRowAtIndexPath({ section, row });
    }
    QString title(int section, int row)
    {
        ui::TableViewCell* found = cell(section, row);
        // A missing row yields "<no cell>", so the comparison fails instead of the test
        // dereferencing null.
        return found ? found->textLabel()->text() : QStringLiteral("<no cell>");
    }
    QString detail(int section, int row)
    {
        ui::TableViewCell* found = cell(section, row);
        return found ? found->detailTextLabel()->text() : QStringLiteral("<no cell>");
    }
    // Taps a point near the row's left side, away from the accessory.
    void tapRow(int section, int row)
    {
        ui::TableViewCell* found = cell(section, row);
        ASSERT_TRUE(found);
        // An ASSERT failure inside this void helper returns only from the helper; the calling test
        // carries on.
        ASSERT_TRUE(ui::testing::tap(found, QPointF(40, 22)));
        settle();
    }
    // On a saved character this opens its edit form.
    void tapAccessory(int section, int row)
    {
        ui::TableViewCell* found = cell(section, row);
        ASSERT_TRUE(found);
        ASSERT_TRUE(ui::testing::tap(found, found->accessoryFrame().center()));
        settle();
    }
    // Swipes the row's delete and answers the confirmation with the button.
    void deleteRow(int row, int answer)
    {
        ui::TableView* table = m_screen->tableView();
        // Succeeds only for rows that may be deleted; the index is always in section 1, the saved
        // characters.
        ASSERT_TRUE(table->showDeleteConfirmation({ 1, row }));
        // The answer is queued before the commit raises the alert: 0 cancels and 1 deletes, as the
        // delete test shows.
        ui::AlertView::setNextAnswerForTesting(answer);
        m_screen->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, { 1, row });
        ASSERT_TRUE(test::waitUntil([] { return ui::AlertView::shownAlert() == nullptr; }, WaitSeconds));
        settle();
    }
    // Opens the add form (or the edit form of a saved row) and saves what is typed.
    void saveForm(std::optional<int> editRow, const std::optional<QString>& name, const std::optional<QString>& prompt)
    {
        // With a row, the saved row's accessory opens the edit form; without one, the add row at
        // (0, 0) opens an empty form.
        if (editRow)
            tapAccessory(1, *editRow);
        else
            tapRow(0, 0);
        CharacterAddViewController* add = form();
        ASSERT_TRUE(add);
        // A nullopt field keeps whatever the form was filled with, so an edit can change only the
        // name.
        if (name)
            add->nameField()->setText(*name);
        if (prompt)
            add->promptView()->setText(*prompt);
        ui::TableView* table = add->formTable();
        table->layoutIfNeeded();
        // The save button is the only row of the form's third section.
        ui::TableViewCell* save = table->cellForRowAtIndexPath({ 2, 0 });
        ASSERT_TRUE(save);
        ASSERT_TRUE(ui::testing::tap(save));
        settle();
    }

private:
    // The window owns the navigation controller and the screen; m_screen and m_navigation are
    // plain, non-owning pointers into it.
    ui::Window m_window;
    CharacterManagementViewController* m_screen { nullptr };
    ui::NavigationController* m_navigation { nullptr };
};

TEST(CharacterScreen, ShowsSectionsAndTheActiveNameWithNothingStored)
{
    Screen screen;
    EXPECT_EQ(screen->title(), QStringLiteral("角色管理"));
    ui::TableView* table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 5);
    // From the top: the add row, no saved characters, the active name, one switch, and the info
    // switch with its name and bio rows.
    const int rows[] = { 1, 0, 1, 1, 3 };
    for (int section = 0; section < 5; ++section)
        EXPECT_EQ(table->numberOfRowsInSection(section), rows[section]) << section;
    EXPECT_EQ(screen.title(0, 0), QStringLiteral("+ 添加角色"));
    EXPECT_EQ(screen.title(2, 0), QStringLiteral("（无激活角色）"));
    // The section 3 switch reads as on when nothing is stored for it. The section 4 switch starts
    // off, and its rows show placeholder text at half opacity.
    EXPECT_TRUE(screen.cell(3, 0)->contentView()->findChild<ui::Switch*>()->isOn()) << "identity is on while absent";
    EXPECT_FALSE(screen.cell(4, 0)->contentView()->findChild<ui::Switch*>()->isOn());
    EXPECT_EQ(screen.title(4, 1), QStringLiteral("（名字 — 开启后可填）"));
    EXPECT_DOUBLE_EQ(screen.cell(4, 1)->textLabel()->alpha(), 0.5);
    // Neither the add row nor a user-info row offers deletion.
    EXPECT_FALSE(table->showDeleteConfirmation({ 0, 0 })) << "only saved characters can be deleted";
    EXPECT_FALSE(table->showDeleteConfirmation({ 4, 1 }));
}

TEST(CharacterScreen, AddsEditsAndRenamesThroughTheForm)
{
    Screen screen;
    // Whitespace-only name: the alert, the form stays, nothing stored.
    ui::AlertView::setNextAnswerForTesting(0);
    screen.saveForm(std::nullopt, QStringLiteral("  \n "), QStringLiteral("x"));
    ASSERT_TRUE(screen.form());
    EXPECT_EQ(screen.form()->title(), QStringLiteral("添加角色"));
    EXPECT_TRUE(storedNames().isEmpty());
    screen.navigation()->popViewController(false);
    screen.settle();

    // Surrounding spaces and newlines are trimmed from both the name and the prompt before
    // storing.
    screen.saveForm(std::nullopt, QStringLiteral("  翻译官 "), QStringLiteral("\n  Translate everything.  \n"));
    EXPECT_FALSE(screen.form()) << "saving pops the form";
    EXPECT_EQ(storedNames(), QStringList { QStringLiteral("翻译官") });
    EXPECT_EQ(storedPrompt(QStringLiteral("翻译官")), QStringLiteral("Translate everything."));
    EXPECT_EQ(screen.title(1, 0), QStringLiteral("翻译官")) << "the list shows it without further action";
    // A null QString prompt is stored as an empty string.
    screen.saveForm(std::nullopt, QStringLiteral("Pirate"), QString());
    EXPECT_EQ(storedPrompt(QStringLiteral("Pirate")), QStringLiteral("")) << "an empty prompt is stored as empty";

    // Adding under a saved name replaces its prompt in place.
    screen.saveForm(std::nullopt, QStringLiteral("翻译官"), QStringLiteral("Only French."));
    // Saving under a stored name keeps one entry at its first position instead of adding another.
    EXPECT_EQ(storedNames(), (QStringList { QStringLiteral("翻译官"), QStringLiteral("Pirate") }));
    EXPECT_EQ(storedPrompt(QStringLiteral("翻译官")), QStringLiteral("Only French."));

    // The edit form opens filled; saving unchanged keeps the position.
    screen.tapAccessory(1, 0);
    CharacterAddViewController* edit = screen.form();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->title(), QStringLiteral("编辑角色"));
    EXPECT_EQ(edit->nameField()->text(), QStringLiteral("翻译官"));
    EXPECT_EQ(edit->promptView()->text(), QStringLiteral("Only French."));
    screen.navigation()->popViewController(false);
    screen.settle();

    // Renaming in the edit form leaves the old entry and appends the new one.
    screen.saveForm(0, QStringLiteral("Translator"), std::nullopt);
    EXPECT_EQ(storedNames(), (QStringList { QStringLiteral("翻译官"), QStringLiteral("Pirate"), QStringLiteral("Translator") }));
    EXPECT_EQ(storedPrompt(QStringLiteral("Translator")), QStringLiteral("Only French."));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(1), 3);
}

TEST(CharacterScreen, TapTogglesTheActiveCharacter)
{
    Store::saveCharacters({ character(QStringLiteral("A"), QStringLiteral("a")), character(QStringLiteral("B"), QStringLiteral("b")) });
    // The active name need not match any saved character; section 2 shows it as given.
    Store::setActiveCharacterName(QStringLiteral("Ghost"));
    Screen screen;
    EXPECT_EQ(screen.title(2, 0), QStringLiteral("Ghost")) << "a name no character bears still shows";
    EXPECT_EQ(screen.title(1, 0), QStringLiteral("A"));
    EXPECT_EQ(screen.title(1, 1), QStringLiteral("B"));

    // Tapping an inactive row makes it active, adds a marker to its title and shows its name in
    // section 2. Tapping the active row again empties the active name and brings back the
    // placeholder.
    screen.tapRow(1, 1);
    EXPECT_EQ(Store::activeCharacterName(), QStringLiteral("B"));
    EXPECT_EQ(screen.title(1, 1), QStringLiteral("B · 使用中"));
    EXPECT_EQ(screen.title(1, 0), QStringLiteral("A"));
    EXPECT_EQ(screen.title(2, 0), QStringLiteral("B"));

    screen.tapRow(1, 1);
    EXPECT_EQ(Store::activeCharacterName(), QStringLiteral(""));
    EXPECT_EQ(screen.title(2, 0), QStringLiteral("（无激活角色）"));
}

TEST(CharacterScreen, DeleteRemovesEveryEntryOfTheNameAfterConfirmation)
{
    // Duplicates can only come from text stored elsewhere.
    sys::UserDefaults::standard().setObject(QString::fromLatin1(SettingsKeyCharacterList),
        QStringLiteral(R"([{"name":"A","prompt":"1"},{"name":"B","prompt":"2"},{"name":"A","prompt":"3"}])"));
    Store::setActiveCharacterName(QStringLiteral("A"));
    Screen screen;
    // All three stored entries are listed, duplicates included.
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(1), 3);

    // Answer 0 cancels, leaving all three entries.
    screen.deleteRow(0, 0);
    EXPECT_EQ(Store::loadCharacters().size(), 3) << "cancel changes nothing";

    // Row 1 is "B": deleting a name other than the active one leaves the active name alone.
    screen.deleteRow(1, 1);
    EXPECT_EQ(storedNames(), (QStringList { QStringLiteral("A"), QStringLiteral("A") }));
    EXPECT_EQ(Store::activeCharacterName(), QStringLiteral("A")) << "deleting another one keeps the active name";

    // Deleting row 0, an "A", removes both "A" entries, and because "A" was active, the active
    // name is emptied too.
    screen.deleteRow(0, 1);
    EXPECT_TRUE(storedNames().isEmpty());
    EXPECT_EQ(Store::activeCharacterName(), QStringLiteral(""));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(1), 0);
}

TEST(CharacterScreen, UserInformationSwitchesAndFields)
{
    auto& defaults = sys::UserDefaults::standard();
    defaults.setObject(QString::fromLatin1(SettingsKeyMyInfoBio), QStringLiteral("Likes tea"));
    Screen screen;
    // The switch is forced off first so the tap turns it on. Only the key's presence in defaults
    // is checked.
    screen.cell(3, 0)->contentView()->findChild<ui::Switch*>()->setOn(false);
    ASSERT_TRUE(ui::testing::tap(screen.cell(3, 0)->contentView()->findChild<ui::Switch*>()));
    screen.settle();
    EXPECT_TRUE(defaults.contains(QString::fromLatin1(SettingsKeyInjectUserIdentity)));

    ASSERT_TRUE(ui::testing::tap(screen.cell(4, 0)->contentView()->findChild<ui::Switch*>()));
    screen.settle();
    ASSERT_TRUE(Store::myInfoEnabled());
    // The info fields are found by their tags once the switch has enabled them.
    auto* name = dynamic_cast<ui::TextField*>(screen.cell(4, 1)->contentView()->viewWithTag(CharacterManagementViewController::MyNameFieldTag));
    auto* bio = dynamic_cast<ui::TextField*>(screen.cell(4, 2)->contentView()->viewWithTag(CharacterManagementViewController::MyBioFieldTag));
    ASSERT_TRUE(name && bio);
    EXPECT_EQ(bio->text(), QStringLiteral("Likes tea"));
    name->becomeFirstResponder();
    // Typing alone stores nothing; Return ends editing and stores the name untrimmed, unlike
    // character names.
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral(" Ann "), name));
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(SettingsKeyMyInfoName))) << "stored when editing ends, not per key";
    ASSERT_TRUE(ui::testing::pressKey(Qt::Key_Return, name));
    screen.settle();
    EXPECT_EQ(Store::myInfoName(), QStringLiteral(" Ann ")) << "stored as typed";

    // Turning the switch off brings back the placeholders but leaves the stored values untouched.
    ASSERT_TRUE(ui::testing::tap(screen.cell(4, 0)->contentView()->findChild<ui::Switch*>()));
    screen.settle();
    EXPECT_EQ(screen.title(4, 2), QStringLiteral("（简介 — 开启后可填）"));
    EXPECT_EQ(Store::myInfoName(), QStringLiteral(" Ann ")) << "switching off keeps the stored values";
}

TEST(CharacterScreen, LeavingWhileTypingKeepsTheTypedUserInformation)
{
    // The info rows are enabled beforehand so the bio row holds a text field.
    Store::setMyInfoEnabled(true);
    auto root = std::make_unique<ui::ViewController>();
    auto navigation = std::make_unique<ui::NavigationController>(std::move(root));
    ui::NavigationController* nav = navigation.get();
    ui::Window window;
    window.setRootViewController(std::move(navigation));
    window.makeKeyAndVisible();
    auto owned = std::make_unique<CharacterManagementViewController>();
    CharacterManagementViewController* screen = owned.get();
    // The screen is pushed over a plain root so it can be popped while the bio field still has
    // focus.
    nav->pushViewController(std::move(owned), false);
    ui::testing::finishAnimations();
    test::drainMainQueue(0.02);

    ui::TableView* table = screen->tableView();
    table->scrollToRowAtIndexPath({ 4, 2 }, ui::TableViewScrollPosition::Middle, false);
    table->layoutIfNeeded();
    auto* bio = dynamic_cast<ui::TextField*>(table->cellForRowAtIndexPath({ 4, 2 })->contentView()->viewWithTag(Store::MyBioFieldTag));
    ASSERT_TRUE(bio);
    bio->becomeFirstResponder();
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("Likes tea"), bio));

    // Popping never ends editing with Return, yet the typed bio must still be stored.
    nav->popViewController(false);
    ui::testing::finishAnimations();
    test::drainMainQueue(0.02);
    EXPECT_EQ(Store::myInfoBio(), QStringLiteral("Likes tea"));
}

TEST(CharacterScreen, PromptPreviewCutsWholeCharacters)
{
    // promptPreview shows up to 60 UTF-16 units whole. Anything longer becomes 59 units plus "…",
    // and a surrogate pair is never split.
    const QString sixty(60, QLatin1Char('x'));
    const QString pair = QString::fromUtf8("😀");
    // The emoji is two UTF-16 units; the cases' unit counts rely on this.
    ASSERT_EQ(pair.size(), 2);
    struct Case {
        QString prompt;
        QString shown;
    } cases[] = {
        { QString(), QString() },
        { sixty, sixty },
        { sixty + QLatin1Char('y'), QString(59, QLatin1Char('x')) + QStringLiteral("…") },
        // The 59th unit is the high half of a pair: the whole pair goes.
        { QString(58, QLatin1Char('x')) + pair + QStringLiteral("zz"), QString(58, QLatin1Char('x')) + QStringLiteral("…") },
        { QString(57, QLatin1Char('x')) + pair + QStringLiteral("zz"), QString(57, QLatin1Char('x')) + pair + QStringLiteral("…") },
    };
    // Worked cases: 58 x's, the pair and "zz" make 62 units, where the 59th is the pair's high
    // half, so the cut falls before the pair. With 57 x's, the pair fills units 58 and 59 and is
    // kept.
    for (const Case& c : cases)
        EXPECT_EQ(CharacterManagementViewController::promptPreview(c.prompt), c.shown) << c.prompt.size();

    // The list row's detail text uses the same preview, here the case that drops the pair.
    Store::saveCharacters({ character(QStringLiteral("Long"), cases[3].prompt) });
    Screen screen;
    EXPECT_EQ(screen.detail(1, 0), cases[3].shown);
}

TEST(CharacterForm, FocusAndThemeChangeKeepTheTypedText)
{
    Screen screen;
    screen.tapRow(0, 0);
    CharacterAddViewController* add = screen.form();
    ASSERT_TRUE(add);
    add->nameField()->becomeFirstResponder();
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("Bard"), add->nameField()));
    // Return in the name field hands focus to the prompt, and the Done button in the prompt's
    // accessory bar ends its editing.
    ASSERT_TRUE(ui::testing::pressKey(Qt::Key_Return, add->nameField()));
    screen.settle();
    EXPECT_TRUE(add->promptView()->isFirstResponder()) << "Return moves to the prompt";
    auto* done = add->promptView()->inputAccessoryView()->findChild<ui::Button*>();
    ASSERT_TRUE(done);
    done->sendActions(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(add->promptView()->isFirstResponder());

    add->promptView()->setText(QStringLiteral("Sing."));
    // Switching the theme must keep both texts and the fields in their rows, and recolour the
    // prompt with the theme's input colour.
    iOS6Theme::setDarkMode(true);
    screen.settle();
    EXPECT_EQ(add->nameField()->text(), QStringLiteral("Bard"));
    EXPECT_EQ(add->promptView()->text(), QStringLiteral("Sing."));
    EXPECT_EQ(add->promptView()->textColor(), iOS6Theme::inputFieldTextColor());
    ASSERT_TRUE(add->nameField()->window() && add->promptView()->isVisible()) << "still in their rows";
    iOS6Theme::setDarkMode(false);
}

// The Done bar lies along the bottom of the window while the prompt is edited; Done or Escape ends the
// editing and takes it away. (It was built and never shown, and nothing but a tap elsewhere ended editing.)
TEST(CharacterForm, DoneBarShowsWhileThePromptIsEdited)
{
    Screen screen;
    screen.tapRow(0, 0);
    CharacterAddViewController* add = screen.form();
    ASSERT_TRUE(add);
    ui::TextView* prompt = add->promptView();
    ui::View* bar = prompt->inputAccessoryView();
    ASSERT_TRUE(bar);
    auto* done = bar->findChild<ui::Button*>();
    ASSERT_TRUE(done);
    ui::Window& window = screen.window();
    for (bool byEscape : { false, true }) {
        SCOPED_TRACE(byEscape ? "Escape" : "Done");
        // The bar is hidden before each round, including after the previous round's Done.
        EXPECT_FALSE(bar->isVisible());
        ASSERT_TRUE(ui::testing::tap(prompt, QPointF(40, 40)));
        screen.settle();
        ASSERT_TRUE(prompt->isFirstResponder());
        ASSERT_TRUE(bar->isVisible());
        // In window coordinates the bar spans the full 320-point width and is 44 high, at the
        // bottom of a 568-point-high window.
        EXPECT_EQ(QRectF(bar->mapTo(&window, QPoint(0, 0)), QSizeF(bar->size())), QRectF(0, 568 - 44, 320, 44));
        // The Done button's centre in window coordinates, so the tap goes through the window's own
        // hit testing.
        const QPointF doneInWindow = QPointF(done->mapTo(&window, QPoint(0, 0))) + QPointF(done->width() / 2.0, done->height() / 2.0);
        EXPECT_GT(doneInWindow.x(), 240) << "at the right end of the bar";
        if (byEscape)
            ui::testing::pressKey(Qt::Key_Escape, QApplication::focusWidget());
        else
            ASSERT_TRUE(ui::testing::tap(&window, doneInWindow));
        screen.settle();
        EXPECT_FALSE(prompt->isFirstResponder());
        EXPECT_FALSE(bar->isVisible());
    }
}

// Writes screen-characters-editing.png: the form with the prompt being edited and its Done bar showing, in
// the glossy and the flat look, light and dark.
TEST(CharacterForm, ScreenshotWhileEditingThePrompt)
{
    // One row of shots per version, "6.1" then "7.0", each holding a light and a dark shot.
    QList<QList<QImage>> rows;
    for (const char* version : { "6.1", "7.0" }) {
        test::OSVersion look(version);
        QList<QImage> shots;
        for (bool dark : { false, true }) {
            iOS6Theme::setDarkMode(dark);
            Screen screen;
            screen.tapRow(0, 0);
            CharacterAddViewController* add = screen.form();
            ASSERT_TRUE(add);
            add->nameField()->setText(QStringLiteral("翻译官"));
            add->promptView()->becomeFirstResponder();
            // The text is typed into the prompt's editor widget rather than the view itself.
            ui::testing::typeText(QStringLiteral("You translate every message into English."), add->promptView()->editor());
            screen.settle();
            ASSERT_TRUE(add->promptView()->inputAccessoryView()->isVisible());
            shots << ui::testing::snapshot(&screen.window(), 2.0);
            // Editing ends before this round's Screen is destroyed.
            add->promptView()->resignFirstResponder();
        }
        rows << shots;
    }
    iOS6Theme::setDarkMode(false);
    // saveContactSheet gives back the written path, empty when nothing was written.
    EXPECT_FALSE(test::saveContactSheet(rows, QStringLiteral("screen-characters-editing.png")).isEmpty());
}

// At every text size, in both looks, the form's section titles, footer and row titles show whole: the
// headers grow with a larger size's line. At the default size the heights and the name title's frame are the
// designed ones.
TEST(CharacterForm, TitlesHaveRoomAtEveryTextSize)
{
    // One title per form section; the null string marks section 1, whose cell is checked to exist
    // but not searched for a title label.
    const QString titles[] = { QStringLiteral("角色名"), QString(), QStringLiteral("保存") };
    for (const char* version : { "6.1", "7.0" }) {
        // Text size steps 0 to 4; step 1 is the default, where the designed heights and frame are
        // checked and which the test restores at the end.
        for (int step = 0; step < 5; ++step) {
            SCOPED_TRACE(std::string(version) + " text size " + std::to_string(step));
            test::OSVersion look(version);
            iOS6Theme::setFontSize(step);
            Screen screen;
            screen.tapRow(0, 0);
            CharacterAddViewController* add = screen.form();
            ASSERT_TRUE(add);
            ui::TableView* table = add->formTable();
            ASSERT_EQ(table->numberOfSections(), 3);
            for (int section = 0; section < 3; ++section) {
                test::expectSectionTitlesHaveRoom(table, section, section < 2 ? 1 : 0, section == 1 ? 1 : 0);
                table->scrollToRowAtIndexPath({ section, 0 }, ui::TableViewScrollPosition::Middle, false);
                table->layoutIfNeeded();
                ui::TableViewCell* cell = table->cellForRowAtIndexPath({ section, 0 });
                ASSERT_TRUE(cell);
                if (titles[section].isNull())
                    continue;
                ui::Label* title = nullptr;
                for (ui::Label* label : cell->contentView()->findChildren<ui::Label*>()) {
                    if (label->text() == titles[section])
                        title = label;
                }
                ASSERT_TRUE(title) << titles[section].toStdString();
                // missingRoom returns an empty string when the label fits whole in its cell.
                EXPECT_EQ(test::missingRoom(*title, *cell), "");
                if (step == 1 && section == 0) {
                    // At the default size the name title is 70 by 44 points, 12 points in from the
                    // left.
                    EXPECT_EQ(title->frame(), QRectF(12, 0, 70, 44));
                }
            }
            if (step == 1) {
                for (int section = 0; section < 3; ++section) {
                    // Headers are 26 points for the name and prompt sections and 8 for the save
                    // section; rows are 44 points except the 200-point prompt row.
                    EXPECT_EQ(table->rectForHeaderInSection(section).height(), section < 2 ? 26 : 8);
                    EXPECT_EQ(table->rectForRowAtIndexPath({ section, 0 }).height(), section == 1 ? 200 : 44);
                }
            }
        }
    }
    iOS6Theme::setFontSize(1);
}

// Writes screen-characters.png: the list and the form, light and dark.
TEST(CharacterScreen, Screenshot)
{
    Store::saveCharacters({ character(QStringLiteral("翻译官"), QStringLiteral("You translate every message into fluent English, keeping tone and names intact.")),
        character(QStringLiteral("Pirate"), QStringLiteral("Talk like a pirate.")) });
    Store::setActiveCharacterName(QStringLiteral("翻译官"));
    Store::setMyInfoEnabled(true);
    QList<QImage> shots;
    for (bool dark : { false, true }) {
        iOS6Theme::setDarkMode(dark);
        Screen screen;
        screen.settle();
        shots << ui::testing::snapshot(&screen.window(), 2.0);
        screen.tapAccessory(1, 0);
        ASSERT_TRUE(screen.form());
        screen.settle();
        shots << ui::testing::snapshot(&screen.window(), 2.0);
    }
    iOS6Theme::setDarkMode(false);
    for (const QImage& shot : shots)
        ASSERT_FALSE(shot.isNull());
    // The sheet holds four shots side by side (light list, light form, dark list, dark form), each
    // as large as the first, with a 16-pixel gap before, between and after them.
    const QSize cell = shots.first().size();
    const int gap = 16;
    QImage sheet(4 * cell.width() + 5 * gap, cell.height() + 2 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int i = 0; i < shots.size(); ++i) {
        // A ratio of 1 draws the 2× snapshots pixel for pixel at full size.
        shots[i].setDevicePixelRatio(1);
        painter.drawImage(gap + i * (cell.width() + gap), gap, shots[i]);
    }
    painter.end();
    // Falls back to the working folder when the variable is unset.
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-characters.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

}

// The active row shows the name it is given: a reused cell whose title gained its text after the cell's
// layout kept an empty frame, and the row looked blank after a tap.
TEST(CharacterScreen, TheActiveRowIsLaidOutAfterATap)
{
    Store::saveCharacters({ character(QStringLiteral("A"), QStringLiteral("a")) });
    Screen screen;
    // The first tap makes "A" active and the second clears it. Each time, the section 2 title must
    // hold the expected text in a frame wide and tall enough to show it.
    for (const QString& expected : { QStringLiteral("A"), QStringLiteral("（无激活角色）") }) {
        screen.tapRow(1, 0);
        ui::Label* title = screen.cell(2, 0)->textLabel();
        EXPECT_EQ(title->text(), expected);
        EXPECT_GT(title->frame().width(), 100) << expected.toStdString();
        EXPECT_GT(title->frame().height(), 10);
    }
}
