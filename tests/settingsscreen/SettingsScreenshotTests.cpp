// Writes screen-settings.png into the build folder: the settings screen scrolled from top to bottom, the
// accent-colour sheet and the reset alert, in the glossy and the flat look, light and dark, and at the XL text
// size, for a person to look at. It checks only that every state could be drawn.

#include "SettingsScreenSupport.h"

#include "theme/ThemeTestSupport.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/NavigationBar.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Scale handed to every snapshot; the sheet below sizes every cell from the first shot, so all
// shots are taken at this one scale.
constexpr double Scale = 1.0;

TEST(SettingsScreenshot, WritesScreenSettingsPng)
{
    // One sheet row per entry: the system version held for the iteration, whether the dark theme
    // is on, and the theme's text size level.
    struct Variant {
        const char* version;
        bool dark;
        int textSize;
    };
    // Glossy and flat looks, each light and dark at size 1, then both light at size 3, which gives
    // the XL rows.
    const Variant variants[] = { { "6.1", false, 1 }, { "6.1", true, 1 }, { "7.0", false, 1 }, { "7.0", true, 1 }, { "6.1", false, 3 },
        { "7.0", false, 3 } };
    QList<QList<QImage>> rows;
    for (const Variant& variant : variants) {
        test::ScopedSystemVersion version(variant.version);
        // Theme settings are global state, so they are put back to light and size 1 after the
        // loop.
        iOS6Theme::setDarkMode(variant.dark);
        iOS6Theme::setFontSize(variant.textSize);
        settingstest::Screen screen;
        auto* navigation = screen->navigationController();
        navigation->navigationBar()->setBarStyle(variant.dark ? ui::BarStyle::Black : ui::BarStyle::Default);
        ui::TableView* table = screen->tableView();
        table->reloadData();
        // Settle after the reload so the content size read below reflects the laid-out rows.
        screen.settle();
        QList<QImage> shots;
        const double page = table->bounds().height();
        // Largest scroll offset; clamped to 0 when the content is shorter than one page, which
        // yields a single shot.
        const double end = std::max(0.0, table->contentSize().height() - page);
        // Each step moves a page less 44 points so neighbouring shots overlap; the last step is
        // clamped to end. Example: page 600, content 1500 gives end 900 and shots at 0, 556 and
        // 900.
        for (double y = 0;; y = std::min(end, y + page - 44)) {
            table->setContentOffset(QPointF(0, y));
            screen.settle();
            shots.append(ui::testing::snapshot(&screen.window(), Scale));
            if (y >= end)
                break;
        }
        // Back to the top before the sheet and alert shots, so both rows show the same background.
        table->setContentOffset(QPointF(0, 0));
        screen.settle();
        screen->_accentColorPick();
        screen.settle();
        shots.append(ui::testing::snapshot(&screen.window(), Scale));
        ASSERT_TRUE(ui::ActionSheet::shownActionSheet());
        // Pressing the first button dismisses the sheet before the reset alert is raised.
        ui::ActionSheet::shownActionSheet()->pressButtonAtIndex(0);
        screen.settle();
        screen->resetToDefaults();
        screen.settle();
        shots.append(ui::testing::snapshot(&screen.window(), Scale));
        ASSERT_TRUE(ui::AlertView::shownAlert());
        ui::AlertView::shownAlert()->pressButtonAtIndex(0);
        screen.settle();
        rows.append(shots);
    }
    iOS6Theme::setDarkMode(false);
    iOS6Theme::setFontSize(1);

    // Rows can differ in length because taller content takes more scroll shots, so the sheet is as
    // wide as the longest row.
    int columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, int(row.size()));
    const QSize cell = rows.first().first().size();
    const int gap = 12;
    // A gap before each cell and one after the last. Example: 5 columns of 320 pixels give 5 × 332
    // + 12 = 1672 pixels.
    QImage sheet(columns * (cell.width() + gap) + gap, int(rows.size()) * (cell.height() + gap) + gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            QImage shot = rows[r][c];
            ASSERT_FALSE(shot.isNull());
            // Ratio 1 makes drawImage place the shot's pixels one to one in sheet coordinates.
            shot.setDevicePixelRatio(1);
            painter.drawImage(gap + c * (cell.width() + gap), gap + r * (cell.height() + gap), shot);
        }
    }
    painter.end();
    // Falls back to the working directory when the build-folder variable is unset.
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-settings.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

}
