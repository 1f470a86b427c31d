#pragma once

#include "Services/ServiceError.h"
#include "sys/Dispatch.h"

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
class AlertViewDelegate;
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

// The connection of a form's fields (see connectionForFields), or none after the "缺少 BaseURL" alert when
// no address follows from them.
std::optional<Connection> formConnection(const QString& baseURLText, const QString& apiKeyText, const QString& templateID);

// A form's model search: while one runs no second one starts, and the progress alert's "取消" sets
// `cancelled` so the result that still comes is dropped.
struct Search {
    bool inProgress { false };
    bool cancelled { false };
    QStringList results; // the first eight IDs of the last search that found any
    sys::DispatchAfterHandle sheetTimer;
};

// The model search of the provider forms. A tap while `search` is in progress does nothing, not even read the
// fields; otherwise `connection` gives the address (none: no search), a progress alert (tag `alertTag`,
// delegate `alertDelegate`) shows while the list loads, and then `presentResults` runs a moment after the
// results were stored, or the failure is logged as "<logName> search FAIL - …" and shown. `search` lives
// in `owner`; nothing runs once `owner` is gone.
void searchModels(Search* search, QObject* owner, ui::AlertViewDelegate* alertDelegate, int alertTag, const QString& logName,
    const std::function<std::optional<Connection>()>& connection, std::function<void()> presentResults);

// A Base URL without user information, query or fragment, for footers and log lines.
QString displayableURL(const QString& url);

}
