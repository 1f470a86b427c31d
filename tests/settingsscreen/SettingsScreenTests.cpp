/*
 * Drives the settings screen through its real controls with gtest and checks what ends up in the
 * user defaults, the credential store, the theme and the table's geometry. Each test builds a
 * Screen from the support header, which pushes the controller in its own window and settles
 * animations; rows are addressed by section and row, and controls are found in a row's content
 * view. Defaults persist from one Screen to the next, so the restart test depends on order: write,
 * synchronize, reloadForTesting, then build a new Screen to read back. Small helpers shorten key
 * lookups and read a row's value label by its tag.
 */
#include "SettingsScreenSupport.h"

#include "support/Contrast.h"
#include "support/LabelRoom.h"
#include "support/LoopbackServer.h"
#include "support/OSVersion.h"
#include "sys/Keychain.h"
#include "sys/Paths.h"
#include "sys/UserDefaults.h"
#include "ui/ActionSheet.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Stepper.h"
#include "ui/Switch.h"
#include "ui/TextField.h"

#include <QFile>
#include <gtest/gtest.h>

using settingstest::Screen;

namespace {

// The shared store that every test reads and writes; values set here before a Screen is
// constructed are the ones that screen loads.
sys::UserDefaults& defaults()
{
    return sys::UserDefaults::standard();
}

// Turns the controller's Latin-1 key constants into QString for the defaults and credential-store
// calls.
QString k(const char* name)
{
    return QString::fromLatin1(name);
}

QString valueLabel(Screen& screen, int section, int row)
{
    ui::TableViewCell* cell = screen.cell(section, row);
    auto* label = cell ? dynamic_cast<ui::Label*>(cell->contentView()->viewWithTag(SettingsViewController::ValueLabelTag)) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

// One switch row: its index path, the defaults key it writes, and the state it shows when that key
// is not stored. One tap flips it, so after a single tap the stored value is !absent.
struct SwitchRow {
    int section;
    int row;
    const char* key;
    bool absent;
};

// Used by three tests: the empty-store state, the tap-and-store pass, and the read-back after the
// restart. Web search and the vision tool are the entries that show off while nothing is stored.
const SwitchRow switchRows[] = {
    { 0, 3, "showSuggestions", true },
    { 2, 1, "imageGenFeatureEnabled", true },
    { 3, 0, "webSearchEnabled", false },
    { 3, 3, "enableTimeTool", true },
    { 3, 4, "enableDeviceInfoTool", true },
    { 3, 5, "showToolCalls", true },
    { 3, 6, "settings.enableVisionTool", false },
    { 5, 0, "streamingOutput", true },
};

// Starts from an empty store and checks section and row counts, each control's initial state, and
// the heights of a few rows and headers. The image size is the one value the screen writes just by
// being shown: 1024 is in the defaults right after construction.
TEST(SettingsScreen, ShowsTheDefaultsWithNothingStored)
{
    Screen screen;
    EXPECT_EQ(screen->title(), QStringLiteral("设置"));
    ui::TableView* table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 8);
    // Rows per section, in order; the same counts are the lengths of the title lists in
    // TitlesHaveRoomAtEveryTextSize.
    const int rows[] = { 5, 2, 2, 7, 1, 4, 5, 1 };
    for (int section = 0; section < 8; ++section)
        EXPECT_EQ(table->numberOfRowsInSection(section), rows[section]) << section;

    EXPECT_FALSE(screen.control<ui::Switch>(0, 0)->isOn());
    EXPECT_EQ(screen.control<ui::SegmentedControl>(0, 1)->selectedSegmentIndex(), 1);
    EXPECT_EQ(screen.control<ui::SegmentedControl>(0, 2)->selectedSegmentIndex(), 1);
    EXPECT_EQ(defaults().integer(k(SettingsKeyImageMaxDim)), 1024) << "shown once, stored at once";
    EXPECT_EQ(screen.control<ui::Button>(0, 4)->title(), QStringLiteral("蓝色"));
    for (const SwitchRow& row : switchRows)
        EXPECT_EQ(screen.control<ui::Switch>(row.section, row.row)->isOn(), row.absent) << row.key;

    // Nothing is stored, yet the base URL field shows the OpenAI default from
    // defaultBaseURLForProvider, while both key fields are empty and masked.
    EXPECT_EQ(screen.control<ui::TextField>(1, 0)->text(), SettingsViewController::defaultBaseURLForProvider(k(ProviderIDOpenAI)));
    EXPECT_EQ(screen.control<ui::TextField>(1, 1)->text(), QString());
    EXPECT_TRUE(screen.control<ui::TextField>(1, 1)->isSecureTextEntry());
    EXPECT_EQ(screen.control<ui::TextField>(3, 1)->text(), QString());
    EXPECT_TRUE(screen.control<ui::TextField>(3, 1)->isSecureTextEntry());
    EXPECT_EQ(screen.control<ui::TextField>(4, 0)->text(), QStringLiteral("You are a helpful assistant."));
    // The result count appears twice, as the value label's text and as the stepper's value; both
    // must start at 4.
    EXPECT_EQ(valueLabel(screen, 3, 2), QStringLiteral("4"));
    EXPECT_EQ(screen.control<ui::Stepper>(3, 2)->value(), 4);
    EXPECT_EQ(valueLabel(screen, 5, 1), QStringLiteral("300ms"));
    EXPECT_EQ(screen.control<ui::Slider>(5, 1)->value(), 300);

    // Geometry that matters: the version row, the untitled reset header, the 44-point rows.
    EXPECT_EQ(table->rectForRowAtIndexPath({ 6, 2 }).height(), 54);
    EXPECT_EQ(table->rectForRowAtIndexPath({ 6, 1 }).height(), 44);
    EXPECT_EQ(table->rectForHeaderInSection(7).height(), 8);
    EXPECT_EQ(table->rectForHeaderInSection(0).height(), 26);
    // Only the leading "v" is checked, so the test does not depend on the build's version number.
    EXPECT_TRUE(valueLabel(screen, 6, 2).startsWith(QStringLiteral("v"))) << valueLabel(screen, 6, 2).toStdString();
    EXPECT_EQ(valueLabel(screen, 6, 0), QStringLiteral("Velmora"));
}

// Stored values outside what the controls offer are shown at a choice the control has, yet left in
// the defaults untouched. Traced: 512 selects segment 1, 4096 segment 2, 0 segment 0; an interval
// of 50 shows as 160ms and 5000 as 1000ms, while 420, inside that range, shows as is.
TEST(SettingsScreen, StoredValuesAreShownWithinTheirRanges)
{
    struct Case {
        qint64 imageMaxDim;
        int segment;
        qint64 interval;
        QString label;
    };
    const Case cases[] = { { 512, 1, 50, "160ms" }, { 4096, 2, 5000, "1000ms" }, { 0, 0, 420, "420ms" } };
    // Each case writes both keys first and then constructs a fresh Screen, so that screen reads
    // the case's values.
    for (const Case& c : cases) {
        defaults().setInteger(k(SettingsKeyImageMaxDim), c.imageMaxDim);
        defaults().setInteger(k(SettingsKeyStreamingInterval), c.interval);
        Screen screen;
        EXPECT_EQ(screen.control<ui::SegmentedControl>(0, 2)->selectedSegmentIndex(), c.segment) << c.imageMaxDim;
        EXPECT_EQ(valueLabel(screen, 5, 1), c.label);
        EXPECT_EQ(defaults().integer(k(SettingsKeyImageMaxDim)), c.imageMaxDim) << "a stored value is kept as it is";
    }
}

// Three screens in turn: the first taps every control, the second works the streaming slider, and
// the third is built after the defaults are flushed and reloaded and must show all of it.
TEST(SettingsScreen, EveryControlWritesItsKeyAndIsReadBackAfterARestart)
{
    {
        Screen screen;
        // Each switch starts from its absent state, so one tap must store !absent at once, without
        // a settle in between.
        for (const SwitchRow& row : switchRows) {
            ASSERT_TRUE(screen.tap(screen.control<ui::Switch>(row.section, row.row))) << row.key;
            ASSERT_TRUE(defaults().contains(k(row.key))) << row.key;
            EXPECT_EQ(defaults().boolValue(k(row.key)), !row.absent) << row.key;
        }
        // The dark mode switch is outside switchRows; its effect is read through iOS6Theme rather
        // than a defaults key.
        ASSERT_TRUE(screen.tap(screen.control<ui::Switch>(0, 0)));
        EXPECT_TRUE(iOS6Theme::isDarkMode());

        auto* fontSize = screen.control<ui::SegmentedControl>(0, 1);
        // Taps at the centre of segment 3; the theme's font size follows the segment index, so it
        // becomes 3.
        ASSERT_TRUE(screen.tap(fontSize, fontSize->segmentRect(3).center()));
        EXPECT_EQ(iOS6Theme::fontSize(), 3);
        auto* compression = screen.control<ui::SegmentedControl>(0, 2);
        // Segment 0 stores 0 and, with the control fetched again from the row, segment 2 stores
        // 2048.
        ASSERT_TRUE(screen.tap(compression, compression->segmentRect(0).center()));
        EXPECT_EQ(defaults().integer(k(SettingsKeyImageMaxDim)), 0);
        compression = screen.control<ui::SegmentedControl>(0, 2);
        ASSERT_TRUE(screen.tap(compression, compression->segmentRect(2).center()));
        EXPECT_EQ(defaults().integer(k(SettingsKeyImageMaxDim)), 2048);

        // The stepper stays within 1 to 8; each press stores and shows the count.
        auto* stepper = screen.control<ui::Stepper>(3, 2);
        // Points at three quarters and one quarter of the stepper's width hit its plus and minus
        // halves. From 4, six pluses would reach 10 but the count stops at 8; ten minuses from 8
        // stop at 1. The two pluses after that leave 3, which the restart screen reads back.
        const QPointF plus(stepper->bounds().width() * 0.75, stepper->bounds().height() / 2);
        const QPointF minus(stepper->bounds().width() * 0.25, stepper->bounds().height() / 2);
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(screen.tap(stepper, plus));
        EXPECT_EQ(defaults().integer(k(SettingsKeyTavilyMaxResults)), 8);
        EXPECT_EQ(valueLabel(screen, 3, 2), QStringLiteral("8"));
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(screen.tap(stepper, minus));
        EXPECT_EQ(defaults().integer(k(SettingsKeyTavilyMaxResults)), 1);
        EXPECT_EQ(valueLabel(screen, 3, 2), QStringLiteral("1"));
        ASSERT_TRUE(screen.tap(stepper, plus));
        ASSERT_TRUE(screen.tap(stepper, plus));

        // Five typed characters write the prompt five times, and the text is as typed.
        ui::TextField* prompt = screen.control<ui::TextField>(4, 0);
        // The field is cleared first so the typed text is the whole value.
        prompt->setText(QString());
        ASSERT_TRUE(ui::testing::typeText(QStringLiteral("Be ok"), prompt));
        EXPECT_EQ(defaults().string(k(SettingsKeySystemPrompt)), QStringLiteral("Be ok"));
        ui::TextField* baseURL = screen.control<ui::TextField>(1, 0);
        baseURL->setText(QString());
        // Typing one character and deleting it leaves the key stored as an empty string rather
        // than removed; loadSettings returns that empty string instead of a provider default, and
        // the restart screen shows the field empty.
        ASSERT_TRUE(ui::testing::typeText(QStringLiteral("x"), baseURL));
        ASSERT_TRUE(ui::testing::pressKey(Qt::Key_Backspace, baseURL));
        EXPECT_TRUE(defaults().contains(k(SettingsKeyBaseURL)));
        EXPECT_EQ(defaults().string(k(SettingsKeyBaseURL)), QStringLiteral(""));
        EXPECT_EQ(SettingsViewController::loadSettings().value(k(SettingsKeyBaseURL)).toString(), QStringLiteral(""));
    }
    // The streaming switch is off now: its row is grey and the slider does not respond.
    {
        // The first screen's single tap on streamingOutput stored it off, so this screen builds
        // the slider disabled at alpha 0.4; turning the switch on enables it at full alpha.
        Screen screen;
        auto* slider = screen.control<ui::Slider>(5, 1);
        EXPECT_FALSE(slider->isUserInteractionEnabled());
        EXPECT_DOUBLE_EQ(slider->alpha(), 0.4);
        ASSERT_TRUE(screen.tap(screen.control<ui::Switch>(5, 0)));
        // The slider is fetched again after the switch changes rather than reusing the earlier
        // pointer.
        slider = screen.control<ui::Slider>(5, 1);
        EXPECT_TRUE(slider->isUserInteractionEnabled());
        EXPECT_DOUBLE_EQ(slider->alpha(), 1.0);
        const QRectF thumb = slider->thumbRect();
        // Dragging the thumb 40 points past the right edge stores the maximum, 1000; dragging it
        // to x = -40 stores the minimum, 160, and the label follows each time with its "ms"
        // suffix.
        ASSERT_TRUE(ui::testing::drag(slider, thumb.center(), QPointF(slider->bounds().width() + 40, thumb.center().y())));
        EXPECT_EQ(defaults().integer(k(SettingsKeyStreamingInterval)), 1000);
        EXPECT_EQ(valueLabel(screen, 5, 1), QStringLiteral("1000ms"));
        slider = screen.control<ui::Slider>(5, 1);
        ASSERT_TRUE(ui::testing::drag(slider, slider->thumbRect().center(), QPointF(-40, thumb.center().y())));
        EXPECT_EQ(defaults().integer(k(SettingsKeyStreamingInterval)), 160);
        EXPECT_EQ(valueLabel(screen, 5, 1), QStringLiteral("160ms"));
    }

    // A restart reads everything back from the preference file.
    defaults().synchronize();
    // After synchronize has flushed the writes, the reload reads the preference file anew, so the
    // third screen sees only what reached the file.
    defaults().reloadForTesting();
    Screen screen;
    for (const SwitchRow& row : switchRows) {
        // streamingOutput is expected on because the second screen switched it back on; every
        // other switch keeps the one tap of the first screen.
        const bool expected = std::string(row.key) == "streamingOutput" ? true : !row.absent;
        EXPECT_EQ(screen.control<ui::Switch>(row.section, row.row)->isOn(), expected) << row.key;
    }
    EXPECT_TRUE(screen.control<ui::Switch>(0, 0)->isOn());
    EXPECT_EQ(screen.control<ui::SegmentedControl>(0, 1)->selectedSegmentIndex(), 3);
    EXPECT_EQ(screen.control<ui::SegmentedControl>(0, 2)->selectedSegmentIndex(), 2);
    // Ten minuses left 1 and two pluses followed, giving 3.
    EXPECT_EQ(valueLabel(screen, 3, 2), QStringLiteral("3"));
    EXPECT_EQ(screen.control<ui::TextField>(4, 0)->text(), QStringLiteral("Be ok"));
    EXPECT_EQ(screen.control<ui::TextField>(1, 0)->text(), QStringLiteral(""));
    EXPECT_EQ(valueLabel(screen, 5, 1), QStringLiteral("160ms"));
}

// Keys typed into the two key fields must reach the credential store and nothing else. The
// preference file is read raw at the end so that neither the typed values nor the "apiKey" name
// may appear in it, whatever the defaults API reports.
TEST(SettingsScreen, KeysGoToTheCredentialStoreOnly)
{
    // A plain copy left by an older version is removed as soon as the field is edited.
    defaults().setString(k(SettingsKeyTavilyAPIKey), QStringLiteral("tvly-old-plain"));
    defaults().synchronize();
    Screen screen;
    ui::TextField* apiKey = screen.control<ui::TextField>(1, 1);
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("sk-secret-1"), apiKey));
    ui::TextField* tavily = screen.control<ui::TextField>(3, 1);
    EXPECT_EQ(tavily->text(), QStringLiteral("tvly-old-plain"));
    tavily->setText(QString());
    // The trailing newline ends editing, which isEditing confirms; settle and
    // waitForPendingWritesForTesting then let all writes reach the file before it is opened.
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("tvly-secret-2\n"), tavily));
    EXPECT_FALSE(tavily->isEditing());
    screen.settle();
    defaults().waitForPendingWritesForTesting();

    EXPECT_EQ(sys::Keychain::string(k(SettingsKeyAPIKey)), QStringLiteral("sk-secret-1"));
    EXPECT_EQ(sys::Keychain::string(k(SettingsKeyTavilyAPIKey)), QStringLiteral("tvly-secret-2"));
    EXPECT_FALSE(defaults().contains(k(SettingsKeyAPIKey)));
    EXPECT_FALSE(defaults().contains(k(SettingsKeyTavilyAPIKey)));
    QFile file(sys::Paths::preferencesFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("sk-secret")) << "the preference file holds no key";
    EXPECT_FALSE(stored.contains("tvly-"));
    EXPECT_FALSE(stored.contains("apiKey"));
    // loadSettings still returns the typed key although the defaults no longer hold it.
    const QVariantMap settings = SettingsViewController::loadSettings();
    EXPECT_EQ(settings.value(k(SettingsKeyAPIKey)).toString(), QStringLiteral("sk-secret-1"));
}

// The accent button opens a sheet with cancel at index 0 and the colours from index 1, so button n
// sets accent index n - 1: button 3 gives index 2. Picking the current colour posts and stores
// nothing, another colour posts two theme notifications, and cancel changes neither count nor
// index.
TEST(SettingsScreen, AccentSheetChangesOnlyToAnotherColour)
{
    Screen screen;
    // Created after the Screen, so anything posted while the screen was being built is not
    // counted.
    settingstest::ThemeNotifications notifications;
    ASSERT_TRUE(screen.tap(screen.control<ui::Button>(0, 4)));
    ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), SettingsViewController::AccentSheetTag);
    EXPECT_EQ(sheet->title(), QStringLiteral("选择主题色"));
    EXPECT_EQ(sheet->cancelButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), QStringLiteral("取消"));
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), QStringLiteral("蓝色"));
    EXPECT_EQ(sheet->buttonTitleAtIndex(6), QStringLiteral("青色"));
    sheet->pressButtonAtIndex(1); // 蓝色, the current one
    screen.settle();
    EXPECT_EQ(notifications.count, 0);
    // The accent key must stay absent, so picking the current colour writes nothing to the
    // defaults.
    EXPECT_FALSE(defaults().contains(QStringLiteral("theme.accentColor")));

    ASSERT_TRUE(screen.tap(screen.control<ui::Button>(0, 4)));
    ui::ActionSheet::shownActionSheet()->pressButtonAtIndex(3); // 橙色
    screen.settle();
    // One change of colour counts two theme notifications.
    EXPECT_EQ(notifications.count, 2);
    EXPECT_EQ(iOS6Theme::accentColorIndex(), 2);
    EXPECT_EQ(screen.control<ui::Button>(0, 4)->title(), QStringLiteral("橙色"));

    ASSERT_TRUE(screen.tap(screen.control<ui::Button>(0, 4)));
    ui::ActionSheet::shownActionSheet()->pressButtonAtIndex(0); // cancel
    screen.settle();
    EXPECT_EQ(notifications.count, 2);
    EXPECT_EQ(iOS6Theme::accentColorIndex(), 2);
}

// The flat look fills the selected segment with the accent, which the dark palette makes pale; the title on it
// reads at 4.5 : 1 or better with every accent, in both segmented rows.
TEST(SettingsScreen, FlatSelectedSegmentReadsInDarkMode)
{
    // Runs the check once per dark look and accent that the helper sets up, with the "7.0" look
    // passed; contrast is measured on a snapshot of the drawn control within the selected segment
    // inset by 3 points.
    test::forEachDarkLookAndAccent([] {
        Screen screen;
        for (int row : { 1, 2 }) {
            SCOPED_TRACE(row);
            auto* control = screen.control<ui::SegmentedControl>(0, row);
            ASSERT_TRUE(control);
            // Clear of the border and of the lines between the segments.
            const QRectF inside = control->segmentRect(control->selectedSegmentIndex()).adjusted(3, 3, -3, -3);
            const test::DrawnContrast title = test::drawnContrast(ui::testing::snapshot(control), inside);
            EXPECT_GE(title.ratio, 4.5) << title.describe().toStdString();
        }
    }, { "7.0" });
}

// Stores values under many keys, some on the reset list and some not, and puts both API keys in
// both stores. Cancelling the alert changes nothing; confirming removes every listed key and both
// credential-store entries, keeps streaming output, its interval, image size, tool-call display,
// image model and accent, and updates the shown controls in place.
TEST(SettingsScreen, ResetRemovesItsKeysAndKeepsTheOthers)
{
    iOS6Theme::setDarkMode(true);
    iOS6Theme::setFontSize(3);
    iOS6Theme::setAccentColorIndex(4);
    defaults().setInteger(k(SettingsKeyTavilyMaxResults), 6);
    defaults().setBool(k(SettingsKeyShowSuggestions), false);
    defaults().setString(k(SettingsKeyBaseURL), QStringLiteral("https://stored.example.test/v1"));
    defaults().setBool(k(SettingsKeyStreamingOutput), false);
    defaults().setInteger(k(SettingsKeyStreamingInterval), 700);
    defaults().setInteger(k(SettingsKeyImageMaxDim), 2048);
    defaults().setBool(QStringLiteral("showToolCalls"), false);
    defaults().setString(k(SettingsKeyImageGenModel), QStringLiteral("img-model"));
    defaults().setBool(QStringLiteral("transitWebSearch"), true);
    defaults().setString(k(SettingsKeyModel), QStringLiteral("m-1"));
    // Both credentials in both stores: a plain copy from before and the credential store's own.
    defaults().setString(k(SettingsKeyAPIKey), QStringLiteral("sk-plain"));
    defaults().setString(k(SettingsKeyTavilyAPIKey), QStringLiteral("tvly-plain"));
    ASSERT_TRUE(sys::Keychain::setString(k(SettingsKeyAPIKey), QStringLiteral("sk-kept")));
    ASSERT_TRUE(sys::Keychain::setString(k(SettingsKeyTavilyAPIKey), QStringLiteral("tvly-kept")));
    defaults().synchronize();

    Screen screen;
    settingstest::ThemeNotifications notifications;

    // Cancelling changes nothing.
    screen->resetToDefaults();
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), SettingsViewController::ResetAlertTag);
    EXPECT_EQ(alert->title(), QStringLiteral("重置设置"));
    EXPECT_EQ(alert->message(), QStringLiteral("确定要把所有设置恢复默认吗？"));
    alert->pressButtonAtIndex(0);
    screen.settle();
    EXPECT_EQ(notifications.count, 0);
    EXPECT_TRUE(iOS6Theme::isDarkMode());
    EXPECT_EQ(defaults().integer(k(SettingsKeyTavilyMaxResults)), 6);

    // The reset row asks the same question; "确定" resets.
    ui::TableViewCell* resetRow = screen.cell(7, 0);
    ASSERT_TRUE(resetRow);
    // Reached by a tap, the alert may come up later, so the test waits for it instead of reading
    // it at once.
    ASSERT_TRUE(ui::testing::tap(resetRow));
    ASSERT_TRUE(test::waitUntil([] { return ui::AlertView::shownAlert() != nullptr; }, settingstest::WaitSeconds));
    ui::AlertView::shownAlert()->pressButtonAtIndex(1);
    screen.settle();
    // Confirming counts three theme notifications where cancelling counted none.
    EXPECT_EQ(notifications.count, 3);

    // The stored names are written out rather than taken from the key constants, so the list also
    // pins them; "transitWebSearch" and "model" were set above and must go, while "showToolCalls",
    // also set above, must stay.
    const QStringList removed = { "darkMode", "fontSize", "useTransit", "transitURL", "provider", "baseURL", "apiKey", "model",
        "modelList", "temperature", "systemPrompt", "webSearchEnabled", "tavilyAPIKey", "tavilyMaxResults",
        "imageGenFeatureEnabled", "modelAutonomousWebSearch", "modelAutonomousURLReading", "enableTimeTool",
        "enableDeviceInfoTool", "settings.enableVisionTool", "showSuggestions", "transitWebSearch" };
    for (const QString& name : removed)
        EXPECT_FALSE(defaults().contains(name)) << name.toStdString();
    // The credential-store entries are emptied as well as the plain copies listed above.
    EXPECT_TRUE(sys::Keychain::string(k(SettingsKeyAPIKey)).isEmpty());
    EXPECT_TRUE(sys::Keychain::string(k(SettingsKeyTavilyAPIKey)).isEmpty());
    EXPECT_FALSE(defaults().boolValue(k(SettingsKeyStreamingOutput)));
    EXPECT_EQ(defaults().integer(k(SettingsKeyStreamingInterval)), 700);
    EXPECT_EQ(defaults().integer(k(SettingsKeyImageMaxDim)), 2048);
    EXPECT_FALSE(defaults().boolValue(QStringLiteral("showToolCalls")));
    EXPECT_EQ(defaults().string(k(SettingsKeyImageGenModel)), QStringLiteral("img-model"));
    EXPECT_EQ(iOS6Theme::accentColorIndex(), 4);

    // The theme is back to light and font size 1, and the same Screen, not a new one, shows the
    // defaults in its controls.
    EXPECT_FALSE(iOS6Theme::isDarkMode());
    EXPECT_EQ(iOS6Theme::fontSize(), 1);
    EXPECT_FALSE(screen.control<ui::Switch>(0, 0)->isOn());
    EXPECT_EQ(screen.control<ui::SegmentedControl>(0, 1)->selectedSegmentIndex(), 1);
    EXPECT_EQ(valueLabel(screen, 3, 2), QStringLiteral("4"));
    EXPECT_TRUE(screen.control<ui::Switch>(0, 3)->isOn());
    EXPECT_EQ(screen.control<ui::TextField>(1, 0)->text(), SettingsViewController::defaultBaseURLForProvider(k(ProviderIDOpenAI)));
    EXPECT_EQ(screen.control<ui::TextField>(1, 1)->text(), QString());
    // The streaming keys survived the reset, so the switch stays off and the label still reads
    // 700ms.
    EXPECT_FALSE(screen.control<ui::Switch>(5, 0)->isOn());
    EXPECT_EQ(valueLabel(screen, 5, 1), QStringLiteral("700ms"));
}

}

// Both rows push a ModelManagementViewController on the screen's navigation controller.
TEST(SettingsScreen, ModelRowsOpenModelManagement)
{
    // The 模型管理… row, and the image-feature row beside its switch, push the model screen.
    for (int row : { 0, 1 }) {
        Screen screen;
        ui::TableViewCell* cell = screen.cell(2, row);
        ASSERT_TRUE(cell);
        // A point 40 across and 22 down lies in the title part of a 44-point row, away from the
        // image-feature row's switch.
        ASSERT_TRUE(ui::testing::tap(cell, QPointF(40, 22)));
        screen.settle();
        ui::NavigationController* navigation = screen->navigationController();
        ASSERT_TRUE(navigation);
        EXPECT_TRUE(dynamic_cast<ModelManagementViewController*>(navigation->topViewController())) << "row " << row;
    }
}

// Operations no control of the screen calls: the provider sheet, and the two switches of the relay.
TEST(SettingsScreen, ProviderSheetSetsProviderModelAndABuiltInBaseURL)
{
    struct Case {
        int button;
        QString storedBaseURL;
        QString provider;
        QString baseURL;
    };
    // The provider at index 1 is the one whose sheet button, at index 2, is titled DeepSeek:
    // button n shows provider n - 1. Button 7 picks the custom template.
    const QString deepSeek = SettingsViewController::availableProviderIDs().at(1);
    const QList<Case> cases {
        { 2, QString(), deepSeek, SettingsViewController::defaultBaseURLForProvider(deepSeek) },
        // A base URL of another built-in provider follows the choice; the user's own one stays.
        { 2, SettingsViewController::defaultBaseURLForProvider(SettingsViewController::availableProviderIDs().at(0)), deepSeek,
            SettingsViewController::defaultBaseURLForProvider(deepSeek) },
        { 2, QStringLiteral("https://mine.example/v1"), deepSeek, QStringLiteral("https://mine.example/v1") },
        { 7, QString(), QString::fromLatin1(ProviderTemplateCustom),
            SettingsViewController::defaultBaseURLForProvider(QString::fromLatin1(ProviderTemplateCustom)) },
    };
    for (const Case& c : cases) {
        // Each case removes the base URL and stores one only when the case has it, so every Screen
        // starts from a known value.
        defaults().removeObject(k(SettingsKeyBaseURL));
        if (!c.storedBaseURL.isEmpty())
            defaults().setString(k(SettingsKeyBaseURL), c.storedBaseURL);
        Screen screen;
        // Called directly, since no control of the screen opens the provider sheet.
        screen->_presentProviderSheet();
        ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(SettingsViewController::ProviderSheetTag, sheet->tag());
        EXPECT_EQ(QStringLiteral("选择默认提供商"), sheet->title());
        EXPECT_EQ(0, sheet->cancelButtonIndex());
        EXPECT_EQ(QStringLiteral("DeepSeek"), sheet->buttonTitleAtIndex(2));
        EXPECT_EQ(QStringLiteral("自定义"), sheet->buttonTitleAtIndex(7));
        sheet->pressButtonAtIndex(c.button);
        screen.settle();
        EXPECT_EQ(c.provider, screen->provider()) << c.button;
        EXPECT_EQ(c.provider, defaults().string(k(SettingsKeyProvider)));
        // The chosen provider's default model is stored every time; the base URL becomes the
        // provider's default when none was stored or when it was another built-in default, and a
        // URL of the user's own stays.
        EXPECT_EQ(SettingsViewController::defaultModelForProvider(c.provider), defaults().string(k(SettingsKeyModel)));
        EXPECT_EQ(c.baseURL.toStdString(), defaults().string(k(SettingsKeyBaseURL)).toStdString()) << c.storedBaseURL.toStdString();
    }
}

// A loopback server answers the one import request with two models. The server-model switch
// mirrors its state into "useServerModel"; the transit-models switch stores its flag, imports the
// relay's models on, and removes them on off.
TEST(SettingsScreen, RelayModelSwitchImportsAndRemovesTheRelaysModels)
{
    test::LoopbackServer relay;
    relay.enqueue(test::LoopbackResponse::withBody(200, R"({"enabled":true,"models":["relay-a","relay-b"]})"));
    defaults().setString(k(SettingsKeyTransitURL), relay.url("/"));
    Screen screen;
    // A standalone switch, never shown, carries the on state passed to the handlers.
    ui::Switch control;

    control.setOn(true);
    screen->_useServerModelToggle(&control);
    EXPECT_TRUE(defaults().boolValue(QStringLiteral("useServerModel")));
    control.setOn(false);
    screen->_useServerModelToggle(&control);
    EXPECT_FALSE(defaults().boolValue(QStringLiteral("useServerModel")));

    // On: the import runs a moment later on a screen nobody shows, and its result is stored and said.
    control.setOn(true);
    screen->_useTransitModelsToggle(&control);
    EXPECT_TRUE(defaults().boolValue(k(SettingsKeyUseTransitModels)));
    // The wait's result is not asserted; the ASSERT on the alert right after fails if it timed
    // out.
    test::waitUntil([] {
        ui::AlertView* alert = ui::AlertView::shownAlert();
        return alert && alert->title() == QStringLiteral("搜索到的模型已存储至模型管理");
    }, settingstest::WaitSeconds);
    ui::AlertView* result = ui::AlertView::shownAlert();
    ASSERT_TRUE(result);
    EXPECT_EQ(QStringLiteral("已添加 2 个模型"), result->message());
    result->dismissWithClickedButtonIndex(0, false);
    screen.settle();
    // The import asked the relay exactly once.
    EXPECT_EQ(1, relay.requestCount());
    EXPECT_EQ(QStringLiteral("transit"), ModelManagementViewController::sourceForModel(QStringLiteral("relay-b")));

    // Off, with a relay model as the chat model: the relay's models go and the model falls back to the
    // first one left, or is removed when none is.
    for (const bool otherModelStored : { true, false }) {
        if (otherModelStored)
            ModelManagementViewController::addModel(QStringLiteral("mine-1"));
        ModelManagementViewController::addTransitModels({ QStringLiteral("relay-b") });
        defaults().setString(k(SettingsKeyModel), QStringLiteral("relay-b"));
        control.setOn(false);
        screen->_useTransitModelsToggle(&control);
        EXPECT_FALSE(defaults().boolValue(k(SettingsKeyUseTransitModels)));
        EXPECT_EQ(QStringLiteral("user"), ModelManagementViewController::sourceForModel(QStringLiteral("relay-b")));
        EXPECT_FALSE(ModelManagementViewController::savedModelList().contains(QStringLiteral("relay-b")));
        const QStringList left = ModelManagementViewController::savedModelList();
        if (otherModelStored) {
            EXPECT_TRUE(left.contains(QStringLiteral("mine-1")));
        }
        if (left.isEmpty()) {
            EXPECT_FALSE(defaults().contains(k(SettingsKeyModel)));
        } else {
            EXPECT_EQ(left.first(), defaults().string(k(SettingsKeyModel)));
        }
        // Removing "mine-1" after each pass lets the second pass run without it.
        ModelManagementViewController::removeModel(QStringLiteral("mine-1"));
    }
}

// A field being edited when the screen changes its values (the reset, a provider choice) must not write
// its old text back afterwards, neither when the dialog goes nor when another field is tapped.
TEST(SettingsScreen, AFieldBeingEditedDoesNotUndoTheReset)
{
    // The typed URL is written while the field is still editing; after the confirmed reset the key
    // must stay absent, even once another field becomes and stops being first responder.
    Screen screen;
    ui::TextField* baseURL = screen.control<ui::TextField>(1, 0);
    ASSERT_TRUE(baseURL);
    baseURL->setText(QString());
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("https://mine.example/v1"), baseURL));
    ASSERT_TRUE(baseURL->isEditing());
    EXPECT_EQ(defaults().string(k(SettingsKeyBaseURL)), QStringLiteral("https://mine.example/v1"));

    screen->resetToDefaults();
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_TRUE(alert);
    alert->pressButtonAtIndex(1);
    screen.settle();
    EXPECT_FALSE(defaults().contains(k(SettingsKeyBaseURL)));

    ui::TextField* apiKey = screen.control<ui::TextField>(1, 1);
    ASSERT_TRUE(apiKey);
    ASSERT_TRUE(apiKey->becomeFirstResponder());
    apiKey->resignFirstResponder();
    screen.settle();
    EXPECT_FALSE(defaults().contains(k(SettingsKeyBaseURL)));
}

// Every row's controls stand right of its title's text and inside the row.
void expectRowsFit(Screen& screen)
{
    // Only sections 0 to 5 are checked. The row title is the first label at x = 12 other than
    // textLabel, and rows with no such label are skipped. Every other visible subview starting no
    // lower than y = 20 must begin at or right of textRight and end inside the content width.
    ui::TableView* table = screen->tableView();
    for (int section = 0; section < 6; ++section) {
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            ui::TableViewCell* cell = screen.cell(section, row);
            ASSERT_TRUE(cell);
            ui::View* content = cell->contentView();
            const auto subviews = content->subviews();
            ui::Label* title = nullptr;
            for (ui::View* subview : subviews) {
                auto* label = dynamic_cast<ui::Label*>(subview);
                if (!title && label && label != cell->textLabel() && label->frame().x() == 12)
                    title = label;
            }
            if (!title)
                continue;
            // Text width is capped at 96: a title 70 wide gives textRight 82, one 130 wide gives
            // 108.
            const double textRight = 12 + std::min(96.0, title->sizeThatFits(1000).width());
            for (ui::View* control : subviews) {
                if (control == title || control == cell->textLabel() || control->isHidden() || control->frame().y() > 20)
                    continue; // the vision row's note sits below its title
                EXPECT_GE(control->frame().left(), textRight) << section << "." << row;
                EXPECT_LE(control->frame().right(), content->bounds().width()) << section << "." << row;
            }
        }
    }
}

// The rows on screen as well as those scrolled in afterwards fit when the window is made narrower or wider
// while the screen shows.
TEST(SettingsScreen, RowsFitTheWindowWhenItIsResized)
{
    // Starts at 320 wide and scrolls to the top before each resize, so rows that cell() scrolls in
    // afterwards are checked at the new width too.
    Screen screen;
    screen.window().resize(320, 568);
    screen.settle();
    ui::TableView* table = screen->tableView();
    for (int width : { 260, 480, 300 }) {
        SCOPED_TRACE(width);
        table->scrollToRowAtIndexPath({ 0, 0 }, ui::TableViewScrollPosition::Top, false);
        screen.window().resize(width, 568);
        screen.settle();
        ASSERT_EQ(table->bounds().width(), width);
        expectRowsFit(screen);
    }
}

// Larger text steps shrink the titles only so far; the controls beside them make room.
TEST(SettingsScreen, RowsFitAtEveryTextSize)
{
    Screen screen;
    screen.window().resize(320, 568);
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        // Steps 0 to 4 are tried on the same Screen; step 1 is set again at the end, as the
        // theme's size outlives the test.
        iOS6Theme::setFontSize(step);
        screen.settle();
        expectRowsFit(screen);
    }
    iOS6Theme::setFontSize(1);
}

// At every text size, in both looks, the section titles, footers and row titles show whole: a header, a footer
// or a row grows where a larger size needs it, and a row title takes the room beside it before it would be
// cut. At the default size every height and title frame is the designed one.
TEST(SettingsScreen, TitlesHaveRoomAtEveryTextSize)
{
    // One list per section in row order; each list's size is also the expected row count.
    const QStringList titles[] = {
        { "深色模式", "字号", "图片压缩", "显示建议", "主题色" },
        { "Base URL", "API Key" },
        { "模型管理…", "生图功能（beta）" },
        { "启用", "Tavily Key", "结果数", "获取时间工具", "获取设备信息工具", "显示工具调用", "自主视觉 (beta)" },
        { "Prompt" },
        { "流式输出", "刷新频率", "导出对话", "导入对话（从剪贴板）" },
        { "作者", "邮箱", "版本", "GitHub", "License" },
        { "重置为默认设置" },
    };
    for (const char* version : { "6.1", "7.0" }) {
        for (int step = 0; step < 5; ++step) {
            SCOPED_TRACE(std::string(version) + " text size " + std::to_string(step));
            // The look and the text size are set before the Screen is built, so each screen is
            // laid out under both.
            test::OSVersion look(version);
            iOS6Theme::setFontSize(step);
            Screen screen;
            ui::TableView* table = screen->tableView();
            ASSERT_EQ(table->numberOfSections(), 8);
            for (int section = 0; section < 8; ++section) {
                // The second count is 0 only for the reset section, which has the untitled 8-point
                // header; the third is 1 only for sections 1, 2, 3 and 5.
                test::expectSectionTitlesHaveRoom(table, section, section != 7 ? 1 : 0, QList { 1, 2, 3, 5 }.contains(section) ? 1 : 0);
                ASSERT_EQ(table->numberOfRowsInSection(section), titles[section].size());
                for (int row = 0; row < titles[section].size(); ++row) {
                    ui::TableViewCell* cell = screen.cell(section, row);
                    ASSERT_TRUE(cell);
                    ui::View* content = cell->contentView();
                    ui::Label* title = nullptr;
                    for (ui::View* subview : content->subviews()) {
                        auto* label = qobject_cast<ui::Label*>(subview);
                        if (!label || label->text().isEmpty() || label->isHidden())
                            continue;
                        if (label->text() == titles[section][row])
                            title = label;
                        // A title needs the height of its text; the notes and values beside the titles may not be
                        // cut short either. (The content view ends above the row's separator, the labels may not.)
                        EXPECT_EQ(test::missingRoom(*label, *cell, label == title), "") << section << "." << row;
                    }
                    EXPECT_TRUE(title) << titles[section][row].toStdString();
                    // Exact frames are checked only at step 1, the default size, and not where the
                    // title is the cell's own textLabel.
                    if (step != 1 || !title || title == cell->textLabel())
                        continue;
                    const double width = content->bounds().width();
                    const bool vision = section == 3 && row == 6;
                    // The vision row's title shares its row with a note below it. If the content
                    // were 320 wide, the note would be 12, 26 with width 320 - 24 - 79 = 217, and
                    // the version value label would be 116, 7 with width 320 - 136 = 184.
                    EXPECT_EQ(title->frame(), vision ? QRectF(12, 2, 96, 26) : QRectF(12, 0, 96, 44)) << section << "." << row;
                    if (vision) {
                        auto* note = qobject_cast<ui::Label*>(content->subviews().last());
                        ASSERT_TRUE(note);
                        EXPECT_EQ(note->frame(), QRectF(12, 26, width - 24 - 79, 14));
                    }
                    if (section == 6 && row == 2) {
                        EXPECT_EQ(content->viewWithTag(SettingsViewController::ValueLabelTag)->frame(), QRectF(116, 7, width - 136, 30));
                    }
                }
                if (step != 1)
                    continue;
                // At the default size every header is 26 except the reset section's 8, and every
                // row is 44 except the version row's 54.
                EXPECT_EQ(table->rectForHeaderInSection(section).height(), section == 7 ? 8 : 26) << section;
                for (int row = 0; row < titles[section].size(); ++row)
                    EXPECT_EQ(table->rectForRowAtIndexPath({ section, row }).height(), section == 6 && row == 2 ? 54 : 44) << section << "." << row;
            }
        }
    }
    // The theme's text size outlives the test, so the default is restored.
    iOS6Theme::setFontSize(1);
}
