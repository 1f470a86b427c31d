/*
 * Test helpers for the mbedTLS HTTP client. RecordingDelegate logs each delegate callback as a
 * short text and notes any callback that breaks the expected order. Exchange connects a fresh
 * client to such a delegate and starts the request in its constructor. When it is destroyed, it
 * cancels the request and waits for the client's network thread to go. Tests read the delegate's
 * fields and log after waitForEnd, which polls until the delegate has seen a finish or a failure
 * and the thread has ended.
 */
#pragma once

#include "Services/MbedTLSHTTPClient.h"
#include "support/TestUtil.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <optional>

namespace test {

// Records what a client delivers, and any call that breaks the order (status, data..., one end).
class RecordingDelegate final : public MbedTLSHTTPDelegate {
public:
    void didReceiveData(MbedTLSHTTPClient*, const QByteArray& data) override
    {
        // Data after the end, or an empty piece, counts as a violation, yet the piece is still
        // appended and logged.
        check(!ended() && !data.isEmpty(), "data");
        body += data;
        ++pieces;
        log << QStringLiteral("data");
    }
    void didReceiveStatusCode(MbedTLSHTTPClient*, int code) override
    {
        // A status is in order only once and only before the first data piece; status starts at -1
        // to mean none seen yet.
        check(!ended() && status < 0 && pieces == 0, "status");
        status = code;
        log << QStringLiteral("status %1").arg(code);
    }
    void httpClientDidFinish(MbedTLSHTTPClient*) override
    {
        check(!ended(), "finish");
        finished = true;
        log << QStringLiteral("finish");
    }
    void didFailWithError(MbedTLSHTTPClient*, const sys::Error& e) override
    {
        check(!ended(), "failure");
        error = e;
        log << QStringLiteral("fail %1").arg(e.localizedDescription);
    }

    bool ended() const { return finished || error.has_value(); }
    QString failure() const { return error ? error->localizedDescription : QString(); }

    int status { -1 };
    QByteArray body;
    int pieces { 0 };
    bool finished { false };
    std::optional<sys::Error> error;
    QStringList log;
    QStringList orderViolations;

private:
    void check(bool ok, const char* what)
    {
        if (!ok)
            orderViolations << QString::fromLatin1(what);
    }
};

// Starts one request and waits until it has ended and its thread is gone.
struct Exchange {
    std::shared_ptr<MbedTLSHTTPClient> client = std::make_shared<MbedTLSHTTPClient>();
    RecordingDelegate delegate;

    explicit Exchange(const QString& url, const QString& method = QStringLiteral("GET"), const QVariantMap& headers = {},
        const std::optional<QByteArray>& body = std::nullopt)
    {
        client->setDelegate(&delegate);
        client->startRequest(QUrl(url), method, headers, body);
    }
    // delegate is declared after client, so it is destroyed first; cancelling and waiting here,
    // for up to 15 seconds, keeps it alive while the network thread may still call it.
    ~Exchange()
    {
        client->cancel();
        waitUntil([&] { return !client->hasNetworkThread(); }, 15);
    }
    bool waitForEnd(double seconds = 15)
    {
        return waitUntil([&] { return delegate.ended() && !client->hasNetworkThread(); }, seconds);
    }
};

}
