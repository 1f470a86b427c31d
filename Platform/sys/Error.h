#pragma once

#include <QString>
#include <QVariantMap>

namespace sys {

// An error as a value: where it comes from, a code, and the sentence a developer (or a screen) may show.
// Library codes are translated into this once, at the wrapper that called the library.
struct Error {
    QString domain;
    int code { 0 };
    QString localizedDescription;
    QVariantMap userInfo;

    Error() = default;
    Error(QString errorDomain, int errorCode, QString description, QVariantMap info = {})
        : domain(std::move(errorDomain))
        , code(errorCode)
        , localizedDescription(std::move(description))
        , userInfo(std::move(info))
    {
    }

    bool isNull() const { return domain.isEmpty() && code == 0 && localizedDescription.isEmpty(); }
};

// The platform's URL-loading error codes, passed through unchanged by the synchronous side services.
inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : int {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorUserCancelledAuthentication = -1012,
    URLErrorBadServerResponse = -1011,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateUntrusted = -1202,
};

}
