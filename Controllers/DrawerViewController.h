#pragma once

#include "Models/Conversation.h"
#include "sys/Dispatch.h"
#include "ui/Window.h" // before Application.h, which needs the whole class
#include "ui/Application.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace ui {
class ImageView;
class NavigationBar;
class GestureRecognizer;
class NavigationController;
}

// Posted (no object) by the chat screen's menu button: the menu sheet opens, or closes when open.
inline constexpr const char* DrawerViewControllerToggleNotification = "DrawerViewControllerToggle";

// The window's root: the main navigation controller fills the screen, and over it a drop-down menu sheet
// slides down from above the top edge (new chat, the management screens, the recent conversations and the
// search). Every action that leaves the sheet runs only after the sheet's close animation has ended.
// Main thread only.
class DrawerViewController final : public ui::ViewController, private ui::TableViewDataSource,
                                   private ui::TableViewDelegate, private ui::TextFieldDelegate,
                                   private ui::ActionSheetDelegate, private ui::AlertViewDelegate {
    Q_OBJECT
public:
    // Takes the main navigation controller as a child that fills the view.
    explicit DrawerViewController(std::unique_ptr<ui::NavigationController> mainViewController);
    ~DrawerViewController() override;

    ui::NavigationController* mainNavigationController() const { return m_mainNav; }

    bool isOpen() const { return m_open; }
    void toggleSidebar();
    void openSidebar();
    void closeSidebarAnimated(bool animated);
    // Closes the sheet, then pushes the screen onto the main navigation controller.
    void pushViewControllerAfterClose(std::unique_ptr<ui::ViewController> viewController);

    // The menu entries 0 to 5 ("新对话", "模型管理", "角色管理", "日志", "设置", "导出对话"); "" otherwise.
    static QString _titleForFlatIndex(int index);
    static constexpr double AnimationDuration = 0.28;
    static constexpr double AfterCloseDelay = 0.31;
    static constexpr double OpenConversationDelay = 0.33;

    // The sheet's parts, for tests.
    ui::View* sheetView() const { return m_sheetView; }
    ui::NavigationBar* sheetNavigationBar() const { return m_navBar; }
    ui::TableView* menuTable() const { return m_menuTable; }
    ui::TextField* searchField() const { return m_searchField; }

    // Recent conversations, search and delete.
    static constexpr int DeleteActionSheetTag = 750;
    static constexpr int DeleteAlertTag = 751;
    static constexpr int RecentCollapsedCount = 6;
    static constexpr int SearchResultLimit = 20;
    // "刚刚", "%.0f分钟前", "%.0f小时前", "%.0f天前" (rounded as printf rounds), else "MM-dd"; "" without a date.
    static QString _relativeDateString(const QDateTime& date);
    void _rebuildRecentList();
    void _applySearchQuery(const QString& text);
    const QList<ConversationPtr>& recentConversations() const { return m_recentConversations; }
    qsizetype recentTotalCount() const { return m_recentTotalCount; }
    bool isRecentExpanded() const { return m_recentExpanded; }
    const std::optional<QString>& searchQuery() const { return m_searchQuery; }
    const QList<ConversationPtr>& searchResults() const { return m_searchResults; }
    const QString& pendingDeleteConversationID() const { return m_pendingDeleteConversationID; }
    // Writes every conversation as readable JSON into Documents and reports the result in an alert.
    void _exportConversationsAfterClose();

protected:
    void viewDidLoad() override;

private:
    void _onToggleRequest();
    void _doneTapped();
    void _newChatTapped();
    // Closes the sheet and runs `action` after `delay`. Nothing takes a click until then, so that the second
    // click of a double-click reaches neither the sheet on its way up nor the screen it uncovers.
    void closeThen(double delay, std::function<void()> action);
    void _newChatAfterClose();
    void _pushNow(std::unique_ptr<ui::ViewController> viewController);
    void _deferredPushNow();
    void _buildViewHierarchy();
    void _styleSheet();
    void _themeChanged();
    void _installCardBackgroundOnCell(ui::TableViewCell* cell);
    void _applyCardBackgroundOnCell(ui::TableViewCell* cell, ui::TableView* tableView);
    double sheetHeight();
    QString sectionTitle(int section) const;
    bool isSearching() const { return m_searchQuery && !m_searchQuery->isEmpty(); }
    void _recomputeSearchResults();
    void _scrollMenuToTop();
    std::unique_ptr<ui::TableViewCell> _conversationCell(ui::TableView* tableView, const ConversationPtr& conversation,
        bool searchResult);
    std::unique_ptr<ui::TableViewCell> _showMoreCell(ui::TableView* tableView);
    void _didSelectConversationRow(const ui::IndexPath& path);
    void _installDeleteGestureOnCell(ui::TableViewCell* cell);
    void _conversationLongPressed(ui::GestureRecognizer* recognizer);
    void _openConversationByIDAfterClose(const QString& conversationID);
    void _deletePendingConversation();

    // TextFieldDelegate
    bool shouldChangeCharactersInRange(ui::TextField*, ui::TextRange range, const QString& replacement) override;
    bool textFieldShouldReturn(ui::TextField*) override;
    void textFieldDidEndEditing(ui::TextField*) override;
    // ActionSheetDelegate, AlertViewDelegate
    void clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex) override;
    void clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex) override;

    // TableViewDataSource
    int numberOfSectionsInTableView(ui::TableView*) override;
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    // TableViewDelegate
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;

    ui::NavigationController* m_mainNav { nullptr };
    ui::View* m_sheetView { nullptr };
    ui::View* m_sheetShadow { nullptr };
    ui::NavigationBar* m_navBar { nullptr };
    ui::TextField* m_searchField { nullptr };
    ui::ImageView* m_searchSlot { nullptr };
    ui::TableView* m_menuTable { nullptr };
    QList<ui::ImagePtr> m_menuIcons;
    std::unique_ptr<ui::ViewController> m_pendingPushVC;
    sys::DispatchAfterHandle m_deferredPush;
    QList<sys::DispatchAfterHandle> m_scheduled;
    bool m_open { false };
    ui::StatusBarStyle m_savedStatusBarStyle { ui::StatusBarStyle::Default };
    std::unique_ptr<ui::NavigationItem> m_sheetItem;
    QList<ConversationPtr> m_recentConversations;
    qsizetype m_recentTotalCount { 0 };
    bool m_recentExpanded { false };
    std::optional<QString> m_searchQuery;
    QList<ConversationPtr> m_searchResults;
    QString m_pendingDeleteConversationID;
};
