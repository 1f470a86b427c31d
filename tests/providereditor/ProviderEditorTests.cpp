// The provider editor: every field and switch written back at once (keys only to the credential store),
// the format and template rules on the stored entry, the models, the armed removal, and that a removed
// provider stays removed whatever editing was under way.

#include "modelscreens/ModelScreensSupport.h"
#include "support/TestUtil.h"

#include "App/iOS6Theme.h"
#include "Controllers/ProviderEditViewController.h"
#include "support/Contrast.h"
#include "support/LabelRoom.h"
#include "support/LoopbackServer.h"
#include "support/OSVersion.h"
#include "sys/Keychain.h"
#include "sys/NotificationCenter.h"
#include "sys/Paths.h"
#include "sys/UserDefaults.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/FirstResponder.h"
#include "ui/Label.h"
#include "ui/SegmentedControl.h"
#include "ui/Switch.h"
#include "ui/TextField.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <ostream>

using modeltest::model;
using modeltest::provider;
using modeltest::WaitSeconds;
using E = ProviderEditViewController;
using M = ModelManagementViewController;
using S = SettingsViewController;

namespace {

// Asks the settings screen for a template's default base URL, so the cases compare against
// whatever the default currently is.
QString defaultURL(const char* templateID)
{
    return S::defaultBaseURLForTemplate(QString::fromLatin1(templateID));
}

// Linear search of the saved list by id. An empty map means not found, which the removal tests
// rely on.
QVariantMap storedProvider(const QString& id)
{
    for (const QVariant& entry : M::savedProviders()) {
        if (entry.toMap().value(QStringLiteral("id")).toString() == id)
            return entry.toMap();
    }
    return {};
}

// Model ids in stored order. The list is empty when the provider or its models list is missing.
QStringList storedModelIDs(const QString& providerID)
{
    QStringList ids;
    for (const QVariant& item : storedProvider(providerID).value(QStringLiteral("models")).toList())
        ids << item.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

// The editor as the management screen pushes it.
class Editor {
public:
    // Pushes without animation and settles, so the table is laid out before the first cell lookup.
    explicit Editor(const QVariantMap& entry)
    {
        auto editor = std::make_unique<E>(entry);
        m_editor = editor.get();
        screen.navigation()->pushViewController(std::move(editor), false);
        screen.settle();
    }

    E* operator->() const { return m_editor; }

    // The row, scrolled into view and built.
    ui::TableViewCell* cell(int section, int row) { return screen.cell(m_editor->tableView(), section, row); }

    // One entry per slot, indexed by the slot's value: two connection rows, then tools rows 1, 2,
    // 4 and 5. The row is built first so the editor has the field even when it starts off screen.
    // The order of this table must follow the FieldSlot enum.
    ui::TextField* field(E::FieldSlot slot)
    {
        static const std::pair<int, int> rows[] = { { E::ConnectionSection, 0 }, { E::ConnectionSection, 1 }, { E::ToolsSection, 1 },
            { E::ToolsSection, 2 }, { E::ToolsSection, 4 }, { E::ToolsSection, 5 } };
        cell(rows[slot].first, rows[slot].second);
        return m_editor->field(slot);
    }

    // Types into a field and ends its editing, as a tap elsewhere would.
    void enter(E::FieldSlot slot, const QString& text)
    {
        // Settling after the resign lets any reload from the end-of-editing save finish before the
        // next cell lookup.
        ui::TextField* target = field(slot);
        ASSERT_TRUE(target);
        target->becomeFirstResponder();
        target->setText(text);
        target->resignFirstResponder();
        screen.settle();
    }

    // Tools rows 0 and 3 hold the switches. The other tools rows hold the text fields listed
    // above.
    ui::Switch* toolSwitch(int row) { return cell(E::ToolsSection, row)->contentView()->findChild<ui::Switch*>(); }
    // Calls the selection handler directly instead of simulating a touch.
    void tap(int section, int row) { m_editor->didSelectRowAtIndexPath(m_editor->tableView(), { section, row }); }

    // Public so tests can settle it and look up cells on the model screen below the editor.
    modeltest::Screen<M> screen;

private:
    // Not owned: the navigation stack holds the editor after the push.
    E* m_editor { nullptr };
};

// The "生图" badge among the row's views.
ui::Label* imageBadge(ui::TableViewCell* cell)
{
    for (ui::Label* label : cell->contentView()->findChildren<ui::Label*>()) {
        if (label->text() == QStringLiteral("生图"))
            return label;
    }
    return nullptr;
}

// Three models, the third an image model, with the template's default URL.
QVariantMap deepseekProvider()
{
    return provider(QStringLiteral("p-ds"), QStringLiteral("deepseek"), defaultURL("deepseek"),
        { model(QStringLiteral("deepseek-chat")), model(QStringLiteral("deepseek-reasoner")), model(QStringLiteral("janus"), QStringLiteral("image")) });
}

}

// Every field and switch goes to the registry when it changes; the keys land in the credential store and
// never in the preference file, and a new editor opens with what was stored.
TEST(ProviderEditor, EveryFieldRoundTripsAndKeysStayOutOfThePreferenceFile)
{
    ASSERT_TRUE(M::saveProviders({ deepseekProvider() }));
    {
        Editor editor(storedProvider(QStringLiteral("p-ds")));
        // The surrounding spaces and newline must be trimmed before storing. A URL that is no
        // template's default turns the entry into the custom template.
        editor.enter(E::BaseURLSlot, QStringLiteral("  https://gateway.example/v1 \n"));
        editor.enter(E::APIKeySlot, QStringLiteral(" sk-main-SECRET-1 "));
        editor.enter(E::SearchURLSlot, QStringLiteral("https://search.example/api"));
        editor.enter(E::SearchKeySlot, QStringLiteral("sk-search-SECRET-2"));
        editor.enter(E::FetchURLSlot, QStringLiteral(" https://fetch.example/api "));
        editor.enter(E::FetchKeySlot, QStringLiteral("sk-fetch-SECRET-3"));
        // The value-changed action is sent by hand so the editor's switch handler runs as it would
        // on a user flip.
        for (int row : { 0, 3 }) {
            ui::Switch* toggle = editor.toolSwitch(row);
            ASSERT_TRUE(toggle);
            toggle->setOn(true);
            toggle->sendActions(ui::ControlEvent::ValueChanged);
        }
    }
    // Read after the editor's scope has closed, so only values written as each change happened can
    // pass.
    const QVariantMap stored = storedProvider(QStringLiteral("p-ds"));
    const QList<std::pair<const char*, QVariant>> expected {
        { "baseURL", "https://gateway.example/v1" },
        { "template", "custom" },
        { "displayName", "自定义" },
        { "format", "openai" },
        { "apiKey", "sk-main-SECRET-1" },
        { "autonomousSearchURL", "https://search.example/api" },
        { "autonomousSearchKey", "sk-search-SECRET-2" },
        { "autonomousFetchURL", "https://fetch.example/api" },
        { "autonomousFetchKey", "sk-fetch-SECRET-3" },
        { "autonomousWebSearch", true },
        { "autonomousURLRead", true },
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(value.toString(), stored.value(QString::fromLatin1(name)).toString()) << name;
    EXPECT_EQ((QStringList { "deepseek-chat", "deepseek-reasoner", "janus" }), storedModelIDs(QStringLiteral("p-ds")));

    // Flushes preferences to disk so the raw file read below is current.
    sys::UserDefaults::standard().synchronize();
    QFile preferences(sys::Paths::preferencesFile());
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    const QByteArray onDisk = preferences.readAll();
    ASSERT_TRUE(onDisk.contains("gateway.example")) << "the provider list is in the file";
    // Each secret must be absent from the preference file yet found among all credential-store
    // values joined into one string.
    for (const char* secret : { "SECRET-1", "SECRET-2", "SECRET-3" }) {
        EXPECT_FALSE(onDisk.contains(secret)) << secret;
        EXPECT_TRUE(sys::Keychain::strings(sys::Keychain::names()).values().join(u'|').contains(QString::fromLatin1(secret))) << secret;
    }

    // A new editor built from the stored map must show the saved text and the switch states.
    Editor reopened(stored);
    EXPECT_EQ("https://gateway.example/v1", reopened.field(E::BaseURLSlot)->text());
    EXPECT_EQ("sk-fetch-SECRET-3", reopened.field(E::FetchKeySlot)->text());
    for (E::FieldSlot slot : { E::APIKeySlot, E::SearchKeySlot, E::FetchKeySlot })
        EXPECT_TRUE(reopened.field(slot)->isSecureTextEntry()) << slot;
    EXPECT_TRUE(reopened.toolSwitch(0)->isOn());
    EXPECT_TRUE(reopened.toolSwitch(3)->isOn());
}

// An entry without keys opens with the defaults and is appended as a new provider on its first change;
// a field left empty stores "", and a switch is saved without rebuilding the rows.
TEST(ProviderEditor, BareEntryGetsDefaultsAndEmptyFieldsStoreEmptyText)
{
    ASSERT_TRUE(M::saveProviders({ deepseekProvider() }));
    // An empty map: the editor must fill in an id, the format, the template and the display name
    // itself.
    Editor editor(QVariantMap {});
    const QVariantMap& entry = editor->entry();
    const QString id = entry.value(QStringLiteral("id")).toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ("openai", entry.value("format").toString());
    EXPECT_EQ("custom", entry.value("template").toString());
    EXPECT_EQ("自定义", entry.value("displayName").toString());
    EXPECT_EQ("", entry.value("baseURL").toString());
    EXPECT_FALSE(entry.value("collapsed").toBool());
    EXPECT_TRUE(entry.value("models").toList().isEmpty());
    EXPECT_FALSE(editor.toolSwitch(0)->isOn());
    // Opening alone writes nothing. Only the seeded provider is stored.
    EXPECT_EQ(1, M::savedProviders().size()) << "nothing stored before a change";

    ui::Switch* toggle = editor.toolSwitch(0);
    toggle->setOn(true);
    toggle->sendActions(ui::ControlEvent::ValueChanged);
    // Getting back the same switch object shows that the rows were not rebuilt.
    EXPECT_EQ(toggle, editor.toolSwitch(0)) << "no reload after a switch";
    ASSERT_EQ(2, M::savedProviders().size());
    EXPECT_EQ(id, M::savedProviders().last().toMap().value("id").toString()) << "appended";
    EXPECT_TRUE(storedProvider(id).value("autonomousWebSearch").toBool());

    // Whitespace only is trimmed to "", and the key is still written instead of dropped.
    editor.enter(E::SearchURLSlot, QStringLiteral("   "));
    EXPECT_EQ("", storedProvider(id).value("autonomousSearchURL").toString());
    EXPECT_TRUE(storedProvider(id).contains("autonomousSearchURL"));
}

// The format, template and BaseURL rules act on the stored provider.
TEST(ProviderEditor, FormatTemplateAndBaseURLStayInStep)
{
    struct Case {
        const char* name;
        const char* startTemplate;
        QString startURL;
        std::function<void(Editor&)> act;
        const char* templateID;
        const char* format;
        QString baseURL;
    };
    // A standalone three-segment control is handed straight to the handler. Index 1 is the second
    // format, index 0 the first.
    auto chooseFormat = [](int index) {
        return [index](Editor& editor) {
            ui::SegmentedControl control({ "openai", "anthropic", "ollama" });
            control.setSelectedSegmentIndex(index);
            editor->_formatSegChanged(&control);
        };
    };
    auto enterURL = [](const QString& text) { return [text](Editor& editor) { editor.enter(E::BaseURLSlot, text); }; };
    auto chooseTemplate = [](const char* id) { return [id](Editor& editor) { editor->_applyTemplate(QString::fromLatin1(id)); }; };
    // A cleared URL falls back to custom. A typed template default selects that template even with
    // a trailing slash, which is kept as typed. A format choice replaces a template's default URL
    // but keeps a URL of the user's own. Choosing custom empties another template's default, and a
    // picked template fills an empty URL.
    const Case cases[] = {
        { "cleared URL", "deepseek", defaultURL("deepseek"), enterURL(""), "custom", "openai", "" },
        { "typed default with slash", "custom", "https://own.example", enterURL(defaultURL("anthropic") + "/"), "anthropic", "anthropic",
            defaultURL("anthropic") + "/" },
        { "anthropic format over deepseek default", "deepseek", defaultURL("deepseek"), chooseFormat(1), "anthropic", "anthropic",
            defaultURL("anthropic") },
        { "anthropic format keeps own URL", "deepseek", "https://own.example/v1", chooseFormat(1), "anthropic", "anthropic",
            "https://own.example/v1" },
        { "openai format from anthropic", "anthropic", "", chooseFormat(0), "zhipu", "openai", defaultURL("zhipu") },
        { "custom clears another default", "openai", defaultURL("openai"), chooseTemplate("custom"), "custom", "openai", "" },
        { "kimi over empty URL", "custom", "", chooseTemplate("kimi"), "kimi", "openai", defaultURL("kimi") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case saves p1 afresh, so no case sees another's changes.
        ASSERT_TRUE(M::saveProviders({ provider("p1", c.startTemplate, c.startURL, { model("m1") }) }));
        Editor editor(storedProvider("p1"));
        // Builds the BaseURL row before the action, so the field exists and its text can be
        // compared afterwards.
        editor.field(E::BaseURLSlot);
        c.act(editor);
        const QVariantMap stored = storedProvider("p1");
        EXPECT_EQ(c.templateID, stored.value("template").toString());
        // The display name must always follow the stored template.
        EXPECT_EQ(S::displayNameForTemplate(c.templateID), stored.value("displayName").toString());
        EXPECT_EQ(c.format, stored.value("format").toString());
        EXPECT_EQ(c.baseURL, stored.value("baseURL").toString());
        EXPECT_EQ(c.baseURL, editor.field(E::BaseURLSlot)->text());
    }
}

// Under the anthropic format the sheet offers the format's template and "自定义", which leads back to openai.
TEST(ProviderEditor, TemplateSheetOffersCustomUnderEveryFormat)
{
    ASSERT_TRUE(M::saveProviders({ provider("p1", "anthropic", defaultURL("anthropic"), {}) }));
    Editor editor(storedProvider("p1"));
    // Tapping the template row opens the sheet.
    editor.tap(E::TemplateSection, 0);
    ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ("选择模板", sheet->title());
    EXPECT_EQ(E::TemplateSheetTag, sheet->tag());
    // Three buttons. Index 1 is the format's own template and index 2 is custom. Index 0 is not
    // checked here.
    ASSERT_EQ(3, sheet->numberOfButtons());
    EXPECT_EQ("Anthropic", sheet->buttonTitleAtIndex(1));
    EXPECT_EQ("自定义", sheet->buttonTitleAtIndex(2));
    sheet->pressButtonAtIndex(2);
    editor.screen.settle();
    EXPECT_EQ("custom", storedProvider("p1").value("template").toString());
    EXPECT_EQ("openai", storedProvider("p1").value("format").toString());
    // Choosing custom must also move the format control back to its first segment.
    EXPECT_EQ(0, editor.cell(E::FormatSection, 0)->contentView()->findChild<ui::SegmentedControl*>()->selectedSegmentIndex());
}

// Models: a manual add ignores blanks and duplicates, a tap makes the default of the model's kind, a star
// toggles and is saved, and deleting a default model removes the default.
TEST(ProviderEditor, ModelsAddStarDefaultAndDelete)
{
    ASSERT_TRUE(M::saveProviders({ deepseekProvider() }));
    Editor editor(storedProvider("p-ds"));
    // A blank id, a duplicate id, and a new id with spaces around it. Only the trimmed new id may
    // be added.
    for (const QString& typed : { QStringLiteral("  "), QStringLiteral("deepseek-chat"), QStringLiteral(" deepseek-v3 \n") }) {
        // Answer 1 with this text stands for confirming the input alert.
        ui::AlertView::setNextAnswerForTesting(1, typed);
        // The add row sits right after the last model, so its index is the model count.
        editor.tap(E::ModelsSection, int(editor->entry().value("models").toList().size()));
        editor.screen.settle();
    }
    EXPECT_EQ((QStringList { "deepseek-chat", "deepseek-reasoner", "janus", "deepseek-v3" }), storedModelIDs("p-ds"));
    EXPECT_EQ("chat", storedProvider("p-ds").value("models").toList().at(3).toMap().value("kind").toString());

    auto& defaults = sys::UserDefaults::standard();
    // Row 1 is a chat model and row 2 the image model. Each tap sets the default for its own kind
    // only, so both settings change.
    editor.tap(E::ModelsSection, 1);
    editor.tap(E::ModelsSection, 2);
    EXPECT_EQ("deepseek-reasoner", defaults.string(SettingsKeyModel));
    EXPECT_EQ("janus", defaults.string(SettingsKeyImageGenModel));
    // The checkmark moves to the new chat default, and row 0 loses it.
    EXPECT_EQ(ui::TableViewCellAccessoryType::Checkmark, editor.cell(E::ModelsSection, 1)->accessoryType());
    EXPECT_EQ(ui::TableViewCellAccessoryType::None, editor.cell(E::ModelsSection, 0)->accessoryType());

    // Two presses turn the star on and then off. Each press is saved at once.
    for (bool expected : { true, false }) {
        ui::Button* star = editor.cell(E::ModelsSection, 0)->contentView()->findChild<ui::Button*>();
        ASSERT_TRUE(star);
        star->sendActions(ui::ControlEvent::TouchUpInside);
        EXPECT_EQ(expected, storedProvider("p-ds").value("models").toList().at(0).toMap().value("starred").toBool());
    }

    // Deletes from the bottom up, so row 1 still points at deepseek-reasoner after row 2 is gone.
    // Answer 1 confirms the alert.
    for (int row : { 2, 1 }) {
        ui::AlertView::setNextAnswerForTesting(1);
        editor->commitEditingStyle(editor->tableView(), ui::TableViewCellEditingStyle::Delete, { E::ModelsSection, row });
        editor.screen.settle();
    }
    EXPECT_EQ((QStringList { "deepseek-chat", "deepseek-v3" }), storedModelIDs("p-ds"));
    // Both removed models were defaults, so both setting keys are gone.
    EXPECT_FALSE(defaults.contains(SettingsKeyModel));
    EXPECT_FALSE(defaults.contains(SettingsKeyImageGenModel));
    // With two models left, row 2 is the add row, which must not be editable. value_or(true) makes
    // a missing answer fail.
    EXPECT_FALSE(editor->canEditRowAtIndexPath(editor->tableView(), { E::ModelsSection, 2 }).value_or(true)) << "the add row";
}

// A search offers the first eight ids; a pick adds a chat model, not starred and not default.
TEST(ProviderEditor, SearchPickAddsAChatModel)
{
    test::LoopbackServer server;
    QJsonArray data;
    // Twenty ids, m-0 to m-19. Two identical replies serve the two sheet openings.
    for (int i = 0; i < 20; ++i)
        data.append(QJsonObject { { "id", QStringLiteral("m-%1").arg(i) } });
    for (int reply = 0; reply < 2; ++reply)
        server.enqueue(test::LoopbackResponse::withBody(200, QJsonDocument(QJsonObject { { "data", data } }).toJson()));
    ASSERT_TRUE(M::saveProviders({ provider("p1", "custom", server.url("/v1"), { model("m-0") }) }));
    // m-0 is the current chat default. A pick must not change it.
    sys::UserDefaults::standard().setString(SettingsKeyModel, QStringLiteral("m-0"));
    Editor editor(storedProvider("p1"));
    // Each opening takes one pick: the first picks an id the provider has, the second a new one.
    for (int button : { 1, 4 }) {
        // The search row is one past the add row: model count + 1.
        editor.tap(E::ModelsSection, int(editor->entry().value("models").toList().size()) + 1);
        ASSERT_TRUE(test::waitUntil([] { return ui::ActionSheet::shownActionSheet() != nullptr; }, WaitSeconds));
        ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
        EXPECT_EQ(E::QuickPickSheetTag, sheet->tag());
        // Nine buttons with m-7 at index 8 puts the ids at indexes 1 to 8. Index 1 is therefore
        // m-0, which already exists, and index 4 is m-3.
        ASSERT_EQ(9, sheet->numberOfButtons());
        EXPECT_EQ("m-7", sheet->buttonTitleAtIndex(8));
        sheet->pressButtonAtIndex(button);
        editor.screen.settle();
        // Picking an id the provider already has adds nothing.
        if (button == 1) {
            EXPECT_EQ((QStringList { "m-0" }), storedModelIDs("p1"));
        }
    }
    const QVariantMap added = storedProvider("p1").value("models").toList().value(1).toMap();
    EXPECT_EQ("m-3", added.value("id").toString());
    EXPECT_EQ("chat", added.value("kind").toString());
    EXPECT_FALSE(added.value("starred").toBool());
    EXPECT_EQ("m-0", sys::UserDefaults::standard().string(SettingsKeyModel));
    // The search appends "/models" to the base URL's path.
    EXPECT_EQ("/v1/models", server.requests().first().target);
}

// Without a BaseURL of its own or a template's default nothing is sent, and a later search still runs.
TEST(ProviderEditor, SearchWithoutBaseURLAsksForOne)
{
    ASSERT_TRUE(M::saveProviders({ provider("p1", "custom", "", {}) }));
    Editor editor(storedProvider("p1"));
    // With no models, row 0 is the add row and row 1 the search row.
    editor.tap(E::ModelsSection, 1);
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ("缺少 BaseURL", alert->title());
    EXPECT_EQ("自定义模板需手动填写 BaseURL。", alert->message());
    // Without a URL nothing starts, so the next tap is not blocked by an unfinished search.
    EXPECT_FALSE(editor->searchInProgress());
    alert->dismissWithClickedButtonIndex(0, false);
    editor.screen.settle();

    test::LoopbackServer server;
    server.enqueue(test::LoopbackResponse::withBody(200, R"({"data":[]})"));
    editor.enter(E::BaseURLSlot, server.url("/v1"));
    editor.tap(E::ModelsSection, 1);
    EXPECT_TRUE(editor->searchInProgress());
    // An empty data array ends the search with a "no models" alert, not with a new model.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->searchInProgress(); }, WaitSeconds));
    editor.screen.settle();
    ASSERT_TRUE(ui::AlertView::shownAlert());
    EXPECT_EQ("未拉到模型", ui::AlertView::shownAlert()->title());
    // One request in all shows that the first tap sent nothing.
    EXPECT_EQ(1, server.requestCount());
}

// Two taps remove the provider: the first arms and warns, "取消" disarms, "明白了" keeps it armed.
TEST(ProviderEditor, RemovalNeedsTheArmedSecondTap)
{
    ASSERT_TRUE(M::saveProviders({ deepseekProvider(), provider("p-other", "kimi", defaultURL("kimi"), { model("kimi-k2") }) }));
    sys::UserDefaults::standard().setString(SettingsKeyModel, QStringLiteral("deepseek-chat"));
    modeltest::Screen<M> management;
    // A button tagged with the base value + 0 stands in for the edit button of the first provider.
    ui::Button edit(ui::ButtonType::Custom);
    edit.setTag(M::EditButtonTagBase + 0);
    management->_editProviderTapped(&edit);
    management.settle();
    QPointer<E> editor = dynamic_cast<E*>(management.navigation()->topViewController());
    ASSERT_TRUE(editor) << "the edit button opens the editor";
    EXPECT_EQ("编辑供应商", editor->title());
    EXPECT_EQ("p-ds", editor->entry().value("id").toString());

    // Answer 0 cancels the warning, so the first tap leaves removal unarmed.
    ui::AlertView::setNextAnswerForTesting(0);
    editor->didSelectRowAtIndexPath(editor->tableView(), { E::DeleteSection, 0 });
    management.settle();
    EXPECT_FALSE(editor->deleteArmed());
    // Answer 1 arms the removal, yet the provider must still be stored.
    ui::AlertView::setNextAnswerForTesting(1);
    editor->didSelectRowAtIndexPath(editor->tableView(), { E::DeleteSection, 0 });
    management.settle();
    ASSERT_TRUE(editor->deleteArmed());
    EXPECT_FALSE(storedProvider("p-ds").isEmpty());

    // The tap after arming removes the provider. Only p-ds goes, its default setting is cleared
    // and the editor leaves the stack.
    editor->didSelectRowAtIndexPath(editor->tableView(), { E::DeleteSection, 0 });
    management.settle();
    EXPECT_TRUE(storedProvider("p-ds").isEmpty());
    EXPECT_FALSE(storedProvider("p-other").isEmpty());
    EXPECT_FALSE(sys::UserDefaults::standard().contains(SettingsKeyModel));
    EXPECT_EQ(management.get(), management.navigation()->topViewController());
}

// Back on the management screen the provider's header shows what the editor changed, also when the
// BaseURL was still being edited as the user went back.
TEST(ProviderEditor, ManagementHeaderShowsTheEditAfterGoingBack)
{
    ASSERT_TRUE(M::saveProviders({ provider("p-oa", "openai", defaultURL("openai"), { model("gpt-a"), model("gpt-b") }) }));
    modeltest::Screen<M> management;
    auto header = [&] {
        // Section 1 is the first provider's section. Its header label shows an arrow, the display
        // name and the model count.
        ui::View* view = management->tableView()->headerViewForSection(1);
        ui::Label* label = view ? view->findChild<ui::Label*>() : nullptr;
        return label ? label->text() : QString();
    };
    ASSERT_EQ("▼  OpenAI (2)", header());
    ui::Button edit(ui::ButtonType::Custom);
    edit.setTag(M::EditButtonTagBase + 0);
    management->_editProviderTapped(&edit);
    management.settle();
    auto* editor = dynamic_cast<E*>(management.navigation()->topViewController());
    ASSERT_TRUE(editor);
    ui::TextField* field = editor->field(E::BaseURLSlot);
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Text is set without resigning, so the edit is still open when the view is popped.
    field->setText(QStringLiteral("http://127.0.0.1:18080/v1"));

    // Popping must store the pending URL. Since that URL is no template's default, the entry
    // becomes custom.
    management.navigation()->popViewController(true);
    management.settle();
    EXPECT_EQ(management.get(), management.navigation()->topViewController());
    EXPECT_EQ("自定义", storedProvider("p-oa").value("displayName").toString());
    EXPECT_EQ("▼  自定义 (2)", header());
}

// Removing while a field is being edited: the edit ends before the removal, and nothing the removed editor
// does afterwards (a late end of editing, a switch, a direct save) brings the provider back.
TEST(ProviderEditor, RemovedProviderNeverComesBack)
{
    ASSERT_TRUE(M::saveProviders({ deepseekProvider() }));
    modeltest::Screen<M> management;
    auto owned = std::make_unique<E>(storedProvider("p-ds"));
    // A QPointer so the test can tell when the editor has been released.
    QPointer<E> editor = owned.get();
    management.navigation()->pushViewController(std::move(owned), false);
    management.settle();
    QPointer<ui::TextField> field = editor->field(E::BaseURLSlot);
    ASSERT_TRUE(field);

    ui::AlertView::setNextAnswerForTesting(1);
    editor->didSelectRowAtIndexPath(editor->tableView(), { E::DeleteSection, 0 });
    management.settle();
    ASSERT_TRUE(editor->deleteArmed());
    // Editing starts only after the removal is armed, so the removing tap meets an open edit.
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(ui::testing::typeText(QStringLiteral("/extra"), field));
    ASSERT_TRUE(field->isEditing());

    // The removal runs with no settle in between. The list must be empty at once.
    editor->didSelectRowAtIndexPath(editor->tableView(), { E::DeleteSection, 0 });
    EXPECT_TRUE(M::savedProviders().isEmpty());
    // The editor may already be gone. If it lives, each late path below (end of editing, switch,
    // direct save) must not store the provider again.
    if (editor) {
        EXPECT_TRUE(editor->providerRemoved());
        EXPECT_FALSE(editor->field(E::BaseURLSlot)->isEditing()) << "editing ended before the removal";
        editor->textFieldDidEndEditing(editor->field(E::BaseURLSlot));
        ui::Switch toggle;
        // The tag picks which tool setting the handler changes.
        toggle.setTag(E::WebSearchSwitchTag);
        toggle.setOn(true);
        editor->_autonomousToggle(&toggle);
        editor->persist();
    }
    // Ending any editing and settling lets the popped editor be released.
    ui::FirstResponder::resignCurrent();
    management.settle();
    EXPECT_TRUE(M::savedProviders().isEmpty());
    EXPECT_FALSE(editor) << "the editor left the stack and was released";
}

// A theme change gives all six fields the new input colours.
TEST(ProviderEditor, ThemeChangeRecoloursEveryField)
{
    ASSERT_TRUE(M::saveProviders({ deepseekProvider() }));
    Editor editor(storedProvider("p-ds"));
    // Every row is built first so that all fields exist when the theme changes.
    for (int slot = 0; slot < E::FieldSlotCount; ++slot)
        ASSERT_TRUE(editor.field(E::FieldSlot(slot)));
    iOS6Theme::setDarkMode(true);
    editor.screen.settle();
    for (int slot = 0; slot < E::FieldSlotCount; ++slot) {
        EXPECT_EQ(iOS6Theme::inputFieldBackgroundColor(), editor->field(E::FieldSlot(slot))->backgroundColor()) << slot;
        EXPECT_EQ(iOS6Theme::inputFieldTextColor(), editor->field(E::FieldSlot(slot))->textColor()) << slot;
    }
    // The theme is global, so the test puts it back for later tests.
    iOS6Theme::setDarkMode(false);
}

// On the dark palette the 生图 badges of the add form and the editor draw the model screen's text colour on the
// pale accent and read at 4.5 : 1 or better, and the editor's default checkmark stands out at 3 : 1 or better,
// in both looks and with every accent.
TEST(ProviderEditor, DarkRowsKeepTheImageBadgesAndTheCheckmarkReadable)
{
    ASSERT_TRUE(M::saveProviders({ deepseekProvider() }));
    // Making janus the image default gives the editor's row 2 the checkmark checked below.
    sys::UserDefaults::standard().setString(SettingsKeyImageGenModel, QStringLiteral("janus"));
    // Runs the body once for each dark look and accent pair.
    test::forEachDarkLookAndAccent([] {
        Editor editor(storedProvider("p-ds"));
        modeltest::Screen<ModelAddViewController> form;
        modeltest::stopEditing(form.get());
        // Adds "cogview-3" by hand and gives it kind 1, so the form's first model row carries the
        // badge.
        ui::AlertView::setNextAnswerForTesting(1, QStringLiteral("cogview-3"));
        form->didSelectRowAtIndexPath(form->formTable(), { ModelAddViewController::ModelsSection, 1 });
        modeltest::chooseKind(form.get(), 1);
        form.settle();

        // The model screen's section 1 row 2 is the seeded provider's third model, janus.
        const std::pair<const char*, ui::TableViewCell*> rows[] = {
            { "model screen", editor.screen.cell(editor.screen->tableView(), 1, 2) },
            { "add form", form.cell(form->formTable(), ModelAddViewController::ModelsSection, 0) },
            { "editor", editor.cell(E::ModelsSection, 2) },
        };
        // The model screen's badge is the reference. The form and editor badges must match its
        // text and fill colours.
        ui::Label* reference = imageBadge(rows[0].second);
        ASSERT_TRUE(reference);
        for (const auto& [screen, cell] : rows) {
            SCOPED_TRACE(screen);
            ui::Label* badge = imageBadge(cell);
            ASSERT_TRUE(badge);
            EXPECT_EQ(iOS6Theme::hexFromColor(reference->textColor()), iOS6Theme::hexFromColor(badge->textColor()));
            EXPECT_EQ(iOS6Theme::hexFromColor(reference->backgroundColor()), iOS6Theme::hexFromColor(badge->backgroundColor()));
            // Inside the rounded corners, so that only the fill and the text are measured.
            const QRectF inside = test::rectIn(badge, cell).adjusted(badge->cornerRadius(), 0, -badge->cornerRadius(), 0);
            const test::DrawnContrast text = test::drawnContrast(ui::testing::snapshot(cell), inside);
            EXPECT_GE(text.ratio, 4.5) << text.describe().toStdString();
        }
        ASSERT_EQ(rows[2].second->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
        // The checkmark is measured against its own row, with the lower 3 : 1 bar.
        const test::DrawnContrast mark = test::drawnCheckmark(rows[2].second);
        EXPECT_GE(mark.ratio, 3.0) << mark.describe().toStdString();
    });
}

// A format tap or a template pick while the BaseURL is still being edited: the typed URL is stored, the
// user's choice stands (the URL's own template does not override it afterwards), every row is still
// there, and no other field begins editing.
TEST(ProviderEditor, ChoiceWhileEditingTheBaseURLStandsAndKeepsEveryRow)
{
    struct Case {
        const char* name;
        bool byFormatControl;
        const char* format;
        const char* templateID;
    };
    // One case taps the format control, the other picks a template from the sheet.
    for (const Case& c : { Case { "format control", true, "anthropic", "anthropic" }, Case { "template sheet", false, "openai", "kimi" } }) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(M::saveProviders({ deepseekProvider() }));
        Editor editor(storedProvider(QStringLiteral("p-ds")));
        ui::TextField* baseURL = editor.field(E::BaseURLSlot);
        ui::TextField* apiKey = editor.field(E::APIKeySlot);
        ASSERT_TRUE(baseURL && apiKey);
        // Builds the format row before editing starts, so its control exists when it is tapped.
        editor.cell(E::FormatSection, 0);
        baseURL->becomeFirstResponder();
        baseURL->setText(QStringLiteral("https://gateway.example/v9"));
        if (c.byFormatControl) {
            auto* control = editor.cell(E::FormatSection, 0)->contentView()->findChild<ui::SegmentedControl*>();
            ASSERT_TRUE(control);
            // The middle of the three-segment control is the second segment.
            ASSERT_TRUE(ui::testing::tap(control, QPointF(control->bounds().width() / 2, 15)));
        } else {
            editor.tap(E::TemplateSection, 0);
            ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
            ASSERT_TRUE(sheet);
            // Sheet button 3 must be the template this case expects.
            ASSERT_EQ(QStringLiteral("Kimi"), sheet->buttonTitleAtIndex(3));
            sheet->pressButtonAtIndex(3);
        }
        editor.screen.settle();

        const QVariantMap stored = storedProvider(QStringLiteral("p-ds"));
        EXPECT_EQ(QStringLiteral("https://gateway.example/v9"), stored.value(QStringLiteral("baseURL")).toString());
        EXPECT_EQ(QString::fromLatin1(c.format), stored.value(QStringLiteral("format")).toString());
        EXPECT_EQ(QString::fromLatin1(c.templateID), stored.value(QStringLiteral("template")).toString());
        // Neither field may hold focus after the choice: the edit ended and none began.
        EXPECT_FALSE(baseURL->isFirstResponder());
        EXPECT_FALSE(apiKey->isFirstResponder());
        // Both rows must still exist and be visible, so the choice did not lose them in a reload.
        for (int section : { E::FormatSection, E::TemplateSection }) {
            ui::TableViewCell* cell = editor.cell(section, 0);
            ASSERT_TRUE(cell) << section;
            EXPECT_TRUE(cell->isVisible()) << section;
        }
        auto* control = editor.cell(E::FormatSection, 0)->contentView()->findChild<ui::SegmentedControl*>();
        ASSERT_TRUE(control);
        // The control shows the second segment after a format tap and the first after the template
        // pick.
        EXPECT_EQ(c.byFormatControl ? 1 : 0, control->selectedSegmentIndex());
        QStringList shown;
        for (ui::Label* label : editor.cell(E::TemplateSection, 0)->findChildren<ui::Label*>())
            shown << label->text();
        EXPECT_TRUE(shown.contains(S::displayNameForTemplate(QString::fromLatin1(c.templateID)))) << shown.join(u'|').toStdString();
    }
}

// At the XL and XXL text sizes, in both looks, the action rows of the provider editor and of the add-provider
// form show their whole text: it wraps where it must and the row grows. At the default size they are the
// designed 44 points high.
TEST(ProviderForms, ActionRowsHaveRoomAtTheLargestTextSizes)
{
    using A = ModelAddViewController;
    struct Row {
        int section, row;
        QString text;
    };
    // The exact texts of the editor's action rows. Matching them also checks that wrapping leaves
    // the text itself unchanged.
    const QList<Row> editorRows { { E::TestSection, 0, "测试连接 (GET /v1/models)" }, { E::ModelsSection, 1, "+ 添加模型 (手动输入 ID)" },
        { E::ModelsSection, 2, "搜索模型 (/v1/models → 加入)" }, { E::DeleteSection, 0, "删除整个供应商" } };
    const QList<Row> formRows { { A::TestSection, 0, "测试连接 (GET /v1/models)" }, { A::ModelsSection, 0, "搜索模型 (/v1/models → 加入)" },
        { A::ModelsSection, 1, "+ 手动添加模型 (输入 ID)" }, { A::SaveSection, 0, "保存（设为当前对话模型）" } };
    const QVariantMap entry = provider(QStringLiteral("p-an"), QStringLiteral("anthropic"), defaultURL("anthropic"),
        { model(QStringLiteral("claude-3-5-haiku-20241022")) });
    // At size step 1 each row must be exactly 44 points high. At larger steps, an empty result
    // from missingRoom means the label's whole text fits its content view.
    const auto expectRoom = [](modeltest::Screen<M>& screen, ui::TableView* table, const QList<Row>& rows, int step) {
        for (const Row& expected : rows) {
            ui::TableViewCell* cell = screen.cell(table, expected.section, expected.row);
            ASSERT_TRUE(cell) << expected.text.toStdString();
            EXPECT_EQ(expected.text, cell->textLabel()->text());
            if (step == 1)
                EXPECT_EQ(table->rectForRowAtIndexPath({ expected.section, expected.row }).height(), 44) << expected.text.toStdString();
            else
                EXPECT_EQ(test::missingRoom(*cell->textLabel(), *cell->contentView()), "");
        }
    };
    for (const char* version : { "6.1", "7.0" }) {
        for (int step : { 1, 3, 4 }) {
            SCOPED_TRACE(std::string(version) + " text size " + std::to_string(step));
            test::OSVersion look(version);
            iOS6Theme::setFontSize(step);
            {
                Editor editor(entry);
                expectRoom(editor.screen, editor->tableView(), editorRows, step);
            }
            modeltest::Screen<M> screen;
            auto owned = std::make_unique<A>();
            A* form = owned.get();
            screen.navigation()->pushViewController(std::move(owned), false);
            screen.settle();
            expectRoom(screen, form->formTable(), formRows, step);
        }
    }
    // The font size is global, so the test sets it back to step 1.
    iOS6Theme::setFontSize(1);
}
