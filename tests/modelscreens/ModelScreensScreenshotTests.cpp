// Writes screen-models.png into the build folder: the model management screen with two providers and the
// add-provider form, light and dark, for a person to look at. It checks only that every state was drawn.

#include "ModelScreensSupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/ModelAddViewController.h"
#include "sys/UserDefaults.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using modeltest::model;
using modeltest::provider;

TEST(ModelScreensScreenshot, WritesScreenModelsPng)
{
    ASSERT_TRUE(ModelManagementViewController::saveProviders({
        provider("p-ds", "deepseek", "https://api.deepseek.example", { model("deepseek-chat", "chat", true), model("deepseek-reasoner") }),
        provider("p-zp", "zhipu", "https://open.zhipu.example/api/paas/v4", { model("glm-4-flash"), model("cogview-3", "image") }),
    }));
    sys::UserDefaults::standard().setString(SettingsKeyModel, QStringLiteral("deepseek-chat"));
    sys::UserDefaults::standard().setString(SettingsKeyImageGenModel, QStringLiteral("cogview-3"));

    QList<QImage> shots;
    for (bool dark : { false, true }) {
        iOS6Theme::setDarkMode(dark);
        modeltest::Screen<ModelManagementViewController> screen;
        screen.window().resize(320, 568);
        screen.settle();
        shots.append(ui::testing::snapshot(&screen.window(), 2.0));

        auto form = std::make_unique<ModelAddViewController>();
        ModelAddViewController* added = form.get();
        screen.navigation()->pushViewController(std::move(form), false);
        screen.settle();
        added->_makeBaseURLField()->resignFirstResponder();
        ui::AlertView::setNextAnswerForTesting(1, QStringLiteral("gpt-4o-mini"));
        added->didSelectRowAtIndexPath(added->formTable(), { ModelAddViewController::ModelsSection, 1 });
        screen.settle();
        shots.append(ui::testing::snapshot(&screen.window(), 2.0));
    }
    iOS6Theme::setDarkMode(false);

    ASSERT_EQ(4, shots.size());
    for (const QImage& shot : shots)
        ASSERT_FALSE(shot.isNull());
    const QSize cell = shots.first().size();
    const int gap = 16;
    QImage sheet(4 * cell.width() + 5 * gap, cell.height() + 2 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int i = 0; i < shots.size(); ++i) {
        shots[i].setDevicePixelRatio(1);
        painter.drawImage(gap + i * (cell.width() + gap), gap, shots[i]);
    }
    painter.end();
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-models.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}
