/*
 * Runs model-list requests against a provider connection and turns the outcome into alerts or a
 * deferred results step. listModels makes the network call on a background queue and hands the
 * result back on the main queue, but only while the owner object is still alive. runConnectionTest
 * and searchModels both build on it. connectionForFields and formConnection fill blank form fields
 * from the saved settings. searchModels keeps its progress, cancel and result state in the
 * caller's Search record, so a call made while one is running is ignored.
 */
#include "Controllers/ModelProbe.h"

#include "Controllers/SettingsViewController.h"
#include "Services/NetworkService.h"
#include "App/iOS6Theme.h"
#include "sys/Dispatch.h"
#include "Services/Logger.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"

#include <QUrl>

namespace ModelProbe {

void listModels(const Connection& connection, QObject* owner, Completion completion)
{
    // The QPointer becomes null once owner is destroyed, so the result is dropped rather than
    // handed to a deleted caller.
    QPointer<QObject> guard(owner);
    sys::Dispatch::global([connection, guard, completion = std::move(completion)] {
        ServiceError error;
        std::optional<QStringList> models;
        {
            NetworkService service;
            models = service.listModelsWithUseTransit(connection.useTransit, connection.transitURL, connection.baseURL,
                connection.templateID, connection.apiKey, &error);
        }
        // The completion always runs on the main queue, with the models and error captured by
        // value in this closure.
        sys::Dispatch::main([guard, completion, models, error] {
            if (guard)
                completion(models, error);
        });
    });
}

Connection connectionForFields(const QString& baseURLText, const QString& apiKeyText, const QString& templateID)
{
    // A blank base URL falls back to the template's default and a blank key to the globally saved
    // API key; the transit switch and URL always come from the global settings, never from the
    // form.
    const QVariantMap settings = SettingsViewController::loadSettings();
    Connection connection;
    connection.baseURL = baseURLText.trimmed();
    if (connection.baseURL.isEmpty())
        connection.baseURL = SettingsViewController::defaultBaseURLForTemplate(templateID);
    connection.apiKey = apiKeyText.trimmed();
    if (connection.apiKey.isEmpty())
        connection.apiKey = settings.value(QString::fromLatin1(SettingsKeyAPIKey)).toString();
    connection.templateID = templateID;
    connection.useTransit = settings.value(QString::fromLatin1(SettingsKeyUseTransit)).toBool();
    connection.transitURL = settings.value(QString::fromLatin1(SettingsKeyTransitURL)).toString();
    return connection;
}

QStringList firstEightIDs(const QVariantList& ids)
{
    QStringList kept;
    // Only the first eight positions are examined and non-string values are skipped, so ten
    // entries with a number at index 2 yield seven IDs.
    for (qsizetype index = 0; index < ids.size() && index < 8; ++index) {
        if (ids.at(index).typeId() == QMetaType::QString)
            kept.append(ids.at(index).toString());
    }
    return kept;
}

void showSheet(const QString& title, ui::ActionSheetDelegate* delegate, const QStringList& titles, int tag, QWidget* inView)
{
    auto sheet = std::make_unique<ui::ActionSheet>(title, delegate, QObject::tr("取消"));
    for (const QString& button : titles)
        sheet->addButtonWithTitle(button);
    sheet->setActionSheetStyle(iOS6Theme::isDarkMode() ? ui::ActionSheetStyle::BlackOpaque : ui::ActionSheetStyle::Automatic);
    sheet->setTag(tag);
    ui::ActionSheet::showInView(std::move(sheet), inView);
}

namespace {

void showPlainAlert(const QString& title, const QString& message)
{
    ui::AlertView::show(std::make_unique<ui::AlertView>(title, message, nullptr, QObject::tr("好")));
}

}

void runConnectionTest(const Connection& connection, QObject* owner, const QString& logName)
{
    // The progress alert has no delegate; it is dismissed by the completion, which checks the
    // QPointer because the alert may already be gone.
    QPointer<ui::AlertView> progress = ui::AlertView::show(
        std::make_unique<ui::AlertView>(QObject::tr("测试中…"), QObject::tr("正在发起 GET /v1/models"), nullptr, QString()));
    listModels(connection, owner, [progress, logName](const std::optional<QStringList>& models, const ServiceError& error) {
        if (progress)
            progress->dismissWithClickedButtonIndex(-1, false);
        // Success needs no error and a non-empty list; an empty list with no error is reported as
        // a failure with the "no response" wording.
        if (error.isNull() && models && !models->isEmpty()) {
            Logger::sharedLogger().info(QStringLiteral("%1 test OK - %2 models").arg(logName).arg(models->size()));
            showPlainAlert(QObject::tr("连接成功"), QObject::tr("服务器返回 %1 个可用模型。").arg(models->size()));
            return;
        }
        const QString description = error.isNull() ? QString() : error.localizedDescription;
        Logger::sharedLogger().error(
            QStringLiteral("%1 test FAIL - %2").arg(logName, description.isEmpty() ? QStringLiteral("(no response)") : description));
        showPlainAlert(QObject::tr("连接失败"), description.isEmpty() ? QObject::tr("无返回,请检查 BaseURL / API Key / 中转 URL") : description);
    });
}

std::optional<Connection> formConnection(const QString& baseURLText, const QString& apiKeyText, const QString& templateID)
{
    Connection connection = connectionForFields(baseURLText, apiKeyText, templateID);
    // This happens only when the field is blank and the template supplies no default; the alert is
    // shown here, so callers just stop.
    if (connection.baseURL.isEmpty()) {
        showPlainAlert(QObject::tr("缺少 BaseURL"), QObject::tr("自定义模板需手动填写 BaseURL。"));
        return std::nullopt;
    }
    return connection;
}

void searchModels(Search* search, QObject* owner, ui::AlertViewDelegate* alertDelegate, int alertTag, const QString& logName,
    const std::function<std::optional<Connection>()>& connection, std::function<void()> presentResults)
{
    // A search already running on this record makes the call a no-op, before the connection
    // closure is even asked.
    if (search->inProgress)
        return;
    const std::optional<Connection> target = connection();
    if (!target)
        return;
    search->inProgress = true;
    // The alert delegate identifies the progress alert by alertTag and can set cancelled; the
    // completion then discards the result and resets the flag.
    search->cancelled = false;
    auto alert = std::make_unique<ui::AlertView>(QObject::tr("搜索中…"), QObject::tr("正在从 /v1/models 拉取"), alertDelegate, QObject::tr("取消"));
    alert->setTag(alertTag);
    QPointer<ui::AlertView> progress = ui::AlertView::show(std::move(alert));
    QPointer<QObject> guard(owner);
    listModels(*target, owner, [search, guard, progress, logName, presentResults = std::move(presentResults)](const std::optional<QStringList>& models, const ServiceError& error) {
        // Cleared first, so a failed or cancelled search still allows a new one to start.
        search->inProgress = false;
        if (progress)
            progress->dismissWithClickedButtonIndex(-1, false);
        if (search->cancelled) {
            search->cancelled = false;
            return;
        }
        if (!error.isNull() || !models || models->isEmpty()) {
            const QString description = error.isNull() ? QString() : error.localizedDescription;
            Logger::sharedLogger().error(
                QStringLiteral("%1 search FAIL - %2").arg(logName, description.isEmpty() ? QStringLiteral("(no response)") : description));
            showPlainAlert(QObject::tr("未拉到模型"), description.isEmpty() ? QObject::tr("服务器无返回,请检查 BaseURL / API Key") : description);
            return;
        }
        search->results = firstEightIDs(QVariantList(models->cbegin(), models->cend()));
        // Any earlier pending presentation is cancelled, so only the latest results are shown, 0.1
        // s after the progress alert has been dismissed.
        search->sheetTimer.cancel();
        search->sheetTimer = sys::Dispatch::after(0.1, [guard, presentResults] {
            if (guard)
                presentResults();
        });
    });
}

QString displayableURL(const QString& url)
{
    // Without "://" a "user:pw@host" would read as a scheme and a path; such text is cut by hand.
    QUrl parsed(url);
    // Example: "user:pw@host/v1?x=1" is cut at '?' to "user:pw@host/v1", and since '@' comes
    // before the first '/', the result is "host/v1"; "host/a@b" is kept whole.
    if (!url.contains(QLatin1String("://")) || !parsed.isValid()) {
        QString text = url.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
        const qsizetype at = text.indexOf(QLatin1Char('@'));
        if (at >= 0 && (text.indexOf(QLatin1Char('/')) < 0 || at < text.indexOf(QLatin1Char('/'))))
            text.remove(0, at + 1);
        return text;
    }
    return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

}
