/*
 * Carries out the share sheet's single desktop action, saving a copy of the first item. On the
 * first appearance the items are recorded, and the test handler or a save dialog supplies a
 * destination. finish() copies the file on a global dispatch queue and returns to the main queue,
 * and close() dismisses the controller before calling the completion handler. QPointer guards keep
 * late answers from reaching a controller that has been destroyed.
 */
#include "ui/ActivityViewController.h"

#include "sys/Dispatch.h"
#include "ui/FileDialog.h"
#include "ui/Screen.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ui {

namespace {

// Shared by every instance; setHandlerForTesting also clears the recorded sharings.
ActivityViewController::Handler s_handler;
QList<QList<QUrl>> s_shared;

const QString SaveCopyActivity = QStringLiteral("save-copy");

}

ActivityViewController::ActivityViewController(QList<QUrl> items)
    : m_items(std::move(items))
{
}

ActivityViewController::~ActivityViewController() = default;

void ActivityViewController::setHandlerForTesting(Handler handler)
{
    s_handler = std::move(handler);
    s_shared.clear();
}

QList<QList<QUrl>> ActivityViewController::sharedForTesting()
{
    return s_shared;
}

void ActivityViewController::loadView()
{
    auto view = std::make_unique<View>(Screen::bounds());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view->setBackgroundColor(Color::fromWhite(0, 0.4));
    setView(std::move(view));
}

void ActivityViewController::viewDidAppear(bool)
{
    // Only the first appearance records the items and asks for a destination.
    if (m_asked)
        return;
    m_asked = true;
    s_shared.append(m_items);
    QPointer<ActivityViewController> self(this);
    Answer answer = [self](const std::optional<QString>& destination) {
        if (self)
            self->finish(destination);
    };
    QUrl first = m_items.isEmpty() ? QUrl() : m_items.first();
    if (s_handler) {
        s_handler(m_items, answer);
        return;
    }
    // With no items or a non-local first URL the sheet closes at once as not completed.
    if (!first.isLocalFile()) {
        answer(std::nullopt);
        return;
    }
    QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                            .filePath(QFileInfo(first.toLocalFile()).fileName());
    auto* dialog = new QFileDialog(view()->window(), QStringLiteral("存储副本"), suggested);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    openFileDialog(dialog, answer);
}

void ActivityViewController::finish(const std::optional<QString>& destination)
{
    QUrl first = m_items.isEmpty() ? QUrl() : m_items.first();
    if (!destination || !first.isLocalFile()) {
        close(false);
        return;
    }
    QPointer<ActivityViewController> self(this);
    QString source = first.toLocalFile();
    QString target = *destination;
    sys::Dispatch::global([self, source, target] {
        // QFile::copy does not overwrite, so a different file already at the target is removed
        // first; choosing the source itself counts as done without copying.
        if (QFile::exists(target) && QFileInfo(target) != QFileInfo(source))
            QFile::remove(target);
        bool copied = QFileInfo(target) == QFileInfo(source) || QFile::copy(source, target);
        sys::Dispatch::main([self, copied] {
            if (self)
                self->close(copied);
        });
    });
}

void ActivityViewController::close(bool completed)
{
    auto completion = m_completion;
    // The completion is copied first and called only after the dismissal has finished.
    dismissViewController(false, [completion, completed] {
        if (completion)
            completion(SaveCopyActivity, completed);
    });
}

}
