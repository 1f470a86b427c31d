/*
 * Shared set-up for the history tests: a launched application with the conversation list pushed on
 * top, plus helpers that read the rows and header as shown on screen.
 */
#pragma once

#include "Controllers/ChatViewController.h"
#include "Controllers/HistoryViewController.h"
#include "Controllers/ManagementViewController.h"
#include "Services/ConversationStore.h"
#include "menu/MenuTestSupport.h"
#include "support/LaunchedApp.h"
#include "support/TestUtil.h"
#include "sys/Clock.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/Testing.h"

#include <QStringList>

namespace historytest {

// Upper limit in seconds passed to waitUntil for delayed work.
inline constexpr double WaitSeconds = 20.0;

// The launched application with the conversation list pushed over the chat screen, as the earlier
// navigation showed it.
class Launched : public test::LaunchedApp {
public:
    // The list is pushed without animation and settled, so history is the top screen on return;
    // the navigation controller owns it, and history only points to it.
    Launched()
    {
        auto list = std::make_unique<HistoryViewController>();
        history = list.get();
        nav()->pushViewController(std::move(list), false);
        settle();
    }

    ui::TableView* table() const { return history->tableView(); }
    // The visible cell of the list at the row, scrolled into view first.
    ui::TableViewCell* cell(int row) const
    {
        const ui::IndexPath path = ui::IndexPath::forRow(row, 0);
        table()->scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Middle, false);
        return table()->cellForRowAtIndexPath(path);
    }
    QStringList titles() const
    {
        QStringList shown;
        for (int row = 0; row < table()->numberOfRowsInSection(0); ++row) {
            ui::TableViewCell* row_cell = cell(row);
            shown.append(row_cell ? row_cell->textLabel()->text() : QStringLiteral("<none>"));
        }
        return shown;
    }
    // "<null>" stands for a section without a header title.
    QString header() const { return table()->dataSource()->titleForHeaderInSection(table(), 0).value_or(QStringLiteral("<null>")); }

    HistoryViewController* history { nullptr };
};

using menutest::storedConversation;

}
