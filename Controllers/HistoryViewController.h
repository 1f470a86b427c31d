#pragma once

#include "Models/Conversation.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

#include <QList>
#include <QString>

// The older conversation list ("AI 聊天"): every stored conversation with its last change, filtered by
// title through the search bar in the table's header, deleted by a swipe or in edit mode without a
// confirmation, opened by pushing a chat screen of its own; the 管理 button below the table pushes the
// management hub. The current navigation never creates it. Main thread only.
class HistoryViewController final : public ui::ViewController, private ui::TableViewDataSource,
                                    private ui::TableViewDelegate, private ui::SearchBarDelegate {
    Q_OBJECT
public:
    HistoryViewController();
    ~HistoryViewController() override;

    // The add button: back to the root screen and, when that is the chat screen, a new conversation there
    // once the pop has had time to run.
    void startNewConversation();
    static constexpr double NewConversationDelay = 0.35;

    // The edit button's toggle, carried into the table.
    void setEditing(bool editing, bool animated) override;

    // The rows: every conversation of the store in store order, or, with search text, those whose
    // display title contains it (any case). Null outside the list.
    QList<ConversationPtr> shownConversations() const;
    ConversationPtr _conversationAtRow(int row) const;
    // The search bar's text as last typed; null or empty means no filter.
    const QString& searchText() const { return m_searchText; }

    ui::TableView* tableView() const { return m_tableView; }
    // The table's header view, or null when something else took its place.
    ui::SearchBar* searchBar() const;

    void _openManagement();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void _installManagementFooter();
    void _themeChanged();
    void _applyBackgrounds();
    QString headerTitle() const;

    // SearchBarDelegate
    void textDidChange(ui::SearchBar*, const QString& searchText) override;
    void searchBarSearchButtonClicked(ui::SearchBar* searchBar) override;

    // TableViewDataSource
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    bool answersCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView*, ui::TableViewCellEditingStyle style, const ui::IndexPath&) override;
    // TableViewDelegate
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;

    QString m_searchText;
    ui::TableView* m_tableView { nullptr };
};
