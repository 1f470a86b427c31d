// The model management screen: its section map, provider headers, model rows with stars and default
// checkmarks, folding, deletion with its confirmation, the capability switches and the footers' addresses.

#include "ModelScreensSupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/ModelAddViewController.h"
#include "support/Contrast.h"
#include "support/LabelRoom.h"
#include "support/OSVersion.h"
#include "sys/NotificationCenter.h"
#include "sys/UserDefaults.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/GestureRecognizer.h"
#include "ui/Switch.h"

#include <gtest/gtest.h>

using modeltest::model;
using modeltest::provider;
using modeltest::Screen;
using M = ModelManagementViewController;

namespace {

void seedTwoProviders()
{
    ASSERT_TRUE(M::saveProviders({
        provider("p-ds", "deepseek", "https://api.deepseek.example", { model("deepseek-chat", "chat", true), model("shared-id") }),
        provider("p-zp", "zhipu", "https://user:secret@open.zhipu.example/api/paas/v4?key=abc",
            { model("shared-id"), model("cogview-3", "image") }),
    }));
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(SettingsKeyModel, QStringLiteral("shared-id"));
    defaults.setString(SettingsKeyImageGenModel, QStringLiteral("cogview-3"));
}

template <class T>
T* findTagged(ui::TableViewCell* cell, int tag)
{
    for (T* child : cell->contentView()->findChildren<T*>()) {
        if (child->tag() == tag)
            return child;
    }
    return nullptr;
}

}

TEST(ModelManagement, WithoutProvidersTheTableHasThreeSections)
{
    Screen<M> screen;
    ui::TableView* table = screen->tableView();
    ASSERT_EQ(3, table->numberOfSections());
    EXPECT_EQ(2, table->numberOfRowsInSection(0));
    EXPECT_EQ(1, table->numberOfRowsInSection(1));
    EXPECT_EQ(2, table->numberOfRowsInSection(2));
    EXPECT_EQ("添加", screen->titleForHeaderInSection(table, 1));
    // No image model anywhere: the image row names the fallback template and the footer gives the hint.
    ui::TableViewCell* imageRow = screen.cell(table, 0, 1);
    ASSERT_TRUE(imageRow);
    EXPECT_EQ("生图模型 · 智谱", findTagged<ui::Label>(imageRow, 9003)->text());
    EXPECT_EQ("(未添加) — 输入栏开启生图后发送即生成图片", findTagged<ui::Label>(imageRow, 9002)->text());
    EXPECT_TRUE(screen->titleForFooterInSection(table, 0)->endsWith("生图：先在「添加」里选生图模型类型。"));

    sys::UserDefaults::standard().setBool(SettingsKeyImageGenFeatureEnabled, false);
    screen->_themeChanged();
    EXPECT_EQ(1, table->numberOfRowsInSection(0));
    EXPECT_EQ("点「测试」验证连接；点「搜索」从 /v1/models 拉取可选用模型。", screen->titleForFooterInSection(table, 0));
}

TEST(ModelManagement, ProviderSectionsRowsStarsAndCheckmarks)
{
    seedTwoProviders();
    Screen<M> screen;
    ui::TableView* table = screen->tableView();
    ASSERT_EQ(5, table->numberOfSections());
    EXPECT_EQ("▼  DeepSeek (2)", screen->titleForHeaderInSection(table, 1));
    EXPECT_EQ("▼  智谱 (2)", screen->titleForHeaderInSection(table, 2));
    EXPECT_EQ(36.0, screen->heightForHeaderInSection(table, 1));
    EXPECT_EQ(1, screen->_sectionForAdd() - 2);
    EXPECT_TRUE(screen->_hasAnyImageEntry());

    struct Row {
        int section, row;
        QString text;
        bool checked;
        QString star;
        bool badge;
    };
    const QList<Row> rows {
        { 1, 0, "deepseek-chat", false, "★", false },
        { 1, 1, "shared-id", true, "☆", false }, // the same id in two providers: both checked
        { 2, 0, "shared-id", true, "☆", false },
        { 2, 1, "cogview-3", true, "☆", true },
    };
    for (const Row& expected : rows) {
        SCOPED_TRACE(expected.text.toStdString() + " in section " + std::to_string(expected.section));
        ui::TableViewCell* cell = screen.cell(table, expected.section, expected.row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(expected.text, cell->textLabel()->text());
        EXPECT_EQ(expected.checked, cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark);
        ui::Button* star = findTagged<ui::Button>(cell, M::StarTagBase + expected.row);
        ASSERT_TRUE(star);
        EXPECT_EQ(expected.star, star->title());
        EXPECT_EQ(expected.badge, findTagged<ui::Label>(cell, 9001) != nullptr);
    }

    // A star tap flips only that model and redraws its row.
    ui::Button* star = findTagged<ui::Button>(screen.cell(table, 2, 0), M::StarTagBase);
    ASSERT_TRUE(ui::testing::tap(star));
    screen.settle();
    const QVariantMap zhipu = M::savedProviders().at(1).toMap();
    EXPECT_TRUE(zhipu.value("models").toList().at(0).toMap().value("starred").toBool());
    EXPECT_FALSE(M::savedProviders().at(0).toMap().value("models").toList().at(1).toMap().value("starred").toBool());
    EXPECT_EQ("★", findTagged<ui::Button>(screen.cell(table, 2, 0), M::StarTagBase)->title());

    // A tap on a model makes it the default of its kind.
    screen->didSelectRowAtIndexPath(table, { 1, 0 });
    EXPECT_EQ("deepseek-chat", sys::UserDefaults::standard().string(SettingsKeyModel));
    EXPECT_EQ(ui::TableViewCellAccessoryType::Checkmark, screen.cell(table, 1, 0)->accessoryType());
    EXPECT_EQ(ui::TableViewCellAccessoryType::None, screen.cell(table, 2, 0)->accessoryType());
}

TEST(ModelManagement, FoldingKeepsTheHeaderCountAndSurvivesLeaving)
{
    seedTwoProviders();
    {
        Screen<M> screen;
        std::unique_ptr<ui::View> header = screen->viewForHeaderInSection(screen->tableView(), 1);
        ASSERT_EQ(M::HeaderTagBase, header->tag());
        ui::GestureRecognizer* recognizer = header->gestureRecognizers().value(0);
        ASSERT_TRUE(recognizer);
        screen->_headerTapped(recognizer);
        screen.settle();
        EXPECT_EQ(0, screen->tableView()->numberOfRowsInSection(1));
        EXPECT_EQ("▶  DeepSeek (2)", screen->titleForHeaderInSection(screen->tableView(), 1));
    }
    Screen<M> again;
    EXPECT_EQ(0, again->tableView()->numberOfRowsInSection(1));
    EXPECT_EQ(2, again->tableView()->numberOfRowsInSection(2));
}

TEST(ModelManagement, DeleteAsksFirstAndCancelChangesNothing)
{
    seedTwoProviders();
    Screen<M> screen;
    ui::TableView* table = screen->tableView();
    EXPECT_TRUE(*screen->canEditRowAtIndexPath(table, { 1, 0 }));
    EXPECT_FALSE(*screen->canEditRowAtIndexPath(table, { 0, 0 }));
    EXPECT_FALSE(*screen->canEditRowAtIndexPath(table, { 3, 0 }));

    screen->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, { 2, 0 });
    screen.settle();
    ui::AlertView* alert = ui::AlertView::shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(M::DeleteAlertTag, alert->tag());
    EXPECT_EQ("确定从列表删除 \"shared-id\"", alert->message());
    alert->dismissWithClickedButtonIndex(0, false);
    screen.settle();
    EXPECT_EQ(2, M::savedProviders().at(1).toMap().value("models").toList().size());
    EXPECT_EQ(2, table->numberOfRowsInSection(2));

    ui::AlertView::setNextAnswerForTesting(1);
    screen->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, { 2, 0 });
    screen.settle();
    // Only the zhipu copy goes; the stored default that named it is cleared.
    EXPECT_EQ(1, M::savedProviders().at(1).toMap().value("models").toList().size());
    EXPECT_EQ(2, M::savedProviders().at(0).toMap().value("models").toList().size());
    EXPECT_EQ(1, table->numberOfRowsInSection(2));
    EXPECT_TRUE(screen->pendingDeleteModel().isEmpty());
    EXPECT_TRUE(screen->pendingDeleteProviderID().isEmpty());
}

TEST(ModelManagement, CapabilitySwitchesStoreAndOnlyImagesRestyles)
{
    Screen<M> screen;
    ui::TableView* table = screen->tableView();
    int restyles = 0;
    const auto token = sys::NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(iOS6ThemeDidChangeNotification), nullptr,
        [&](const QVariantMap&) { ++restyles; });
    for (int row : { 0, 1 }) {
        ui::Switch* toggle = screen.cell(table, 2, row)->contentView()->findChild<ui::Switch*>();
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(toggle->isOn()); // absent means on
        toggle->setOn(false);
        screen->_capToggleChanged(toggle);
        screen.settle();
    }
    sys::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_FALSE(sys::UserDefaults::standard().boolValue(SettingsKeyModelSupportsImages));
    EXPECT_TRUE(sys::UserDefaults::standard().contains(SettingsKeyModelSupportsThinking));
    EXPECT_FALSE(sys::UserDefaults::standard().boolValue(SettingsKeyModelSupportsThinking));
    EXPECT_EQ(1, restyles);
    EXPECT_FALSE(screen.cell(table, 2, 0)->contentView()->findChild<ui::Switch*>()->isOn());
}

// The dark palette lightens the fills of the 测试 and 搜索 buttons and of the 生图 badge; their text stays as
// readable as in light mode (and at least 4.5 : 1 where light mode reaches that), with every accent.
TEST(ModelManagement, DarkModeKeepsTheRowButtonsAndBadgeReadable)
{
    seedTwoProviders();
    struct Shown {
        QString what;
        ui::Color text, fill;
    };
    const auto shown = [](Screen<M>& screen) {
        ui::TableView* table = screen->tableView();
        QList<Shown> result;
        for (int tag : { 8888, 8889 }) {
            ui::Button* button = findTagged<ui::Button>(screen.cell(table, 0, 0), tag);
            if (button && !button->title().isEmpty())
                result.append({ button->title(), button->titleLabel()->textColor(), button->backgroundColor() });
        }
        if (ui::Label* badge = findTagged<ui::Label>(screen.cell(table, 2, 1), 9001))
            result.append({ badge->text(), badge->textColor(), badge->backgroundColor() });
        return result;
    };
    for (int accent = 0; accent < 6; ++accent) {
        SCOPED_TRACE("accent " + iOS6Theme::accentColorName(accent).toStdString());
        iOS6Theme::setAccentColorIndex(accent);
        iOS6Theme::setDarkMode(false);
        Screen<M> screen;
        const QList<Shown> light = shown(screen);
        iOS6Theme::setDarkMode(true);
        screen.settle();
        const QList<Shown> dark = shown(screen);
        ASSERT_EQ(3, light.size());
        ASSERT_EQ(3, dark.size());
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(dark.at(i).what.toStdString());
            EXPECT_EQ(light.at(i).what, dark.at(i).what);
            const double wanted = std::min(4.5, test::contrast(light.at(i).text, light.at(i).fill));
            EXPECT_GE(test::contrast(dark.at(i).text, dark.at(i).fill), wanted);
            // The fills stay the palette's own.
            EXPECT_EQ(i == 0 ? iOS6Theme::secondaryTextColor() : iOS6Theme::tintColor(), dark.at(i).fill);
        }
    }
}

// The platform's checkmark is made for white rows; on the dark palette's rows the default model's checkmark
// still stands out at 3 : 1 or better, in both looks and with every accent.
TEST(ModelManagement, DefaultCheckmarkStandsOutOnDarkRows)
{
    seedTwoProviders();
    test::forEachDarkLookAndAccent([] {
        Screen<M> screen;
        ui::TableViewCell* cell = screen.cell(screen->tableView(), 2, 1);
        ASSERT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
        const test::DrawnContrast mark = test::drawnCheckmark(cell);
        EXPECT_GE(mark.ratio, 3.0) << mark.describe().toStdString();
    });
}

// At the XL and XXL text sizes, in both looks, the default rows show their titles (with the template's name),
// details and buttons whole, the texts clear of the buttons: the rows grow for them, also when a reload builds
// them in cells that showed a checkmarked model before. At the default size every frame and height is the
// designed one.
TEST(ModelManagement, DefaultRowsHaveRoomAtTheLargestTextSizes)
{
    ASSERT_TRUE(M::saveProviders({
        provider("p-an", "anthropic", "https://api.anthropic.example", { model("claude-3-5-haiku-20241022") }),
        provider("p-oa", "openai", "https://api.openai.example", { model("gpt-image-replay", "image") }),
    }));
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(SettingsKeyModel, QStringLiteral("claude-3-5-haiku-20241022"));
    defaults.setString(SettingsKeyImageGenModel, QStringLiteral("gpt-image-replay"));
    const QString titles[] = { "对话模型 · Anthropic", "生图模型 · OpenAI" };
    const auto expectRoom = [&](Screen<M>& screen, int step) {
        ui::TableView* table = screen->tableView();
        for (int row = 0; row < 2; ++row) {
            ui::TableViewCell* cell = screen.cell(table, 0, row);
            ASSERT_TRUE(cell);
            ui::View* content = cell->contentView();
            const double width = content->bounds().width();
            auto* title = findTagged<ui::Label>(cell, 9003);
            auto* detail = findTagged<ui::Label>(cell, 9002);
            ASSERT_TRUE(title && detail);
            EXPECT_EQ(titles[row], title->text());
            QList<ui::Button*> buttons;
            for (int tag : { 8888, 8889 }) {
                if (auto* button = findTagged<ui::Button>(cell, tag))
                    buttons.append(button);
            }
            ASSERT_EQ(buttons.size(), row == 0 ? 2 : 0);
            if (step == 1) {
                EXPECT_EQ(title->frame(), QRectF(12, 5, width - 170, 20));
                EXPECT_EQ(detail->frame(), QRectF(12, 26, row == 0 ? width - 170 : width - 24, 15));
                if (row == 0) {
                    EXPECT_EQ(buttons.at(0)->frame(), QRectF(width - 156, 8, 60, 28));
                    EXPECT_EQ(buttons.at(1)->frame(), QRectF(width - 88, 8, 76, 28));
                }
                EXPECT_EQ(table->rectForRowAtIndexPath({ 0, row }).height(), 44);
                continue;
            }
            for (ui::Label* label : { title, detail }) {
                EXPECT_EQ(test::missingRoom(*label, *content), "") << row;
                for (ui::Button* button : buttons)
                    EXPECT_FALSE(label->frame().intersects(button->frame())) << label->text().toStdString();
            }
            EXPECT_LE(title->frame().bottom(), detail->frame().top()) << row;
            // The row is as high as its text needs, not more: the detail ends 4 points above the row's end.
            EXPECT_LE(content->bounds().height() - detail->frame().bottom(), 4) << row;
            for (ui::Button* button : buttons)
                EXPECT_EQ(test::missingRoom(*button->titleLabel(), *button), "");
        }
    };
    for (const char* version : { "6.1", "7.0" }) {
        for (int step : { 1, 3, 4 }) {
            SCOPED_TRACE(std::string(version) + " text size " + std::to_string(step));
            test::OSVersion look(version);
            iOS6Theme::setFontSize(step);
            Screen<M> screen;
            screen.window().resize(320, 568);
            screen.settle();
            expectRoom(screen, step);
            screen.cell(screen->tableView(), 2, 0);
            screen->tableView()->scrollToRowAtIndexPath({ 0, 0 }, ui::TableViewScrollPosition::Top, false);
            screen->_themeChanged();
            screen.settle();
            expectRoom(screen, step);
        }
    }
    iOS6Theme::setFontSize(1);
}

TEST(ModelManagement, FootersShowProviderAddressesWithoutCredentialsOrQuery)
{
    seedTwoProviders();
    Screen<M> screen;
    EXPECT_EQ("点模型设为默认；左滑删除。端点: https://api.deepseek.example", screen->titleForFooterInSection(screen->tableView(), 1));
    EXPECT_EQ("点模型设为默认；左滑删除。端点: https://open.zhipu.example/api/paas/v4", screen->titleForFooterInSection(screen->tableView(), 2));
}

TEST(ModelManagement, TheAddRowPushesTheAddForm)
{
    Screen<M> screen;
    screen->didSelectRowAtIndexPath(screen->tableView(), { screen->_sectionForAdd(), 0 });
    screen.settle();
    EXPECT_TRUE(dynamic_cast<ModelAddViewController*>(screen.navigation()->topViewController()));
}

TEST(ModelManagement, DeletingTheDefaultsLetsTheDefaultRowsFallBack)
{
    ASSERT_TRUE(M::saveProviders({ provider("p1", "custom", "https://llm.example/v1",
        { model("chat-1"), model("chat-2"), model("img-1", "image"), model("img-2", "image") }) }));
    auto& defaults = sys::UserDefaults::standard();
    defaults.setString(SettingsKeyModel, QStringLiteral("chat-1"));
    defaults.setString(SettingsKeyImageGenModel, QStringLiteral("img-1"));
    Screen<M> screen;
    ui::TableView* table = screen->tableView();
    const auto confirmDelete = [&](int row) {
        ui::AlertView::setNextAnswerForTesting(1);
        screen->commitEditingStyle(table, ui::TableViewCellEditingStyle::Delete, { 1, row });
        screen.settle();
    };

    // The image row takes the first image model left and stores it as the new default.
    confirmDelete(2);
    EXPECT_EQ("img-2 — 输入栏开启生图后发送即生成图片", findTagged<ui::Label>(screen.cell(table, 0, 1), 9002)->text());
    EXPECT_EQ("img-2", defaults.string(SettingsKeyImageGenModel));
    EXPECT_EQ(ui::TableViewCellAccessoryType::Checkmark, screen.cell(table, 1, 2)->accessoryType());

    // No chat model takes over: the chat row falls back to the global settings' model.
    confirmDelete(0);
    EXPECT_FALSE(defaults.contains(SettingsKeyModel) && !defaults.string(SettingsKeyModel).isEmpty());
    const QString fallback = SettingsViewController::loadSettings().value("model").toString();
    EXPECT_EQ(fallback + " — 发送即对话", findTagged<ui::Label>(screen.cell(table, 0, 0), 9002)->text());
    ASSERT_EQ(2, table->numberOfRowsInSection(1));
    EXPECT_EQ("chat-2", screen.cell(table, 1, 0)->textLabel()->text());
    EXPECT_EQ(ui::TableViewCellAccessoryType::None, screen.cell(table, 1, 0)->accessoryType());
}
