#pragma once

#include "ui/TableView.h"
#include "ui/View.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

class ComposerPlusMenuView;

// What the plus menu reports to its owner (the chat screen). All optional. The flag of the first three is
// the switch's state after the change.
class ComposerPlusMenuDelegate {
public:
    virtual ~ComposerPlusMenuDelegate() = default;
    virtual void plusMenuDeepThinkingEnabledChanged(ComposerPlusMenuView*, bool /*enabled*/) { }
    virtual void plusMenuWebSearchEnabledChanged(ComposerPlusMenuView*, bool /*enabled*/) { }
    virtual void plusMenuImageGenEnabledChanged(ComposerPlusMenuView*, bool /*enabled*/) { }
    virtual void plusMenuDidTapImageUpload(ComposerPlusMenuView*) { }
    virtual void plusMenuDidTapMoreModels(ComposerPlusMenuView*) { }
    virtual void plusMenuDidTapMoreCharacters(ComposerPlusMenuView*) { }
    // Told before the new default is stored.
    virtual void plusMenuDidSelectChatModelID(ComposerPlusMenuView*, const QString& /*modelID*/) { }
    virtual void plusMenuDidSelectImageModelID(ComposerPlusMenuView*, const QString& /*modelID*/) { }
    virtual void plusMenuDidSelectCharacterName(ComposerPlusMenuView*, const QString& /*name*/) { }
};

// The sheet that slides up over a dimmed screen from the input bar's plus button: the mode switches, the
// photo upload, the starred models and the characters. Switches and choices are stored at once and then
// reported. Made once by its owner and shown again and again. Main thread only.
class ComposerPlusMenuView final : public ui::View, private ui::TableViewDataSource, private ui::TableViewDelegate {
    Q_OBJECT
public:
    // Tags of the mode switches.
    enum Tag { DeepThinkingTag = 200, WebSearchTag = 201, ImageGenTag = 202, SegmentedReasoningTag = 203 };

    explicit ComposerPlusMenuView(const QRectF& frame = {}, QWidget* parent = nullptr);
    ~ComposerPlusMenuView() override;

    ComposerPlusMenuDelegate* delegate() const { return m_delegate; }
    void setDelegate(ComposerPlusMenuDelegate* delegate) { m_delegate = delegate; }

    // New snapshots of the starred models, the characters and the active character; reloads the table.
    void refresh();
    // Over `view` (the owner's whole view); nothing for a null view.
    void showInView(ui::View* view);
    void dismissAnimated();

    // The height of the sheet over a view `viewHeight` high.
    static double sheetHeightForViewHeight(double viewHeight);

    ui::TableView* tableView() const { return m_table; }
    ui::View* dimLayer() const { return m_dimLayer; }

private:
    void _toggleChanged(int tag, bool on);
    void _themeChanged();
    bool imageRowShown() const;
    int modelRowCount() const { return int(m_starredChatModels.size() + m_starredImageModels.size()); }

    // TableViewDataSource
    int numberOfSectionsInTableView(ui::TableView*) override { return 4; }
    int numberOfRowsInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    // TableViewDelegate
    std::optional<double> heightForHeaderInSection(ui::TableView*, int) override { return 26.0; }
    std::optional<double> heightForFooterInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::View> viewForHeaderInSection(ui::TableView*, int section) override;
    std::unique_ptr<ui::View> viewForFooterInSection(ui::TableView*, int section) override;
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override;
    QString footerTitle(int section) const;

    QPointer<ui::View> m_dimLayer;
    ui::TableView* m_table { nullptr };
    QVariantList m_starredChatModels;
    QVariantList m_starredImageModels;
    QVariantList m_allCharacters;
    QString m_activeCharacterName;
    ComposerPlusMenuDelegate* m_delegate { nullptr };
    // Counts the shows, so a dismissal that ends after the sheet was shown again leaves it in place.
    quint64 m_showGeneration { 0 };
};
