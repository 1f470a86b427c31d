#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace sys {

enum class URLCachePolicy {
    UseProtocolCachePolicy,
    // Never answer from a local cache. The connection keeps no cache, so both policies go to the network;
    // the policy is kept so that callers state what they rely on.
    ReloadIgnoringLocalCacheData,
};

// A prepared HTTP request: URL, method, header fields, body, time-out and cache policy. The connection
// adds nothing the caller did not set, apart from what HTTP itself needs (Host, Content-Length).
class URLRequest final {
public:
    static constexpr double DefaultTimeoutInterval = 60.0;

    URLRequest() = default;
    explicit URLRequest(QUrl url, URLCachePolicy cachePolicy = URLCachePolicy::UseProtocolCachePolicy,
        double timeoutInterval = DefaultTimeoutInterval);

    const QUrl& url() const { return m_url; }
    void setURL(QUrl url) { m_url = std::move(url); }

    // "GET" unless set.
    const QString& httpMethod() const { return m_method; }
    void setHTTPMethod(QString method) { m_method = std::move(method); }

    // Header names compare without regard to case; setting a field again replaces its value, and a null
    // value removes the field.
    void setValueForHTTPHeaderField(const QString& value, const QString& field);
    QString valueForHTTPHeaderField(const QString& field) const;
    const QList<QPair<QString, QString>>& allHTTPHeaderFields() const { return m_headers; }

    const QByteArray& httpBody() const { return m_body; }
    void setHTTPBody(QByteArray body) { m_body = std::move(body); }

    // Seconds the whole exchange may take before it fails with URLErrorTimedOut.
    double timeoutInterval() const { return m_timeout; }
    void setTimeoutInterval(double seconds) { m_timeout = seconds; }

    URLCachePolicy cachePolicy() const { return m_cachePolicy; }
    void setCachePolicy(URLCachePolicy policy) { m_cachePolicy = policy; }

private:
    QUrl m_url;
    QString m_method { QStringLiteral("GET") };
    QList<QPair<QString, QString>> m_headers;
    QByteArray m_body;
    double m_timeout { DefaultTimeoutInterval };
    URLCachePolicy m_cachePolicy { URLCachePolicy::UseProtocolCachePolicy };
};

// The header of an HTTP response: its status and fields as received (the last response when redirects
// were followed).
class URLResponse final {
public:
    URLResponse() = default;
    URLResponse(QUrl url, int statusCode, QList<QPair<QString, QString>> headerFields);

    const QUrl& url() const { return m_url; }
    int statusCode() const { return m_statusCode; }

    // Case-insensitive; a field that came several times gives its values joined by ", ". Null when absent.
    QString valueForHTTPHeaderField(const QString& field) const;
    const QList<QPair<QString, QString>>& allHeaderFields() const { return m_headers; }

private:
    QUrl m_url;
    int m_statusCode { 0 };
    QList<QPair<QString, QString>> m_headers;
};

}
