#include "sys/URLConnection.h"

#include <QByteArray>
#include <QList>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sys;

namespace {

// Stopgap plain-HTTP peer until the shared loopback servers land: one request per connection, the
// handler's bytes sent back verbatim, then the connection closes.
class TinyServer final {
public:
    using Handler = std::function<QByteArray(const QByteArray& request)>;

    explicit TinyServer(Handler handler)
        : m_handler(std::move(handler))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~TinyServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    QString url(const QString& path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    QList<QByteArray> requests() const
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd waiting { m_listener, POLLIN, 0 };
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            const QByteArray request = readRequest(client);
            {
                std::lock_guard lock(m_lock);
                m_requests.append(request);
            }
            const QByteArray reply = m_handler(request);
            for (qsizetype sent = 0; sent < reply.size();) {
                const ssize_t n = ::send(client, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::shutdown(client, SHUT_WR);
            char drain[256];
            pollfd done { client, POLLIN, 0 };
            while (::poll(&done, 1, 200) > 0 && ::recv(client, drain, sizeof drain, 0) > 0) { }
            ::close(client);
        }
    }

    QByteArray readRequest(int client)
    {
        QByteArray data;
        char buffer[4096];
        qsizetype expected = -1;
        while (true) {
            pollfd ready { client, POLLIN, 0 };
            if (::poll(&ready, 1, 2000) <= 0)
                break;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            data.append(buffer, n);
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            if (expected < 0) {
                expected = end + 4;
                for (const QByteArray& line : data.left(end).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        expected += line.mid(15).trimmed().toLongLong();
                }
            }
            if (data.size() >= expected)
                break;
        }
        return data;
    }

    Handler m_handler;
    int m_listener { -1 };
    quint16 m_port { 0 };
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_lock;
    QList<QByteArray> m_requests;
    std::thread m_thread;
};

QByteArray reply(int status, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n" + extraHeaders + "\r\n" + body;
}

struct Outcome {
    QByteArray body;
    std::optional<URLResponse> response;
    Error error;
};

Outcome sendFromWorker(const URLRequest& request)
{
    Outcome outcome;
    std::thread worker([&] { outcome.body = URLConnection::sendSynchronousRequest(request, &outcome.response, &outcome.error); });
    worker.join();
    return outcome;
}

quint16 closedPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

}

TEST(URLConnection, SendsExactlyWhatTheRequestHoldsAndHandsBackAnErrorStatusWithItsBody)
{
    TinyServer server([](const QByteArray&) {
        return reply(404, R"({"error":{"message":"no such model"}})", "content-type: application/json\r\n");
    });
    URLRequest request(QUrl(server.url(QStringLiteral("/v1/models?x=1"))), URLCachePolicy::ReloadIgnoringLocalCacheData, 5);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValueForHTTPHeaderField(QStringLiteral("Bearer k"), QStringLiteral("Authorization"));
    request.setValueForHTTPHeaderField(QStringLiteral("a\r\nX-Injected: 1"), QStringLiteral("X-Note"));
    request.setHTTPBody(R"({"prompt":"猫"})");

    const Outcome outcome = sendFromWorker(request);

    EXPECT_TRUE(outcome.error.isNull()) << outcome.error.localizedDescription.toStdString();
    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(404, outcome.response->statusCode());
    EXPECT_EQ(QStringLiteral("application/json"), outcome.response->valueForHTTPHeaderField(QStringLiteral("Content-Type")));
    EXPECT_EQ(QByteArray(R"({"error":{"message":"no such model"}})"), outcome.body);

    ASSERT_EQ(1, server.requests().size());
    const QByteArray sent = server.requests().first();
    EXPECT_TRUE(sent.startsWith("POST /v1/models?x=1 HTTP/1.1\r\n")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("\r\nAuthorization: Bearer k\r\n"));
    EXPECT_TRUE(sent.endsWith("\r\n\r\n" + QByteArray(R"({"prompt":"猫"})")));
    // Nothing the caller did not ask for, and no header smuggled in through a value.
    EXPECT_FALSE(sent.toLower().contains("content-type"));
    EXPECT_FALSE(sent.toLower().contains("expect:"));
    EXPECT_FALSE(sent.contains("\r\nX-Injected"));
}

TEST(URLConnection, FollowsRedirectsAndKeepsOnlyTheLastResponse)
{
    TinyServer server([](const QByteArray& request) {
        if (request.startsWith("GET /old "))
            return reply(302, "moved away", "Location: /new\r\nX-Hop: first\r\n");
        return reply(200, "final body");
    });
    const Outcome outcome = sendFromWorker(URLRequest(QUrl(server.url(QStringLiteral("/old")))));
    EXPECT_TRUE(outcome.error.isNull());
    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(200, outcome.response->statusCode());
    EXPECT_TRUE(outcome.response->valueForHTTPHeaderField(QStringLiteral("X-Hop")).isNull());
    EXPECT_EQ(server.url(QStringLiteral("/new")), outcome.response->url().toString());
    EXPECT_EQ(QByteArray("final body"), outcome.body);
}

TEST(URLConnection, TransportFailuresCarryThePlatformCodes)
{
    // Accepts and never answers.
    TinyServer silent([](const QByteArray&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return QByteArray();
    });
    // Speaks plain HTTP where TLS is expected.
    TinyServer plain([](const QByteArray&) { return reply(200, "not tls"); });

    struct Case {
        const char* name;
        QString url;
        double timeout;
        int code;
    };
    const QList<Case> cases {
        { "time-out", silent.url(), 0.3, URLErrorTimedOut },
        { "refused", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()), 5, URLErrorCannotConnectToHost },
        { "handshake", plain.url().replace(QStringLiteral("http://"), QStringLiteral("https://")), 5,
            URLErrorSecureConnectionFailed },
        { "scheme", QStringLiteral("ftp://127.0.0.1/file"), 5, URLErrorUnsupportedURL },
        { "no host", QStringLiteral("http:///path"), 5, URLErrorBadURL },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        URLRequest request { QUrl(c.url) };
        request.setTimeoutInterval(c.timeout);
        const Outcome outcome = sendFromWorker(request);
        EXPECT_EQ(QString::fromLatin1(URLErrorDomain), outcome.error.domain);
        EXPECT_EQ(c.code, outcome.error.code) << outcome.error.userInfo.value(QStringLiteral("detail")).toString().toStdString();
        EXPECT_FALSE(outcome.error.localizedDescription.isEmpty());
        EXPECT_FALSE(outcome.response.has_value());
        EXPECT_TRUE(outcome.body.isEmpty());
    }
}

TEST(URLConnection, KeepsTheBytesThatArrivedBeforeTheConnectionBroke)
{
    TinyServer server([](const QByteArray&) {
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    });
    const Outcome outcome = sendFromWorker(URLRequest(QUrl(server.url())));
    EXPECT_EQ(URLErrorNetworkConnectionLost, outcome.error.code);
    ASSERT_TRUE(outcome.response.has_value());
    EXPECT_EQ(200, outcome.response->statusCode());
    EXPECT_EQ(QByteArray("only part"), outcome.body);
}

#ifndef QT_NO_DEBUG
TEST(URLConnectionDeathTest, RefusesToBlockTheMainThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(URLConnection::sendSynchronousRequest(URLRequest(QUrl(QStringLiteral("http://127.0.0.1:1/"))), nullptr, nullptr),
        "main thread");
}
#endif
