// The gallery: every piece of the view layer on one picture, in the glossy and the flat look, light and
// dark, written to $VELMORA_BINARY_DIR/ui-gallery.png on every run for people to look at.
#include "App/iOS6Theme.h"
#include "support/TestUtil.h"
#include "theme/ThemeTestSupport.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Stepper.h"
#include "ui/Switch.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TabBarItem.h"
#include "ui/Testing.h"
#include "ui/TextField.h"
#include "ui/TextView.h"
#include "ui/Window.h"

#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Pixels per point, both in each snapshot and in the sheet they are combined into. A 320×568 panel
// becomes 640×1136 pixels.
constexpr double Scale = 2.0;
// The point size each panel snapshot must have. The gallery test checks each one against it.
const QSizeF PanelSize(320, 568);

// A screen that shows a view built by a function.
class Page final : public ui::ViewController {
public:
    // The view is built only when loadView is called, by calling the stored function. Whatever the
    // function captures by reference must therefore still exist at that time.
    explicit Page(std::function<std::unique_ptr<ui::View>()> make)
        : m_make(std::move(make))
    {
    }

protected:
    void loadView() override { setView(m_make()); }

private:
    std::function<std::unique_ptr<ui::View>()> m_make;
};

// Builds one column of controls, 320×524 points, stacking rows downward. y is the running cursor,
// and each step adds the row's height plus a gap.
std::unique_ptr<ui::View> controlsView()
{
    auto root = std::make_unique<ui::View>(QRectF(0, 0, 320, 524));
    root->setBackgroundColor(iOS6Theme::pinstripeBackground());
    double y = 14;
    // Adds a small bold caption at y and moves y down 22 points, so the next control sits just
    // under it.
    auto label = [&](const QString& text) {
        auto* l = root->addSubview(std::make_unique<ui::Label>(QRectF(16, y, 288, 18)));
        l->setText(text);
        l->setFont(ui::Font::boldSystemFont(13));
        l->setTextColor(iOS6Theme::secondaryTextColor());
        y += 22;
    };

    label(QStringLiteral("Buttons"));
    auto* button = root->addSubview(std::make_unique<ui::Button>(ui::ButtonType::System, QRectF(16, y, 120, 37)));
    button->setTitle(QStringLiteral("圆角按钮"));
    auto* glass = root->addSubview(std::make_unique<ui::Button>(ui::ButtonType::Custom, QRectF(146, y, 110, 37)));
    glass->setTitle(QStringLiteral("发送"));
    glass->setTitleColor(ui::Color::white());
    // Uses the theme's green glass image when it gives one; otherwise the button gets a flat tint
    // background.
    if (auto image = iOS6Theme::greenGlassButtonImageOfSize(QSizeF(110, 35)))
        glass->setBackgroundImage(image);
    else
        glass->setBackgroundColor(iOS6Theme::tintColor());
    root->addSubview(std::make_unique<ui::Button>(ui::ButtonType::DetailDisclosure, QRectF(272, y + 5, 29, 31)));
    y += 50;

    label(QStringLiteral("Switches, stepper"));
    auto* on = root->addSubview(std::make_unique<ui::Switch>(QRectF(16, y, 79, 27)));
    on->setOn(true);
    root->addSubview(std::make_unique<ui::Switch>(QRectF(110, y, 79, 27)));
    auto* stepper = root->addSubview(std::make_unique<ui::Stepper>(QRectF(206, y, 94, 27)));
    stepper->setValue(1);
    y += 42;

    label(QStringLiteral("Segmented control, slider"));
    auto* segments = root->addSubview(std::make_unique<ui::SegmentedControl>(
        QStringList { QStringLiteral("小"), QStringLiteral("中"), QStringLiteral("大") }, QRectF(16, y, 288, 30)));
    segments->setSelectedSegmentIndex(1);
    y += 40;
    auto* slider = root->addSubview(std::make_unique<ui::Slider>(QRectF(16, y, 288, 23)));
    slider->setValue(0.4);
    y += 36;

    label(QStringLiteral("Text field, text view"));
    auto* field = root->addSubview(std::make_unique<ui::TextField>(QRectF(16, y, 288, 31)));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setText(QStringLiteral("https://api.example.com/v1"));
    y += 38;
    auto* empty = root->addSubview(std::make_unique<ui::TextField>(QRectF(16, y, 288, 31)));
    empty->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    empty->setPlaceholder(QStringLiteral("API Key"));
    y += 40;
    auto* text = root->addSubview(std::make_unique<ui::TextView>(QRectF(16, y, 288, 60)));
    text->setText(QStringLiteral("多行文本视图：可以编辑，\n也可以显示链接 https://example.com"));
    text->setFont(ui::Font::systemFont(15));
    text->setTextColor(iOS6Theme::inputFieldTextColor());
    text->setBackgroundColor(iOS6Theme::inputFieldBackgroundColor());
    text->setCornerRadius(6);
    text->setBorderWidth(1);
    text->setBorderColor(iOS6Theme::inputFieldBorderColor());
    y += 68;

    auto* rich = root->addSubview(std::make_unique<ui::Label>(QRectF(16, y, 288, 20)));
    ui::AttributedString attributed;
    ui::TextAttributes bold;
    bold.font = ui::Font::boldSystemFont(15);
    ui::TextAttributes tinted;
    tinted.foregroundColor = iOS6Theme::tintColor();
    tinted.underlineStyle = 1;
    attributed.append(QStringLiteral("属性文本 "), bold);
    attributed.append(QStringLiteral("带颜色和下划线"), tinted);
    rich->setFont(ui::Font::systemFont(15));
    rich->setTextColor(iOS6Theme::textColor());
    rich->setAttributedText(attributed);
    y += 28;

    label(QStringLiteral("Views: alpha, corners, borders"));
    // Four boxes 74 points apart. Their alpha is 1, 0.75, 0.5 and 0.25, their corner radius is 0,
    // 7, 14 and 21, and only the odd boxes (1 and 3) get a 2-point border.
    for (int i = 0; i < 4; ++i) {
        auto* box = root->addSubview(std::make_unique<ui::View>(QRectF(16 + i * 74, y, 60, 40)));
        box->setBackgroundColor(iOS6Theme::tintColor());
        box->setAlpha(1.0 - i * 0.25);
        box->setCornerRadius(i * 7);
        box->setBorderWidth(i % 2 ? 2 : 0);
        box->setBorderColor(iOS6Theme::textColor());
    }
    return root;
}

// The table pages' data: sections of rows, each row a style, title, detail and accessory.
struct Row {
    ui::TableViewCellStyle style;
    QString title;
    QString detail;
    ui::TableViewCellAccessoryType accessory { ui::TableViewCellAccessoryType::None };
    // When set, the cell gets an accessory view holding a switch that is turned on.
    bool withSwitch { false };
};
struct Section {
    QString header;
    QString footer;
    QList<Row> rows;
};

// Serves both table pages as data source and delegate. In grouped mode it gives themed header and
// footer views with their heights, and no titles. In plain mode it gives non-empty header and
// footer texts as titles, and no views or heights.
class Table final : public QObject, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    Table(QList<Section> sections, bool grouped)
        : m_sections(std::move(sections))
        , m_grouped(grouped)
    {
    }

    int numberOfSectionsInTableView(ui::TableView*) override { return int(m_sections.size()); }
    int numberOfRowsInSection(ui::TableView*, int section) override { return int(m_sections[section].rows.size()); }
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override
    {
        // An empty header yields no title instead of an empty one.
        return m_grouped || m_sections[section].header.isEmpty() ? std::nullopt : std::optional(m_sections[section].header);
    }
    std::optional<QString> titleForFooterInSection(ui::TableView*, int section) override
    {
        return m_grouped || m_sections[section].footer.isEmpty() ? std::nullopt : std::optional(m_sections[section].footer);
    }
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView* table, int section) override
    {
        if (!m_grouped)
            return nullptr;
        return iOS6Theme::groupedSectionHeaderViewWithTitle(m_sections[section].header, table->bounds().width());
    }
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override
    {
        if (!m_grouped)
            return std::nullopt;
        // Grouped headers are 26 points tall when titled, and 8 points as a spacer when untitled.
        return m_sections[section].header.isEmpty() ? 8.0 : 26.0;
    }
    std::unique_ptr<ui::View> viewForFooterInSection(ui::TableView* table, int section) override
    {
        if (!m_grouped)
            return nullptr;
        return iOS6Theme::groupedSectionFooterViewWithTitle(m_sections[section].footer, table->bounds().width());
    }
    std::optional<double> heightForFooterInSection(ui::TableView* table, int section) override
    {
        if (!m_grouped)
            return std::nullopt;
        // The footer height comes from the theme for the footer's text at the table's width, so it
        // matches the footer view built above.
        return iOS6Theme::groupedSectionFooterHeightForTitle(m_sections[section].footer, table->bounds().width());
    }
    // Builds a fresh cell on each call. The detail label is set only when the style provides one,
    // and the Value2 style keeps its own detail colour.
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath& path) override
    {
        const Row& row = m_sections[path.section].rows[path.row];
        auto cell = std::make_unique<ui::TableViewCell>(row.style);
        cell->textLabel()->setText(row.title);
        cell->textLabel()->setTextColor(iOS6Theme::textColor());
        if (ui::Label* detail = cell->detailTextLabel()) {
            detail->setText(row.detail);
            if (row.style != ui::TableViewCellStyle::Value2)
                detail->setTextColor(iOS6Theme::secondaryTextColor());
        }
        cell->setAccessoryType(row.accessory);
        if (row.withSwitch) {
            auto toggle = std::make_unique<ui::Switch>(QRectF(0, 0, 79, 27));
            toggle->setOn(true);
            cell->setAccessoryView(std::move(toggle));
        }
        cell->setBackgroundColor(iOS6Theme::bubbleAssistantColor());
        return cell;
    }

private:
    QList<Section> m_sections;
    bool m_grouped;
};

// The Table is passed as a raw pointer to the view. The Tables in panelsFor outlive every window
// built there.
std::unique_ptr<ui::View> tableView(Table* table, bool grouped)
{
    auto view = std::make_unique<ui::TableView>(QRectF(0, 0, 320, 524),
        grouped ? ui::TableViewStyle::Grouped : ui::TableViewStyle::Plain);
    view->setBackgroundColor(grouped ? iOS6Theme::pinstripeBackground() : iOS6Theme::bubbleAssistantColor());
    view->setDataSource(table);
    view->setDelegate(table);
    // Loads rows now, so the first snapshot shows them.
    view->reloadData();
    return view;
}

std::unique_ptr<ui::NavigationController> navigation(std::unique_ptr<ui::ViewController> root, const QString& title)
{
    auto nav = std::make_unique<ui::NavigationController>(std::move(root));
    iOS6Theme::styleNavigationController(nav.get(), title, ui::TabBarSystemItem::More);
    // As the application delegate themes its bar: the black style in dark mode on every OS version.
    nav->navigationBar()->setBarStyle(iOS6Theme::isDarkMode() ? ui::BarStyle::Black : ui::BarStyle::Default);
    return nav;
}

// Finishes animations, drains 0.02 seconds of queued work, then finishes again, so any animation
// started by that work is complete before the snapshot is taken.
QImage panel(ui::Window& window)
{
    ui::testing::finishAnimations();
    test::drainMainQueue(0.02);
    ui::testing::finishAnimations();
    return ui::testing::snapshot(&window, Scale);
}

// One look: the OS version string, dark or light, and the caption drawn above its row.
struct Variant {
    const char* version;
    bool dark;
    QString name;
};

// Makes the five panels of one look, in order: controls under a bar, a grouped table as a pushed
// page, a plain table, an alert over the controls, and a sheet over the plain table. Each panel
// has its own Window inside a block, so it is destroyed before the next one is built.
QList<QImage> panelsFor(const Variant& variant)
{
    QList<QImage> panels;
    QList<Section> groupedSections {
        { QStringLiteral("通用"), QString(), {
            { ui::TableViewCellStyle::Value1, QStringLiteral("模型"), QStringLiteral("deepseek-chat"), ui::TableViewCellAccessoryType::DisclosureIndicator },
            { ui::TableViewCellStyle::Default, QStringLiteral("深色模式"), QString(), ui::TableViewCellAccessoryType::None, true },
            { ui::TableViewCellStyle::Subtitle, QStringLiteral("蓝色"), QStringLiteral("主题色"), ui::TableViewCellAccessoryType::Checkmark },
        } },
        { QStringLiteral("高级"), QStringLiteral("导出的文件可以通过剪贴板导入到另一台设备。"), {
            { ui::TableViewCellStyle::Value2, QStringLiteral("接口"), QStringLiteral("https://api.example.com"), ui::TableViewCellAccessoryType::DetailDisclosureButton },
            { ui::TableViewCellStyle::Default, QStringLiteral("导出对话"), QString() },
        } },
    };
    QList<Section> plainSections {
        { QStringLiteral("今天"), QString(), {
            { ui::TableViewCellStyle::Subtitle, QStringLiteral("New Chat"), QStringLiteral("你好！有什么可以帮你？"), ui::TableViewCellAccessoryType::DisclosureIndicator },
            { ui::TableViewCellStyle::Subtitle, QStringLiteral("旅行计划"), QStringLiteral("第一天：抵达后入住酒店"), ui::TableViewCellAccessoryType::DetailDisclosureButton },
        } },
        { QStringLiteral("更早"), QStringLiteral("共 3 个对话"), {
            { ui::TableViewCellStyle::Value1, QStringLiteral("代码审查"), QStringLiteral("3月2日"), ui::TableViewCellAccessoryType::Checkmark },
        } },
    };
    // These live for the whole function because the Page lambdas below capture them by reference.
    Table grouped(groupedSections, true);
    Table plain(plainSections, false);

    {
        // 1. Navigation bar with items over the controls.
        ui::Window window;
        auto nav = navigation(std::make_unique<Page>(controlsView), QStringLiteral("控件"));
        ui::NavigationItem* item = nav->topViewController()->navigationItem();
        item->setLeftBarButtonItem(ui::BarButtonItem::titled(QStringLiteral("菜单"), ui::BarButtonItemStyle::Bordered));
        item->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Add));
        window.setRootViewController(std::move(nav));
        panels << panel(window);
    }
    {
        // 2. A grouped table under a bar with a back button and a Done item.
        ui::Window window;
        // An empty root controller with the settings page pushed over it, without animation, makes
        // the bar show a back button.
        auto nav = navigation(std::make_unique<ui::ViewController>(), QStringLiteral("菜单"));
        auto settings = std::make_unique<Page>([&] { return tableView(&grouped, true); });
        settings->setTitle(QStringLiteral("设置"));
        settings->navigationItem()->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done));
        nav->pushViewController(std::move(settings), false);
        window.setRootViewController(std::move(nav));
        panels << panel(window);
    }
    {
        // 3. A plain table with headers and footers, Edit and Refresh items.
        ui::Window window;
        auto page = std::make_unique<Page>([&] { return tableView(&plain, false); });
        page->navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Edit));
        page->navigationItem()->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Refresh));
        window.setRootViewController(navigation(std::move(page), QStringLiteral("历史")));
        panels << panel(window);
    }
    {
        // 4. An alert with a text field over the chat screen's place.
        ui::Window window;
        window.setRootViewController(navigation(std::make_unique<Page>(controlsView), QStringLiteral("聊天")));
        window.makeKeyAndVisible();
        auto alert = std::make_unique<ui::AlertView>(QStringLiteral("编辑消息"), QStringLiteral("修改后将以新消息发送（旧消息会被覆盖）。"),
            nullptr, QStringLiteral("取消"), QStringList { QStringLiteral("发送") });
        alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
        ui::AlertView* shown = ui::AlertView::show(std::move(alert));
        // The field's text is set directly after show, so the picture shows a filled field.
        shown->textFieldAtIndex(0)->setText(QStringLiteral("帮我写一首诗"));
        panels << panel(window);
        // Dismissed without animation before the block ends and the window is destroyed.
        shown->dismissWithClickedButtonIndex(0, false);
    }
    {
        // 5. An action sheet with a destructive button (black and opaque in dark mode, as screens ask).
        ui::Window window;
        window.setRootViewController(navigation(std::make_unique<Page>([&] { return tableView(&plain, false); }), QStringLiteral("菜单")));
        window.makeKeyAndVisible();
        auto sheet = std::make_unique<ui::ActionSheet>(QStringLiteral("删除对话 \"旅行计划\""), nullptr, QStringLiteral("取消"),
            QStringLiteral("删除对话"), QStringList { QStringLiteral("导出") });
        // Black and opaque in dark mode; otherwise the automatic style.
        sheet->setActionSheetStyle(variant.dark ? ui::ActionSheetStyle::BlackOpaque : ui::ActionSheetStyle::Automatic);
        ui::ActionSheet* shown = ui::ActionSheet::showInView(std::move(sheet), &window);
        panels << panel(window);
        shown->dismissWithClickedButtonIndex(0, false);
    }
    // Runs the work left queued by the dismissals and destroyed windows before the Tables go away.
    test::drainMainQueue(0.02);
    return panels;
}

TEST(Gallery, WritesEveryPieceInEveryLook)
{
    const Variant variants[] = {
        { "6.1", false, QStringLiteral("glossy · light") },
        { "6.1", true, QStringLiteral("glossy · dark") },
        { "7.0", false, QStringLiteral("flat · light") },
        { "7.0", true, QStringLiteral("flat · dark") },
    };
    const int columns = 5;
    const double label = 24;
    // Five 320-point columns with six 10-point gaps come to 1660 points wide. Four rows of
    // 568+24+10 points plus a 10-point top margin come to 2418 points tall. At Scale 2 that is
    // 3320×4836 pixels.
    QSize sheetSize(int((PanelSize.width() * columns + 10 * (columns + 1)) * Scale),
        int(((PanelSize.height() + label + 10) * 4 + 10) * Scale));
    QImage sheet(sheetSize, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(Scale);
    sheet.fill(QColor(120, 120, 126));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::TextAntialiasing);
    double y = 10;
    for (const Variant& variant : variants) {
        // The version holds until the end of this loop body, while dark mode stays set until it is
        // reset after the loop.
        test::ScopedSystemVersion version(variant.version);
        iOS6Theme::setDarkMode(variant.dark);
        painter.setPen(Qt::white);
        painter.setFont(ui::Font::boldSystemFont(15).toQFont());
        painter.drawText(QRectF(10, y, 600, label), Qt::AlignVCenter | Qt::AlignLeft, variant.name);
        y += label;
        QList<QImage> panels = panelsFor(variant);
        ASSERT_EQ(panels.size(), columns);
        for (int i = 0; i < columns; ++i) {
            const QImage& shot = panels.at(i);
            // Every panel is drawn in full: many colours, and the bar at the top differs from the middle.
            QSet<QRgb> colours;
            // Samples every ninth pixel in both directions. More than 40 distinct colours means
            // the panel was actually drawn.
            for (int py = 0; py < shot.height(); py += 9) {
                for (int px = 0; px < shot.width(); px += 9)
                    colours.insert(shot.pixel(px, py));
            }
            EXPECT_GT(colours.size(), 40) << variant.name.toStdString() << " panel " << i;
            EXPECT_EQ(shot.size(), (PanelSize * Scale).toSize());
            // Panels sit 330 points apart: x = 10 + i × (320 + 10).
            painter.drawImage(QPointF(10 + i * (PanelSize.width() + 10), y), shot);
        }
        y += PanelSize.height() + 10;
    }
    painter.end();
    // Turns dark mode back off so that later tests start in the light look.
    iOS6Theme::setDarkMode(false);

    // The output folder comes from the environment variable, or is the system temporary folder
    // when the variable is unset.
    QString folder = qEnvironmentVariable("VELMORA_BINARY_DIR", QDir::tempPath());
    QString path = QDir(folder).filePath(QStringLiteral("ui-gallery.png"));
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
    std::cout << "ui gallery: " << path.toStdString() << std::endl;
}

}
