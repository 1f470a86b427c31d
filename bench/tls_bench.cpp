// The own TLS client against libcurl, side by side in one run: the time to a small reply (connect,
// handshake, one request) and the throughput of a 64 MiB chunked body. Each is measured against two loopback
// servers: the tests' mbedTLS server, and an OpenSSL server that is not the bottleneck of a bulk transfer.
// The closing note prints the ratios (own / libcurl) and the machine's load.
#include "Services/MbedTLSHTTPClient.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

namespace {

// Bulk64MiB compares each fetch's byte count with this exact length and skips with an error on any
// difference.
constexpr qsizetype BodySize = 64 * 1024 * 1024;
constexpr qsizetype ChunkSize = 16 * 1024;

QByteArray bulkResponse()
{
    QByteArray chunked;
    // 64 MiB in 16 KiB pieces is 4,096 chunks, so the reserve leaves 16 bytes of framing per chunk
    // plus 16 for the end, avoiding regrowth while 64 MiB is appended.
    chunked.reserve(BodySize + BodySize / ChunkSize * 16 + 16);
    const QByteArray piece(ChunkSize, 'x');
    for (qsizetype sent = 0; sent < BodySize; sent += ChunkSize)
        chunked += test::LoopbackResponse::chunk(piece);
    chunked += test::LoopbackResponse::lastChunk();
    // The head goes in front of the finished chunked body, so the whole reply is one byte array
    // that a server writes out as it stands.
    return test::LoopbackResponse::head(200,
               { { "Content-Type", "application/octet-stream" }, { "Transfer-Encoding", "chunked" } })
        + chunked;
}

QByteArray smallResponse()
{
    return test::LoopbackResponse::head(200, { { "Content-Length", "2" } }) + "ok";
}

// A TLS server over OpenSSL on 127.0.0.1 with the tests' "localhost" certificate. It serves one
// connection at a time ("/bulk" or anything else for the small reply), writing in large pieces.
class OpenSSLServer final {
public:
    // Both replies are built before the server starts, so serving a request costs only the TLS
    // writes.
    OpenSSLServer()
        : m_bulk(bulkResponse())
        , m_small(smallResponse())
    {
        const auto& certs = test::TestCertificates::shared();
        m_ctx = SSL_CTX_new(TLS_server_method());
        BIO* certBio = BIO_new_mem_buf(certs.localhost.certificatePem.constData(), int(certs.localhost.certificatePem.size()));
        X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        BIO* keyBio = BIO_new_mem_buf(certs.localhost.keyPem.constData(), int(certs.localhost.keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        // The certificate and key come from PEM held in memory; failing to load either is fatal,
        // since every handshake with this server would fail.
        if (!cert || !key || SSL_CTX_use_certificate(m_ctx, cert) != 1 || SSL_CTX_use_PrivateKey(m_ctx, key) != 1)
            qFatal("OpenSSL server: cannot load the test certificate");
        // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references, so the
        // local ones and both BIOs can be released here.
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(certBio);
        BIO_free(keyBio);

        // listenOnLoopback fills m_port, which url() uses.
        m_listenFd = test::listenOnLoopback(&m_port);
        // The thread starts last, because acceptLoop reads m_ctx, m_listenFd and the replies.
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~OpenSSLServer()
    {
        m_stopping = true;
        // The loop checks m_stopping only after acceptConnection returns, so join waits until that
        // happens.
        m_thread.join();
        ::close(m_listenFd);
        SSL_CTX_free(m_ctx);
    }

    QString url(const QString& path) const { return QStringLiteral("https://localhost:%1%2").arg(QString::number(m_port), path); }

private:
    void acceptLoop()
    {
        // Connections are served one after another on this one thread; a second client waits until
        // the first is closed.
        while (!m_stopping) {
            const int fd = test::acceptConnection(m_listenFd);
            // A failed accept loops again, which also re-checks m_stopping.
            if (fd < 0)
                continue;
            serve(fd);
            ::close(fd);
        }
    }

    void serve(int fd)
    {
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        // After a failed handshake nothing is read or written; the SSL object is freed and the
        // socket closed.
        if (SSL_accept(ssl) == 1) {
            QByteArray request;
            char buf[4096];
            // Reading stops at the blank line that ends the headers, or on a read error or close;
            // either way a reply is still sent.
            while (!request.contains("\r\n\r\n")) {
                const int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, n);
            }
            // Only a request line starting "GET /bulk " gets the 64 MiB reply; "GET /small
            // HTTP/1.1" gets "ok". The reference avoids copying the reply.
            const QByteArray& reply = request.startsWith("GET /bulk ") ? m_bulk : m_small;
            constexpr qsizetype Piece = 1024 * 1024;
            // SSL_write takes an int length, so each write is capped at 1 MiB and the offset
            // advances by what it reports written.
            for (qsizetype at = 0; at < reply.size();) {
                const int n = SSL_write(ssl, reply.constData() + at, int(std::min(Piece, reply.size() - at)));
                if (n <= 0)
                    break;
                at += n;
            }
            // SSL_shutdown sends the TLS close before acceptLoop closes the socket.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }

    QByteArray m_bulk;
    QByteArray m_small;
    SSL_CTX* m_ctx { nullptr };
    int m_listenFd { -1 };
    quint16 m_port { 0 };
    // Atomic because the destructor sets it on the main thread while acceptLoop reads it on the
    // server thread.
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

// Kept so that main can stop the mbedTLS server at exit.
test::LoopbackServer* s_mbedtlsServer = nullptr;

test::LoopbackServer& mbedtlsServer()
{
    // A function-local static is built once, on first use; the same assignment stores the pointer
    // in s_mbedtlsServer.
    static auto* server = s_mbedtlsServer = [] {
        auto* s = new test::LoopbackServer(test::LoopbackServer::Transport::Tls);
        const QByteArray bulk = bulkResponse();
        const QByteArray small = smallResponse();
        // The handler holds its own copies of both replies. Unlike the OpenSSL server, only the
        // exact target "/bulk" selects the bulk body.
        s->setHandler([bulk, small](const test::LoopbackRequest& request) {
            test::LoopbackResponse r;
            r.send(request.target == "/bulk" ? bulk : small);
            return r;
        });
        return s;
    }();
    return *server;
}

OpenSSLServer& opensslServer()
{
    // Created on first use, so the OpenSSL server only starts when a benchmark on it runs.
    static auto* server = new OpenSSLServer;
    return *server;
}

// "mbedtls+bundle" is the mbedTLS server with the trusted roots the application really reads: the
// system bundle (the test root added), which both clients then load.
QString urlOn(const std::string& server, const QString& path)
{
    // Every name other than "openssl", "mbedtls+bundle" included, maps to the mbedTLS server.
    return server == "openssl" ? opensslServer().url(path) : mbedtlsServer().url(path);
}

// Path of the root bundle for the current benchmark; fetchCurl passes it to libcurl.
QByteArray s_caFile;

// Points both clients at the bundle the server wants: the test root alone, or the system bundle with it.
void useRootsFor(const std::string& server)
{
    // The combined bundle is written once per process; the process ID in its name keeps concurrent
    // runs apart, and main deletes it with the same formula.
    static const QByteArray systemBundle = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("velmora-tls-bench-%1.pem").arg(QCoreApplication::applicationPid()));
        QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
        QFile out(path);
        if (system.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write(system.readAll() + "\n" + test::TestCertificates::shared().caPem);
        return path.toLocal8Bit();
    }();
    s_caFile = server == "mbedtls+bundle" ? systemBundle : test::TestCertificates::shared().caFile.toLocal8Bit();
    // SSL_CERT_FILE carries the same path for the own client that fetchCurl gives libcurl through
    // CURLOPT_CAINFO.
    qputenv("SSL_CERT_FILE", s_caFile);
}

class CountingDelegate final : public MbedTLSHTTPDelegate {
public:
    void didReceiveData(MbedTLSHTTPClient*, const QByteArray& data) override { bytes += data.size(); }
    void didReceiveStatusCode(MbedTLSHTTPClient*, int code) override { status = code; }
    void httpClientDidFinish(MbedTLSHTTPClient*) override { done = true; }
    // A failure also sets done, so the wait in fetchOwn ends; a non-empty failure marks the fetch
    // as failed.
    void didFailWithError(MbedTLSHTTPClient*, const sys::Error& e) override
    {
        failure = e.localizedDescription;
        done = true;
    }
    qint64 bytes { 0 };
    int status { 0 };
    bool done { false };
    QString failure;
};

// One request through the own client, waiting on the main queue as the application does: blocked until
// a delivery arrives, never polling.
qint64 fetchOwn(const QString& url, benchmark::State& state)
{
    auto client = std::make_shared<MbedTLSHTTPClient>();
    CountingDelegate delegate;
    client->setDelegate(&delegate);
    client->startRequest(QUrl(url), "GET", {}, std::nullopt);
    // The loop also waits for the client's network thread to end, because the client and the
    // delegate it calls are both local and go away on return.
    while (!delegate.done || client->hasNetworkThread())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!delegate.failure.isEmpty())
        state.SkipWithError(delegate.failure.toStdString().c_str());
    return delegate.bytes;
}

// Returning size * count tells libcurl every byte was taken; any other value would abort the
// transfer.
size_t countBytes(char*, size_t size, size_t count, void* total)
{
    *static_cast<qint64*>(total) += qint64(size * count);
    return size * count;
}

qint64 fetchCurl(const QString& url, benchmark::State& state)
{
    qint64 total = 0;
    CURL* curl = curl_easy_init();
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_CAINFO, s_caFile.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    // NOSIGNAL keeps libcurl from using signals, since the process runs other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A new handle per fetch means each call connects and handshakes afresh, as fetchOwn does.
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        state.SkipWithError(curl_easy_strerror(code));
    curl_easy_cleanup(curl);
    return total;
}

using Fetch = qint64 (*)(const QString&, benchmark::State&);

// Results by "<measure>/<server>/<client>".
std::map<std::string, double>& results()
{
    // Results stay here across benchmarks until main prints the closing note.
    static std::map<std::string, double> r;
    return r;
}


void Bulk64MiB(benchmark::State& state, const std::string& server, const std::string& client, Fetch fetch)
{
    // The roots are set before urlOn, which may start a server on first use.
    useRootsFor(server);
    const QString url = urlOn(server, QStringLiteral("/bulk"));
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const qint64 got = fetch(url, state);
        if (got != BodySize)
            state.SkipWithError("wrong body size");
        bytes += got;
    }
    // The timer spans every iteration: three 64 MiB fetches in 1.5 s give 128 MiB/s, stored in
    // bytes per second.
    results()["bulk/" + server + "/" + client] = double(bytes) / (timer.nsecsElapsed() / 1e9);
    state.SetBytesProcessed(bytes);
}

// Own and libcurl take turns request by request, so that a change of the machine's load hits both alike;
// each client's mean time is kept, and the benchmark's own time is the pair's.
void SmallReplies(benchmark::State& state, const std::string& server)
{
    useRootsFor(server);
    const QString url = urlOn(server, QStringLiteral("/small"));
    // One untimed fetch per client first, so the servers' first connection and the root parsing
    // are left out.
    fetchOwn(url, state); // warm: the servers' first connection and the parsed roots are not what is measured
    fetchCurl(url, state);
    double ownMs = 0;
    double curlMs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        // Within the loop iterations() counts finished iterations, so iteration 0 runs own then
        // curl, iteration 1 curl then own.
        const bool ownFirst = state.iterations() % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool own = (turn == 0) == ownFirst;
            timer.start();
            benchmark::DoNotOptimize(own ? fetchOwn(url, state) : fetchCurl(url, state));
            (own ? ownMs : curlMs) += timer.nsecsElapsed() / 1e6;
        }
    }
    // Each client's mean is its total over the iterations: 250 ms for own over 100 iterations
    // gives 2.5 ms.
    const double n = double(state.iterations());
    results()["small/" + server + "/own"] = ownMs / n;
    results()["small/" + server + "/curl"] = curlMs / n;
    state.counters["own_ms"] = ownMs / n;
    state.counters["curl_ms"] = curlMs / n;
    // The ratio is 0 when libcurl's time is zero, avoiding a division by zero.
    state.counters["ratio"] = curlMs > 0 ? ownMs / curlMs : 0;
}

void registerAll()
{
    for (const std::string server : { "mbedtls", "mbedtls+bundle", "openssl" }) {
        benchmark::RegisterBenchmark(("HandshakeAndSmallReply/" + server + "/own+libcurl").c_str(),
            [server](benchmark::State& s) { SmallReplies(s, server); })
            ->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);
        // The bundle only changes the handshake, so no bulk runs are registered for it.
        if (server == "mbedtls+bundle")
            continue; // the roots only matter to the handshake
        for (const auto& [client, fetch] : { std::pair<std::string, Fetch> { "own", fetchOwn }, { "curl", fetchCurl } }) {
            // Init captures are used because C++17 lambdas cannot capture structured bindings.
            benchmark::RegisterBenchmark(("Chunked64MiB/" + server + "/" + client).c_str(),
                [server, client = client, fetch = fetch](benchmark::State& s) { Bulk64MiB(s, server, client, fetch); })
                ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
}

double ratio(const std::string& own, const std::string& curl)
{
    // operator[] inserts a zero for a missing key, so a missing libcurl result gives ratio 0; main
    // checks both keys before calling.
    const double c = results()[curl];
    return c > 0 ? results()[own] / c : 0;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // libcurl is set up before any benchmark creates a handle, and cleaned up only after all have
    // run and the note is printed.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Registration precedes Initialize, so command-line filters also apply to these dynamically
    // registered benchmarks.
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double mib = 1024.0 * 1024.0;
    std::printf("\nclosing note (own = MbedTLSHTTPClient, ratio = own / libcurl)\n");
    for (const std::string server : { "mbedtls", "mbedtls+bundle", "openssl" }) {
        const std::string own = "small/" + server + "/own";
        const std::string curl = "small/" + server + "/curl";
        // A line is printed only when both clients' results exist, as a filter may have skipped
        // one.
        if (results().count(own) && results().count(curl))
            std::printf("  connect + handshake + small reply, %s server: own %.2f ms, libcurl %.2f ms, ratio %.2f\n",
                server.c_str(), results()[own], results()[curl], ratio(own, curl));
    }
    for (const std::string server : { "mbedtls", "openssl" }) {
        const std::string own = "bulk/" + server + "/own";
        const std::string curl = "bulk/" + server + "/curl";
        if (results().count(own) && results().count(curl))
            std::printf("  64 MiB chunked, %s server: own %.1f MiB/s, libcurl %.1f MiB/s, ratio %.2f\n", server.c_str(),
                results()[own] / mib, results()[curl] / mib, ratio(own, curl));
    }
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("  load average: %s", load.readAll().constData());
    QFile::remove(QDir::temp().filePath(QStringLiteral("velmora-tls-bench-%1.pem").arg(QCoreApplication::applicationPid())));
    // The pointer is set only if a benchmark used the mbedTLS server.
    if (s_mbedtlsServer)
        s_mbedtlsServer->stop();
    curl_global_cleanup();
    return 0;
}
