#pragma once

#include "ui/ViewController.h"

namespace ui {
class TextField;
}

// The connection settings until the full settings screen exists: the provider's Base URL, its API key (kept in
// the credential store, typed in secure entry) and the chat model, each stored on every edit. The wire format
// follows the Base URL's template (a custom address speaks the OpenAI format).
class SettingsFormViewController final : public ui::ViewController {
    Q_OBJECT
public:
    SettingsFormViewController();

    ui::TextField* baseURLField() const { return m_baseURLField; }
    ui::TextField* apiKeyField() const { return m_apiKeyField; }
    ui::TextField* modelField() const { return m_modelField; }

protected:
    void viewDidLoad() override;

private:
    ui::TextField* addRow(double y, const QString& label, const QString& text, bool secure);
    void _baseURLChanged();
    void _apiKeyChanged();
    void _modelChanged();

    ui::TextField* m_baseURLField { nullptr };
    ui::TextField* m_apiKeyField { nullptr };
    ui::TextField* m_modelField { nullptr };
};
