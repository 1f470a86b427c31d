// The menu sheet's readable export: written after the sheet has closed, reported in an alert.

#include "Controllers/DrawerViewController.h"

#include "Controllers/ReadableConversationExport.h"
#include "Services/ConversationStore.h"
#include "Services/Logger.h"
#include "sys/Clock.h"
#include "sys/Text.h"
#include "ui/AlertView.h"

namespace {

void showExportAlert(const QString& title, const QString& message)
{
    ui::AlertView::show(std::make_unique<ui::AlertView>(title, message, nullptr, sys::localized("好")));
}

}

void DrawerViewController::_exportConversationsAfterClose()
{
    const QList<ConversationPtr> conversations = ConversationStore::sharedStore().conversations();
    const ReadableConversationExport::Result result = ReadableConversationExport::writeToDocuments(conversations, sys::Clock::now());
    if (!result.written) {
        // An empty error from the writer is reported as "unknown", so the alert never ends on a
        // bare colon.
        const QString reason = result.error.isEmpty() ? QStringLiteral("unknown") : result.error;
        showExportAlert(sys::localized("导出失败"), QStringLiteral("写入文件错误: %1").arg(reason));
        return;
    }
    // The localized template keeps printf-style markers that are replaced as plain text, the count
    // first and then the file name, so a "%d" inside the file name is left as it is.
    showExportAlert(sys::localized("导出成功"), sys::localized("已导出 %d 个对话到\n%@\n\n通过 iTunes/Finder 文件共享可访问。")
                                          .replace(QStringLiteral("%d"), QString::number(result.conversationCount))
                                          .replace(QStringLiteral("%@"), result.fileName));
    // The log gets the full path, while the alert shows only the file name.
    Logger::sharedLogger().info(QStringLiteral("Exported %1 conversations to %2").arg(result.conversationCount).arg(result.path));
}
