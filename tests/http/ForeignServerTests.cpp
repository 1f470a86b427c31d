// The client against a TLS server that is not ours: `openssl s_server -WWW` serving a file from a folder.
#include "http/HTTPClientSupport.h"
#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binding to port zero lets the kernel pick an unused loopback port, which getsockname reads back;
// the socket is closed so the server can take that port.
quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Connecting succeeds only once something listens on the port, so this serves as a readiness
// probe.
bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// True only if the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}

TEST(MbedTLSHTTPClientForeignServer, StreamsAFileFromOpensslSServer)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed; the foreign-server check needs it";

    const auto& certs = test::TestCertificates::shared();
    // Trusting the test root lets the client accept the localhost certificate the server presents.
    test::TestCertificates::trustTestRoot();
    const QString folder = test::home() + "/www";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(test::home() + "/cert.pem", certs.localhost.certificatePem));
    ASSERT_TRUE(writeFile(test::home() + "/key.pem", certs.localhost.keyPem));
    // 700 KiB filled with words from a fixed seed (716800 bytes, 179200 quint32 words), so the
    // expected body is known and the same on every run.
    QByteArray content(700 * 1024, Qt::Uninitialized);
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    ASSERT_TRUE(writeFile(folder + "/answer.bin", content));

    const quint16 port = freeLoopbackPort();
    QProcess server;
    server.setWorkingDirectory(folder);
    server.setProcessChannelMode(QProcess::MergedChannels);
    // With -WWW the server serves paths relative to its working directory, so the request below
    // fetches answer.bin from the folder.
    server.start(openssl, { "s_server", "-quiet", "-WWW", "-accept", QStringLiteral("127.0.0.1:%1").arg(port), "-cert",
                              test::home() + "/cert.pem", "-key", test::home() + "/key.pem" });
    ASSERT_TRUE(server.waitForStarted(5000));
    // Polls for up to 10 seconds until the port accepts or the server exits; the next assertion
    // turns an early exit into a failure showing its output.
    ASSERT_TRUE(test::waitUntil([&] { return accepts(port) || server.state() == QProcess::NotRunning; }, 10))
        << server.readAll().toStdString();
    ASSERT_EQ(server.state(), QProcess::Running) << server.readAll().toStdString();

    {
        test::Exchange exchange(QStringLiteral("https://localhost:%1/answer.bin").arg(port));
        ASSERT_TRUE(exchange.waitForEnd(30));
        EXPECT_TRUE(exchange.delegate.finished) << exchange.delegate.failure().toStdString();
        EXPECT_EQ(exchange.delegate.status, 200);
        EXPECT_EQ(exchange.delegate.body.size(), content.size());
        EXPECT_TRUE(exchange.delegate.body == content);
        // More than one piece shows the body was handed on as it was read.
        EXPECT_GT(exchange.delegate.pieces, 1); // handed on read by read, not gathered
    }

    // The server keeps running until killed; waiting lets it exit before the test ends.
    server.kill();
    server.waitForFinished(5000);
}
