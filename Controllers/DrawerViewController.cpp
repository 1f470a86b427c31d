/*
 * Builds the window's root, where the main navigation controller's view fills the screen and a
 * menu sheet waits one full height above the top edge. The sheet holds a navigation bar, a search
 * field and a grouped table, and openSidebar slides it down. The controller serves the table as
 * its data source and delegate: section 0 is new chat, section 1 holds five management entries,
 * section 2 holds recent conversations, and a non-empty search folds everything into one results
 * section. Actions that leave the sheet go through closeThen, which starts the close animation and
 * runs the action later through handles kept in m_scheduled. Pushes add one more short hop through
 * m_deferredPush.
 */
#include "Controllers/DrawerViewController.h"

#include "App/AppDelegate.h"
#include "App/iOS6Theme.h"
#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/LogViewController.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "Services/Logger.h"
#include "Views/IconDrawing.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "ui/Application.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/Screen.h"

#include <QDebug>
#include <QLinearGradient>
#include <QPainter>

namespace {

// Tag by which CardBackgroundView and _applyCardBackgroundOnCell find the card image inside a
// row's background view.
constexpr int CardImageTag = 777;
// Reuse identifier for the menu-entry cells of sections 0 and 1 only; conversation rows are built
// elsewhere.
const char* const MenuCellIdentifier = "MenuSheetCardCell";
// Icon types of the six menu entries, by entry index.
constexpr int MenuIconTypes[] = { IconDrawing::ChatBubble, IconDrawing::Layers, IconDrawing::Person,
    IconDrawing::Document, IconDrawing::Gear, IconDrawing::Export };

// The glossy sheet's shadow along its bottom edge: black fading downwards, below the sheet and moving with it.
class SheetShadowView final : public ui::View {
public:
    using ui::View::View;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The gradient runs over the view's own height, which shadowFrameBelow sets to 10 points:
        // black at alpha 110 on top, fading to transparent at the bottom.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0, 0, 0, 110));
        gradient.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), gradient);
    }
};

// A row's glossy background: its card keeps the row's width when the row is resized after it was last used, as
// when the window is made wider or narrower.
class CardBackgroundView final : public ui::View {
public:
    using ui::View::View;

protected:
    void layoutSubviews() override
    {
        ui::View* card = viewWithTag(CardImageTag);
        // A width under 50, as before the first layout, leaves the frame that
        // _applyCardBackgroundOnCell already computed; the card is always 39 high at y 1.5.
        if (card && bounds().width() >= 50)
            card->setFrame(QRectF(0, 1.5, bounds().width(), 39));
    }
};

QRectF shadowFrameBelow(const QRectF& sheet)
{
    // Uses the same x and width as the sheet, so giving both views frames from one target rect
    // keeps the shadow under the sheet during animations.
    return QRectF(sheet.left(), sheet.bottom(), sheet.width(), 10);
}

int entryIndex(const ui::IndexPath& path)
{
    // Gives the flat index used by _titleForFlatIndex, MenuIconTypes and didSelectRowAtIndexPath:
    // section 0 row 0 gives 0, and section 1 rows 0 to 4 give 1 to 5. For example, section 1 row 3
    // gives 4, the settings entry. It is meaningful only for sections 0 and 1.
    return path.section == 0 ? path.row : path.row + 1;
}

}

DrawerViewController::DrawerViewController(std::unique_ptr<ui::NavigationController> mainViewController)
{
    // The raw pointer is taken before the move hands ownership to the child list.
    m_mainNav = mainViewController.get();
    addChildViewController(std::move(mainViewController));
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(DrawerViewControllerToggleNotification), this,
        [this](const QVariantMap&) { _onToggleRequest(); });
}

DrawerViewController::~DrawerViewController()
{
    // Removes the observer and cancels the pending push and every scheduled action, so none fire
    // after destruction; their callbacks also guard with QPointer.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    m_deferredPush.cancel();
    for (const sys::DispatchAfterHandle& handle : m_scheduled)
        handle.cancel();
}

QString DrawerViewController::_titleForFlatIndex(int index)
{
    // The order of these cases must match MenuIconTypes and the index branches in
    // didSelectRowAtIndexPath.
    switch (index) {
    case 0:
        return sys::localized("新对话");
    case 1:
        return sys::localized("模型管理");
    case 2:
        return sys::localized("角色管理");
    case 3:
        return sys::localized("日志");
    case 4:
        return sys::localized("设置");
    case 5:
        return sys::localized("导出对话");
    default:
        return QString("");
    }
}

// ---- Views --------------------------------------------------------------------------------------------------

void DrawerViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    _buildViewHierarchy();
}

double DrawerViewController::sheetHeight()
{
    const double height = view()->bounds().height();
    // A view under 200 high, such as 0 before layout, falls back to the screen height, so the
    // sheet's open and hidden frames never collapse.
    return height < 200 ? ui::Screen::bounds().height() : height;
}

void DrawerViewController::_buildViewHierarchy()
{
    ui::View* root = view();
    const double width = root->bounds().width();
    const double height = sheetHeight();
    const bool flat = IsIOS7OrLater();
    // The slot sits 10 points below the bar: a 64-point bar gives 74, a 44-point bar gives 60.
    const double slotTop = flat ? 74 : 60;

    root->setBackgroundColor(ui::Color::black());

    ui::View* mainView = m_mainNav->view();
    mainView->setFrame(root->bounds());
    mainView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Added first, so the shadow and sheet added afterwards draw above the main screen.
    root->addSubview(std::unique_ptr<ui::View>(mainView));

    // Starts at y = -height, entirely above the visible area, until openSidebar animates it to y
    // 0.
    auto sheet = std::make_unique<ui::View>(QRectF(0, -height, width, height));
    sheet->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    sheet->setBackgroundColor(iOS6Theme::pinstripeBackground());
    if (!flat) {
        // Added before the sheet, so it stacks beneath it, with its frame taken from the same
        // off-screen rect.
        m_sheetShadow = root->addSubview(std::make_unique<SheetShadowView>(shadowFrameBelow(QRectF(0, -height, width, height))));
        m_sheetShadow->setHidden(true); // once added: adding a view shows it
    }
    m_sheetView = root->addSubview(std::move(sheet));
    m_sheetView->setHidden(true);

    auto bar = std::make_unique<ui::NavigationBar>(QRectF(0, 0, width, flat ? 64 : 44));
    bar->setAutoresizingMask(ui::FlexibleWidth);
    // Kept in a member because the bar is given only a raw pointer to the item.
    m_sheetItem = std::make_unique<ui::NavigationItem>(sys::localized("菜单"));
    m_sheetItem->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, [this] { _doneTapped(); }));
    m_sheetItem->setRightBarButtonItem(ui::BarButtonItem::titled(sys::localized("+ 新对话"), ui::BarButtonItemStyle::Bordered,
        [this] { _newChatTapped(); }));
    bar->pushNavigationItem(m_sheetItem.get(), false);
    m_navBar = m_sheetView->addSubview(std::move(bar));

    auto slot = std::make_unique<ui::ImageView>(QRectF(10, slotTop, width - 20, 34));
    slot->setImage(iOS6Theme::stretchableRecessedSlotImage());
    slot->setAutoresizingMask(ui::FlexibleWidth);
    m_searchSlot = m_sheetView->addSubview(std::move(slot));

    auto field = std::make_unique<ui::TextField>(QRectF(14, slotTop + 4, width - 28, 26));
    field->setAutoresizingMask(ui::FlexibleWidth);
    field->setBackgroundColor(ui::Color::clear());
    field->setFont(ui::Font::systemFont(15));
    field->setPlaceholder(sys::localized("搜索对话…"));
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setReturnKeyType(ui::ReturnKeyType::Search);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setDelegate(this);
    // The clear button empties the field without a typed change: the search follows the text it leaves.
    ui::TextField* searchField = field.get();
    // The raw field pointer is captured because the field is owned by the sheet view, not by the
    // lambda.
    field->addAction(ui::ControlEvent::EditingChanged, [this, searchField] { _applySearchQuery(searchField->text()); });
    m_searchField = m_sheetView->addSubview(std::move(field));

    // The table starts 42 below the slot top, which is the 34-point slot plus an 8-point gap. Its
    // height never drops below 120; for example, a 480-high sheet with slotTop 60 gives a table at
    // 102 that is 378 high.
    const double tableTop = slotTop + 42;
    auto table = std::make_unique<ui::TableView>(QRectF(0, tableTop, width, std::max(120.0, height - tableTop)),
        ui::TableViewStyle::Grouped);
    table->setDataSource(this);
    table->setDelegate(this);
    table->setBackgroundColor(iOS6Theme::pinstripeBackground());
    table->setOpaque(false);
    table->setSeparatorStyle(flat ? ui::TableViewCellSeparatorStyle::SingleLine : ui::TableViewCellSeparatorStyle::None);
    table->setSeparatorColor(iOS6Theme::hairlineColor());
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_menuTable = m_sheetView->addSubview(std::move(table));

    // Registered only once the subviews exist; _styleSheet still checks them.
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
    // Applies the initial theme styling, which also builds the icons and the recent list and loads
    // the table.
    _styleSheet();
}

void DrawerViewController::_styleSheet()
{
    if (!m_sheetView || !m_menuTable || !m_searchField || !m_navBar) {
        qInfo("[MenuSheet] _styleSheet: missing subview — skip");
        return;
    }
    const bool flat = IsIOS7OrLater();
    const bool dark = iOS6Theme::isDarkMode();
    // In flat style the sheet is white, or 0.11 grey in dark mode; otherwise it takes the theme's
    // nav bar bottom colour.
    if (flat)
        m_sheetView->setBackgroundColor(dark ? ui::Color::fromWhite(0.11) : ui::Color::white());
    else
        m_sheetView->setBackgroundColor(iOS6Theme::navbarBottomColor());

    m_navBar->setBarStyle(dark ? ui::BarStyle::Black : ui::BarStyle::Default);
    // Clears any background image and tint, so the bar style alone decides the look.
    m_navBar->setBackgroundImage(nullptr);
    m_navBar->setTintColor(std::nullopt);

    m_menuTable->setBackgroundColor(iOS6Theme::pinstripeBackground());
    m_menuTable->setSeparatorColor(iOS6Theme::hairlineColor());
    m_menuTable->setSeparatorStyle(flat ? ui::TableViewCellSeparatorStyle::SingleLine : ui::TableViewCellSeparatorStyle::None);

    // In flat style the slot becomes a rounded filled rectangle. The other branch resets the
    // radius to 0 and restores the image, so switching themes undoes either look.
    if (flat) {
        m_searchSlot->setImage(nullptr);
        m_searchSlot->setBackgroundColor(iOS6Theme::colorWithHex(dark ? QStringLiteral("#2C2C2E") : QStringLiteral("#E9E9EB")));
        m_searchSlot->setCornerRadius(10);
        m_searchSlot->setClipsToBounds(true);
    } else {
        m_searchSlot->setBackgroundColor(ui::Color::clear());
        m_searchSlot->setCornerRadius(0);
        m_searchSlot->setImage(iOS6Theme::stretchableRecessedSlotImage());
    }

    m_searchField->setTextColor(iOS6Theme::textColor());
    m_searchField->setPlaceholder(sys::localized("搜索对话…"));

    // Icons are rebuilt with the current tint, in MenuIconTypes order, so m_menuIcons[index] lines
    // up with entryIndex.
    m_menuIcons.clear();
    for (int type : MenuIconTypes)
        m_menuIcons.append(IconDrawing::imageForType(type, QSizeF(26, 26), iOS6Theme::tabBarSelectedTintColor()));

    _rebuildRecentList();
    m_menuTable->reloadData();
}

void DrawerViewController::_themeChanged()
{
    _styleSheet();
    // The status bar is restyled only while open; when closed, closeSidebarAnimated restores
    // m_savedStatusBarStyle instead.
    if (m_open)
        ui::Application::shared().setStatusBarStyle(themeStatusBarStyle(), false);
}

// ---- Opening and closing ------------------------------------------------------------------------------------

void DrawerViewController::_onToggleRequest()
{
    toggleSidebar();
}

void DrawerViewController::toggleSidebar()
{
    if (m_open)
        closeSidebarAnimated(true);
    else
        openSidebar();
}

void DrawerViewController::openSidebar()
{
    if (m_open)
        return;
    // Forces the view to load, so m_sheetView and the table exist before being touched.
    view(); // the sheet exists once the view has loaded
    // Set before the animation, so a close requested during the slide finds the sheet open.
    m_open = true;
    m_sheetView->setHidden(false);
    if (m_sheetShadow)
        m_sheetShadow->setHidden(false);
    _rebuildRecentList();
    m_menuTable->reloadData();

    ui::Application& application = ui::Application::shared();
    // Saved so that closeSidebarAnimated can restore it.
    m_savedStatusBarStyle = application.statusBarStyle();
    application.setStatusBarStyle(themeStatusBarStyle(), false);

    const QRectF target(0, 0, view()->bounds().width(), sheetHeight());
    // QPointer captures let the animation blocks skip views or a controller deleted before they
    // run.
    QPointer<ui::View> sheet = m_sheetView;
    QPointer<ui::View> shadow = m_sheetShadow;
    QPointer<DrawerViewController> self(this);
    // BeginFromCurrentState makes an open during a closing slide start from wherever the sheet
    // currently is.
    ui::View::animate(AnimationDuration, 0, ui::AnimationOptionBeginFromCurrentState, [sheet, shadow, target] {
        if (sheet)
            sheet->setFrame(target);
        if (shadow)
            shadow->setFrame(shadowFrameBelow(target));
    }, [self](bool) {
        // The sheet now covers the screen below: its fields must not take the keyboard (Tab) unseen.
        if (self && self->m_open)
            self->m_mainNav->view()->setEnabled(false);
    });
}

void DrawerViewController::closeSidebarAnimated(bool animated)
{
    if (!m_open)
        return;
    m_open = false;
    // The main screen is re-enabled at once, while opening disables it only after the slide ends;
    // if the sheet was closed mid-slide, the open completion sees m_open false and leaves it
    // enabled.
    m_mainNav->view()->setEnabled(true);
    ui::Application::shared().setStatusBarStyle(m_savedStatusBarStyle, false);
    // Drops keyboard focus from the search field while the sheet leaves.
    m_searchField->resignFirstResponder();

    // Sends the sheet back to one full height above the top edge.
    const QRectF target(0, -sheetHeight(), view()->bounds().width(), sheetHeight());
    QPointer<ui::View> sheet = m_sheetView;
    QPointer<ui::View> shadow = m_sheetShadow;
    auto place = [sheet, shadow, target] {
        if (sheet)
            sheet->setFrame(target);
        if (shadow)
            shadow->setFrame(shadowFrameBelow(target));
    };
    auto hide = [sheet, shadow] {
        if (sheet)
            sheet->setHidden(true);
        if (shadow)
            shadow->setHidden(true);
    };
    // Without animation, the sheet is placed and hidden immediately.
    if (!animated) {
        place();
        hide();
        return;
    }
    QPointer<DrawerViewController> self(this);
    // The screen the sheet uncovers takes no click until it has gone (a second click on 菜单 while the sheet
    // comes down still closes it).
    auto hold = std::make_shared<ui::InteractionHold>();
    ui::View::animate(AnimationDuration, 0, ui::AnimationOptionBeginFromCurrentState, place, [self, hide, hold](bool) {
        hold->end();
        // Reopened meanwhile: the sheet stays.
        if (self && !self->m_open)
            hide();
    });
}

// ---- Deferred actions ---------------------------------------------------------------------------------------

void DrawerViewController::_doneTapped()
{
    closeSidebarAnimated(true);
}

void DrawerViewController::_newChatTapped()
{
    QPointer<DrawerViewController> self(this);
    // AfterCloseDelay (0.31) exceeds AnimationDuration (0.28), so the action runs after the sheet
    // has left.
    closeThen(AfterCloseDelay, [self] {
        if (self)
            self->_newChatAfterClose();
    });
}

void DrawerViewController::closeThen(double delay, std::function<void()> action)
{
    closeSidebarAnimated(true);
    // Let go when the action has run, or when it is called off.
    auto hold = std::make_shared<ui::InteractionHold>();
    // Handles are kept so the destructor can cancel actions that have not yet run.
    m_scheduled.append(sys::Dispatch::after(delay, [hold, action = std::move(action)] { action(); }));
}

void DrawerViewController::_newChatAfterClose()
{
    const std::vector<ui::ViewController*> stack = m_mainNav->viewControllers();
    // Acts only when the root of the stack is a ChatViewController; an empty stack or another root
    // type does nothing.
    if (auto* chat = stack.empty() ? nullptr : dynamic_cast<ChatViewController*>(stack.front()))
        chat->startNewConversation();
}

void DrawerViewController::pushViewControllerAfterClose(std::unique_ptr<ui::ViewController> viewController)
{
    QPointer<DrawerViewController> self(this);
    // The scheduled call keeps the screen alive until it runs.
    auto held = std::make_shared<std::unique_ptr<ui::ViewController>>(std::move(viewController));
    closeThen(AfterCloseDelay, [self, held] {
        if (self)
            self->_pushNow(std::move(*held));
    });
}

void DrawerViewController::_pushNow(std::unique_ptr<ui::ViewController> viewController)
{
    if (!viewController)
        return;
    // Pops to the root without animation, so the new screen always lands directly above the root.
    if (m_mainNav->viewControllers().size() > 1)
        m_mainNav->popToRootViewController(false);
    // Held in a member rather than captured, so a second _pushNow replaces the pending screen and
    // cancels the earlier timer.
    m_pendingPushVC = std::move(viewController);
    m_deferredPush.cancel();
    QPointer<DrawerViewController> self(this);
    // Clicks stay held from the sheet's close on until the push, which holds them through its slide.
    auto hold = std::make_shared<ui::InteractionHold>();
    // A 0.05 s hop before the animated push; the hold keeps clicks blocked until the timer's
    // lambda is released.
    m_deferredPush = sys::Dispatch::after(0.05, [self, hold] {
        if (self)
            self->_deferredPushNow();
    });
}

void DrawerViewController::_deferredPushNow()
{
    if (!m_pendingPushVC)
        return;
    // Checked again because the stack can change during the 0.05 s wait.
    if (m_mainNav->viewControllers().size() > 1)
        m_mainNav->popToRootViewController(false);
    m_mainNav->pushViewController(std::move(m_pendingPushVC), true);
}

// ---- Menu table ---------------------------------------------------------------------------------------------

QString DrawerViewController::sectionTitle(int section) const
{
    // While searching there is one section, so every section gets the same results title.
    if (isSearching())
        return sys::localized("对话搜索结果");
    switch (section) {
    case 0:
        return sys::localized("聊天");
    case 1:
        return sys::localized("管理");
    default:
        // Returns an empty title when there are no recent conversations.
        return m_recentConversations.isEmpty() ? QString("") : sys::localized("最近对话");
    }
}

int DrawerViewController::numberOfSectionsInTableView(ui::TableView*)
{
    return isSearching() ? 1 : 3;
}

int DrawerViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    if (isSearching())
        return int(m_searchResults.size());
    if (section == 2) {
        // A "show more" row is added when the list is collapsed and more than 6 exist in total;
        // for example, 9 in total with 6 listed gives 7 rows.
        const bool showMore = !m_recentExpanded && m_recentTotalCount > RecentCollapsedCount;
        return int(m_recentConversations.size()) + (showMore ? 1 : 0);
    }
    // Section 0 has one row, section 1 has five, and any other section has none.
    return section == 0 ? 1 : section == 1 ? 5 : 0;
}

std::optional<QString> DrawerViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    return sectionTitle(section);
}

std::unique_ptr<ui::View> DrawerViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionHeaderViewWithTitle(sectionTitle(section), tableView->bounds().width());
}

std::optional<double> DrawerViewController::heightForHeaderInSection(ui::TableView*, int section)
{
    return iOS6Theme::groupedSectionHeaderHeightForTitle(sectionTitle(section));
}

std::optional<double> DrawerViewController::heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&)
{
    return IsIOS7OrLater() ? 44.0 : 42.0;
}

std::unique_ptr<ui::TableViewCell> DrawerViewController::cellForRowAtIndexPath(ui::TableView* tableView,
    const ui::IndexPath& path)
{
    if (isSearching())
        return _conversationCell(tableView, path.row < m_searchResults.size() ? m_searchResults[path.row] : nullptr, true);
    if (path.section == 2) {
        if (path.row < m_recentConversations.size())
            return _conversationCell(tableView, m_recentConversations[path.row], false);
        // Rows past the recent list are the "show more" row.
        return _showMoreCell(tableView);
    }
    const QString identifier = QString::fromLatin1(MenuCellIdentifier);
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(identifier);
    // Only new cells get the card background; reused cells already carry it.
    if (!cell) {
        cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        _installCardBackgroundOnCell(cell.get());
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    }
    // Reapplied on every use, since the theme may have changed after the cell was made.
    _applyCardBackgroundOnCell(cell.get(), tableView);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);

    const int index = entryIndex(path);
    ui::Label* title = cell->textLabel();
    title->setBackgroundColor(ui::Color::clear());
    title->setOpaque(false);
    title->setText(_titleForFlatIndex(index));
    title->setFont(ui::Font::boldSystemFont(16));
    title->setTextColor(iOS6Theme::textColor());
    title->setTextAlignment(ui::TextAlignment::Left);
    if (!IsIOS7OrLater()) {
        // Outside flat style, titles get a one-point downward text shadow: dark in dark mode,
        // near-white otherwise.
        title->setShadowColor(iOS6Theme::isDarkMode() ? ui::Color::fromWhite(0, 0.35) : ui::Color::fromWhite(1, 0.9));
        title->setShadowOffset(QSizeF(0, 1));
    } else {
        title->setShadowColor(std::nullopt);
    }
    // The bounds check leaves the icon empty if m_menuIcons has no entry at this index.
    cell->imageView()->setImage(index >= 0 && index < m_menuIcons.size() ? m_menuIcons[index] : nullptr);
    return cell;
}

void DrawerViewController::_installCardBackgroundOnCell(ui::TableViewCell* cell)
{
    // Flat style uses a plain colour and no background view.
    if (IsIOS7OrLater()) {
        cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
        cell->setBackgroundView(nullptr);
        return;
    }
    // The tagged card sits inside a CardBackgroundView, so layoutSubviews can refit its width
    // later.
    auto background = std::make_unique<CardBackgroundView>();
    background->setBackgroundColor(ui::Color::clear());
    auto card = std::make_unique<ui::ImageView>();
    card->setTag(CardImageTag);
    background->addSubview(std::move(card));
    cell->setBackgroundView(std::move(background));
}

void DrawerViewController::_applyCardBackgroundOnCell(ui::TableViewCell* cell, ui::TableView* tableView)
{
    if (IsIOS7OrLater()) {
        cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
        cell->contentView()->setBackgroundColor(ui::Color::clear());
        cell->setBackgroundView(nullptr);
        cell->setSelectedBackgroundView(nullptr);
        return;
    }
    ui::View* background = cell->backgroundView();
    auto* card = background ? dynamic_cast<ui::ImageView*>(background->viewWithTag(CardImageTag)) : nullptr;
    // There is no card when the cell was built in flat style; nothing more is done then.
    if (!card)
        return;
    const ui::ImagePtr image = iOS6Theme::stretchableCardBackgroundImage();
    card->setImage(image);
    // Without a card image, the background falls back to a solid colour.
    if (!image) {
        background->setBackgroundColor(iOS6Theme::isDarkMode() ? iOS6Theme::colorWithHex(QStringLiteral("#26262A")) : ui::Color::white());
        return;
    }
    // Width comes from the background first, then the table minus 20, then the screen minus 20;
    // for example, a fresh background of width 0 in a 320-wide table gives 300.
    double width = background->bounds().width();
    if (width < 50)
        width = tableView->bounds().width() - 20;
    if (width < 50)
        width = ui::Screen::bounds().width() - 20;
    card->setFrame(QRectF(0, 1.5, width, 39));
}

void DrawerViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    tableView->deselectRowAtIndexPath(path, true);
    // Search results and recent rows are conversation rows and are handled separately.
    if (isSearching() || path.section == 2) {
        _didSelectConversationRow(path);
        return;
    }
    // Outside a search, no section above 1 other than 2 has menu entries.
    if (path.section > 1)
        return;
    const int index = entryIndex(path);
    Logger::sharedLogger().info(QStringLiteral("MenuSheet → %1").arg(_titleForFlatIndex(index)));
    // Indexes follow _titleForFlatIndex: 0 new chat, 1 models, 2 characters, 3 log, 4 settings, 5
    // export.
    if (index == 0) {
        _newChatTapped();
        return;
    }
    if (index == 2) {
        pushViewControllerAfterClose(std::make_unique<CharacterManagementViewController>());
        return;
    }
    if (index == 4) {
        pushViewControllerAfterClose(std::make_unique<SettingsViewController>());
        return;
    }
    if (index == 3) {
        pushViewControllerAfterClose(std::make_unique<LogViewController>());
        return;
    }
    if (index == 5) {
        QPointer<DrawerViewController> self(this);
        // Export waits for OpenConversationDelay (0.33) rather than AfterCloseDelay, and runs in
        // place instead of pushing a screen.
        closeThen(OpenConversationDelay, [self] {
            if (self)
                self->_exportConversationsAfterClose();
        });
        return;
    }
    if (index == 1) {
        pushViewControllerAfterClose(std::make_unique<ModelManagementViewController>());
        return;
    }
}
