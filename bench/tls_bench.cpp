// Throughput of the own TLS client against libcurl: a 64 MiB chunked body from the same loopback TLS server
// in the same run, and the time to a small reply (connect, handshake, one request). The closing note prints
// both throughputs, their ratio and the handshake time.
#include "Services/MbedTLSHTTPClient.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {

constexpr qsizetype BodySize = 64 * 1024 * 1024;
constexpr qsizetype ChunkSize = 16 * 1024;

struct Results {
    double ownBytesPerSecond { 0 };
    double curlBytesPerSecond { 0 };
    double ownSmallReplyMs { 0 };
    double curlSmallReplyMs { 0 };
} results;

test::LoopbackServer& server()
{
    static auto* s = [] {
        auto* srv = new test::LoopbackServer(test::LoopbackServer::Transport::Tls);
        QByteArray chunked;
        chunked.reserve(BodySize + BodySize / ChunkSize * 16 + 16);
        const QByteArray piece(ChunkSize, 'x');
        for (qsizetype sent = 0; sent < BodySize; sent += ChunkSize)
            chunked += test::LoopbackResponse::chunk(piece);
        chunked += test::LoopbackResponse::lastChunk();
        const QByteArray bulk = test::LoopbackResponse::head(200,
                                    { { "Content-Type", "application/octet-stream" }, { "Transfer-Encoding", "chunked" } })
            + chunked;
        const QByteArray small = test::LoopbackResponse::head(200, { { "Content-Length", "2" } }) + "ok";
        srv->setHandler([bulk, small](const test::LoopbackRequest& request) {
            test::LoopbackResponse r;
            r.send(request.target == "/bulk" ? bulk : small);
            return r;
        });
        return srv;
    }();
    return *s;
}

class CountingDelegate final : public MbedTLSHTTPDelegate {
public:
    void didReceiveData(MbedTLSHTTPClient*, const QByteArray& data) override { bytes += data.size(); }
    void didReceiveStatusCode(MbedTLSHTTPClient*, int code) override { status = code; }
    void httpClientDidFinish(MbedTLSHTTPClient*) override { done = true; }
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

// One request through the own client, pumping the main queue as the application does.
qint64 fetchOwn(const QString& url, benchmark::State& state)
{
    auto client = std::make_shared<MbedTLSHTTPClient>();
    CountingDelegate delegate;
    client->setDelegate(&delegate);
    client->startRequest(QUrl(url), "GET", {}, std::nullopt);
    while (!delegate.done || client->hasNetworkThread())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!delegate.failure.isEmpty())
        state.SkipWithError(delegate.failure.toStdString().c_str());
    return delegate.bytes;
}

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
    const QByteArray caFile = test::TestCertificates::shared().caFile.toLocal8Bit();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        state.SkipWithError(curl_easy_strerror(code));
    curl_easy_cleanup(curl);
    return total;
}

template<qint64 (*Fetch)(const QString&, benchmark::State&)>
void Bulk64MiB(benchmark::State& state)
{
    const QString url = server().url("/bulk");
    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const qint64 got = Fetch(url, state);
        if (got != BodySize)
            state.SkipWithError("wrong body size");
        bytes += got;
    }
    const double perSecond = double(bytes) / (timer.nsecsElapsed() / 1e9);
    (Fetch == fetchOwn ? results.ownBytesPerSecond : results.curlBytesPerSecond) = perSecond;
    state.SetBytesProcessed(bytes);
}

template<qint64 (*Fetch)(const QString&, benchmark::State&)>
void SmallReply(benchmark::State& state)
{
    const QString url = server().url("/small");
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(Fetch(url, state));
    const double ms = timer.nsecsElapsed() / 1e6 / double(state.iterations());
    (Fetch == fetchOwn ? results.ownSmallReplyMs : results.curlSmallReplyMs) = ms;
}

}

BENCHMARK_TEMPLATE(Bulk64MiB, fetchOwn)->Name("Chunked64MiB/MbedTLSHTTPClient")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Bulk64MiB, fetchCurl)->Name("Chunked64MiB/libcurl")->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SmallReply, fetchOwn)->Name("HandshakeAndSmallReply/MbedTLSHTTPClient")->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(SmallReply, fetchCurl)->Name("HandshakeAndSmallReply/libcurl")->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double mib = 1024.0 * 1024.0;
    std::printf("\nclosing note: 64 MiB chunked over loopback TLS\n");
    std::printf("  MbedTLSHTTPClient  %8.1f MiB/s\n", results.ownBytesPerSecond / mib);
    std::printf("  libcurl            %8.1f MiB/s\n", results.curlBytesPerSecond / mib);
    if (results.curlBytesPerSecond > 0)
        std::printf("  ratio (own/curl)   %8.2f\n", results.ownBytesPerSecond / results.curlBytesPerSecond);
    std::printf("  connect + handshake + small reply: own %.2f ms, libcurl %.2f ms\n", results.ownSmallReplyMs,
        results.curlSmallReplyMs);
    server().stop();
    curl_global_cleanup();
    return 0;
}
