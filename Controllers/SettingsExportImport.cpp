// The settings screen's conversation export (a file offered through the share sheet) and import (the same
// JSON read from the pasteboard).

#include "Controllers/ConversationExportFile.h"
#include "Controllers/SettingsViewController.h"

#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "sys/Clock.h"
#include "sys/Dispatch.h"
#include "sys/Paths.h"
#include "ui/ActivityViewController.h"
#include "ui/AlertView.h"
#include "ui/Pasteboard.h"

#include <QDir>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <memory>

namespace {

// Shows a one-button alert with no delegate. It is used for every outcome below, including from
// the export's completion on the main thread.
void showMessage(const QString& message)
{
    ui::AlertView::show(std::make_unique<ui::AlertView>(QString(), message, nullptr, QStringLiteral("好的")));
}

}

void SettingsViewController::_exportConversations()
{
    const QList<ConversationPtr> conversations = ConversationStore::sharedStore().conversations();
    // An empty store shows a message instead of writing an empty file.
    if (conversations.isEmpty()) {
        showMessage(QStringLiteral("没有对话可导出"));
        return;
    }
    const QByteArray json = ConversationExportFile::jsonData(conversations);
    if (json.isEmpty()) {
        showMessage(QStringLiteral("导出失败"));
        return;
    }
    const QString documents = sys::Paths::documents();
    // With no Documents folder the path stays empty, and the worker reports that as the failure.
    const QString path = documents.isEmpty() ? QString()
                                             : QDir(documents).filePath(ConversationExportFile::fileNameForDate(sys::Clock::now()));
    // The write goes to a worker; the share sheet opens only for a file that is really there.
    QPointer<SettingsViewController> screen(this);
    // The screen is held through a QPointer. If it is gone when the write finishes, the file is
    // still written but no share sheet opens, while a failure is still logged and shown.
    sys::Dispatch::global([screen, path, json] {
        QString failure;
        if (path.isEmpty()) {
            failure = QStringLiteral("no Documents folder");
        } else {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
                failure = file.errorString();
        }
        // Results go back to the main thread, where alerts and presentation happen.
        sys::Dispatch::main([screen, path, failure] {
            if (!failure.isEmpty()) {
                Logger::sharedLogger().error(QStringLiteral("Conversation export not written: %1").arg(failure));
                showMessage(QStringLiteral("导出失败\n%1").arg(failure));
                return;
            }
            if (screen)
                screen->presentViewController(std::make_unique<ui::ActivityViewController>(QList<QUrl> { QUrl::fromLocalFile(path) }), true);
        });
    });
}

void SettingsViewController::_importConversations()
{
    // Parsing and validating the pasted text is left to ConversationExportFile::read, which
    // reports one status for each kind of failure.
    const QString text = ui::Pasteboard::general().string();
    const ConversationExportFile::Contents contents = ConversationExportFile::read(text);
    switch (contents.status) {
    case ConversationExportFile::Status::Empty:
        showMessage(QStringLiteral("剪贴板为空。请先复制导出的 JSON。"));
        return;
    case ConversationExportFile::Status::NotJSON:
        showMessage(QStringLiteral("剪贴板内容不是有效的 JSON。"));
        return;
    case ConversationExportFile::Status::NoConversations:
        showMessage(QStringLiteral("JSON 中没有对话数据。"));
        return;
    case ConversationExportFile::Status::Read:
        // Only a successful read falls through to the save loop.
        break;
    }
    // The count is told once every save has reported whether its archive reached the disk; a conversation
    // that appears twice in the text counts once.
    struct Progress {
        int pending { 0 };
        QSet<QString> written;
    };
    // Shared, so the save callbacks can update the same counter even if they fire after this
    // method returns.
    auto progress = std::make_shared<Progress>();
    // Reports only when no save is outstanding. Because it is also called once after the loop, the
    // message appears when the last callback arrives, or at once if nothing was queued.
    auto finish = [progress] {
        if (progress->pending == 0)
            showMessage(QStringLiteral("成功导入 %1 个对话").arg(qlonglong(progress->written.size())));
    };
    ConversationStore& store = ConversationStore::sharedStore();
    for (const ConversationPtr& conversation : contents.conversations) {
        const QString identifier = conversation->conversationID();
        // Counted before the call, so a completion cannot bring the count below zero.
        ++progress->pending;
        const bool queued = store.saveConversation(conversation, [progress, identifier, finish](bool written) {
            // Identifiers go into a set. For example, three conversations where two share an id,
            // all reporting written, give 2.
            if (written)
                progress->written.insert(identifier);
            --progress->pending;
            finish();
        });
        if (!queued)
            --progress->pending;
    }
    finish();
}
