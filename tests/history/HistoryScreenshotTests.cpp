// Writes screen-history.png into the build folder: the conversation list under its search bar, a search
// in progress and the management hub, in the glossy and the flat look, light and dark, for a person to look
// at. It checks only that every state could be drawn.

#include "HistorySupport.h"

#include "App/iOS6Theme.h"
#include "theme/ThemeTestSupport.h"
#include "ui/Button.h"
#include "ui/NavigationBar.h"
#include "ui/SearchBar.h"
#include "ui/TextField.h"

#include <QImage>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

TEST(HistoryScreenshot, WritesScreenHistoryPng)
{
    const QStringList titles { "Sorting algorithms", "Trip to Kyoto", "周末的菜谱", "Fix the CI build", "Poem about rain",
        "Tax questions", "Old chat" };
    for (int i = 0; i < titles.size(); ++i)
        historytest::storedConversation(titles[i], { QStringLiteral("Hello") }, 40 + i * 50000.0);

    struct Variant {
        const char* version;
        bool dark;
    };
    const Variant variants[] = { { "6.1", false }, { "6.1", true }, { "7.0", false }, { "7.0", true } };
    QList<QList<QImage>> rows;
    for (const Variant& variant : variants) {
        // Every launch makes a fresh conversation; the picture keeps one.
        for (const ConversationPtr& conversation : ConversationStore::sharedStore().conversations()) {
            if (conversation->messages().isEmpty())
                ConversationStore::sharedStore().deleteConversationWithID(conversation->conversationID());
        }
        test::ScopedSystemVersion version(variant.version);
        iOS6Theme::setDarkMode(variant.dark);
        historytest::Launched app;
        ASSERT_TRUE(app.launched);
        QList<QImage> shots;
        auto shoot = [&] {
            app.settle(0.2);
            shots.append(ui::testing::snapshot(app.window(), 1.0));
        };
        if (ui::SearchBar* bar = app.history->searchBar())
            bar->resignFirstResponder();
        shoot();

        ui::SearchBar* bar = app.history->searchBar();
        ASSERT_TRUE(bar);
        bar->becomeFirstResponder();
        ui::testing::typeText(QStringLiteral("t"), bar->textField()->editor());
        shoot();
        bar->resignFirstResponder();

        auto* button = dynamic_cast<ui::Button*>(app.table()->tableFooterView()->subviews().value(0));
        ASSERT_TRUE(button);
        ASSERT_TRUE(ui::testing::tap(button));
        shoot();
        rows.append(shots);
    }
    iOS6Theme::setDarkMode(false);

    EXPECT_FALSE(test::saveContactSheet(rows, QStringLiteral("screen-history.png")).isEmpty());
    ConversationStore::sharedStore().waitForPendingWritesForTesting();
}

}
