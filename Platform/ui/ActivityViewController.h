#pragma once

#include "ui/ViewController.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

namespace ui {

// The share sheet for files. On the desktop, once presented, it offers "save a copy": the save dialog
// for the first file item, then the copy is written off the main thread and the sheet dismisses itself;
// the completion handler hears whether anything was done. Tests replace the dialog with a handler of
// their own, and every sharing is recorded.
class ActivityViewController final : public ViewController {
    Q_OBJECT
public:
    explicit ActivityViewController(QList<QUrl> items);
    ~ActivityViewController() override;

    const QList<QUrl>& activityItems() const { return m_items; }
    // Called after the sheet has gone, with the activity ("save-copy") and whether it completed.
    void setCompletionHandler(std::function<void(const QString& activityType, bool completed)> handler)
    {
        m_completion = std::move(handler);
    }

    // Test seam: the handler gets the items and answers with the path to copy the first file to, or
    // nothing (the user cancelled); it replaces the save dialog. Every presented sheet's items are kept.
    using Answer = std::function<void(const std::optional<QString>& destination)>;
    using Handler = std::function<void(const QList<QUrl>& items, Answer answer)>;
    static void setHandlerForTesting(Handler handler);
    static QList<QList<QUrl>> sharedForTesting();

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void finish(const std::optional<QString>& destination);
    void close(bool completed);

    QList<QUrl> m_items;
    std::function<void(const QString&, bool)> m_completion;
    bool m_asked { false };
};

}
