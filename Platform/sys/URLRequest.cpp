/*
 * Keeps request fields and response header fields as ordered name/value lists that are searched
 * without regard to case. The request's setter replaces or removes its first match, or appends a
 * new field. The response's lookup joins every match.
 */
#include "sys/URLRequest.h"

namespace sys {

URLRequest::URLRequest(QUrl url, URLCachePolicy cachePolicy, double timeoutInterval)
    : m_url(std::move(url))
    , m_timeout(timeoutInterval)
    , m_cachePolicy(cachePolicy)
{
}

void URLRequest::setValueForHTTPHeaderField(const QString& value, const QString& field)
{
    for (qsizetype i = 0; i < m_headers.size(); ++i) {
        if (m_headers[i].first.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // Only a null value removes the field. An empty but non-null value is kept, and the
        // connection sends it as a field with no value.
        if (value.isNull())
            m_headers.removeAt(i);
        else
            m_headers[i].second = value;
        return;
    }
    if (!value.isNull())
        m_headers.append({ field, value });
}

QString URLRequest::valueForHTTPHeaderField(const QString& field) const
{
    for (const auto& header : m_headers) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

URLResponse::URLResponse(QUrl url, int statusCode, QList<QPair<QString, QString>> headerFields)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
    , m_headers(std::move(headerFields))
{
}

QString URLResponse::valueForHTTPHeaderField(const QString& field) const
{
    QString joined;
    for (const auto& header : m_headers) {
        if (header.first.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // Fields ("Set-Cookie", "a") and ("set-cookie", "b") give "a, b". With no match, joined
        // stays null.
        if (joined.isNull())
            joined = header.second;
        else
            joined += QStringLiteral(", ") + header.second;
    }
    return joined;
}

}
