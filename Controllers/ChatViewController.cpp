/*
 * The chat screen: it builds a table of messages, an input bar and a hidden status bar. It
 * implements ChatTurnScreen so that the ChatTurn it owns can redraw rows, switch the input bar's
 * look, and show alerts and notifications. Conversations come in through loadConversation, either
 * called directly or through the load notification, and switching to a different one first tears
 * down any running stream. The pure layoutFor turns the view size, keyboard height, input bar
 * height and status visibility into frames, which are applied at once on a size change and
 * animated on keyboard or input bar changes. The table's rows are the messages of the turn's
 * conversation.
 */
#include "Controllers/ChatViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/DrawerViewController.h"
#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ModelManagementViewController.h"
#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "ui/Window.h" // before Application.h, which needs the whole class
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/LocalNotification.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Screen.h"
#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"
#include "ui/Keyboard.h"
#include "sys/Clock.h"

#include <cmath>
#include <functional>

namespace {

// The input bar's height before it reports its own. It sets the first frames and the table's first
// bottom inset.
constexpr double ComposerInitialHeight = 44;
// The status bar's height. It is subtracted from the table only while the bar is shown.
constexpr double StatusBarHeight = 24;
// The row height used while a message is missing or its measured height is unusable.
constexpr double DefaultRowHeight = 80;
// The chat counts as at its end, and follows new text, while less than this much content is left
// below the visible part (see isNearBottom).
constexpr double FollowBottomDistance = 80;

// The chat screen's view: tells the screen of a new size at once, before anything is drawn at that size.
class ChatRootView final : public ui::View {
public:
    using ui::View::View;
    // Set in loadView to a callback guarded by a QPointer, so a size change after the controller
    // is gone does nothing.
    std::function<void()> onSizeChange;

protected:
    // The base class runs first, so the view has its new size before the screen lays out its
    // subviews.
    void boundsSizeDidChange() override
    {
        ui::View::boundsSizeDidChange();
        if (onSizeChange)
            onSizeChange();
    }
};

}

// The turn gets this controller as its screen. The load observer is registered here rather than in
// viewDidLoad, so a conversation can arrive before the view exists; loadConversation then only
// stores it.
ChatViewController::ChatViewController()
    : m_turn(std::make_unique<ChatTurn>(*this))
{
    setTitle(sys::localized("聊天"));
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(ChatViewControllerDidLoadConversationNotification),
        this, [this](const QVariantMap& userInfo) { _onLoadConversation(userInfo); });
}

ChatViewController::~ChatViewController()
{
    // Removes every observer this controller registered, both the one from the constructor and
    // those from viewDidLoad, before members are destroyed.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    // The plus menu is created without a parent. If it is already gone, the QPointer gives null
    // and the delete does nothing.
    delete m_plusMenu.data();
    // The turn cancels its service and drops the delegate, so no callback reaches a screen being destroyed.
    m_turn.reset();
}

// ---- Geometry -----------------------------------------------------------------------------------------------

double ChatViewController::bottomOffsetY(double contentHeight, double boundsHeight, double insetTop, double insetBottom)
{
    // When the content fits, the offset is -insetTop, so the first row stays at the top. For
    // example, content 1000, bounds 600 and bottom inset 44 give 1000 - 600 + 44 + 4 = 448.
    if (contentHeight <= boundsHeight)
        return -insetTop;
    return std::max(contentHeight - boundsHeight + insetBottom + 4, -insetTop);
}

// Pure geometry with no view access. The status frame is computed whether or not the bar is shown;
// only the table gives up its height. For example, height 480, keyboard 216, input bar 44 and
// status shown give an input bar at y 220, a table 196 high, and the status bar at y 196.
ChatViewController::Layout ChatViewController::layoutFor(const QSizeF& size, double tableX, double tableWidth, double kb,
    double composerHeight, bool statusShown)
{
    const double width = size.width();
    const double height = size.height();
    const double statusHeight = statusShown ? StatusBarHeight : 0;
    Layout layout;
    layout.composer = QRectF(0, height - kb - composerHeight, width, composerHeight);
    layout.table = QRectF(tableX, 0, tableWidth, height - kb - composerHeight - statusHeight);
    layout.status = QRectF(0, height - kb - composerHeight - StatusBarHeight, width, StatusBarHeight);
    return layout;
}

// ---- View ---------------------------------------------------------------------------------------------------

void ChatViewController::loadView()
{
    auto root = std::make_unique<ChatRootView>(ui::Screen::bounds());
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    QPointer<ChatViewController> self(this);
    // This is the only path by which size changes reach viewSizeDidChange.
    root->onSizeChange = [self] {
        if (self)
            self->viewSizeDidChange();
    };
    setView(std::move(root));
}

void ChatViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    const double width = root->bounds().width();
    const double height = root->bounds().height();
    root->setBackgroundColor(iOS6Theme::chatBackgroundPatternColor());

    // The table starts out filling everything above the input bar. Its bottom inset equals the
    // bar's height.
    auto table = std::make_unique<ui::TableView>(QRectF(0, 0, width, height - ComposerInitialHeight), ui::TableViewStyle::Plain);
    table->setDataSource(this);
    table->setDelegate(this);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->setBackgroundColor(ui::Color::clear());
    // Its height follows the view in viewSizeDidChange, which must see it as it was.
    table->setAutoresizingMask(ui::FlexibleWidth);
    table->setAllowsSelectionDuringEditing(false);
    table->setContentInset(ui::EdgeInsets { 0, 0, ComposerInitialHeight, 0 });
    table->setScrollIndicatorInsets(ui::EdgeInsets { 0, 0, 12, 0 });
    // The estimated height is only set where the table supports it; the fixed row height is set in
    // every case.
    if (ui::TableView::supportsEstimatedRowHeight())
        table->setEstimatedRowHeight(DefaultRowHeight);
    table->setRowHeight(DefaultRowHeight);
    m_tableView = root->addSubview(std::move(table));

    auto composer = std::make_unique<ComposerView>(QRectF(0, height - ComposerInitialHeight, width, ComposerInitialHeight));
    composer->setDelegate(this);
    // The flexible top margin keeps the bar at the same distance from the bottom when the view
    // resizes.
    composer->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    m_composer = root->addSubview(std::move(composer));

    // The status bar starts just above the input bar and stays hidden until showSearchStatus is
    // called.
    auto status = std::make_unique<ui::View>(QRectF(0, height - ComposerInitialHeight - StatusBarHeight, width, StatusBarHeight));
    status->setBackgroundColor(iOS6Theme::thinkingBackgroundColor());
    status->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    auto label = std::make_unique<ui::Label>(QRectF(8, 0, width - 16, StatusBarHeight));
    label->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(12)));
    label->setTextColor(iOS6Theme::secondaryTextColor());
    label->setBackgroundColor(ui::Color::clear());
    label->setAutoresizingMask(ui::FlexibleWidth);
    m_searchStatusLabel = status->addSubview(std::move(label));
    m_searchStatusView = root->addSubview(std::move(status));
    m_searchStatusView->setHidden(true); // once added: adding a view shows it
    _buildEmptyPlaceholder();

    // A screen that has no conversation gets a new one from the store before the first reload, so
    // the data source has messages to read.
    if (!m_turn->conversation())
        m_turn->setConversation(ConversationStore::sharedStore().createNewConversation());
    _reload();

    auto tap = std::make_unique<ui::TapGestureRecognizer>([this](ui::GestureRecognizer* recognizer) {
        // A tap into the input bar is the field taking the keyboard, as on the platform, not a dismissal.
        if (!m_composer->frame().contains(recognizer->locationInView(view())))
            _dismissKeyboard();
    });
    // Taps still reach the rows and the input bar's controls. The recognizer only adds the
    // keyboard dismissal on top of them.
    tap->setCancelsTouchesInView(false);
    root->addGestureRecognizer(std::move(tap));

    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Add, [this] { startNewConversation(); }));
    _installDrawerButton();

    // The keyboard and theme observers are removed together with the load observer in the
    // destructor.
    auto& center = sys::NotificationCenter::defaultCenter();
    center.addObserver(QString::fromLatin1(ui::KeyboardWillShowNotification), this,
        [this](const QVariantMap& userInfo) { _keyboardWillShow(userInfo); });
    center.addObserver(QString::fromLatin1(ui::KeyboardWillHideNotification), this,
        [this](const QVariantMap& userInfo) { _keyboardWillHide(userInfo); });
    center.addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void ChatViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The theme and the mode look of the plus button are read again each time the screen comes
    // forward, then the table is reloaded and scrolled to its end.
    _applyTheme();
    m_composer->refreshPlusButtonVisuals();
    _reload();
}

void ChatViewController::didReceiveMemoryWarning()
{
    ui::ViewController::didReceiveMemoryWarning();
    // Only the cells' caches are dropped. The conversation and the table are left as they are.
    ChatMessageCell::flushCaches();
    Logger::sharedLogger().warn(QStringLiteral("ChatVC didReceiveMemoryWarning — caches flushed"));
}

void ChatViewController::_applyTheme()
{
    view()->setBackgroundColor(iOS6Theme::chatBackgroundPatternColor());
    m_tableView->setBackgroundColor(ui::Color::clear());
    m_composer->setBackgroundColor(ui::Color::clear());
    m_searchStatusView->setBackgroundColor(iOS6Theme::thinkingBackgroundColor());
    m_searchStatusLabel->setTextColor(iOS6Theme::secondaryTextColor());
}

void ChatViewController::_themeChanged()
{
    // The caches are flushed before reloadData, so the rows are drawn again in the new theme's
    // colours. The drawer button is recreated so that it takes the new style.
    ChatMessageCell::flushCaches();
    _applyTheme();
    _styleEmptyPlaceholder();
    _installDrawerButton();
    m_tableView->reloadData();
}

void ChatViewController::_installDrawerButton()
{
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::titled(sys::localized("菜单"), ui::BarButtonItemStyle::Bordered, [this] { _toggleDrawer(); }));
}

void ChatViewController::_toggleDrawer()
{
    _dismissKeyboard();
    // The drawer is reached only through this notification. The keyboard is put away first so it
    // does not stay over the drawer.
    sys::NotificationCenter::defaultCenter().post(QString::fromLatin1(DrawerViewControllerToggleNotification));
}

// ---- Conversations ------------------------------------------------------------------------------------------

void ChatViewController::loadConversation(const ConversationPtr& conversation)
{
    // A stream is torn down only when the conversation changes, so loading the shown conversation
    // again leaves its stream running.
    if (conversation != m_turn->conversation())
        _teardownActiveStream();
    m_turn->setConversation(conversation);
    // Before the view has loaded, the conversation is only stored; viewDidLoad's reload shows it
    // later.
    if (!isViewLoaded())
        return;
    _reload();
    _scrollToBottomNowAnimated(false);
}

void ChatViewController::_onLoadConversation(const QVariantMap& userInfo)
{
    const QString conversationID = userInfo.value(QString::fromLatin1(ChatViewControllerConversationIDKey)).toString();
    // A missing ID, or one the store does not know, leaves the screen as it is.
    if (conversationID.isEmpty())
        return;
    if (ConversationPtr conversation = ConversationStore::sharedStore().conversationWithID(conversationID))
        loadConversation(conversation);
}

void ChatViewController::startNewConversation()
{
    Logger::sharedLogger().info(QStringLiteral("ChatVC startNewConversation (in-place)"));
    // Any running stream is ended before the empty check, so a tap during a turn stops it without
    // saving.
    _teardownActiveStream();
    const ConversationPtr& shown = m_turn->conversation();
    if (shown && shown->messages().isEmpty())
        return; // repeated taps never pile up empty conversations
    m_turn->setConversation(ConversationStore::sharedStore().createNewConversation());
    if (isViewLoaded())
        _reload();
}

void ChatViewController::_teardownActiveStream()
{
    // Before the view has loaded no turn can have run (sending needs the input bar), and the turn's clean-up
    // touches the views: a conversation loaded into a screen not yet shown would crash it.
    if (!isViewLoaded())
        return;
    m_turn->teardown();
}

void ChatViewController::_reload()
{
    // The scroll comes after reloadData, so the offset uses the new content size. The placeholder
    // follows whether the conversation is empty.
    m_tableView->reloadData();
    _scrollToBottomNowAnimated(false);
    updateEmptyPlaceholder();
}

// ---- Scrolling, keyboard, layout ----------------------------------------------------------------------------

void ChatViewController::scrollToBottomAnimated(bool animated)
{
    const ConversationPtr& shown = m_turn->conversation();
    // An empty conversation is not scrolled. The internal method below has no such check, and
    // _reload uses it directly.
    if (shown && !shown->messages().isEmpty())
        _scrollToBottomNowAnimated(animated);
}

void ChatViewController::_scrollToBottomNowAnimated(bool animated)
{
    const ui::EdgeInsets inset = m_tableView->contentInset();
    // The offset takes the table's current insets into account, so the last row ends up above the
    // input bar.
    const double y = bottomOffsetY(m_tableView->contentSize().height(), m_tableView->bounds().height(), inset.top, inset.bottom);
    m_tableView->setContentOffset(QPointF(0, y), animated);
}

void ChatViewController::_dismissKeyboard()
{
    m_composer->textView()->resignFirstResponder();
}

void ChatViewController::layoutForKeyboard(double animationSeconds)
{
    // The table's x and width are taken as they are, so only vertical frames change. The layout is
    // captured by value, and the animation block checks that the controller still exists.
    const Layout layout = layoutFor(view()->bounds().size(), m_tableView->frame().x(), m_tableView->frame().width(),
        m_lastKeyboardHeight, m_composer->frame().height(), !m_searchStatusView->isHidden());
    QPointer<ChatViewController> self(this);
    ui::View::animate(animationSeconds, [self, layout] {
        if (self)
            self->applyLayout(layout);
    });
}

void ChatViewController::applyLayout(const Layout& layout)
{
    m_composer->setFrame(layout.composer);
    m_tableView->setFrame(layout.table);
    m_searchStatusView->setFrame(layout.status);
}

// The input bar and the status bar have kept their distance from the bottom by themselves; whether the chat
// was at its end is asked before the table takes its new height.
void ChatViewController::viewSizeDidChange()
{
    if (!m_tableView)
        return;
    // This must be measured before applyLayout, which changes the table's height and therefore the
    // remaining distance.
    const bool atEnd = isNearBottom();
    applyLayout(layoutFor(view()->bounds().size(), m_tableView->frame().x(), m_tableView->frame().width(),
        m_lastKeyboardHeight, m_composer->frame().height(), !m_searchStatusView->isHidden()));
    if (atEnd)
        scrollToBottomAnimated(false);
}

void ChatViewController::_keyboardWillShow(const QVariantMap& userInfo)
{
    const QRectF endFrame = userInfo.value(QString::fromLatin1(ui::KeyboardFrameEndUserInfoKey)).toRectF();
    // Window and view coordinates differ by a translation only, so the height carries over.
    m_lastKeyboardHeight = endFrame.height();
    // The frames move with the keyboard over 0.25 seconds, then the chat scrolls to its end so the
    // last message stays visible above the keyboard.
    layoutForKeyboard(0.25);
    scrollToBottomAnimated(true);
}

void ChatViewController::_keyboardWillHide(const QVariantMap&)
{
    // A keyboard height of zero puts the input bar back at the bottom. Hiding the keyboard does
    // not scroll.
    m_lastKeyboardHeight = 0;
    layoutForKeyboard(0.25);
}

void ChatViewController::_adjustForComposerHeight()
{
    // This path is shared by input bar growth and by the status bar showing or hiding, since
    // either one moves the frames.
    layoutForKeyboard(0.2);
    scrollToBottomAnimated(true);
}

// ---- Chat turn screen ---------------------------------------------------------------------------------------

void ChatViewController::reloadMessages()
{
    m_tableView->reloadData();
}

bool ChatViewController::isNearBottom() const
{
    const ui::EdgeInsets inset = m_tableView->contentInset();
    // This is the distance from the visible bottom to the content's end, plus the bottom inset.
    // For example, content 2000, bounds 500, offset 1460 and inset 44 give 84, which is not near;
    // an offset of 1480 gives 64, which is near.
    return m_tableView->contentSize().height() - m_tableView->bounds().height() - m_tableView->contentOffset().y()
            + inset.bottom
        < FollowBottomDistance;
}

void ChatViewController::redrawLastRow()
{
    const ConversationPtr& shown = m_turn->conversation();
    const int count = int(shown->messages().size());
    // This is measured before the redraw, because a growing answer would push the end further
    // away.
    const bool nearBottom = isNearBottom();

    const ui::IndexPath last { 0, count - 1 };
    // If the table's row count matches the conversation, only the last row is redrawn. Otherwise,
    // for example 4 rows for 5 messages after a message was added, the whole table reloads.
    if (m_tableView->numberOfSections() > 0 && m_tableView->numberOfRowsInSection(0) == count) {
        const MessagePtr message = messageAtRow(count - 1);
        auto* cell = dynamic_cast<ChatMessageCell*>(m_tableView->cellForRowAtIndexPath(last));
        if (cell && message) {
            cell->applyMessage(message);
            // The empty updates pair makes the table ask for heights again and resize the row
            // while keeping the same cell.
            m_tableView->beginUpdates();
            m_tableView->endUpdates();
            cell->layoutIfNeeded();
        } else {
            // When the last row's cell is not on screen, only that row is reloaded.
            m_tableView->reloadRowsAtIndexPaths({ last }, ui::TableViewRowAnimation::None);
        }
    } else {
        m_tableView->reloadData();
    }
    if (nearBottom)
        scrollToBottomAnimated(false);
}

void ChatViewController::reloadRowOfMessage(const MessagePtr& message)
{
    const ConversationPtr& shown = m_turn->conversation();
    // The row is found by identity in the shown conversation. A message that is not in it, or a
    // row beyond the table's rows, is ignored.
    const qsizetype row = shown && message ? shown->messages().indexOf(message) : -1;
    if (row < 0 || row >= m_tableView->numberOfRowsInSection(0))
        return;
    m_tableView->reloadRowsAtIndexPaths({ ui::IndexPath { 0, int(row) } }, ui::TableViewRowAnimation::None);
}

void ChatViewController::setComposerStreaming(bool streaming)
{
    m_composer->setIsStreaming(streaming);
}

void ChatViewController::showSearchStatus(const QString& text)
{
    m_searchStatusLabel->setText(text);
    m_searchStatusView->setHidden(false);
    _adjustForComposerHeight();
}

void ChatViewController::hideSearchStatus()
{
    m_searchStatusView->setHidden(true);
    _adjustForComposerHeight();
}

void ChatViewController::showAlert(const QString& title, const QString& message)
{
    // The title, message and the single "好" button are localised here. The alert has no delegate.
    auto alert = std::make_unique<ui::AlertView>(sys::localized(title), sys::localized(message), nullptr, sys::localized("好"));
    ui::AlertView::show(std::move(alert));
}

void ChatViewController::markMessageStreaming(const QString& messageID)
{
    ChatMessageCell::markMessageStreaming(messageID);
}

void ChatViewController::markMessageDone(const QString& messageID)
{
    ChatMessageCell::markMessageDone(messageID);
}

bool ChatViewController::applicationIsActive() const
{
    // Only the Active state counts, so both background and inactive count as not active.
    return ui::Application::shared().applicationState() == ui::ApplicationState::Active;
}

void ChatViewController::scheduleAnswerNotification(const QString& body)
{
    ui::LocalNotification notification;
    // A fire date of now makes the notification appear at once.
    notification.fireDate = sys::Clock::now();
    notification.alertBody = body;
    notification.alertAction = sys::localized("查看");
    notification.applicationIconBadgeNumber = 1;
    ui::LocalNotifications::schedule(notification);
}

// ---- Input bar ----------------------------------------------------------------------------------------------

void ChatViewController::didSendText(ComposerView*, const QString& text, const QStringList& images, bool deepThinking,
    bool webSearch, bool imageGen)
{
    // The send checks, the modes and the stream are all handled by the turn. The controller only
    // passes the input on.
    m_turn->sendUserMessage(text, images, deepThinking, webSearch, imageGen);
}

void ChatViewController::composerDidChangeHeight(ComposerView*)
{
    _adjustForComposerHeight();
}

void ChatViewController::composerDidTapStop(ComposerView*)
{
    m_turn->stop();
}

// ---- Message table ------------------------------------------------------------------------------------------

MessagePtr ChatViewController::messageAtRow(int row) const
{
    const ConversationPtr& shown = m_turn->conversation();
    // A missing conversation or an out-of-range row gives null, which callers treat as no message.
    if (!shown || row < 0 || row >= shown->messages().size())
        return nullptr;
    return shown->messages()[row];
}

int ChatViewController::numberOfRowsInSection(ui::TableView*, int)
{
    const ConversationPtr& shown = m_turn->conversation();
    return shown ? int(shown->messages().size()) : 0;
}

std::optional<double> ChatViewController::heightForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    const MessagePtr message = messageAtRow(path.row);
    // A missing message falls back to the default height.
    if (!message)
        return DefaultRowHeight;
    const double height = ChatMessageCell::heightForMessage(message, float(tableView->bounds().width()));
    // A zero, negative, infinite or NaN height falls back to 80, since NaN fails the comparison.
    return height > 0 && std::isfinite(height) ? height : DefaultRowHeight;
}

std::unique_ptr<ui::TableViewCell> ChatViewController::cellForRowAtIndexPath(ui::TableView* tableView,
    const ui::IndexPath& path)
{
    const QString identifier = QString::fromLatin1(ChatMessageCell::ReuseIdentifier);
    std::unique_ptr<ChatMessageCell> cell = tableView->dequeueReusableCell<ChatMessageCell>(identifier);
    if (!cell)
        cell = std::make_unique<ChatMessageCell>(ui::TableViewCellStyle::Default, identifier);
    // The delegate and the clear background are set on every reuse, not only on new cells.
    cell->setDelegate(this);
    // Rows lie on the chat background, in both themes.
    cell->setBackgroundColor(ui::Color::clear());
    const ConversationPtr& shown = m_turn->conversation();
    // A bad index or a null message gives a warning row instead of an invalid access.
    if (!shown || path.row < 0 || path.row >= shown->messages().size())
        cell->textLabel()->setText(QStringLiteral("⚠️ 消息索引越界"));
    else if (!shown->messages()[path.row])
        cell->textLabel()->setText(QStringLiteral("⚠️ 消息为空"));
    else
        cell->applyMessage(shown->messages()[path.row]);
    return cell;
}

// ---- Plus menu ----------------------------------------------------------------------------------------------

void ChatViewController::composerDidTapPlusButton(ComposerView*)
{
    // The menu is created lazily and only once. If it has been destroyed elsewhere, the QPointer
    // becomes null and a new menu is created. It is refreshed before each showing.
    if (!m_plusMenu) {
        m_plusMenu = new ComposerPlusMenuView(QRectF());
        m_plusMenu->setDelegate(this);
    }
    m_plusMenu->refresh();
    m_plusMenu->showInView(view());
}

void ChatViewController::plusMenuDeepThinkingEnabledChanged(ComposerPlusMenuView*, bool)
{
    m_composer->refreshPlusButtonVisuals();
}

void ChatViewController::plusMenuWebSearchEnabledChanged(ComposerPlusMenuView*, bool)
{
    m_composer->refreshPlusButtonVisuals();
}

void ChatViewController::plusMenuImageGenEnabledChanged(ComposerPlusMenuView* menu, bool)
{
    m_composer->refreshPlusButtonVisuals();
    // Only the image mode toggle refreshes the menu itself, so its own contents follow the new
    // mode.
    menu->refresh();
}

void ChatViewController::plusMenuDidTapImageUpload(ComposerPlusMenuView*)
{
    m_composer->presentImagePickerFromViewController(this);
}

void ChatViewController::plusMenuDidTapMoreModels(ComposerPlusMenuView*)
{
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(std::make_unique<ModelManagementViewController>(), true);
}

void ChatViewController::plusMenuDidTapMoreCharacters(ComposerPlusMenuView*)
{
    if (ui::NavigationController* nav = navigationController())
        nav->pushViewController(std::make_unique<CharacterManagementViewController>(), true);
}

void ChatViewController::plusMenuDidSelectChatModelID(ComposerPlusMenuView*, const QString& modelID)
{
    Logger::sharedLogger().info(QStringLiteral("CHAT ⊕ switched chat model → %1").arg(modelID));
    // The chat model and the character can change the empty placeholder; the image model below
    // only logs.
    updateEmptyPlaceholder();
}

void ChatViewController::plusMenuDidSelectImageModelID(ComposerPlusMenuView*, const QString& modelID)
{
    Logger::sharedLogger().info(QStringLiteral("CHAT ⊕ switched image model → %1").arg(modelID));
}

void ChatViewController::plusMenuDidSelectCharacterName(ComposerPlusMenuView*, const QString& name)
{
    Logger::sharedLogger().info(QStringLiteral("CHAT ⊕ switched character → %1").arg(name));
    updateEmptyPlaceholder();
}
