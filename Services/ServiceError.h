#pragma once

#include "sys/Error.h"

#include <QString>

// The chat client's errors are platform errors in a domain of their own; transport errors of the TLS client
// ("MbedTLSHTTP", -1) and the URL-loading errors of the side services are passed on unchanged beside them.
using ServiceError = sys::Error;

inline constexpr const char* ServiceErrorDomain = "Velmora";

// Codes made by the chat client besides an HTTP status.
enum ServiceErrorCode : int {
    ServiceErrorInvalidRequest = 400, // no usable endpoint, or a missing parameter
    ServiceErrorUnusableReply = 500,  // the request body could not be built, or the reply was unusable
};

inline ServiceError makeServiceError(int code, const QString& description)
{
    return ServiceError(QString::fromLatin1(ServiceErrorDomain), code, description);
}

// "HTTP %d: %@" with the status and the detail, or the fallback when there is no detail.
inline QString httpErrorDescription(int status, const QString& detail, const QString& fallback)
{
    return QStringLiteral("HTTP %1: %2").arg(QString::number(status), detail.isEmpty() ? fallback : detail);
}
