#pragma once

#include "ui/TableView.h"
#include "ui/ViewController.h"

#include <QString>

// The management hub ("管理") of the older conversation list: one grouped table whose rows push the
// settings, model management, character management and log screens. It keeps no state. Main thread only.
class ManagementViewController final : public ui::ViewController, private ui::TableViewDataSource,
                                       private ui::TableViewDelegate {
    Q_OBJECT
public:
    ManagementViewController();
    ~ManagementViewController() override;

    ui::TableView* tableView() const { return m_tableView; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void _themeChanged();

    // TableViewDataSource
    int numberOfSectionsInTableView(ui::TableView*) override { return 2; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    std::optional<QString> titleForHeaderInSection(ui::TableView*, int section) override;
    // TableViewDelegate
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView*, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView*, int) override { return 26.0; }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;

    ui::TableView* m_tableView { nullptr };
};
