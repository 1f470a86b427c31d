/*
 * Tests MbedTLSHTTPClient against an in-process loopback server that plays scripted responses over
 * TLS or plain TCP and records each request. They cover the exact request bytes from
 * _requestBytes, how each way a response can end maps to finish or failure, certificate and
 * protocol-version refusals, rereading of the trusted-root bundle, cancellation by the owner, and
 * the whole-response silence limit driven by a manual clock. Most tests drive one request through
 * Exchange and compare the delegate's log, body and order violations. Tests that change
 * SSL_CERT_FILE call trustTestRoot afterwards so later requests trust the test root again.
 */
#include "http/HTTPClientSupport.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificates.h"

#include "sys/Clock.h"

#include <QFile>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509.h>

using test::Exchange;
using test::LoopbackResponse;
using test::LoopbackServer;

namespace {

// Builds only the status line and headers; tests append the body bytes themselves, so framing
// headers can disagree with the body on purpose.
QByteArray head(const test::HeaderList& headers, int status = 200)
{
    return LoopbackResponse::head(status, headers);
}

}

// ---- the request as it goes on the wire ----

TEST(MbedTLSHTTPRequest, BytesFollowTheURLMethodHeadersAndBody)
{
    struct Case {
        const char* url;
        QString method;
        QVariantMap headers;
        std::optional<QByteArray> body;
        QByteArray expected;
    };
    const QVariantMap jsonHeaders { { "Content-Type", "application/json" }, { "Authorization", "Bearer k" } };
    // The expected bytes show the following. An empty method sends POST and an empty path sends /.
    // The scheme's default port is left out of Host, while other ports stay. An empty body still
    // sends Content-Length 0, but no body sends none. Headers follow the map's key order. A
    // caller's connection header stands in for Connection: close. A non-string value, or one
    // holding a line break, is left out.
    const Case cases[] = {
        { "https://api.example.com", QString(), {}, std::nullopt,
            "POST / HTTP/1.1\r\nHost: api.example.com\r\nConnection: close\r\n\r\n" },
        { "https://api.example.com:443/v1/chat/completions", "POST", jsonHeaders, QByteArray("{}"),
            "POST /v1/chat/completions HTTP/1.1\r\nHost: api.example.com\r\nAuthorization: Bearer k\r\n"
            "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}" },
        { "https://api.example.com:8443/v1/messages?beta=true&x=%20y", "POST", {}, QByteArray(),
            "POST /v1/messages?beta=true&x=%20y HTTP/1.1\r\nHost: api.example.com:8443\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n" },
        { "https:/api.example.com/x", "GET", {}, std::nullopt,
            "GET /x HTTP/1.1\r\nHost: api.example.com\r\nConnection: close\r\n\r\n" },
        { "http://localhost:11434/api/chat", "POST", {}, std::nullopt,
            "POST /api/chat HTTP/1.1\r\nHost: localhost:11434\r\nConnection: close\r\n\r\n" },
        { "http://relay.example:80/models", "GET", {}, std::nullopt,
            "GET /models HTTP/1.1\r\nHost: relay.example\r\nConnection: close\r\n\r\n" },
        { "https://h.example/", "GET",
            { { "connection", "keep-alive" }, { "X-Number", 5 }, { "X-Injected", "a\r\nEvil: 1" } }, std::nullopt,
            "GET / HTTP/1.1\r\nHost: h.example\r\nconnection: keep-alive\r\n\r\n" },
    };
    for (const Case& c : cases) {
        QString failure;
        // _requestBytes builds the request without any network; failure stays a null string when
        // it succeeds.
        const QByteArray bytes
            = MbedTLSHTTPClient::_requestBytes(QUrl(QString::fromUtf8(c.url)), c.method, c.headers, c.body, &failure);
        EXPECT_TRUE(failure.isNull()) << c.url << " " << failure.toStdString();
        EXPECT_EQ(bytes, c.expected) << c.url;
    }
}

TEST(MbedTLSHTTPRequest, UnusableURLsFailWithTheirText)
{
    const std::pair<QString, QString> cases[] = {
        { "", "no URL" },
        { "https://", "no host after scheme" },
        { "https://:8443/x", "no host in URL" },
        { "ftp://files.example/x", "unsupported URL scheme: ftp (only http and https)" },
    };
    // For an unusable URL the bytes are a null array, and failure carries the text the delegate
    // later receives.
    for (const auto& [url, text] : cases) {
        QString failure;
        EXPECT_TRUE(MbedTLSHTTPClient::_requestBytes(QUrl(url), "POST", {}, std::nullopt, &failure).isNull());
        EXPECT_EQ(failure, text) << url.toStdString();
    }
    // QUrl itself keeps a colon-less text as a relative path, which the client reads as having no scheme.
    QString failure;
    MbedTLSHTTPClient::_requestBytes(QUrl("localhost/v1"), "POST", {}, std::nullopt, &failure);
    EXPECT_EQ(failure, "no scheme: in URL");

    // The same texts reach the delegate, with the client's error domain and code.
    Exchange exchange("ftp://files.example/x");
    ASSERT_TRUE(exchange.waitForEnd());
    ASSERT_TRUE(exchange.delegate.error.has_value());
    EXPECT_EQ(exchange.delegate.error->domain, "MbedTLSHTTP");
    EXPECT_EQ(exchange.delegate.error->code, -1);
    // The log holds only a fail entry, so no status is reported for a refused URL.
    EXPECT_EQ(exchange.delegate.log, QStringList { "fail unsupported URL scheme: ftp (only http and https)" });
}

TEST(MbedTLSHTTPClient, SendsExactlyItsRequestBytesOverTLSAndPlainTCP)
{
    // The same expectations must hold whether the client speaks TLS or plain TCP.
    for (auto transport : { LoopbackServer::Transport::Tls, LoopbackServer::Transport::Plain }) {
        LoopbackServer server(transport);
        server.enqueue(LoopbackResponse::withBody(200, "{\"ok\":true}"));
        const QString url = server.url("/v1/chat/completions?stream=1");
        const QVariantMap headers { { "Accept", "text/event-stream" }, { "Content-Type", "application/json" } };
        // Content-Length 10 below: the body is 9 characters, but é takes two bytes in UTF-8.
        Exchange exchange(url, "POST", headers, QByteArray("{\"a\":\"é\"}"));
        ASSERT_TRUE(exchange.waitForEnd());

        EXPECT_EQ(exchange.delegate.log, (QStringList { "status 200", "data", "finish" }));
        EXPECT_EQ(exchange.delegate.body, "{\"ok\":true}");
        ASSERT_EQ(server.requestCount(), 1);
        // Host includes the loopback port because it is not the scheme default.
        EXPECT_EQ(server.requests().first().raw,
            "POST /v1/chat/completions?stream=1 HTTP/1.1\r\nHost: localhost:" + QByteArray::number(server.port())
                + "\r\nAccept: text/event-stream\r\nContent-Type: application/json\r\nContent-Length: 10\r\n"
                  "Connection: close\r\n\r\n{\"a\":\"é\"}");
    }
}

TEST(MbedTLSHTTPClient, RequestsRunningAtOnceEachCompleteTheirHandshake)
{
    // The requests share one random generator and one set of roots; each must still get its own answer.
    LoopbackServer server;
    // Echoing the target as the body lets each exchange prove it got its own answer and not
    // another's.
    server.setHandler([](const test::LoopbackRequest& request) { return LoopbackResponse::withBody(200, request.target); });
    std::vector<std::unique_ptr<Exchange>> exchanges;
    for (int i = 0; i < 6; ++i)
        exchanges.push_back(std::make_unique<Exchange>(server.url(QStringLiteral("/n%1").arg(i))));
    for (int i = 0; i < 6; ++i) {
        // The wait is 60 seconds because six handshakes run side by side.
        ASSERT_TRUE(exchanges[size_t(i)]->waitForEnd(60));
        EXPECT_TRUE(exchanges[size_t(i)]->delegate.finished) << exchanges[size_t(i)]->delegate.failure().toStdString();
        EXPECT_EQ(exchanges[size_t(i)]->delegate.body, "/n" + QByteArray::number(i));
    }
}

// ---- reading the response ----

TEST(MbedTLSHTTPClient, ChunkedBodySplitIntoOneByteReadsArrivesWhole)
{
    // Over TLS every write is its own record and so its own read: each byte of head and body arrives alone.
    const QByteArray body = "5;ext=1\r\nhello\r\n0x3\r\n, w\r\nA\r\norld 12345\r\n0\r\n\r\n";
    // The head is built once with CRLF and once with bare LF line ends. The body mixes an
    // extension, a 0x size and the hex size A.
    for (const QByteArray& lineEnd : { QByteArray("\r\n"), QByteArray("\n") }) {
        LoopbackServer server;
        // sendEveryByte makes each byte its own write, so the client must carry a partial header
        // or size line across reads.
        server.enqueue(LoopbackResponse()
                .sendEveryByte(LoopbackResponse::head(200, { { "Transfer-Encoding", "CHUNKED" } }, lineEnd) + body));
        Exchange exchange(server.url());
        ASSERT_TRUE(exchange.waitForEnd());
        EXPECT_TRUE(exchange.delegate.finished) << exchange.delegate.failure().toStdString();
        EXPECT_EQ(exchange.delegate.status, 200);
        EXPECT_EQ(exchange.delegate.body, "hello, world 12345");
        EXPECT_TRUE(exchange.delegate.orderViolations.isEmpty());
    }
}

TEST(MbedTLSHTTPClient, HowTheResponseEndsDecidesBetweenFinishAndFailure)
{
    // What was delivered before a cut stays delivered; the cut itself is a failure.
    struct Case {
        const char* name;
        LoopbackResponse script;
        QStringList log;
        QByteArray body;
    };
    const QByteArray chunkedHead = head({ { "Transfer-Encoding", "chunked" } });
    const QByteArray lengthHead = head({ { "Content-Length", "10" } });
    const QByteArray closeHead = head({ { "Content-Type", "text/plain" } });
    // A reset reaches the client as ssl_read failing with the mbedTLS connection-reset code.
    const QString reset = QStringLiteral("fail ssl_read failed: %1").arg(MBEDTLS_ERR_NET_CONN_RESET);
    // With Content-Length, a reset after all ten bytes still finishes, and bytes past the declared
    // length still arrive. With no framing, a close without close-notify is a clean end. A 204
    // finishes with no data despite its Content-Length. A cut before the header ends reports no
    // status at all.
    Case cases[] = {
        { "chunked, whole", LoopbackResponse().send(chunkedHead + "4\r\nabcd\r\n0\r\n\r\n").closeWithoutNotify(),
            { "status 200", "data", "finish" }, "abcd" },
        { "chunked, no last chunk", LoopbackResponse().send(chunkedHead + "4\r\nabcd\r\n").close(),
            { "status 200", "data", "fail chunked body ended before its last chunk" }, "abcd" },
        { "chunked, reset inside a chunk", LoopbackResponse().send(chunkedHead + "8\r\nabcd").pause(0.2).reset(),
            { "status 200", "data", reset }, "abcd" },
        { "length, whole then reset", LoopbackResponse().send(lengthHead + "0123456789").pause(0.2).reset(),
            { "status 200", "data", "finish" }, "0123456789" },
        { "length, more than declared", LoopbackResponse().send(lengthHead + "0123456789AB").close(),
            { "status 200", "data", "finish" }, "0123456789AB" },
        { "length, short", LoopbackResponse().send(lengthHead + "0123").close(),
            { "status 200", "data", "fail body ended after 4 of 10 bytes (Content-Length)" }, "0123" },
        { "until close, no close-notify", LoopbackResponse().send(closeHead + "all of it").closeWithoutNotify(),
            { "status 200", "data", "finish" }, "all of it" },
        { "until close, reset", LoopbackResponse().send(closeHead + "part").pause(0.2).reset(),
            { "status 200", "data", reset }, "part" },
        { "header cut off", LoopbackResponse().send("HTTP/1.1 200 OK\r\nContent-Ty").close(),
            { "fail connection closed before the response header ended" }, "" },
        { "reset before any byte", LoopbackResponse().reset(), { reset }, "" },
        { "no content", LoopbackResponse().send(head({ { "Content-Length", "5" } }, 204)).close(),
            { "status 204", "finish" }, "" },
        { "word chunked outside Transfer-Encoding",
            LoopbackResponse().send(head({ { "X-Note", "chunked" }, { "Content-Length", "6" } }) + "3\r\nabc").close(),
            { "status 200", "data", "finish" }, "3\r\nabc" },
    };
    // Each case gets a fresh server, so no script or connection carries over from the previous
    // case.
    for (Case& c : cases) {
        LoopbackServer server;
        server.enqueue(c.script);
        Exchange exchange(server.url());
        ASSERT_TRUE(exchange.waitForEnd()) << c.name;
        EXPECT_EQ(exchange.delegate.log, c.log) << c.name;
        EXPECT_EQ(exchange.delegate.body, c.body) << c.name;
        // With orderViolations empty, even a failure comes once, after the status and data.
        EXPECT_TRUE(exchange.delegate.orderViolations.isEmpty()) << c.name;
    }
}

TEST(MbedTLSHTTPClient, CertificatesThatDoNotVerifyFailWithTheirReason)
{
    struct Case {
        LoopbackServer::Identity identity;
        const char* reason;
    };
    // Each identity makes the server present a certificate that fails one check. The reason text
    // is followed by the mbedTLS verify-failed code in parentheses.
    const Case cases[] = {
        { LoopbackServer::Identity::Untrusted, "certificate not trusted" },
        { LoopbackServer::Identity::IncompleteChain, "certificate chain incomplete" },
        { LoopbackServer::Identity::WrongHost, "certificate name mismatch" },
        { LoopbackServer::Identity::Expired, "certificate expired" },
        { LoopbackServer::Identity::NotYetValid, "certificate not yet valid" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        LoopbackServer server(LoopbackServer::Transport::Tls, c.identity);
        server.enqueue(LoopbackResponse::withBody(200, "secret"));
        Exchange exchange(server.url());
        ASSERT_TRUE(exchange.waitForEnd());
        EXPECT_EQ(exchange.delegate.log, QStringList { QStringLiteral("fail ssl_handshake failed: %1 (%2)")
                                                 .arg(QString::fromLatin1(c.reason), QString::number(MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)) });
        // No request reached the server, so nothing was sent before verification failed.
        EXPECT_EQ(server.requestCount(), 0);
    }

    // No trusted roots at all is the same refusal.
    LoopbackServer server;
    // Points the bundle at a file that does not exist, leaving the client with no roots.
    qputenv("SSL_CERT_FILE", QByteArray(test::home().toLocal8Bit() + "/no-such-bundle.pem"));
    Exchange exchange(server.url());
    ASSERT_TRUE(exchange.waitForEnd());
    // Called as soon as the request has ended, so later requests trust the test root again.
    test::TestCertificates::trustTestRoot();
    EXPECT_EQ(exchange.delegate.failure(), QStringLiteral("ssl_handshake failed: certificate not trusted (no trusted roots) (%1)")
                                               .arg(MBEDTLS_ERR_X509_CERT_VERIFY_FAILED));
}

TEST(MbedTLSHTTPClient, AnAddressHostIsVerifiedByTheCertificatesAddressesAndSentNoServerName)
{
    LoopbackServer server;
    server.enqueue(LoopbackResponse::withBody(200, "by name"));
    // Two replies are queued: the first request uses the host name and the second the address, and
    // each gets its reply in turn.
    server.enqueue(LoopbackResponse::withBody(200, "by address"));
    {
        Exchange exchange(server.url());
        ASSERT_TRUE(exchange.waitForEnd());
        EXPECT_EQ(exchange.delegate.body, "by name");
    }
    {
        Exchange exchange(QStringLiteral("https://127.0.0.1:%1/").arg(server.port()));
        ASSERT_TRUE(exchange.waitForEnd());
        EXPECT_EQ(exchange.delegate.log, (QStringList { "status 200", "data", "finish" }));
        EXPECT_EQ(exchange.delegate.body, "by address");
    }
    // serverNames records the server name each handshake sent: localhost for the name, and a null
    // entry for the address.
    const QList<QByteArray> names = server.serverNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.at(0), "localhost");
    EXPECT_TRUE(names.at(1).isNull());

    // A certificate without that address does not do for it, even when it is trusted.
    LoopbackServer other(LoopbackServer::Transport::Tls, LoopbackServer::Identity::WrongHost);
    Exchange exchange(QStringLiteral("https://127.0.0.1:%1/").arg(other.port()));
    ASSERT_TRUE(exchange.waitForEnd());
    EXPECT_EQ(exchange.delegate.failure(), QStringLiteral("ssl_handshake failed: certificate name mismatch (%1)")
                                               .arg(MBEDTLS_ERR_X509_CERT_VERIFY_FAILED));
    EXPECT_EQ(other.requestCount(), 0);
}

TEST(MbedTLSHTTPClient, ServersBelowTLS12AreRefused)
{
    // mbedTLS minor versions 1 and 2 are TLS 1.0 and 1.1; capping the server there must stop the
    // handshake before any request is sent.
    for (int minor : { MBEDTLS_SSL_MINOR_VERSION_1, MBEDTLS_SSL_MINOR_VERSION_2 }) {
        SCOPED_TRACE(minor);
        LoopbackServer server;
        server.setMaximumTlsMinorVersion(minor);
        server.enqueue(LoopbackResponse::withBody(200, "old"));
        Exchange exchange(server.url());
        ASSERT_TRUE(exchange.waitForEnd());
        EXPECT_EQ(exchange.delegate.failure(), QStringLiteral("ssl_handshake failed: the server offers no TLS 1.2 or later (%1)")
                                                   .arg(MBEDTLS_ERR_SSL_BAD_HS_PROTOCOL_VERSION));
        EXPECT_EQ(server.requestCount(), 0);
    }
}

TEST(MbedTLSHTTPClient, TrustedRootsAreReadAgainWhenTheBundleChanges)
{
    LoopbackServer server;
    server.setHandler([](const test::LoopbackRequest&) { return LoopbackResponse::withBody(200, "ok"); });
    const QString bundle = test::home() + "/roots.pem";
    // Truncate makes a rewrite replace the old contents at the same path.
    auto writeBundle = [&](const QByteArray& pem) {
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(pem);
    };
    auto fetch = [&] {
        Exchange exchange(server.url());
        EXPECT_TRUE(exchange.waitForEnd());
        // fetch reduces each exchange to ok or its failure text.
        return exchange.delegate.finished ? QStringLiteral("ok") : exchange.delegate.failure();
    };
    const QString refused = QStringLiteral("ssl_handshake failed: certificate chain incomplete (%1)").arg(MBEDTLS_ERR_X509_CERT_VERIFY_FAILED);
    const auto& certs = test::TestCertificates::shared();

    // With the default roots, the test root is trusted.
    EXPECT_EQ(fetch(), QStringLiteral("ok"));
    writeBundle(certs.wrongHost.certificatePem); // a certificate, but not the root
    qputenv("SSL_CERT_FILE", bundle.toLocal8Bit());
    // Only the leaf certificate is in the bundle, so its chain cannot reach a root.
    EXPECT_EQ(fetch(), refused);
    writeBundle(certs.wrongHost.certificatePem + certs.caPem); // the same file, rewritten
    // Same path, new contents: ok here shows the client noticed the change instead of keeping the
    // roots it parsed before.
    EXPECT_EQ(fetch(), QStringLiteral("ok"));
    test::TestCertificates::trustTestRoot();
    EXPECT_EQ(fetch(), QStringLiteral("ok"));

    // Requests running side by side share the parsed roots.
    std::vector<std::unique_ptr<Exchange>> exchanges;
    // Six requests at once, after the bundle is settled, must all finish.
    for (int i = 0; i < 6; ++i)
        exchanges.push_back(std::make_unique<Exchange>(server.url()));
    for (auto& exchange : exchanges) {
        ASSERT_TRUE(exchange->waitForEnd());
        EXPECT_TRUE(exchange->delegate.finished) << exchange->delegate.failure().toStdString();
    }
}

TEST(MbedTLSHTTPClient, ConnectionRefusedNamesHostAndPort)
{
    // Opening a server and then closing it yields a port with nothing listening.
    quint16 port;
    {
        LoopbackServer closed(LoopbackServer::Transport::Plain);
        port = closed.port();
    }
    // An address host needs no name lookup, so the failure comes from connect.
    Exchange exchange(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    ASSERT_TRUE(exchange.waitForEnd());
    EXPECT_EQ(exchange.delegate.failure(),
        QStringLiteral("net_connect failed: %1 (host=127.0.0.1 port=%2)").arg(MBEDTLS_ERR_NET_CONNECT_FAILED).arg(port));
}

TEST(MbedTLSHTTPClient, CancelDuringABlockedReadEndsTheThreadAndDeliversNothingMore)
{
    for (auto transport : { LoopbackServer::Transport::Tls, LoopbackServer::Transport::Plain }) {
        LoopbackServer server(transport);
        // hold stops the script after the first chunk until release, so the client sits in a
        // blocked read.
        server.enqueue(LoopbackResponse()
                .send(head({ { "Transfer-Encoding", "chunked" } }) + LoopbackResponse::chunk("first"))
                .hold()
                .send(LoopbackResponse::chunk("late") + LoopbackResponse::lastChunk()));
        auto client = std::make_shared<MbedTLSHTTPClient>();
        test::RecordingDelegate delegate;
        client->setDelegate(&delegate);
        client->startRequest(QUrl(server.url()), "GET", {}, std::nullopt);
        // The first chunk being delivered shows the read is under way and the socket is open.
        ASSERT_TRUE(test::waitUntil([&] { return delegate.body == "first"; }));
        ASSERT_GE(client->socketFd(), 0);

        // cancel acts at once on the calling thread: by the time it returns, the client reports
        // cancelled and its socket is -1.
        client->cancel();
        EXPECT_TRUE(client->isCancelled());
        EXPECT_EQ(client->socketFd(), -1);
        server.release(); // whatever the server sends now must not arrive
        // The shut-down socket ends the read at once; without it the read would wait on the held stream.
        EXPECT_TRUE(test::waitUntil([&] { return !client->hasNetworkThread(); }, 5));
        // Lets any delegate call queued on the main thread run before the log is checked.
        test::drainMainQueue(0.1);
        EXPECT_EQ(delegate.log, (QStringList { "status 200", "data" }));
    }
}

TEST(MbedTLSHTTPClient, OwnerMayDropTheClientRightAfterCancel)
{
    LoopbackServer server;
    // Only three of the hundred promised bytes are sent, then the stream stalls.
    server.enqueue(LoopbackResponse().send(head({ { "Content-Length", "100" } }) + "abc").hold());
    test::RecordingDelegate delegate;
    // The weak pointer watches the client after the test drops its only strong reference.
    std::weak_ptr<MbedTLSHTTPClient> weak;
    {
        auto client = std::make_shared<MbedTLSHTTPClient>();
        weak = client;
        client->setDelegate(&delegate);
        client->startRequest(QUrl(server.url()), "GET", {}, std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return delegate.body == "abc"; }));
        client->cancel();
    }
    // The client must be freed within 5 seconds of its owner letting go, once its network thread
    // has ended.
    EXPECT_TRUE(test::waitUntil([&] { return weak.expired(); }, 5));
    EXPECT_EQ(delegate.log, (QStringList { "status 200", "data" }));
}

// ---- the silence limit ----

namespace {

// Manual clock and short reads, so that minutes of silence pass in a moment.
class SilenceLimit : public testing::Test {
protected:
    void SetUp() override
    {
        // Short reads let the network thread wake often and compare the manual clock with the
        // limit; TearDown sets this back to 0.
        MbedTLSHTTPClient::setReadTimeoutForTesting(30);
        // The manual clock moves only when the test advances it, so limits measured by it are
        // crossed at once.
        sys::Clock::setManualForTesting(QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    }
    void TearDown() override
    {
        sys::Clock::restoreForTesting();
        MbedTLSHTTPClient::setReadTimeoutForTesting(0);
    }
};

}

TEST_F(SilenceLimit, AnAnswerThatKeepsFlowingIsNeverCutOff)
{
    LoopbackServer server;
    LoopbackResponse script;
    script.send(head({ { "Transfer-Encoding", "chunked" } }));
    for (int i = 0; i < 4; ++i)
        script.send(LoopbackResponse::chunk(QByteArray::number(i))).hold();
    script.send(LoopbackResponse::lastChunk());
    server.enqueue(script);

    Exchange exchange(server.url());
    for (int i = 0; i < 4; ++i) {
        // Waiting for piece i before moving time makes each clock jump fall into a gap after data.
        ASSERT_TRUE(test::waitUntil([&] { return exchange.delegate.pieces == i + 1; })) << i;
        // 200 s pass before each further piece: 800 s in all, never 300 s in silence.
        sys::Clock::advanceForTesting(200);
        test::drainMainQueue(0.1); // several read time-outs pass with the clock at its new value
        server.release();
    }
    ASSERT_TRUE(exchange.waitForEnd());
    EXPECT_TRUE(exchange.delegate.finished) << exchange.delegate.failure().toStdString();
    EXPECT_EQ(exchange.delegate.body, "0123");
}

TEST_F(SilenceLimit, ThreeHundredSecondsOfSilenceFail)
{
    LoopbackServer server;
    server.enqueue(LoopbackResponse().send(head({ { "Transfer-Encoding", "chunked" } }) + LoopbackResponse::chunk("so far")).hold());
    Exchange exchange(server.url());
    ASSERT_TRUE(test::waitUntil([&] { return exchange.delegate.body == "so far"; })) << exchange.delegate.log.join(" | ").toStdString();
    // 299 seconds after the last data nothing must end; two more seconds, 301 in all, must cross
    // the 300-second limit.
    sys::Clock::advanceForTesting(299);
    test::drainMainQueue(0.2);
    EXPECT_FALSE(exchange.delegate.ended());
    sys::Clock::advanceForTesting(2);
    ASSERT_TRUE(exchange.waitForEnd());
    // The failure comes after the data already delivered, and its text is the client's
    // whole-response time-out message.
    EXPECT_EQ(exchange.delegate.log, (QStringList { "status 200", "data", "fail 响应整体超时（300s）" }));
}

// ---- the uncalled certificate query ----

TEST(MbedTLSHTTPClient, SystemRootCertificatesAreTheBundlesCertificatesInDER)
{
    const auto& certs = test::TestCertificates::shared();
    QByteArray pem = certs.caPem;
    // Strips the PEM armour and whitespace, then decodes the base64 to get the DER bytes the
    // client should return.
    pem.replace("-----BEGIN CERTIFICATE-----", "").replace("-----END CERTIFICATE-----", "");
    const QByteArray der = QByteArray::fromBase64(pem.simplified().replace(" ", ""));
    ASSERT_FALSE(der.isEmpty());

    const QString bundle = test::home() + "/bundle.pem";
    QFile file(bundle);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The CA written twice must come back as two DER copies joined end to end.
    file.write(certs.caPem + certs.caPem);
    file.close();
    qputenv("SSL_CERT_FILE", bundle.toLocal8Bit());
    MbedTLSHTTPClient client;
    EXPECT_EQ(client._systemRootCertificates(), der + der);

    qputenv("SSL_CERT_FILE", QByteArray(test::home().toLocal8Bit() + "/missing.pem"));
    // A missing bundle gives a null array, which isNull tells apart from an empty one.
    EXPECT_TRUE(client._systemRootCertificates().isNull());
    test::TestCertificates::trustTestRoot();
}

// ---- scripted event streams, as the chat tests will use them ----

TEST(LoopbackEventStreams, ArriveInTheProvidersFormats)
{
    using namespace test::events;
    LoopbackServer server(LoopbackServer::Transport::Plain);
    // The first stream uses the server's default framing and the second uses Content-Length.
    server.enqueue(LoopbackResponse::eventStream(openAI({ openAIReasoning("想"), openAIContent("Hi") })));
    server.enqueue(LoopbackResponse::eventStream(
        anthropic({ anthropicTextDelta("Hi"), anthropicMessageStop() }), LoopbackResponse::Framing::ContentLength));

    Exchange openai(server.url("/v1/chat/completions"), "POST", {}, QByteArray("{}"));
    ASSERT_TRUE(openai.waitForEnd());
    EXPECT_TRUE(openai.delegate.finished);
    // The body is compared byte for byte: one format is data lines ending in a [DONE] line, the
    // other pairs event lines with data lines.
    EXPECT_EQ(openai.delegate.body,
        "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"想\"},\"finish_reason\":null,\"index\":0}],"
        "\"created\":1700000000,\"id\":\"chatcmpl-loopback\",\"model\":\"loopback-model\","
        "\"object\":\"chat.completion.chunk\"}\n\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"},\"finish_reason\":null,\"index\":0}],"
        "\"created\":1700000000,\"id\":\"chatcmpl-loopback\",\"model\":\"loopback-model\","
        "\"object\":\"chat.completion.chunk\"}\n\n"
        "data: [DONE]\n\n");

    Exchange claude(server.url("/v1/messages"), "POST", {}, QByteArray("{}"));
    ASSERT_TRUE(claude.waitForEnd());
    EXPECT_TRUE(claude.delegate.finished);
    EXPECT_EQ(claude.delegate.body,
        "event: content_block_delta\ndata: {\"delta\":{\"text\":\"Hi\",\"type\":\"text_delta\"},\"index\":0,"
        "\"type\":\"content_block_delta\"}\n\n"
        "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
    // The server also records each request's target and body.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[1].target, "/v1/messages");
    EXPECT_EQ(server.requests()[1].body, "{}");
}
