// Writes screen-plus-menu.png into the build folder for a person to look at: the plus menu in its normal
// and image modes and the input bar with a photo attached, light and dark.

#include "PlusMenuTestSupport.h"

#include "App/iOS6Theme.h"
#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ChatViewController.h"
#include "Controllers/DrawerViewController.h"
#include "Views/ComposerPlusMenuView.h"
#include "Views/ComposerView.h"
#include "support/TestUtil.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImagePickerController.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"
#include "ui/Testing.h"
#include "ui/Window.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

TEST(PlusMenuScreenshot, WritesScreenPlusMenuPng)
{
    // One active character is stored, so the characters section shows a row in the pictures.
    CharacterManagementViewController::saveCharacters({ QVariantMap { { "name", "Tutor" }, { "prompt", "p" } } });
    CharacterManagementViewController::setActiveCharacterName(QStringLiteral("Tutor"));
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(80, 160, 90));
    const QString photoPath = QDir(test::home()).filePath("photo.png");
    ASSERT_TRUE(photo.save(photoPath));
    // Every pick answers with the saved 640x480 photo.
    ui::ImagePickerController::setSourceForTesting([photoPath](ui::ImagePickerController::Answer answer) { answer(photoPath); });

    QList<QImage> shots;
    // Each look gets its own launch, so the theme is in place from the start. The launched app is
    // destroyed at the end of each round.
    for (bool dark : { false, true }) {
        iOS6Theme::setDarkMode(dark);
        ComposerView::setDeepThinkingEnabled(true);
        ComposerView::setWebSearchEnabled(false);
        ComposerView::setImageGenEnabled(false);
        plusmenutest::LaunchedChat app;
        ChatViewController* chat = app.chat;
        ASSERT_TRUE(chat);
        // Animations are finished both before and after draining the queue, so any animation
        // started by queued work also ends before a snapshot.
        auto settle = [] {
            ui::testing::finishAnimations();
            test::drainMainQueue(0.2);
            ui::testing::finishAnimations();
        };
        settle();

        ASSERT_TRUE(ui::testing::tap(chat->composer()->plusButton()));
        settle();
        shots.append(ui::testing::snapshot(app.window(), 2.0));

        ui::Switch* imageSwitch = nullptr;
        // Only a switch that has a parent widget is taken; if several match, the last one found
        // wins.
        for (auto* s : chat->plusMenu()->findChildren<ui::Switch*>())
            if (s->tag() == ComposerPlusMenuView::ImageGenTag && s->parentWidget())
                imageSwitch = s;
        ASSERT_TRUE(imageSwitch);
        ASSERT_TRUE(ui::testing::tap(imageSwitch));
        settle();
        shots.append(ui::testing::snapshot(app.window(), 2.0));
        // Image mode is switched back off and the menu refreshed, so the upload row below is
        // tapped in the normal mode.
        ComposerView::setImageGenEnabled(false);
        chat->plusMenu()->refresh();

        ui::TableView* table = chat->plusMenu()->tableView();
        // Row 0 of section 1 is the upload row.
        ASSERT_TRUE(ui::testing::tap(table->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 1)), QPointF(60, 22)));
        ASSERT_TRUE(test::waitUntil([&] { return chat->composer()->pendingImages().size() == 1; }, 20));
        settle();
        shots.append(ui::testing::snapshot(app.window(), 2.0));
    }
    iOS6Theme::setDarkMode(false);
    ComposerView::setDeepThinkingEnabled(false);
    ui::ImagePickerController::setSourceForTesting({});

    // Three pictures per look, in the order menu, image mode, attached photo.
    ASSERT_EQ(shots.size(), 6);
    for (const QImage& shot : shots)
        ASSERT_FALSE(shot.isNull());
    // Three columns by two rows, with the light look on top and the dark look below. Every picture
    // gets the first one's size, with 16-pixel gaps around and between them.
    const QSize cell = shots.first().size();
    const int gap = 16;
    QImage sheet(3 * cell.width() + 4 * gap, 2 * cell.height() + 3 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int i = 0; i < shots.size(); ++i) {
        // With a ratio of 1, drawImage places each 2x snapshot at its full pixel size instead of
        // halving it.
        shots[i].setDevicePixelRatio(1);
        painter.drawImage(gap + (i % 3) * (cell.width() + gap), gap + (i / 3) * (cell.height() + gap), shots[i]);
    }
    painter.end();
    // Written to the folder named by VELMORA_BINARY_DIR, or to the working folder when that
    // variable is unset.
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-plus-menu.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

}
