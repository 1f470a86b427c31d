#pragma once

#include "Services/ServiceError.h"

#include <QObject>
#include <QWidget>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The model-list probe shared by the connection test and the model search of the model screens: one
// synchronous list request with a fresh service on the global queue, its result handed back on the main
// queue, and the addresses those screens show or log.
namespace ui {
class ActionSheetDelegate;
}

namespace ModelProbe {

struct Connection {
    QString baseURL;
    QString apiKey;
    QString templateID;
    bool useTransit { false };
    QString transitURL;
};

// Called on the main queue; `error` is null when the reply was empty or unusable.
using Completion = std::function<void(const std::optional<QStringList>& models, const ServiceError& error)>;

// The completion runs only while `owner` is alive.
void listModels(const Connection& connection, QObject* owner, Completion completion);

// The connection the chat would use for a form's fields: an empty key or Base URL falls back to what the
// chat falls back to (the global key; the template's default address). Reads the settings (main thread).
Connection connectionForFields(const QString& baseURLText, const QString& apiKeyText, const QString& templateID);

// The first eight strings of a reply, in order; a non-string among them is skipped, not replaced.
QStringList firstEightIDs(const QVariantList& ids);

// An action sheet of the settings screens: "取消" at index 0, the offered buttons from 1, black and opaque
// while dark mode is on.
void showSheet(const QString& title, ui::ActionSheetDelegate* delegate, const QStringList& titles, int tag, QWidget* inView);

// The connection test of the provider forms: a progress alert that cannot be dismissed, then "连接成功" with
// the model count or "连接失败"; the log lines begin with `logName` ("<logName> test OK - …").
void runConnectionTest(const Connection& connection, QObject* owner, const QString& logName);

// Logs and shows a model search that brought no models, as the provider forms do.
void reportSearchFailure(const ServiceError& error, const QString& logName);

// A Base URL without user information, query or fragment, for footers and log lines.
QString displayableURL(const QString& url);

}
