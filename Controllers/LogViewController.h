#pragma once

#include "sys/Dispatch.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

#include <QPointer>
#include <QString>

namespace ui {
class TextView;
}

// Shows the application's log while it grows, switches logging on and off, empties the log and shows where
// the file lies. One grouped table: a controls section and the log itself. Main thread only.
class LogViewController final : public ui::ViewController, private ui::TableViewDataSource, private ui::TableViewDelegate {
    Q_OBJECT
public:
    LogViewController();
    ~LogViewController() override;

    // The view never holds more than this many UTF-16 units of the log, plus the note.
    static constexpr qsizetype MaximumShownLength = 80000;
    static constexpr double RefreshDelay = 0.4;
    // The log as shown: whole when short enough, else its newest part, "…" and a note with the file's path.
    static QString displayedLogText(const QString& log, const QString& logFilePath);

    ui::TableView* tableView() const { return m_tableView; }
    ui::TextView* logView() const { return m_logView; }

    void _reloadLog();
    void _scrollLogToEnd();
    void _logDidWrite();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void _themeChanged();
    void _applyBackgrounds();
    void _toggleLog(bool on);
    QString sectionTitle(int section) const;

    // TableViewDataSource
    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override { return section == 0 ? 3 : 1; }
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    // TableViewDelegate
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    void willDisplayCell(ui::TableView*, ui::TableViewCell*, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;

    ui::TableView* m_tableView { nullptr };
    // Lives in the log row's cell; made once and moved into every new build of that row.
    QPointer<ui::TextView> m_logView;
    sys::DispatchAfterHandle m_pendingReload;
};
