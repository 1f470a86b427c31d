// Writes PNGs into the build folder for a person to look at: screen-models.png, the model management screen
// with two providers and the add-provider form (its top, then its models with an image model), light and dark;
// screen-models-xxl.png, the same at the largest text size, glossy and flat, light and dark, the form shown at
// its test row and at its end; screen-models-sheet.png, the screen's quick-pick sheet of long model ids, glossy
// and flat, light and dark. They check only that every state was drawn.

#include "ModelScreensSupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/ModelAddViewController.h"
#include "support/OSVersion.h"
#include "support/TestUtil.h"
#include "sys/UserDefaults.h"
#include "ui/ActionSheet.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using modeltest::model;
using modeltest::provider;

namespace {

// The shots side by side on grey, saved under `name` in the build folder.
void writeContactSheet(QList<QImage> shots, const QString& name)
{
    ASSERT_FALSE(shots.isEmpty());
    for (const QImage& shot : shots)
        ASSERT_FALSE(shot.isNull());
    const QSize cell = shots.first().size();
    const int gap = 16;
    const int count = int(shots.size());
    QImage sheet(count * cell.width() + (count + 1) * gap, cell.height() + 2 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int i = 0; i < count; ++i) {
        shots[i].setDevicePixelRatio(1);
        painter.drawImage(gap + i * (cell.width() + gap), gap, shots[i]);
    }
    painter.end();
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

// Two providers, a chat and an image default.
void seedProviders()
{
    ASSERT_TRUE(ModelManagementViewController::saveProviders({
        provider("p-ds", "deepseek", "https://api.deepseek.example", { model("deepseek-chat", "chat", true), model("deepseek-reasoner") }),
        provider("p-zp", "zhipu", "https://open.zhipu.example/api/paas/v4", { model("glm-4-flash"), model("cogview-3", "image") }),
    }));
    sys::UserDefaults::standard().setString(SettingsKeyModel, QStringLiteral("deepseek-chat"));
    sys::UserDefaults::standard().setString(SettingsKeyImageGenModel, QStringLiteral("cogview-3"));
}

// Pushes the add form over the screen and adds one pending model to it, as a user types one in.
ModelAddViewController* pushFormWithAModel(modeltest::Screen<ModelManagementViewController>& screen)
{
    auto form = std::make_unique<ModelAddViewController>();
    ModelAddViewController* added = form.get();
    screen.navigation()->pushViewController(std::move(form), false);
    screen.settle();
    added->_makeBaseURLField()->resignFirstResponder();
    ui::AlertView::setNextAnswerForTesting(1, QStringLiteral("gpt-4o-mini"));
    added->didSelectRowAtIndexPath(added->formTable(), { ModelAddViewController::ModelsSection, 1 });
    screen.settle();
    return added;
}

// A fresh management screen 320 points wide in each look, glossy and flat, light and dark, handed to `shoot`;
// light mode again afterwards.
void inEveryLook(const std::function<void(modeltest::Screen<ModelManagementViewController>&)>& shoot)
{
    for (const char* version : { "6.1", "7.0" }) {
        test::OSVersion os(version);
        for (bool dark : { false, true }) {
            iOS6Theme::setDarkMode(dark);
            modeltest::Screen<ModelManagementViewController> screen;
            screen.window().resize(320, 568);
            screen.settle();
            shoot(screen);
        }
    }
    iOS6Theme::setDarkMode(false);
}

}

TEST(ModelScreensScreenshot, WritesScreenModelsPng)
{
    seedProviders();

    QList<QImage> shots;
    for (bool dark : { false, true }) {
        iOS6Theme::setDarkMode(dark);
        modeltest::Screen<ModelManagementViewController> screen;
        screen.window().resize(320, 568);
        screen.settle();
        shots.append(ui::testing::snapshot(&screen.window(), 2.0));
        ModelAddViewController* added = pushFormWithAModel(screen);
        shots.append(ui::testing::snapshot(&screen.window(), 2.0));

        // The form's models: a second one, made an image model by a tap, carries the 生图 badge.
        ui::AlertView::setNextAnswerForTesting(1, QStringLiteral("cogview-3"));
        added->didSelectRowAtIndexPath(added->formTable(), { ModelAddViewController::ModelsSection, 2 });
        screen.settle();
        ASSERT_EQ(2, added->pendingModels().size());
        added->didSelectRowAtIndexPath(added->formTable(), { ModelAddViewController::ModelsSection, 1 });
        screen.settle();
        added->formTable()->scrollToRowAtIndexPath({ ModelAddViewController::ModelsSection, 0 }, ui::TableViewScrollPosition::Top, false);
        screen.settle();
        shots.append(ui::testing::snapshot(&screen.window(), 2.0));
    }
    iOS6Theme::setDarkMode(false);

    ASSERT_EQ(6, shots.size());
    writeContactSheet(shots, QStringLiteral("screen-models.png"));
}

TEST(ModelScreensScreenshot, WritesScreenModelsXXLPng)
{
    seedProviders();
    iOS6Theme::setFontSize(4);
    QList<QList<QImage>> rows;
    inEveryLook([&rows](modeltest::Screen<ModelManagementViewController>& screen) {
        QList<QImage> shots { ui::testing::snapshot(&screen.window(), 2.0) };
        ModelAddViewController* form = pushFormWithAModel(screen);
        for (int section : { ModelAddViewController::TestSection, ModelAddViewController::SaveSection }) {
            form->formTable()->scrollToRowAtIndexPath({ section, 0 }, ui::TableViewScrollPosition::Bottom, false);
            screen.settle();
            shots.append(ui::testing::snapshot(&screen.window(), 2.0));
        }
        rows.append(shots);
    });
    iOS6Theme::setFontSize(1);
    EXPECT_FALSE(test::saveContactSheet(rows, QStringLiteral("screen-models-xxl.png")).isEmpty());
}

TEST(ModelScreensScreenshot, WritesScreenModelsSheetPng)
{
    const QString prefix = QStringLiteral("anthropic-sdk-python__basic_");
    ASSERT_TRUE(ModelManagementViewController::saveProviders({
        provider("p-an", "anthropic", "https://api.anthropic.example", { model(prefix + "chat_completion_streaming_example") }),
    }));
    sys::UserDefaults::standard().setString(SettingsKeyModel, prefix + "chat_completion_streaming_example");

    QList<QImage> shots;
    inEveryLook([&](modeltest::Screen<ModelManagementViewController>& screen) {
        screen->availableModels = { prefix + "chat_completion_streaming_example", prefix + "tools_with_parallel_calls_example",
            prefix + "vision_document_understanding_example", "claude-3-haiku" };
        screen->_presentModelSheet();
        screen.settle();
        shots.append(ui::testing::snapshot(&screen.window(), 2.0));
        if (ui::ActionSheet* sheet = ui::ActionSheet::shownActionSheet())
            sheet->pressButtonAtIndex(0);
        screen.settle();
    });
    ASSERT_EQ(4, shots.size());
    writeContactSheet(shots, QStringLiteral("screen-models-sheet.png"));
}
