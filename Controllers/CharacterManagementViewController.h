#pragma once

#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

namespace ui {
class Switch;
}

// Preference keys of the characters and the facts about the user.
inline constexpr const char* SettingsKeyCharacterList = "characterList";
inline constexpr const char* SettingsKeyActiveCharacter = "activeCharacter";
inline constexpr const char* SettingsKeyInjectUserIdentity = "injectUserIdentity";
inline constexpr const char* SettingsKeyMyInfoEnabled = "myInfoEnabled";
inline constexpr const char* SettingsKeyMyInfoName = "myInfoName";
inline constexpr const char* SettingsKeyMyInfoBio = "myInfoBio";

// The character screen: the saved characters (tap to activate, accessory to edit, swipe to delete), the
// active name, and the two pieces of user information the system prompt can carry. It edits stored values
// only; every change is written at once.
class CharacterManagementViewController final : public ui::ViewController,
                                                public ui::TableViewDataSource,
                                                public ui::TableViewDelegate,
                                                public ui::TextFieldDelegate,
                                                public ui::AlertViewDelegate {
    Q_OBJECT
public:
    static constexpr int NameAlertTag = 301;
    static constexpr int PromptAlertTag = 302;
    static constexpr int DeleteAlertTag = 304;
    static constexpr int MyNameFieldTag = 310;
    static constexpr int MyBioFieldTag = 311;

    CharacterManagementViewController();
    ~CharacterManagementViewController() override;

    ui::TableView* tableView() const { return m_tableView; }
    const QVariantList& characters() const { return m_characters; }

    // The one-line preview of a prompt: whole up to 60 UTF-16 units, else the first 59 and "…" (one
    // fewer when the cut would split a surrogate pair).
    static QString promptPreview(const QString& prompt);

    void setPendingName(const QString& name) { m_pendingName = name; }
    void setPendingEditName(const QString& name) { m_pendingEditName = name; }

    // Table.
    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    std::optional<QString> titleForFooterInSection(ui::TableView*, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForFooterInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::View> viewForFooterInSection(ui::TableView*, int section) override;
    std::optional<bool> canEditRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override;
    bool answersCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath& path) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override;
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView*, const ui::IndexPath& path) override;

    // Controls, fields and alerts.
    void _identityToggle(ui::Switch* control);
    void _myInfoToggle(ui::Switch* control);
    void textFieldDidEndEditing(ui::TextField* field) override;
    bool textFieldShouldReturn(ui::TextField* field) override;
    void clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void _applyBackgrounds();
    void _themeChanged();
    void reloadTable();
    void addSwitchRow(ui::TableViewCell* cell, const QString& text, bool on, void (CharacterManagementViewController::*target)(ui::Switch*));
    void addFieldRow(ui::TableViewCell* cell, int row);

    QPointer<ui::TableView> m_tableView;
    QVariantList m_characters;
    QString m_pendingName;
    QString m_pendingEditName;

public:
    // ---- Class-level character store and system-prompt composition (Services/CharacterStore.cpp) -----
    // Main thread. No state: every call reads the preference store; every write synchronises it.

    // The characters (maps with exactly "name", a non-empty string, and "prompt", a string), in stored
    // order; malformed elements are skipped and unreadable text reads as no characters.
    static QVariantList loadCharacters();
    // Keeps what loadCharacters would keep and stores it as compact JSON text.
    static void saveCharacters(const QVariantList& characters);
    static QString activeCharacterName();
    // A null name is stored as "".
    static void setActiveCharacterName(const QString& name);
    static QString activeCharacterPrompt();
    static bool injectUserIdentity();
    static void setInjectUserIdentity(bool inject);
    static bool myInfoEnabled();
    static void setMyInfoEnabled(bool enabled);
    static QString myInfoName();
    static QString myInfoBio();
    // Identity line, facts about the user, the active character's role, then the base prompt.
    static QString effectiveSystemPromptWithBase(const QString& basePrompt);
    // ---- End of the class-level store ------------------------------------------------------------------
};
