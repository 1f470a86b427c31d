/*
 * Builds, once per test process, a small certificate authority and the server identities the
 * loopback TLS server presents, and writes the root to a temporary PEM file. A Generator holds the
 * seeded random source and hands out serial numbers; makeKey makes P-256 keys; makeCertificate
 * signs one certificate per call, making a CA when it gets no DNS name and a leaf with
 * subjectAltName otherwise. generate() runs these in a fixed order, and shared() calls it once and
 * keeps the result for the whole process. Any mbedTLS failure ends the program through check().
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <mbedtls/bignum.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace test {

namespace {

// mbedTLS returns 0 on success and a negative code on failure; the code is printed negated, so a
// return of -0x10 shows as "-0x0010". qFatal aborts, so callers never see a failed step.
void check(int ret, const char* what)
{
    if (ret != 0)
        qFatal("test certificates: %s failed: -0x%04x", what, unsigned(-ret));
}

struct Generator {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    // Each certificate made takes the next serial, starting at 1, so every certificate in the
    // process has a distinct serial.
    int nextSerial { 1 };

    Generator()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        const char* personal = "velmora-test-certificates";
        // The personalization string only mixes into the seed; the entropy source still makes the
        // keys differ from run to run.
        check(mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                  reinterpret_cast<const unsigned char*>(personal), std::strlen(personal)),
            "ctr_drbg_seed");
    }
    ~Generator()
    {
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

// Owns one mbedTLS key context; copying is deleted so no two owners free the same context, and
// makeKey hands keys out by unique_ptr.
struct Key {
    mbedtls_pk_context pk;
    Key() { mbedtls_pk_init(&pk); }
    ~Key() { mbedtls_pk_free(&pk); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

std::unique_ptr<Key> makeKey(Generator& gen)
{
    auto key = std::make_unique<Key>();
    check(mbedtls_pk_setup(&key->pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)), "pk_setup");
    check(mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key->pk), mbedtls_ctr_drbg_random, &gen.drbg),
        "ecp_gen_key");
    return key;
}

QByteArray keyPem(Key& key)
{
    // The buffer starts zeroed and the PEM writer ends its output with a NUL, so the QByteArray
    // below is built from a C string and stops at that NUL.
    unsigned char buf[4096] = {};
    check(mbedtls_pk_write_key_pem(&key.pk, buf, sizeof buf), "pk_write_key_pem");
    return QByteArray(reinterpret_cast<const char*>(buf));
}

// subjectAltName: a SEQUENCE of dNSName [2] and iPAddress [7] entries.
QByteArray subjectAltName(const QByteArray& dnsName, const QByteArray& ipv4)
{
    QByteArray names;
    // Each entry and the outer SEQUENCE take a single length byte, the DER short form, which holds
    // only for lengths under 128 bytes.
    names += char(0x82);
    names += char(dnsName.size());
    names += dnsName;
    if (!ipv4.isEmpty()) {
        names += char(0x87);
        names += char(ipv4.size());
        names += ipv4;
    }
    QByteArray der;
    der += char(0x30);
    der += char(names.size());
    der += names;
    return der;
}

struct Validity {
    const char* from;
    const char* to;
};
// Times are fourteen digits, year through second, as mbedtls_x509write_crt_set_validity takes
// them.
constexpr Validity Current { "20200101000000", "20491231235959" };

// Signs a certificate for subjectKey with issuerKey. A null dnsName makes a CA.
QByteArray makeCertificate(Generator& gen, Key& subjectKey, const char* subject, Key& issuerKey, const char* issuer,
    const QByteArray& dnsName, const QByteArray& ipv4 = {}, Validity validity = Current)
{
    mbedtls_x509write_cert crt;
    mbedtls_x509write_crt_init(&crt);
    mbedtls_mpi serial;
    mbedtls_mpi_init(&serial);
    check(mbedtls_mpi_lset(&serial, gen.nextSerial++), "mpi_lset");

    // An empty name, including a null one, makes a CA: basic constraints say CA with no
    // path-length limit (-1), key usage allows signing certificates and CRLs, and no
    // subjectAltName is added.
    const bool isRoot = dnsName.isEmpty();
    mbedtls_x509write_crt_set_version(&crt, MBEDTLS_X509_CRT_VERSION_3);
    mbedtls_x509write_crt_set_md_alg(&crt, MBEDTLS_MD_SHA256);
    mbedtls_x509write_crt_set_subject_key(&crt, &subjectKey.pk);
    // For a self-signed root the caller passes the same key as subject and issuer; the authority
    // key identifier set below is taken from this issuer key.
    mbedtls_x509write_crt_set_issuer_key(&crt, &issuerKey.pk);
    check(mbedtls_x509write_crt_set_subject_name(&crt, subject), "set_subject_name");
    check(mbedtls_x509write_crt_set_issuer_name(&crt, issuer), "set_issuer_name");
    check(mbedtls_x509write_crt_set_serial(&crt, &serial), "set_serial");
    check(mbedtls_x509write_crt_set_validity(&crt, validity.from, validity.to), "set_validity");
    check(mbedtls_x509write_crt_set_basic_constraints(&crt, isRoot ? 1 : 0, -1), "set_basic_constraints");
    check(mbedtls_x509write_crt_set_subject_key_identifier(&crt), "set_subject_key_identifier");
    check(mbedtls_x509write_crt_set_authority_key_identifier(&crt), "set_authority_key_identifier");
    // Leaves get digital signature and key agreement, the usages an EC server key needs in a TLS
    // handshake.
    check(mbedtls_x509write_crt_set_key_usage(&crt,
              isRoot ? MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN
                     : MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_KEY_AGREEMENT),
        "set_key_usage");
    if (!isRoot) {
        const QByteArray san = subjectAltName(dnsName, ipv4);
        // The extension is marked non-critical (the 0 argument).
        check(mbedtls_x509write_crt_set_extension(&crt, MBEDTLS_OID_SUBJECT_ALT_NAME,
                  MBEDTLS_OID_SIZE(MBEDTLS_OID_SUBJECT_ALT_NAME), 0,
                  reinterpret_cast<const unsigned char*>(san.constData()), size_t(san.size())),
            "set_extension(subjectAltName)");
    }

    unsigned char buf[4096] = {};
    check(mbedtls_x509write_crt_pem(&crt, buf, sizeof buf, mbedtls_ctr_drbg_random, &gen.drbg), "x509write_crt_pem");
    // The serial is freed only after the certificate is written, since the writer reads it while
    // encoding.
    mbedtls_mpi_free(&serial);
    mbedtls_x509write_crt_free(&crt);
    return QByteArray(reinterpret_cast<const char*>(buf));
}

TestCertificates* generate()
{
    auto* certs = new TestCertificates;
    Generator gen;

    auto caKey = makeKey(gen);
    const char* caName = "CN=Velmora Test Root,O=Velmora Tests";
    // The root names itself as issuer and signs with its own key.
    certs->caPem = makeCertificate(gen, *caKey, caName, *caKey, caName, {});

    auto localhostKey = makeKey(gen);
    certs->localhost.keyPem = keyPem(*localhostKey);
    certs->localhost.certificatePem = makeCertificate(gen, *localhostKey, "CN=localhost,O=Velmora Tests", *caKey,
        caName, "localhost", QByteArray("\x7f\x00\x00\x01", 4));

    auto wrongKey = makeKey(gen);
    certs->wrongHost.keyPem = keyPem(*wrongKey);
    certs->wrongHost.certificatePem = makeCertificate(
        gen, *wrongKey, "CN=wrong-host.invalid,O=Velmora Tests", *caKey, caName, "wrong-host.invalid");

    // Sent with its own root, which is in no bundle.
    auto otherRootKey = makeKey(gen);
    const char* otherRootName = "CN=Untrusted Test Root,O=Velmora Tests";
    auto untrustedKey = makeKey(gen);
    certs->untrusted.keyPem = keyPem(*untrustedKey);
    // The PEM holds the leaf followed by its own root, so the client gets a full chain that still
    // ends at a root it does not trust.
    certs->untrusted.certificatePem = makeCertificate(gen, *untrustedKey, "CN=localhost,O=Velmora Tests",
                                          *otherRootKey, otherRootName, "localhost", QByteArray("\x7f\x00\x00\x01", 4))
        + makeCertificate(gen, *otherRootKey, otherRootName, *otherRootKey, otherRootName, {});

    const QByteArray loopbackIP("\x7f\x00\x00\x01", 4);
    auto expiredKey = makeKey(gen);
    certs->expired.keyPem = keyPem(*expiredKey);
    certs->expired.certificatePem = makeCertificate(gen, *expiredKey, "CN=localhost,O=Velmora Tests", *caKey, caName,
        "localhost", loopbackIP, { "20100101000000", "20191231235959" });

    auto futureKey = makeKey(gen);
    certs->notYetValid.keyPem = keyPem(*futureKey);
    certs->notYetValid.certificatePem = makeCertificate(gen, *futureKey, "CN=localhost,O=Velmora Tests", *caKey,
        caName, "localhost", loopbackIP, { "20900101000000", "20991231235959" });

    // Signed by an intermediate of the trusted root that the server leaves out.
    auto intermediateKey = makeKey(gen);
    const char* intermediateName = "CN=Velmora Test Intermediate,O=Velmora Tests";
    // Only the intermediate's key is kept; its certificate is made and dropped, so no peer ever
    // gets it, and it still takes one serial.
    makeCertificate(gen, *intermediateKey, intermediateName, *caKey, caName, {});
    auto leafKey = makeKey(gen);
    certs->incompleteChain.keyPem = keyPem(*leafKey);
    certs->incompleteChain.certificatePem = makeCertificate(gen, *leafKey, "CN=localhost,O=Velmora Tests",
        *intermediateKey, intermediateName, "localhost", loopbackIP);

    // A static directory outlives generate(), so caFile stays valid until the process exits.
    static QTemporaryDir dir; // removed when the process ends
    certs->caFile = dir.filePath(QStringLiteral("test-root.pem"));
    QFile file(certs->caFile);
    // A short write counts as a failure, so caFile never holds a partial root.
    if (!file.open(QIODevice::WriteOnly) || file.write(certs->caPem) != certs->caPem.size())
        qFatal("test certificates: cannot write %s", qPrintable(certs->caFile));
    return certs;
}

}

const TestCertificates& TestCertificates::shared()
{
    // A function-local static is initialized once even when several threads call this first; the
    // object is never deleted.
    static const TestCertificates* certs = generate(); // thread-safe once; kept for the whole process
    return *certs;
}

void TestCertificates::trustTestRoot()
{
    // Calling shared() here generates the certificates first when they do not exist yet.
    qputenv("SSL_CERT_FILE", shared().caFile.toLocal8Bit());
}

}
