#pragma once

#include <QByteArray>
#include <QString>

namespace test {

// A certificate (PEM, leaf only) with its private key (PEM), for a loopback TLS server.
struct TestIdentity {
    QByteArray certificatePem;
    QByteArray keyPem;
};

// Certificates made once per test process with mbedTLS (EC P-256, valid 2020–2049):
//   ca          the test root; caFile holds it as PEM, for SSL_CERT_FILE or CURLOPT_CAINFO
//   localhost   "localhost" (DNS) and 127.0.0.1 (IP), signed by ca
//   wrongHost   "wrong-host.invalid", signed by ca: trusted, but not for localhost
//   untrusted   "localhost", signed by a second root that is in no bundle (sent along with that root)
//   expired, notYetValid   "localhost" and 127.0.0.1, signed by ca, valid 2010–2019 and 2090–2099
//   incompleteChain        "localhost" and 127.0.0.1, signed by an intermediate of ca that is not sent
class TestCertificates final {
public:
    static const TestCertificates& shared();

    // Points SSL_CERT_FILE at caFile (the TLS client reads it per request).
    static void trustTestRoot();

    QByteArray caPem;
    QString caFile;
    TestIdentity localhost;
    TestIdentity wrongHost;
    TestIdentity untrusted;
    TestIdentity expired;
    TestIdentity notYetValid;
    TestIdentity incompleteChain;
};

}
