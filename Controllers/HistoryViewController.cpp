/*
 * Lists the stored conversations in one grouped-table section, with a search bar as the table
 * header that filters by title, a section header with the total count, and a footer button that
 * pushes the management screen. Selecting a row pushes a new chat screen with the conversation
 * already loaded; the Add button pops to the root chat screen and starts a new conversation there
 * after a delay. Rows are deleted through ConversationActions. Each data-source call recomputes
 * shownConversations from the store and the search text. A theme-change observer restyles the
 * backgrounds, footer and search bar.
 */
#include "Controllers/HistoryViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/ConversationActions.h"
#include "Controllers/GroupedTableScreen.h"
#include "Controllers/ManagementViewController.h"
#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "sys/Dispatch.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Screen.h"
#include "ui/TableViewCell.h"

#include <QPointer>

namespace {

const char* const HistoryCellIdentifier = "HistoryCell";
// Both the header view and heightForHeaderInSection use this height, so they agree.
constexpr double HeaderHeight = 30.0;

void styleSearchBar(ui::SearchBar* bar)
{
    bar->setBarStyle(iOS6Theme::isDarkMode() ? ui::BarStyle::Black : ui::BarStyle::Default);
    bar->setTintColor(iOS6Theme::tintColor());
}

}

HistoryViewController::HistoryViewController()
{
    setTitle(sys::localized("AI 聊天"));
}

HistoryViewController::~HistoryViewController()
{
    // This removes the theme-change observer registered in viewDidLoad.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    // The table and its header go with the view, after this screen: neither may call back into it.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
        if (ui::SearchBar* bar = searchBar())
            bar->setDelegate(nullptr);
    }
}

void HistoryViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    Logger::sharedLogger().info(QStringLiteral("HistoryViewController viewDidLoad"));
    ui::View* root = view();
    m_tableView = GroupedTableScreen::install(root, this, this);
    const QRectF bounds = root->bounds();
    // A root view not yet sized, under 100 points on either side, gives the table the screen's
    // bounds instead.
    if (bounds.width() < 100 || bounds.height() < 100)
        m_tableView->setFrame(ui::Screen::bounds());

    auto bar = std::make_unique<ui::SearchBar>(QRectF(0, 0, bounds.width(), 44));
    bar->setPlaceholder(sys::localized("搜索对话"));
    bar->setDelegate(this);
    styleSearchBar(bar.get());
    // The search bar becomes the table's header view; searchBar() finds it again by casting that
    // header.
    m_tableView->setTableHeaderView(std::move(bar));

    QPointer<HistoryViewController> self(this);
    // The edit button calls setEditing, which passes the mode on to the table.
    navigationItem()->setLeftBarButtonItem(editButtonItem());
    // The weak pointer makes a tap after this screen is gone do nothing.
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Add, [self] {
        if (self)
            self->startNewConversation();
    }));

    // The footer is rebuilt on each appearance and each theme change as well, taking the current
    // width and colours.
    _installManagementFooter();
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void HistoryViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    Logger::sharedLogger().info(QStringLiteral("HistoryVC viewWillAppear"));
    _applyBackgrounds();
    if (!m_tableView)
        return;
    _installManagementFooter();
    m_tableView->reloadData();
}

void HistoryViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    Logger::sharedLogger().info(QStringLiteral("HistoryVC viewDidAppear — %1 conversations")
                                    .arg(ConversationStore::sharedStore().numberOfConversations()));
}

void HistoryViewController::_applyBackgrounds()
{
    GroupedTableScreen::applyBackgrounds(view(), m_tableView);
}

void HistoryViewController::_themeChanged()
{
    _applyBackgrounds();
    if (!m_tableView)
        return;
    m_tableView->reloadData();
    _installManagementFooter();
    if (ui::SearchBar* bar = searchBar())
        styleSearchBar(bar);
}

ui::SearchBar* HistoryViewController::searchBar() const
{
    // This is null before the view loads, or when the header is not a search bar.
    return m_tableView ? qobject_cast<ui::SearchBar*>(m_tableView->tableHeaderView()) : nullptr;
}

void HistoryViewController::_installManagementFooter()
{
    if (!m_tableView)
        return;
    const double width = view()->bounds().width();
    // The footer is 56 high: 6 above, the 44-point button, and 6 below.
    auto footer = std::make_unique<ui::View>(QRectF(0, 0, width, 56));
    footer->setBackgroundColor(ui::Color::clear());
    auto button = std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(12, 6, width - 24, 44));
    button->setAutoresizingMask(ui::FlexibleWidth);
    button->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    button->setCornerRadius(8);
    button->setClipsToBounds(true);
    button->setTitle(sys::localized("管理"));
    button->setTitleColor(iOS6Theme::textColor());
    button->titleLabel()->setFont(iOS6Theme::systemFontOfBase(16));
    QPointer<HistoryViewController> self(this);
    button->addAction(ui::ControlEvent::TouchUpInside, [self] {
        if (self)
            self->_openManagement();
    });
    footer->addSubview(std::move(button));
    m_tableView->setTableFooterView(std::move(footer));
}

void HistoryViewController::_openManagement()
{
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(std::make_unique<ManagementViewController>(), true);
}

void HistoryViewController::setEditing(bool editing, bool animated)
{
    ui::ViewController::setEditing(editing, animated);
    if (m_tableView)
        m_tableView->setEditing(editing, animated);
}

void HistoryViewController::startNewConversation()
{
    Logger::sharedLogger().info(QStringLiteral("HistoryVC startNewConversation → pop to chat root"));
    ui::NavigationController* navigation = navigationController();
    // With no navigation controller or an empty stack, nothing happens.
    if (!navigation || navigation->viewControllers().empty())
        return;
    // The pop ends this screen: the delayed step holds on to the root chat screen only.
    QPointer<ChatViewController> chat = ConversationActions::rootChat(navigation);
    navigation->popToRootViewController(true);
    if (!chat)
        return;
    // The new conversation starts after NewConversationDelay, and only if the chat screen still
    // exists then.
    sys::Dispatch::after(NewConversationDelay, [chat] {
        if (chat)
            chat->startNewConversation();
    });
}

// ---- Search -------------------------------------------------------------------------------------------------

void HistoryViewController::textDidChange(ui::SearchBar*, const QString& searchText)
{
    // Each change of text reloads the rows; empty text shows every conversation.
    m_searchText = searchText;
    if (m_tableView)
        m_tableView->reloadData();
}

void HistoryViewController::searchBarSearchButtonClicked(ui::SearchBar* searchBar)
{
    // The search button only dismisses the keyboard, since filtering already follows each
    // keystroke.
    searchBar->resignFirstResponder();
}

// ---- The list -----------------------------------------------------------------------------------------------

QList<ConversationPtr> HistoryViewController::shownConversations() const
{
    // An empty search shows the store's whole list in its own order; otherwise only title matches
    // show.
    if (m_searchText.isEmpty())
        return ConversationStore::sharedStore().conversations();
    return ConversationActions::matching(m_searchText, ConversationActions::SearchScope::Title);
}

ConversationPtr HistoryViewController::_conversationAtRow(int row) const
{
    // The list is recomputed on every call, and a row out of range gives null.
    const QList<ConversationPtr> shown = shownConversations();
    return row >= 0 && row < shown.size() ? shown[row] : nullptr;
}

int HistoryViewController::numberOfRowsInSection(ui::TableView*, int)
{
    return int(shownConversations().size());
}

std::unique_ptr<ui::TableViewCell> HistoryViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    const QString identifier = QString::fromLatin1(HistoryCellIdentifier);
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, identifier);
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    // Colours and fonts are set on every use, so a reused cell follows the current theme.
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    const ConversationPtr conversation = _conversationAtRow(path.row);
    ui::Label* title = cell->textLabel();
    title->setBackgroundColor(ui::Color::clear());
    title->setTextColor(iOS6Theme::textColor());
    title->setFont(iOS6Theme::systemFontOfBase(16));
    // A null conversation leaves the title empty.
    title->setText(conversation ? conversation->displayTitle() : QString(""));
    ui::Label* detail = cell->detailTextLabel();
    detail->setBackgroundColor(ui::Color::clear());
    detail->setTextColor(iOS6Theme::secondaryTextColor());
    detail->setFont(iOS6Theme::systemFontOfBase(12));
    const QDateTime updated = conversation ? conversation->updatedAt() : QDateTime();
    // An invalid update date leaves the detail line empty; otherwise it shows the local date and
    // time.
    detail->setText(updated.isValid() ? sys::DateFormatter(QStringLiteral("yyyy-MM-dd HH:mm")).string(updated.toLocalTime())
                                      : QString(""));
    return cell;
}

QString HistoryViewController::headerTitle() const
{
    // The count is the store's total, not the filtered count, so it stays the same while
    // searching.
    const qsizetype total = ConversationStore::sharedStore().numberOfConversations();
    if (total == 0)
        return sys::localized("暂无历史会话");
    return sys::localized("共 %d 个会话").replace(QStringLiteral("%d"), QString::number(total));
}

std::optional<QString> HistoryViewController::titleForHeaderInSection(ui::TableView*, int)
{
    // The custom header view shows the same text as this title.
    return headerTitle();
}

std::unique_ptr<ui::View> HistoryViewController::viewForHeaderInSection(ui::TableView* tableView, int)
{
    const double width = tableView->bounds().width();
    auto header = std::make_unique<ui::View>(QRectF(0, 0, width, HeaderHeight));
    header->setBackgroundColor(ui::Color::clear());
    auto label = std::make_unique<ui::Label>(QRectF(16, 8, width - 32, 20));
    label->setText(headerTitle());
    // The header font is scaled with the user's text size.
    label->setFont(ui::Font::boldSystemFont(iOS6Theme::fontPointSizeForBase(13)));
    label->setTextColor(iOS6Theme::secondaryTextColor());
    label->setBackgroundColor(ui::Color::clear());
    label->setShadowColor(std::nullopt);
    header->addSubview(std::move(label));
    return header;
}

std::optional<double> HistoryViewController::heightForHeaderInSection(ui::TableView*, int)
{
    return HeaderHeight;
}

void HistoryViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    const ConversationPtr conversation = _conversationAtRow(path.row);
    // A damaged record without an ID is listed but never opened: a chat screen could not store it again.
    if (!conversation || conversation->conversationID().isEmpty()) {
        tableView->deselectRowAtIndexPath(path, true);
        return;
    }
    Logger& log = Logger::sharedLogger();
    const QString conversationID = conversation->conversationID();
    log.info(QStringLiteral("HistoryVC didSelect row=%1 conv=%2").arg(path.row).arg(conversationID));
    auto chat = std::make_unique<ChatViewController>();
    ui::NavigationController* navigation = navigationController();
    if (!navigation) {
        log.error(QStringLiteral("HistoryVC didSelect — chat or nav nil"));
        tableView->deselectRowAtIndexPath(path, true);
        return;
    }
    // Loaded before the push: a chat screen that loads its view without a conversation makes and stores a
    // new empty one, which would join this list on every opening.
    chat->loadConversation(conversation);
    navigation->pushViewController(std::move(chat), true);
    // The row is deselected after the push.
    tableView->deselectRowAtIndexPath(path, true);
    log.info(QStringLiteral("HistoryVC didSelect — push+load OK"));
}

void HistoryViewController::commitEditingStyle(ui::TableView* tableView, ui::TableViewCellEditingStyle style, const ui::IndexPath& path)
{
    // Only delete is handled; any other editing style does nothing.
    if (style != ui::TableViewCellEditingStyle::Delete)
        return;
    const ConversationPtr conversation = _conversationAtRow(path.row);
    // A row without an ID is not deleted, but the table still reloads.
    if (conversation && !conversation->conversationID().isEmpty()) {
        const QString conversationID = conversation->conversationID();
        ConversationActions::deleteConversation(conversationID, navigationController(),
            QStringLiteral("HistoryVC deleting the ACTIVE conversation — resetting ChatVC"));
        Logger::sharedLogger().info(QStringLiteral("Deleted conversation %1").arg(conversationID));
    }
    // A full reload re-reads the row count and the header total from the store.
    tableView->reloadData();
}
