// The menu sheet's recent conversations, its search and deleting a conversation by a long press.

#include "Controllers/DrawerViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/ConversationActions.h"
#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "Views/IconDrawing.h"
#include "sys/Clock.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LongPressGestureRecognizer.h"
#include "ui/NavigationController.h"

#include <cstdio>

namespace {

// Conversation rows (Subtitle style) and the show-more row (Default style) use separate reuse
// pools, so a dequeued cell always has the style it was built with.
const char* const ConversationCellIdentifier = "MenuSheetConvCell";
const char* const CardCellIdentifier = "MenuSheetCardCell";

// printf's "%.0f": the nearest whole number, halves to even, as the platform's string formatting does.
QString roundedCount(const char* format, double value)
{
    // The buffer is far larger than any count here needs. For example, 90 seconds is 1.5 minutes
    // and prints as 2, and 150 seconds is 2.5 minutes and also prints as 2.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    // The format's %1 takes the rounded digits.
    return QString::fromUtf8(format).arg(QString::fromLatin1(buffer));
}

QString titleOrUntitled(const ConversationPtr& conversation)
{
    // A null conversation and an empty display title both give the untitled placeholder.
    const QString title = conversation ? conversation->displayTitle() : QString();
    return title.isEmpty() ? QStringLiteral("(无标题)") : title;
}

QString lastMessageText(const ConversationPtr& conversation)
{
    const MessagePtr last = conversation ? conversation->lastMessage() : nullptr;
    // A missing conversation or a conversation with no last message gives an empty detail line.
    return last ? last->content() : QString("");
}

void styleTitleShadow(ui::Label* title)
{
    // From iOS 7 on, the title has no shadow. Before that, it gets a 1-point shadow below it:
    // translucent dark in dark mode and nearly opaque white otherwise.
    if (IsIOS7OrLater()) {
        title->setShadowColor(std::nullopt);
        return;
    }
    title->setShadowColor(iOS6Theme::isDarkMode() ? ui::Color::fromWhite(0, 0.35) : ui::Color::fromWhite(1, 0.9));
    title->setShadowOffset(QSizeF(0, 1));
}

}

// ---- The recent list ----------------------------------------------------------------------------------------

void DrawerViewController::_rebuildRecentList()
{
    // Null conversations and conversations without messages are never listed.
    QList<ConversationPtr> kept;
    for (const ConversationPtr& conversation : ConversationStore::sharedStore().conversations()) {
        if (conversation && !conversation->messages().isEmpty())
            kept.append(conversation);
    }
    // The total is counted before the cut so the show-more row can say how many are hidden. For
    // example, with 12 kept and a collapsed count of 5, it reports 7.
    m_recentTotalCount = kept.size();
    // Only the collapsed list is cut; once m_recentExpanded is set, every kept conversation shows.
    if (!m_recentExpanded && kept.size() > RecentCollapsedCount)
        kept = kept.mid(0, RecentCollapsedCount);
    m_recentConversations = kept;
}

QString DrawerViewController::_relativeDateString(const QDateTime& date)
{
    // An invalid date leaves the detail line empty.
    if (!date.isValid())
        return QString("");
    // The age runs from the date to now. A date in the future is negative and falls into the first
    // branch.
    const double seconds = double(date.msecsTo(sys::Clock::now())) / 1000.0;
    if (seconds < 60)
        return QStringLiteral("刚刚");
    // The boundaries use the unrounded value, so 3599 seconds gives 59.98 minutes, which prints as
    // 60 minutes rather than 1 hour.
    if (seconds < 3600)
        return roundedCount("%1分钟前", seconds / 60);
    if (seconds < 86400)
        return roundedCount("%1小时前", seconds / 3600);
    if (seconds < 604800)
        return roundedCount("%1天前", seconds / 86400);
    // At a week or older, the row shows the month and day in local time.
    return sys::DateFormatter(QStringLiteral("MM-dd")).string(date.toLocalTime());
}

std::unique_ptr<ui::TableViewCell> DrawerViewController::_conversationCell(ui::TableView* tableView,
    const ConversationPtr& conversation, bool searchResult)
{
    const QString identifier = QString::fromLatin1(ConversationCellIdentifier);
    // A new cell gets its background, accessory, selection style and delete gesture once. Every
    // cell, whether new or reused, then gets the per-use styling below.
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, identifier);
        _installCardBackgroundOnCell(cell.get());
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        _installDeleteGestureOnCell(cell.get());
    }
    // The card background is applied on each use, reused cells included.
    _applyCardBackgroundOnCell(cell.get(), tableView);

    ui::Label* title = cell->textLabel();
    title->setBackgroundColor(ui::Color::clear());
    title->setOpaque(false);
    title->setText(titleOrUntitled(conversation));
    title->setFont(ui::Font::boldSystemFont(15));
    title->setTextColor(iOS6Theme::textColor());
    ui::Label* detail = cell->detailTextLabel();
    detail->setBackgroundColor(ui::Color::clear());
    detail->setOpaque(false);
    detail->setFont(ui::Font::systemFont(12));
    detail->setTextColor(iOS6Theme::secondaryTextColor());
    // Search rows share the identifier with the recent rows, so they set the icon and shadow too: a reused
    // row never carries the other kind's look.
    styleTitleShadow(title);
    cell->imageView()->setImage(IconDrawing::imageForType(IconDrawing::Clock, QSizeF(26, 26), iOS6Theme::tabBarSelectedTintColor()));
    // Search rows show the last message's text; recent rows show how long ago the conversation was
    // updated.
    if (searchResult)
        detail->setText(lastMessageText(conversation));
    else
        detail->setText(_relativeDateString(conversation ? conversation->updatedAt() : QDateTime()));
    return cell;
}

std::unique_ptr<ui::TableViewCell> DrawerViewController::_showMoreCell(ui::TableView* tableView)
{
    const QString identifier = QString::fromLatin1(CardCellIdentifier);
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(identifier);
    if (!cell) {
        cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        _installCardBackgroundOnCell(cell.get());
    }
    _applyCardBackgroundOnCell(cell.get(), tableView);
    // Accessory, shadow and image are set on every use, so a reused cell with this identifier
    // carries none from an earlier use.
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    ui::Label* title = cell->textLabel();
    title->setBackgroundColor(ui::Color::clear());
    title->setOpaque(false);
    // The hidden count is the total minus the collapsed count. For example, 12 conversations with
    // 5 collapsed reads 7.
    title->setText(sys::localized("显示更多…（还有 %d 个对话）").replace(QStringLiteral("%d"), QString::number(m_recentTotalCount - RecentCollapsedCount)));
    title->setFont(ui::Font::boldSystemFont(15));
    title->setTextColor(iOS6Theme::tintColor());
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setShadowColor(std::nullopt);
    cell->imageView()->setImage(nullptr);
    return cell;
}

// ---- Opening ------------------------------------------------------------------------------------------------

void DrawerViewController::_didSelectConversationRow(const ui::IndexPath& path)
{
    Logger& log = Logger::sharedLogger();
    // Both closures run only after the sheet has closed; the weak pointer lets them do nothing if
    // the controller is gone by then.
    QPointer<DrawerViewController> self(this);
    if (isSearching()) {
        // A row past the end of the results gives null, and the tap is ignored.
        const ConversationPtr conversation = path.row < m_searchResults.size() ? m_searchResults[path.row] : nullptr;
        if (!conversation || conversation->conversationID().isEmpty())
            return;
        log.info(QStringLiteral("MenuSheet search result → conversation"));
        const QString conversationID = conversation->conversationID();
        // The ID is captured instead of the row, so a new search result list during the close
        // cannot change which conversation opens.
        closeThen(OpenConversationDelay, [self, conversationID] {
            if (self)
                self->_openConversationByIDAfterClose(conversationID);
        });
        return;
    }
    // Outside search, a row past the last conversation is the show-more row. Tapping it expands
    // the list, rebuilds it and reloads the table, without closing the sheet.
    if (path.row >= m_recentConversations.size()) {
        m_recentExpanded = true;
        _rebuildRecentList();
        m_menuTable->reloadData();
        return;
    }
    const int row = path.row;
    log.info(QStringLiteral("MenuSheet recent → row %1").arg(row));
    // The list may be rebuilt before the close ends (a save, a reopen): the tapped conversation is fixed now.
    const QString conversationID = m_recentConversations[row]->conversationID();
    closeThen(OpenConversationDelay, [self, row, conversationID] {
        // The conversation opens only when the navigation stack still has a root chat screen.
        if (!self || conversationID.isEmpty() || !ConversationActions::rootChat(self->m_mainNav))
            return;
        Logger::sharedLogger().info(QStringLiteral("MenuSheet recent → conversation %1").arg(row));
        self->_openConversationByIDAfterClose(conversationID);
    });
}

void DrawerViewController::_openConversationByIDAfterClose(const QString& conversationID)
{
    if (conversationID.isEmpty())
        return;
    // The conversation is not opened here directly. A notification is posted with its ID under
    // ChatViewControllerConversationIDKey, and whatever observes it does the loading.
    sys::NotificationCenter::defaultCenter().post(QString::fromLatin1(ChatViewControllerDidLoadConversationNotification),
        { { QString::fromLatin1(ChatViewControllerConversationIDKey), conversationID } });
}

// ---- Search -------------------------------------------------------------------------------------------------

void DrawerViewController::_applySearchQuery(const QString& text)
{
    // The query is trimmed, so leading or trailing spaces never change the results. A query equal
    // to the current one, where no search counts as an empty string, changes nothing.
    const QString query = text.trimmed();
    if (query == m_searchQuery.value_or(QString()))
        return;
    if (query.isEmpty()) {
        if (!m_searchQuery && m_searchResults.isEmpty())
            return;
        m_searchQuery.reset();
        m_searchResults.clear();
    } else {
        m_searchQuery = query;
        // The results are recomputed first, then the table reloads and scrolls to the top, so the
        // first match is in view.
        _recomputeSearchResults();
    }
    m_menuTable->reloadData();
    _scrollMenuToTop();
}

void DrawerViewController::_recomputeSearchResults()
{
    // The old results are cleared first, so leaving search leaves none behind.
    m_searchResults.clear();
    if (!isSearching())
        return;
    // The stored query is matched against titles and last messages, with at most SearchResultLimit
    // results.
    m_searchResults = ConversationActions::matching(*m_searchQuery, ConversationActions::SearchScope::TitleAndLastMessage,
        SearchResultLimit);
}

void DrawerViewController::_scrollMenuToTop()
{
    // With a first row, the table scrolls to it. An empty table is instead offset by its top
    // inset, which puts the content's top just below that inset.
    if (m_menuTable->numberOfSections() > 0 && m_menuTable->numberOfRowsInSection(0) > 0)
        m_menuTable->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 0), ui::TableViewScrollPosition::Top, false);
    else
        m_menuTable->setContentOffset(QPointF(0, -m_menuTable->contentInset().top), false);
}

bool DrawerViewController::shouldChangeCharactersInRange(ui::TextField* field, ui::TextRange range, const QString& replacement)
{
    QString text = field->text();
    // The field still holds the old text here, so the edit is applied to a copy to get the text as
    // it will be. Searching runs on every keystroke, and returning true lets the edit through.
    text.replace(range.location, range.length, replacement);
    _applySearchQuery(text);
    return true;
}

bool DrawerViewController::textFieldShouldReturn(ui::TextField* field)
{
    field->resignFirstResponder();
    return true;
}

void DrawerViewController::textFieldDidEndEditing(ui::TextField* field)
{
    // The field's final text is applied again; when it matches the current query, this returns
    // early.
    _applySearchQuery(field->text());
}

// ---- Deleting -----------------------------------------------------------------------------------------------

void DrawerViewController::_installDeleteGestureOnCell(ui::TableViewCell* cell)
{
    // A cell that already has a recognizer is left alone, so a cell never gets two delete
    // gestures.
    if (!cell->gestureRecognizers().isEmpty())
        return;
    QPointer<DrawerViewController> self(this);
    auto press = std::make_unique<ui::LongPressGestureRecognizer>([self](ui::GestureRecognizer* recognizer) {
        if (self)
            self->_conversationLongPressed(recognizer);
    });
    // The press must be held 0.6 seconds.
    press->setMinimumPressDuration(0.6);
    cell->addGestureRecognizer(std::move(press));
}

void DrawerViewController::_conversationLongPressed(ui::GestureRecognizer* recognizer)
{
    // Only the Began state acts, so one press opens one sheet rather than another on each change
    // or at the end.
    if (recognizer->state() != ui::GestureState::Began)
        return;
    // The cell is looked up in the table at the time of the press, because a reused cell moves
    // between rows.
    auto* cell = dynamic_cast<ui::TableViewCell*>(recognizer->view());
    const std::optional<ui::IndexPath> path = cell ? m_menuTable->indexPathForCell(cell) : std::nullopt;
    if (!path)
        return;
    ConversationPtr conversation;
    if (isSearching()) {
        if (path->row < m_searchResults.size())
            conversation = m_searchResults[path->row];
    } else if (path->section == 2 && path->row < m_recentConversations.size()) {
        conversation = m_recentConversations[path->row];
    }
    if (!conversation || conversation->conversationID().isEmpty())
        return;

    Logger::sharedLogger().info(QStringLiteral("MenuSheet long-press delete → conversation %1").arg(conversation->conversationID()));
    // The ID is kept across the two confirmations, the sheet and then the alert, and is cleared on
    // any cancel.
    m_pendingDeleteConversationID = conversation->conversationID();
    auto sheet = std::make_unique<ui::ActionSheet>(sys::localized("删除对话") + QStringLiteral(" \"") + titleOrUntitled(conversation) + u'"',
        static_cast<ui::ActionSheetDelegate*>(this), sys::localized("取消"), sys::localized("删除对话"));
    sheet->setTag(DeleteActionSheetTag);
    ui::ActionSheet::showInView(std::move(sheet), m_sheetView);
}

void DrawerViewController::clickedButtonAtIndex(ui::ActionSheet* sheet, int buttonIndex)
{
    // The tag separates this sheet from any other sheet this controller is the delegate of.
    if (sheet->tag() != DeleteActionSheetTag)
        return;
    // Any button except the destructive one cancels.
    if (buttonIndex != sheet->destructiveButtonIndex()) {
        Logger::sharedLogger().info(QStringLiteral("MenuSheet delete conversation — cancelled (sheet)"));
        m_pendingDeleteConversationID.clear();
        return;
    }
    if (m_pendingDeleteConversationID.isEmpty())
        return;
    // The conversation is looked up again by ID; if it is gone, the alert shows the untitled
    // placeholder.
    const ConversationPtr conversation = ConversationStore::sharedStore().conversationWithID(m_pendingDeleteConversationID);
    auto alert = std::make_unique<ui::AlertView>(sys::localized("确认删除对话?"),
        sys::localized("删除后无法恢复") + QStringLiteral(" \"") + titleOrUntitled(conversation) + u'"',
        static_cast<ui::AlertViewDelegate*>(this), sys::localized("取消"),
        QStringList { sys::localized("删除") });
    alert->setTag(DeleteAlertTag);
    ui::AlertView::show(std::move(alert));
}

void DrawerViewController::clickedButtonAtIndex(ui::AlertView* alert, int buttonIndex)
{
    if (alert->tag() != DeleteAlertTag)
        return;
    // Index 1 is the delete button, listed after cancel at index 0.
    if (buttonIndex == 1 && !m_pendingDeleteConversationID.isEmpty())
        _deletePendingConversation();
    else
        Logger::sharedLogger().info(QStringLiteral("MenuSheet delete conversation — cancelled (alert)"));
    // The pending ID is cleared whichever button was pressed.
    m_pendingDeleteConversationID.clear();
}

void DrawerViewController::_deletePendingConversation()
{
    const QString conversationID = m_pendingDeleteConversationID;
    // The navigation controller and a log line are passed for the case where the deleted
    // conversation is the active one in the chat screen.
    ConversationActions::deleteConversation(conversationID, m_mainNav,
        QStringLiteral("MenuSheet deleting the ACTIVE conversation — resetting ChatVC"));
    Logger::sharedLogger().info(QStringLiteral("MenuSheet deleted conversation %1").arg(conversationID));
    // Both lists are rebuilt, since the deleted conversation may be in either, before the table
    // reloads.
    _rebuildRecentList();
    _recomputeSearchResults();
    m_menuTable->reloadData();
}
