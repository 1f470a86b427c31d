// The add-provider form: the rules that keep format, template and BaseURL in step, the pending models and
// the save with its refusals.

#include "ModelScreensSupport.h"

#include "Controllers/ModelAddViewController.h"
#include "sys/Keychain.h"
#include "sys/UserDefaults.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/SegmentedControl.h"
#include "ui/TextField.h"

#include <gtest/gtest.h>

using modeltest::chooseKind;
using modeltest::Screen;
using modeltest::stopEditing;
using M = ModelManagementViewController;
using S = SettingsViewController;

namespace {

// Turns a template ID given as a C string into the settings' default BaseURL for that template.
QString defaultURL(const char* templateID)
{
    return S::defaultBaseURLForTemplate(QString::fromLatin1(templateID));
}

// Ends the editing of the BaseURL field with the text, as a tap elsewhere would.
void enterBaseURL(ModelAddViewController* form, const QString& text)
{
    // The tests rely on each call giving back the same field, whose text the form also reads.
    ui::TextField* field = form->_makeBaseURLField();
    field->setText(text);
    // Calling the end-of-editing handler directly triggers the form's re-deriving of template and
    // format from the URL.
    form->textFieldDidEndEditing(field);
}

void chooseFormat(ModelAddViewController* form, int index)
{
    // This is a separate control with the formats in the form's order: 0 is openai, 1 is
    // anthropic, 2 is ollama.
    ui::SegmentedControl control({ "openai", "anthropic", "ollama" });
    control.setSelectedSegmentIndex(index);
    form->_formatSegChanged(&control);
}

void addManually(Screen<ModelAddViewController>& form, const QString& typed)
{
    // The queued alert answer is button 1, carrying the typed text as the entered model ID.
    ui::AlertView::setNextAnswerForTesting(1, typed);
    // Rows 0 to n-1 of the models section are the n pending models, and the manual-add row is at
    // index n+1.
    const int manualRow = int(form->pendingModels().size()) + 1;
    form->didSelectRowAtIndexPath(form->formTable(), { ModelAddViewController::ModelsSection, manualRow });
    form.settle();
}

QString lastAlertTitle()
{
    // Gives the title of the shown alert, or an empty string when no alert is shown.
    ui::AlertView* alert = ui::AlertView::shownAlert();
    return alert ? alert->title() : QString();
}

}

TEST(ModelAddForm, OpensWithTheOpenAIDefaultsAndAnEmptyKey)
{
    Screen<ModelAddViewController> form;
    EXPECT_EQ("openai", form->format());
    EXPECT_EQ("openai", form->templateID());
    EXPECT_EQ(defaultURL(ProviderIDOpenAI), form->_makeBaseURLField()->text());
    EXPECT_TRUE(form->_makeAPIKeyField()->text().isEmpty());
    EXPECT_TRUE(form->_makeAPIKeyField()->isSecureTextEntry());
    EXPECT_EQ(7, form->formTable()->numberOfSections());
}

// Each case runs its steps on a fresh form and then checks the format, the template and the
// BaseURL text.
TEST(ModelAddForm, FormatTemplateAndBaseURLRules)
{
    struct Case {
        const char* name;
        std::function<void(ModelAddViewController*)> steps;
        QString format;
        QString templateID;
        QString baseURL;
    };
    const QString typed = QStringLiteral("https://llm.internal.example/v1");
    // Leaving anthropic for openai picks zhipu, not openai. A URL the user typed survives changes,
    // while a template's default counts as untyped and is replaced. Ending the edit on a known
    // provider base, even with a trailing slash, switches template and format but keeps the text.
    // An unknown or empty URL gives custom openai, and the image kind forces openai.
    const QList<Case> cases {
        { "anthropic then openai picks zhipu and its default", [](auto* f) { chooseFormat(f, 1); chooseFormat(f, 0); },
            "openai", "zhipu", defaultURL(ProviderIDZhipu) },
        { "a typed URL survives a format change", [&](auto* f) { f->_makeBaseURLField()->setText(typed); chooseFormat(f, 1); },
            "anthropic", "anthropic", typed },
        { "openai again keeps the custom template", [&](auto* f) { f->_applyTemplate("custom"); chooseFormat(f, 0); },
            "openai", "custom", "" },
        { "custom clears another template's default", [](auto* f) { f->_applyTemplate("custom"); }, "openai", "custom", "" },
        { "a template fills an empty or blank field", [](auto* f) { f->_makeBaseURLField()->setText("   "); f->_applyTemplate("kimi"); },
            "openai", "kimi", defaultURL(ProviderIDKimi) },
        { "the current template again restores its default",
            [](auto* f) { f->_makeBaseURLField()->setText(defaultURL(ProviderIDDeepSeek)); f->_applyTemplate("openai"); },
            "openai", "openai", defaultURL(ProviderIDOpenAI) },
        { "a provider's base with a slash switches template and format",
            [](auto* f) { enterBaseURL(f, defaultURL(ProviderIDAnthropic) + "/"); }, "anthropic", "anthropic",
            defaultURL(ProviderIDAnthropic) + "/" },
        { "an unknown URL while ollama becomes custom openai", [&](auto* f) { chooseFormat(f, 2); enterBaseURL(f, typed); },
            "openai", "custom", typed },
        { "an emptied field becomes custom", [](auto* f) { enterBaseURL(f, ""); }, "openai", "custom", "" },
        { "image kind forces openai; chat keeps it", [](auto* f) { chooseFormat(f, 2); chooseKind(f, 1); chooseKind(f, 0); },
            "openai", "zhipu", defaultURL(ProviderIDZhipu) },
        { "in image kind a provider's base still switches", [](auto* f) { chooseKind(f, 1); enterBaseURL(f, defaultURL(ProviderIDAnthropic)); },
            "anthropic", "anthropic", defaultURL(ProviderIDAnthropic) },
        { "an empty format or template is ignored", [](auto* f) { f->_applyFormat(""); f->_applyTemplate(""); },
            "openai", "openai", defaultURL(ProviderIDOpenAI) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen<ModelAddViewController> form;
        // Editing is stopped first, so a BaseURL still being edited cannot re-derive the template
        // after the steps.
        stopEditing(form.get());
        c.steps(form.get());
        EXPECT_EQ(c.format, form->format());
        EXPECT_EQ(c.templateID, form->templateID());
        EXPECT_EQ(c.baseURL, form->_makeBaseURLField()->text());
    }
}

TEST(ModelAddForm, TemplateSheetOffersTheFormatsTemplates)
{
    Screen<ModelAddViewController> form;
    stopEditing(form.get());
    form->_presentTemplateSheet();
    form.settle();
    ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ("选择模板", sheet->title());
    EXPECT_EQ(ModelAddViewController::TemplateSheetTag, sheet->tag());
    // Button 0 is cancel, so the five templates occupy buttons 1 to 5.
    EXPECT_EQ(0, sheet->cancelButtonIndex());
    QStringList titles;
    for (int index = 1; index < sheet->numberOfButtons(); ++index)
        titles.append(sheet->buttonTitleAtIndex(index));
    EXPECT_EQ((QStringList { "智谱", "DeepSeek", "Kimi", "OpenAI", "自定义" }), titles);
    // Button 2 is DeepSeek, the second template after cancel.
    form->clickedButtonAtIndex(sheet, 2);
    EXPECT_EQ("deepseek", form->templateID());
    form->clickedButtonAtIndex(sheet, 9); // outside the list
    EXPECT_EQ("deepseek", form->templateID());
    // The sheet is dismissed so no sheet stays shown for later tests.
    sheet->dismissWithClickedButtonIndex(0, false);
    form.settle();
}

TEST(ModelAddForm, PendingModelsAreTrimmedUniqueAndFollowTheKind)
{
    Screen<ModelAddViewController> form;
    // The padding is trimmed, so the second add is a duplicate and is dropped, and the blank one
    // adds nothing. That leaves two models.
    addManually(form, QStringLiteral("  deepseek-chat \n"));
    addManually(form, QStringLiteral("deepseek-chat"));
    addManually(form, QStringLiteral("   "));
    addManually(form, QStringLiteral("dall-e-3"));
    ASSERT_EQ(2, form->pendingModels().size());
    EXPECT_EQ("deepseek-chat", form->pendingModels().at(0).toMap().value("id"));
    // A new model starts unstarred and of the chat kind.
    EXPECT_EQ((QVariantMap { { "id", "deepseek-chat" }, { "starred", false }, { "kind", "chat" } }), form->pendingModels().at(0).toMap());

    // A tap flips one model; the kind control then sets all.
    form->didSelectRowAtIndexPath(form->formTable(), { ModelAddViewController::ModelsSection, 1 });
    EXPECT_EQ("chat", form->pendingModels().at(0).toMap().value("kind"));
    EXPECT_EQ("image", form->pendingModels().at(1).toMap().value("kind"));
    // Kind index 1 is image. Choosing it sets every pending model to image and leaves the format
    // and template sections with no rows.
    chooseKind(form.get(), 1);
    EXPECT_EQ("image", form->pendingModels().at(0).toMap().value("kind"));
    EXPECT_EQ(0, form->formTable()->numberOfRowsInSection(ModelAddViewController::FormatSection));
    EXPECT_EQ(0, form->formTable()->numberOfRowsInSection(ModelAddViewController::TemplateSection));

    // Only pending-model rows can be deleted.
    EXPECT_FALSE(*form->canEditRowAtIndexPath(form->formTable(), { ModelAddViewController::ModelsSection, 2 }));
    EXPECT_FALSE(*form->canEditRowAtIndexPath(form->formTable(), { ModelAddViewController::SaveSection, 0 }));
    // Deleting row 0 removes "deepseek-chat", and "dall-e-3" moves to index 0.
    form->commitEditingStyle(form->formTable(), ui::TableViewCellEditingStyle::Delete, { ModelAddViewController::ModelsSection, 0 });
    ASSERT_EQ(1, form->pendingModels().size());
    EXPECT_EQ("dall-e-3", form->pendingModels().at(0).toMap().value("id"));
}

TEST(ModelAddForm, SaveRefusesWithoutModelsOrWithoutACustomBaseURL)
{
    Screen<ModelAddViewController> form;
    form->_applyTemplate("custom");
    form->_saveTapped();
    form.settle();
    EXPECT_EQ("未添加任何模型", lastAlertTitle()); // before the BaseURL check
    ui::AlertView::shownAlert()->dismissWithClickedButtonIndex(0, false);

    addManually(form, QStringLiteral("m1"));
    // A BaseURL of only spaces and a tab counts as missing for the custom template.
    form->_makeBaseURLField()->setText(QStringLiteral("  \t "));
    form->_saveTapped();
    form.settle();
    EXPECT_EQ("缺少 BaseURL", lastAlertTitle());
    ui::AlertView::shownAlert()->dismissWithClickedButtonIndex(0, false);
    // Neither refusal saved a provider.
    EXPECT_TRUE(M::savedProviders().isEmpty());
}

// An existing provider and a chat default of "kept-chat" are stored first, to show that the new
// provider is appended and the chat default is left alone.
TEST(ModelAddForm, SaveAppendsTheProviderAndSetsTheDefaultOfTheFirstModelsKind)
{
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(SettingsKeyModel, QStringLiteral("kept-chat"));
    ASSERT_TRUE(M::saveProviders({ modeltest::provider("p0", "openai", "", { modeltest::model("kept-chat") }) }));

    // The management screen is the navigation root and the form is pushed onto it, so that saving
    // can pop back to it.
    auto management = std::make_unique<ModelManagementViewController>();
    Screen<ModelManagementViewController> screen(std::move(management));
    auto formOwned = std::make_unique<ModelAddViewController>();
    ModelAddViewController* form = formOwned.get();
    screen.navigation()->pushViewController(std::move(formOwned), false);
    screen.settle();
    // Two models are added through the manual-add alert, in order "kimi-image" and then
    // "kimi-chat".
    for (const QString& id : { QStringLiteral("kimi-image"), QStringLiteral("kimi-chat") }) {
        ui::AlertView::setNextAnswerForTesting(1, id);
        form->didSelectRowAtIndexPath(form->formTable(), { ModelAddViewController::ModelsSection, int(form->pendingModels().size()) + 1 });
        screen.settle();
    }
    form->didSelectRowAtIndexPath(form->formTable(), { ModelAddViewController::ModelsSection, 0 }); // first becomes image
    stopEditing(form);
    form->_applyTemplate("kimi");
    // The padded URL is saved trimmed to the template's default.
    form->_makeBaseURLField()->setText(QStringLiteral("  ") + S::defaultBaseURLForTemplate("kimi") + QStringLiteral(" \n"));
    form->_saveTapped();
    screen.settle();

    const QVariantList providers = M::savedProviders();
    ASSERT_EQ(2, providers.size());
    const QVariantMap added = providers.at(1).toMap();
    EXPECT_EQ("kimi", added.value("template"));
    EXPECT_EQ("openai", added.value("format"));
    EXPECT_EQ("Kimi", added.value("displayName"));
    EXPECT_EQ(S::defaultBaseURLForTemplate("kimi"), added.value("baseURL"));
    // The key field was never filled, so the saved key is an empty string.
    EXPECT_EQ("", added.value("apiKey"));
    EXPECT_FALSE(added.value("collapsed").toBool());
    ASSERT_EQ(2, added.value("models").toList().size());
    EXPECT_EQ("image", added.value("models").toList().at(0).toMap().value("kind"));
    // Only the default of the first model's kind (image) is written, and the chat default keeps
    // "kept-chat".
    EXPECT_EQ("kimi-image", defaults.string(SettingsKeyImageGenModel));
    EXPECT_EQ("kept-chat", defaults.string(SettingsKeyModel));
    EXPECT_EQ(screen.get(), screen.navigation()->topViewController()); // the form was popped
    // The management screen shows the new provider when it appears again.
    EXPECT_EQ(2, screen->providerEntries().size());
}

// An empty BaseURL is saved as the chosen template's default, and the key's surrounding spaces are
// trimmed.
TEST(ModelAddForm, SaveWithTheTemplateDefaultWhenTheFieldIsEmpty)
{
    Screen<ModelAddViewController> form;
    addManually(form, QStringLiteral("deepseek-chat"));
    stopEditing(form.get());
    form->_applyTemplate("deepseek");
    form->_makeBaseURLField()->setText(QString());
    form->_makeAPIKeyField()->setText(QStringLiteral(" sk-provider-key "));
    form->_saveTapped();
    form.settle();
    const QVariantList providers = M::savedProviders();
    ASSERT_EQ(1, providers.size());
    EXPECT_EQ(defaultURL(ProviderIDDeepSeek), providers.at(0).toMap().value("baseURL"));
    EXPECT_EQ("sk-provider-key", providers.at(0).toMap().value("apiKey"));
    // The only model, of the chat kind, becomes the chat default.
    EXPECT_EQ("deepseek-chat", sys::UserDefaults::standard().string(SettingsKeyModel));
}

TEST(ModelAddForm, ARefusedSaveIsNotReportedAsSuccess)
{
    Screen<ModelAddViewController> form;
    form->_makeAPIKeyField()->setText(QStringLiteral("sk-secret-value"));
    addManually(form, QStringLiteral("gpt-4o"));
    // Keychain writes are made to fail only around this save, and the flag is reset before any
    // check.
    sys::Keychain::setWritesFailForTesting(true);
    form->_saveTapped();
    form.settle();
    sys::Keychain::setWritesFailForTesting(false);

    EXPECT_EQ("保存失败", lastAlertTitle());
    // The error alert must not show the key typed into the form.
    EXPECT_FALSE(ui::AlertView::shownAlert()->message().contains("sk-secret-value"));
    ui::AlertView::shownAlert()->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(M::savedProviders().isEmpty());
    // A refused save also leaves no chat default behind.
    EXPECT_FALSE(sys::UserDefaults::standard().contains(SettingsKeyModel));
    // No key in the clear anywhere in the preference store.
    for (const QVariant& value : sys::UserDefaults::standard().dictionaryRepresentation())
        EXPECT_FALSE(value.toString().contains("sk-secret-value"));
    // The form stays with what was typed, ready for another try.
    EXPECT_EQ(1, form->pendingModels().size());
    EXPECT_EQ("sk-secret-value", form->_makeAPIKeyField()->text());
}

// A choice made while the BaseURL is still being edited: the typed URL re-derives its template first and
// the choice stands after it (the format tapped, the template picked, the image kind's openai format).
TEST(ModelAddForm, ChoiceWhileEditingTheBaseURLStands)
{
    using F = ModelAddViewController;
    // In each case a URL is typed into the BaseURL field while it is still being edited, then a
    // choice is made, and the resulting format, template and URL are checked.
    struct Case {
        const char* name;
        QString typed;
        int section;
        int segment; // -1: the template sheet's Kimi
        const char* format;
        const char* templateID;
        QString baseURL;
    };
    const QString own = QStringLiteral("https://gateway.example/v9");
    const Case cases[] = {
        { "format control", own, F::FormatSection, 1, "anthropic", "anthropic", own },
        { "template sheet", own, F::TemplateSection, -1, "openai", "kimi", own },
        { "image kind", defaultURL("anthropic"), F::KindSection, 1, "openai", "zhipu", defaultURL("zhipu") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen<F> form;
        stopEditing(form.get());
        ui::TextField* field = form->_makeBaseURLField();
        // The section's cell is fetched first, so its control exists before it is tapped.
        form.cell(form->formTable(), c.section, 0);
        // The field takes the focus, so the choice below happens mid-edit.
        field->becomeFirstResponder();
        field->setText(c.typed);
        if (c.segment >= 0) {
            auto* control = form.cell(form->formTable(), c.section, 0)->contentView()->findChild<ui::SegmentedControl*>();
            ASSERT_TRUE(control);
            // The tap lands at the centre of the chosen segment: segment 1 is hit at 1.5 segment
            // widths, at height 15.
            const double width = control->bounds().width() / control->numberOfSegments();
            ASSERT_TRUE(ui::testing::tap(control, QPointF(width * (c.segment + 0.5), 15)));
        } else {
            form->didSelectRowAtIndexPath(form->formTable(), { F::TemplateSection, 0 });
            ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet();
            ASSERT_TRUE(sheet);
            // Cancel is button 0, so Kimi is button 3, after 智谱 and DeepSeek.
            ASSERT_EQ(QStringLiteral("Kimi"), sheet->buttonTitleAtIndex(3));
            sheet->pressButtonAtIndex(3);
        }
        form.settle();
        EXPECT_EQ(QString::fromLatin1(c.format), form->format());
        EXPECT_EQ(QString::fromLatin1(c.templateID), form->templateID());
        EXPECT_EQ(c.baseURL, field->text());
        // The choice ends the editing, and the focus does not move on to the key field.
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_FALSE(form->_makeAPIKeyField()->isFirstResponder());
    }
}
