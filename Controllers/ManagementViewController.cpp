/*
 * Builds the management hub's two-section grouped table from a fixed list of row texts, and pushes
 * the matching screen when a row is tapped. rowTexts is the one source for row counts and titles,
 * and didSelectRowAtIndexPath maps the same section and row pairs to controllers, so the two must
 * stay in the same order. A theme notification and each appearance reapply the backgrounds and
 * reload the table, so cells and headers pick up the current theme colours.
 */
#include "Controllers/ManagementViewController.h"

#include "App/iOS6Theme.h"
#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/GroupedTableScreen.h"
#include "Controllers/LogViewController.h"
#include "Controllers/ModelManagementViewController.h"
#include "Controllers/SettingsViewController.h"
#include "sys/NotificationCenter.h"
#include "sys/Text.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

namespace {

// The rows by section: their texts, in order.
const char* const* rowTexts(int section, int* count)
{
    // Untranslated keys; cellForRowAtIndexPath passes each one through sys::localized when it
    // shows it.
    static const char* const configuration[] = { "设置" };
    static const char* const tools[] = { "模型管理", "角色管理", "日志" };
    if (section == 0) {
        *count = 1;
        return configuration;
    }
    if (section == 1) {
        *count = 3;
        return tools;
    }
    *count = 0;
    return nullptr;
}

}

ManagementViewController::ManagementViewController()
{
    setTitle(sys::localized("管理"));
}

ManagementViewController::~ManagementViewController()
{
    // Removes the theme observer added in viewDidLoad, so its lambda, which captures this, cannot
    // run after destruction.
    sys::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_tableView) {
        // Detaches this object so the table no longer calls back into a controller that is going
        // away.
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void ManagementViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    m_tableView = GroupedTableScreen::install(view(), this, this);
    // The lambda ignores the notification's payload; any theme change just repaints.
    sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), this,
        [this](const QVariantMap&) { _themeChanged(); });
}

void ManagementViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Repaints on every appearance as well, so a theme change made while another screen was on top
    // is still shown.
    _themeChanged();
}

void ManagementViewController::_themeChanged()
{
    GroupedTableScreen::applyBackgrounds(view(), m_tableView);
    if (m_tableView)
        m_tableView->reloadData();
}

int ManagementViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    int count = 0;
    // Only the count matters here; the returned list is ignored.
    rowTexts(section, &count);
    return count;
}

std::optional<QString> ManagementViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    if (section == 0)
        return sys::localized("配置");
    if (section == 1)
        return sys::localized("工具");
    return std::nullopt;
}

// The theme's header, as on the other grouped screens: the table's own look does not follow dark mode.
std::unique_ptr<ui::View> ManagementViewController::viewForHeaderInSection(ui::TableView* tableView, int section)
{
    return iOS6Theme::groupedSectionHeaderViewWithTitle(titleForHeaderInSection(tableView, section).value_or(QString()),
        tableView->bounds().width());
}

std::unique_ptr<ui::TableViewCell> ManagementViewController::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    // One identifier for every row, so a dequeued cell may carry another row's text and subviews,
    // which the code below resets.
    const QString identifier = QStringLiteral("MgmtCell");
    std::unique_ptr<ui::TableViewCell> cell = tableView->dequeueReusableCell(identifier);
    if (!cell)
        cell = std::make_unique<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    // The row's own labels come back at the next layout while they have something to show.
    ui::Label* title = cell->textLabel();
    // The title label and image view are only detached, not deleted, because the cell keeps them;
    // any other subview is freed.
    for (ui::View* subview : cell->contentView()->subviews()) {
        subview->removeFromSuperview();
        if (subview != title && subview != cell->imageView())
            subview->deleteLater();
    }
    cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
    title->setBackgroundColor(ui::Color::clear());
    title->setTextColor(iOS6Theme::textColor());
    title->setFont(ui::Font::systemFont(iOS6Theme::fontPointSizeForBase(16)));
    int count = 0;
    const char* const* texts = rowTexts(path.section, &count);
    // A row past the section's count gets an empty title instead of reading beyond the list.
    title->setText(path.row < count ? sys::localized(texts[path.row]) : QString(""));
    if (path.section == 0)
        cell->imageView()->setImage(nullptr);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    return cell;
}

void ManagementViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& path)
{
    std::unique_ptr<ui::ViewController> next;
    // These pairs follow rowTexts: section 0 row 0 is settings, and section 1 rows 0 to 2 are
    // model management, character management and log.
    if (path.section == 0 && path.row == 0)
        next = std::make_unique<SettingsViewController>();
    else if (path.section == 1 && path.row == 0)
        next = std::make_unique<ModelManagementViewController>();
    else if (path.section == 1 && path.row == 1)
        next = std::make_unique<CharacterManagementViewController>();
    else if (path.section == 1 && path.row == 2)
        next = std::make_unique<LogViewController>();
    if (next) {
        // Without a navigation controller the new screen is not shown and is destroyed with next.
        if (ui::NavigationController* navigation = navigationController())
            navigation->pushViewController(std::move(next), true);
    }
    // Deselects every tapped row, including rows that open nothing.
    tableView->deselectRowAtIndexPath(path, true);
}
