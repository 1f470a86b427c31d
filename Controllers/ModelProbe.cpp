#include "Controllers/ModelProbe.h"

#include "Controllers/SettingsViewController.h"
#include "Services/NetworkService.h"
#include "App/iOS6Theme.h"
#include "sys/Dispatch.h"
#include "ui/ActionSheet.h"

#include <QUrl>

namespace ModelProbe {

void listModels(const Connection& connection, QObject* owner, Completion completion)
{
    QPointer<QObject> guard(owner);
    sys::Dispatch::global([connection, guard, completion = std::move(completion)] {
        ServiceError error;
        std::optional<QStringList> models;
        {
            NetworkService service;
            models = service.listModelsWithUseTransit(connection.useTransit, connection.transitURL, connection.baseURL,
                connection.templateID, connection.apiKey, &error);
        }
        sys::Dispatch::main([guard, completion, models, error] {
            if (guard)
                completion(models, error);
        });
    });
}

Connection connectionForFields(const QString& baseURLText, const QString& apiKeyText, const QString& templateID)
{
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

QString displayableURL(const QString& url)
{
    // Without "://" a "user:pw@host" would read as a scheme and a path; such text is cut by hand.
    QUrl parsed(url);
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
