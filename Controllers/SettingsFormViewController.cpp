/*
 * A three-row form that edits the global Base URL, API key and chat model, storing each on every
 * keystroke. viewDidLoad reads the current values from SettingsViewController::loadSettings and
 * builds the rows with addRow, which places one bordered card per row at a fixed y. Each field's
 * EditingChanged action writes straight to the preference store or, for the key, to the credential
 * store, so nothing waits for editing to end.
 */
#include "Controllers/SettingsFormViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/SettingsViewController.h"
#include "Services/Logger.h"
#include "sys/Error.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"
#include "ui/Label.h"
#include "ui/TextField.h"

namespace {

// Rows are stacked at y 20, 64 and 108 using this height.
constexpr double RowHeight = 44;
constexpr double Margin = 12;
constexpr double LabelWidth = 84;

QString trimmed(const QString& text)
{
    return text.trimmed();
}

}

SettingsFormViewController::SettingsFormViewController()
{
    setTitle(sys::localized(QStringLiteral("设置")));
}

void SettingsFormViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(iOS6Theme::pinstripeBackground());
    const QVariantMap settings = SettingsViewController::loadSettings();
    // Values come from loadSettings; absent ones arrive as empty text.
    m_baseURLField = addRow(20, QStringLiteral("Base URL"), settings.value(QString::fromLatin1(SettingsKeyBaseURL)).toString(), false);
    m_baseURLField->setKeyboardType(ui::KeyboardType::URL);
    m_baseURLField->addAction(ui::ControlEvent::EditingChanged, [this] { _baseURLChanged(); });
    m_apiKeyField = addRow(20 + RowHeight, QStringLiteral("API Key"), settings.value(QString::fromLatin1(SettingsKeyAPIKey)).toString(), true);
    m_apiKeyField->addAction(ui::ControlEvent::EditingChanged, [this] { _apiKeyChanged(); });
    m_modelField = addRow(20 + 2 * RowHeight, sys::localized(QStringLiteral("模型")),
        settings.value(QString::fromLatin1(SettingsKeyModel)).toString(), false);
    m_modelField->addAction(ui::ControlEvent::EditingChanged, [this] { _modelChanged(); });
}

// The card is inset 10 points on each side. The label takes 84 points after a 12-point margin, and
// the field takes the rest; for example, in a 320-point view the card is 300 wide and the field
// starts at x 96 and is 192 wide.
ui::TextField* SettingsFormViewController::addRow(double y, const QString& labelText, const QString& text, bool secure)
{
    ui::View* root = view();
    const double width = root->bounds().width();
    auto card = std::make_unique<ui::View>(QRectF(10, y, width - 20, RowHeight));
    card->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    card->setBorderColor(iOS6Theme::hairlineColor());
    card->setBorderWidth(0.5);
    card->setAutoresizingMask(ui::FlexibleWidth);

    auto label = std::make_unique<ui::Label>(QRectF(Margin, 0, LabelWidth, RowHeight));
    label->setText(labelText);
    label->setFont(ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(14)));
    label->setTextColor(iOS6Theme::textColor());
    card->addSubview(std::move(label));

    auto field = std::make_unique<ui::TextField>(QRectF(Margin + LabelWidth, 8, width - 20 - 2 * Margin - LabelWidth, 28));
    field->setText(text);
    field->setSecureTextEntry(secure);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(14)));
    field->setTextColor(iOS6Theme::inputFieldTextColor());
    field->setAutoresizingMask(ui::FlexibleWidth);
    // Returns the field itself, now owned by the card, so the caller can attach its action.
    ui::TextField* made = card->addSubview(std::move(field));
    root->addSubview(std::move(card));
    return made;
}

void SettingsFormViewController::_baseURLChanged()
{
    // Trimmed before storing, so stray spaces never reach the stored address.
    const QString baseURL = trimmed(m_baseURLField->text());
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(QString::fromLatin1(SettingsKeyBaseURL), baseURL);
    // The address decides the wire format: a known provider's own, else the OpenAI format.
    defaults.setString(QString::fromLatin1(SettingsKeyProvider), SettingsViewController::templateForBaseURL(baseURL));
    defaults.synchronize();
}

void SettingsFormViewController::_apiKeyChanged()
{
    sys::Error error;
    // The trimmed key goes only through setCredentialSetting. A failure is logged, and the field
    // keeps its text.
    if (!SettingsViewController::setCredentialSetting(QString::fromLatin1(SettingsKeyAPIKey), trimmed(m_apiKeyField->text()), &error))
        Logger::sharedLogger().warn(QStringLiteral("Settings API key not stored: %1").arg(error.localizedDescription));
}

void SettingsFormViewController::_modelChanged()
{
    auto& defaults = sys::UserDefaults::standard();
    const QString model = trimmed(m_modelField->text());
    // An empty field removes the key rather than storing an empty string.
    if (model.isEmpty())
        defaults.removeObject(QString::fromLatin1(SettingsKeyModel));
    else
        defaults.setString(QString::fromLatin1(SettingsKeyModel), model);
    defaults.synchronize();
}
