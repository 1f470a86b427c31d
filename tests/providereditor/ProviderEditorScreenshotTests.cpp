// Writes screen-editor-characters.png into the build folder for a person to look at: the provider editor
// (its top, its models and tools, its end with the delete row) and the character list and form; one row
// per look, glossy and flat, light and dark. screen-editor-xxl.png: the editor's three views at the largest
// text size, the middle one from its test row on, in the same four looks. They check only that every state was drawn.

#include "modelscreens/ModelScreensSupport.h"
#include "support/OSVersion.h"
#include "support/TestUtil.h"

#include "App/iOS6Theme.h"
#include "Controllers/CharacterAddViewController.h"
#include "Controllers/CharacterManagementViewController.h"
#include "Controllers/ProviderEditViewController.h"
#include "sys/UserDefaults.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using modeltest::model;
using modeltest::provider;
using E = ProviderEditViewController;
using M = ModelManagementViewController;

namespace {

using test::OSVersion;

QVariantMap character(const QString& name, const QString& prompt)
{
    return { { QStringLiteral("name"), name }, { QStringLiteral("prompt"), prompt } };
}

// The editor pushed over the model screen: its top, then scrolled to the models and tools (or from the test
// row on, with `fromTestRow`), then its end.
QList<QImage> editorShots(const QVariantMap& entry, bool fromTestRow = false)
{
    modeltest::Screen<M> screen;
    screen.window().resize(320, 568);
    auto owned = std::make_unique<E>(entry);
    E* editor = owned.get();
    screen.navigation()->pushViewController(std::move(owned), false);
    screen.settle();
    QList<QImage> shots { ui::testing::snapshot(&screen.window(), 2.0) };
    screen.cell(editor->tableView(), E::ToolsSection, 2);
    editor->tableView()->scrollToRowAtIndexPath({ fromTestRow ? E::TestSection : E::ModelsSection, 0 }, ui::TableViewScrollPosition::Top, false);
    screen.settle();
    shots << ui::testing::snapshot(&screen.window(), 2.0);
    screen.cell(editor->tableView(), E::DeleteSection, 0);
    editor->tableView()->scrollToRowAtIndexPath({ E::DeleteSection, 0 }, ui::TableViewScrollPosition::Bottom, false);
    screen.settle();
    shots << ui::testing::snapshot(&screen.window(), 2.0);
    return shots;
}

// Saves a provider with three models (one an image model), a key and the search tool set, and makes its
// first models the defaults.
void seedProvider()
{
    QVariantMap entry = provider(QStringLiteral("p-ds"), QStringLiteral("deepseek"), QStringLiteral("https://api.deepseek.com"),
        { model(QStringLiteral("deepseek-chat"), QStringLiteral("chat"), true), model(QStringLiteral("deepseek-reasoner")),
            model(QStringLiteral("janus-pro"), QStringLiteral("image")) });
    entry.insert(QStringLiteral("apiKey"), QStringLiteral("sk-shown-only-as-dots"));
    entry.insert(QStringLiteral("autonomousWebSearch"), true);
    entry.insert(QStringLiteral("autonomousSearchURL"), QStringLiteral("https://api.deepseek.com/web_search"));
    entry.insert(QStringLiteral("autonomousSearchKey"), QStringLiteral("sk-search"));
    ASSERT_TRUE(M::saveProviders({ entry }));
    sys::UserDefaults::standard().setString(SettingsKeyModel, QStringLiteral("deepseek-chat"));
    sys::UserDefaults::standard().setString(SettingsKeyImageGenModel, QStringLiteral("janus-pro"));
}

QList<QImage> characterShots()
{
    modeltest::Screen<CharacterManagementViewController> screen;
    screen.window().resize(320, 568);
    screen.settle();
    QList<QImage> shots { ui::testing::snapshot(&screen.window(), 2.0) };
    screen.navigation()->pushViewController(std::make_unique<CharacterAddViewController>(
                                                CharacterManagementViewController::loadCharacters().first()),
        false);
    screen.settle();
    shots << ui::testing::snapshot(&screen.window(), 2.0);
    return shots;
}

}

TEST(ProviderEditorScreenshot, WritesScreenEditorCharactersPng)
{
    seedProvider();
    CharacterManagementViewController::saveCharacters(
        { character(QStringLiteral("翻译官"), QStringLiteral("You translate every message into fluent English, keeping tone and names intact.")),
            character(QStringLiteral("Pirate"), QStringLiteral("Talk like a pirate.")) });
    CharacterManagementViewController::setActiveCharacterName(QStringLiteral("翻译官"));

    QList<QList<QImage>> rows;
    for (const char* version : { "6.1", "7.0" }) {
        OSVersion look(version);
        for (bool dark : { false, true }) {
            iOS6Theme::setDarkMode(dark);
            rows.append(editorShots(M::savedProviders().first().toMap()) + characterShots());
        }
    }
    iOS6Theme::setDarkMode(false);

    ASSERT_EQ(4, rows.size());
    const QSize cell = rows.first().first().size();
    const int gap = 16;
    const int columns = 5;
    QImage sheet(columns * cell.width() + (columns + 1) * gap, 4 * cell.height() + 5 * gap, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    QPainter painter(&sheet);
    for (int row = 0; row < rows.size(); ++row) {
        ASSERT_EQ(columns, rows[row].size());
        for (int column = 0; column < columns; ++column) {
            QImage shot = rows[row][column];
            ASSERT_FALSE(shot.isNull());
            shot.setDevicePixelRatio(1);
            painter.drawImage(gap + column * (cell.width() + gap), gap + row * (cell.height() + gap), shot);
        }
    }
    painter.end();
    const QString path = qEnvironmentVariable("VELMORA_BINARY_DIR", QStringLiteral(".")) + QStringLiteral("/screen-editor-characters.png");
    ASSERT_TRUE(sheet.save(path)) << path.toStdString();
}

TEST(ProviderEditorScreenshot, WritesScreenEditorXXLPng)
{
    seedProvider();
    iOS6Theme::setFontSize(4);
    QList<QList<QImage>> rows;
    for (const char* version : { "6.1", "7.0" }) {
        OSVersion look(version);
        for (bool dark : { false, true }) {
            iOS6Theme::setDarkMode(dark);
            rows.append(editorShots(M::savedProviders().first().toMap(), true));
        }
    }
    iOS6Theme::setDarkMode(false);
    iOS6Theme::setFontSize(1);
    EXPECT_FALSE(test::saveContactSheet(rows, QStringLiteral("screen-editor-xxl.png")).isEmpty());
}
