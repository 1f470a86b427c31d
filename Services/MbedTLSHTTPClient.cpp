#include "Services/MbedTLSHTTPClient.h"

#include "sys/Clock.h"
#include "sys/Dispatch.h"

#include <mbedtls/asn1.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/oid.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int DefaultReadTimeoutMs = 10000;
constexpr double ResponseSilenceLimit = 300.0; // seconds without a received byte
// One read takes a whole TLS record (at most 16 KiB) and more on plain TCP; each read is one delivery.
constexpr size_t ReceiveBufferSize = 64 * 1024;
constexpr const char* SystemRootBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* DrbgPersonalisation = "velmora-http-client";

std::atomic<int> s_readTimeoutForTesting { 0 };

// The wait per read of the response; tests shorten it (the handshake keeps the default).
int responseReadTimeoutMs()
{
    int ms = s_readTimeoutForTesting.load();
    return ms > 0 ? ms : DefaultReadTimeoutMs;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The parsed trusted roots, shared by every request for as long as the bundle stays the same file: parsing
// the system bundle costs milliseconds per request. Requests only read the chain (mbedTLS locks its RSA
// contexts itself), and each holds its own reference, so a reload never frees a chain in use.
struct TrustedRoots {
    TrustedRoots() { mbedtls_x509_crt_init(&chain); }
    ~TrustedRoots() { mbedtls_x509_crt_free(&chain); }
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    struct Stamp {
        QByteArray path;
        bool exists { false };
        dev_t device { 0 };
        ino_t inode { 0 };
        off_t size { 0 };
        timespec modified {};
        bool operator==(const Stamp& other) const
        {
            return path == other.path && exists == other.exists && device == other.device && inode == other.inode
                && size == other.size && modified.tv_sec == other.modified.tv_sec
                && modified.tv_nsec == other.modified.tv_nsec;
        }
    };
    static Stamp stampOf(const QByteArray& path)
    {
        Stamp stamp;
        stamp.path = path;
        struct stat info {};
        if (::stat(path.constData(), &info) == 0) {
            stamp.exists = true;
            stamp.device = info.st_dev;
            stamp.inode = info.st_ino;
            stamp.size = info.st_size;
            stamp.modified = info.st_mtim;
        }
        return stamp;
    }

    Stamp stamp;
    mbedtls_x509_crt chain;
};

// The roots of the bundle at `path`, parsed again only when the path or the file has changed.
std::shared_ptr<const TrustedRoots> trustedRootsAt(const QString& path)
{
    static std::mutex lock;
    static std::shared_ptr<const TrustedRoots> cached;
    TrustedRoots::Stamp stamp = TrustedRoots::stampOf(path.toLocal8Bit());
    std::lock_guard guard(lock);
    if (cached && cached->stamp == stamp)
        return cached;
    auto roots = std::make_shared<TrustedRoots>();
    // A positive result counts certificates that did not parse; the others are still loaded.
    if (stamp.exists)
        mbedtls_x509_crt_parse_file(&roots->chain, stamp.path.constData());
    roots->stamp = std::move(stamp);
    cached = roots;
    return cached;
}

// One generator for every request, seeded from the entropy source once: gathering entropy and seeding cost
// a noticeable part of a handshake when done per request. Calls are serialised here, so that the generator is
// safe whatever threading the library was built with; it reseeds itself from the entropy source as it goes.
class SharedRandom {
public:
    static SharedRandom& instance()
    {
        // Never destroyed: a request may still be running on its thread when the program exits.
        static auto* shared = new SharedRandom;
        return *shared;
    }

    // 0 when the generator is ready, else the seeding's error (tried again at the next request).
    int ensureSeeded()
    {
        std::lock_guard guard(m_lock);
        if (m_seeded)
            return 0;
        const int ret = mbedtls_ctr_drbg_seed(&m_drbg, mbedtls_entropy_func, &m_entropy,
            reinterpret_cast<const unsigned char*>(DrbgPersonalisation), std::strlen(DrbgPersonalisation));
        if (ret != 0) {
            mbedtls_ctr_drbg_free(&m_drbg);
            mbedtls_ctr_drbg_init(&m_drbg);
            return ret;
        }
        m_seeded = true;
        return 0;
    }

    static int random(void* context, unsigned char* output, size_t length)
    {
        auto* self = static_cast<SharedRandom*>(context);
        std::lock_guard guard(self->m_lock);
        return mbedtls_ctr_drbg_random(&self->m_drbg, output, length);
    }

private:
    SharedRandom()
    {
        mbedtls_entropy_init(&m_entropy);
        mbedtls_ctr_drbg_init(&m_drbg);
    }

    std::mutex m_lock;
    bool m_seeded { false };
    mbedtls_entropy_context m_entropy;
    mbedtls_ctr_drbg_context m_drbg;
};

// What the verification saw, for the checks mbedTLS does not make and for the failure text.
struct PeerCheck {
    QByteArray ipAddress; // network order, when the host is an IPv4 literal
    bool noRoots { false };
    int topDepth { -1 };
    bool topSelfIssued { false };
};

// Whether the certificate's subjectAltName lists the address as an iPAddress entry. mbedTLS keeps only the
// dNSName and otherName entries of the extension, so its DER is read here.
bool listsIPAddress(const mbedtls_x509_crt& crt, const QByteArray& address)
{
    unsigned char* p = crt.v3_ext.p;
    if (!p || crt.v3_ext.len == 0)
        return false;
    const unsigned char* const end = p + crt.v3_ext.len;
    size_t length = 0;
    if (mbedtls_asn1_get_tag(&p, end, &length, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0)
        return false;
    const unsigned char* const extensionsEnd = p + length;
    while (p < extensionsEnd) {
        if (mbedtls_asn1_get_tag(&p, extensionsEnd, &length, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0)
            return false;
        const unsigned char* const extensionEnd = p + length;
        mbedtls_asn1_buf oid {};
        oid.tag = MBEDTLS_ASN1_OID;
        if (mbedtls_asn1_get_tag(&p, extensionEnd, &oid.len, MBEDTLS_ASN1_OID) != 0)
            return false;
        oid.p = p;
        p += oid.len;
        int critical = 0;
        if (const int ret = mbedtls_asn1_get_bool(&p, extensionEnd, &critical);
            ret != 0 && ret != MBEDTLS_ERR_ASN1_UNEXPECTED_TAG)
            return false;
        if (mbedtls_asn1_get_tag(&p, extensionEnd, &length, MBEDTLS_ASN1_OCTET_STRING) != 0)
            return false;
        if (MBEDTLS_OID_CMP(MBEDTLS_OID_SUBJECT_ALT_NAME, &oid) != 0) {
            p = const_cast<unsigned char*>(extensionEnd);
            continue;
        }
        const unsigned char* const valueEnd = p + length;
        if (mbedtls_asn1_get_tag(&p, valueEnd, &length, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0)
            return false;
        const unsigned char* const namesEnd = p + length;
        while (p < namesEnd) {
            const unsigned char tag = *p++;
            if (mbedtls_asn1_get_len(&p, namesEnd, &length) != 0)
                return false;
            if (tag == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | 7) && length == size_t(address.size())
                && std::memcmp(p, address.constData(), length) == 0)
                return true;
            p += length;
        }
        return false;
    }
    return false;
}

// Called by the verification for every certificate of the chain it built.
int checkPeerCertificate(void* context, mbedtls_x509_crt* crt, int depth, uint32_t* flags)
{
    PeerCheck& check = *static_cast<PeerCheck*>(context);
    if (depth > check.topDepth) {
        check.topDepth = depth;
        check.topSelfIssued = crt->issuer_raw.len == crt->subject_raw.len
            && std::memcmp(crt->issuer_raw.p, crt->subject_raw.p, crt->subject_raw.len) == 0;
    }
    // An address names the server only through the certificate's IP address entries.
    if (depth == 0 && !check.ipAddress.isEmpty() && !listsIPAddress(*crt, check.ipAddress))
        *flags |= MBEDTLS_X509_BADCERT_CN_MISMATCH;
    return 0;
}

// The reasons of a failed verification in words, with the code for the log.
QString verificationFailureText(uint32_t flags, const PeerCheck& check, int code)
{
    QStringList reasons;
    if (flags & MBEDTLS_X509_BADCERT_NOT_TRUSTED) {
        // A chain that ends below a self-signed root lacks the issuer the server should have sent.
        reasons << (check.noRoots             ? QStringLiteral("certificate not trusted (no trusted roots)")
                : check.topSelfIssued ? QStringLiteral("certificate not trusted")
                                      : QStringLiteral("certificate chain incomplete"));
    }
    if (flags & MBEDTLS_X509_BADCERT_EXPIRED)
        reasons << QStringLiteral("certificate expired");
    if (flags & MBEDTLS_X509_BADCERT_FUTURE)
        reasons << QStringLiteral("certificate not yet valid");
    if (flags & MBEDTLS_X509_BADCERT_CN_MISMATCH)
        reasons << QStringLiteral("certificate name mismatch");
    const uint32_t described = MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_EXPIRED
        | MBEDTLS_X509_BADCERT_FUTURE | MBEDTLS_X509_BADCERT_CN_MISMATCH;
    if (flags & ~described)
        reasons << QStringLiteral("certificate rejected (flags 0x%1)").arg(QString::number(flags & ~described, 16));
    return QStringLiteral("ssl_handshake failed: %1 (%2)").arg(reasons.join(QStringLiteral("; ")), QString::number(code));
}

QString handshakeFailureText(int code, mbedtls_ssl_context& ssl, const PeerCheck& check)
{
    if (code == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) {
        const uint32_t flags = mbedtls_ssl_get_verify_result(&ssl);
        if (flags != 0 && flags != uint32_t(-1))
            return verificationFailureText(flags, check, code);
    }
    if (code == MBEDTLS_ERR_SSL_BAD_HS_PROTOCOL_VERSION)
        return QStringLiteral("ssl_handshake failed: the server offers no TLS 1.2 or later (%1)").arg(code);
    return QStringLiteral("ssl_handshake failed: %1").arg(code);
}

// The library's curves in order of preference. Its default puts the largest first, and a server that
// follows the client's order then makes both sides compute on P-521; X25519 costs the least here (about
// two thirds of P-256 for the key exchange) and most servers offer it, then P-256, which every server offers.
// Every other curve stays accepted, after these.
const mbedtls_ecp_group_id* preferredCurves()
{
    static const std::vector<mbedtls_ecp_group_id> curves = [] {
        std::vector<mbedtls_ecp_group_id> list { MBEDTLS_ECP_DP_CURVE25519, MBEDTLS_ECP_DP_SECP256R1,
            MBEDTLS_ECP_DP_SECP384R1 };
        std::vector<mbedtls_ecp_group_id> supported;
        for (const mbedtls_ecp_group_id* id = mbedtls_ecp_grp_id_list(); *id != MBEDTLS_ECP_DP_NONE; ++id)
            supported.push_back(*id);
        std::erase_if(list, [&](mbedtls_ecp_group_id id) { return std::find(supported.begin(), supported.end(), id) == supported.end(); });
        for (mbedtls_ecp_group_id id : supported) {
            if (std::find(list.begin(), list.end(), id) == list.end())
                list.push_back(id);
        }
        list.push_back(MBEDTLS_ECP_DP_NONE);
        return list;
    }();
    return curves.data();
}

struct RequestTarget {
    bool tls { true };
    QString host;
    long port { 443 };
    long defaultPort { 443 };
    QString target;
};

// Splits the absolute URL text by hand, as the request line and Host line must carry it unchanged.
// Returns the failure text, or a null string.
QString splitURL(const QString& text, RequestTarget& out)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return QStringLiteral("no scheme: in URL");
    const QString scheme = text.left(colon).toLower();
    if (scheme == QLatin1String("https")) {
        out.tls = true;
        out.defaultPort = 443;
    } else if (scheme == QLatin1String("http")) {
        out.tls = false;
        out.defaultPort = 80;
    } else {
        return QStringLiteral("unsupported URL scheme: %1 (only http and https)").arg(text.left(colon));
    }
    out.port = out.defaultPort;

    qsizetype pos = colon + 1;
    while (pos < text.size() && text[pos] == QLatin1Char('/'))
        ++pos;
    if (pos >= text.size())
        return QStringLiteral("no host after scheme");

    qsizetype hostEnd = pos;
    while (hostEnd < text.size() && text[hostEnd] != QLatin1Char('/') && text[hostEnd] != QLatin1Char(':'))
        ++hostEnd;
    out.host = text.mid(pos, hostEnd - pos);
    if (out.host.isEmpty())
        return QStringLiteral("no host in URL");

    qsizetype pathStart = hostEnd;
    if (hostEnd < text.size() && text[hostEnd] == QLatin1Char(':')) {
        qsizetype portEnd = hostEnd + 1;
        while (portEnd < text.size() && text[portEnd] != QLatin1Char('/') && text[portEnd] != QLatin1Char('?'))
            ++portEnd;
        const QString portText = text.mid(hostEnd + 1, portEnd - hostEnd - 1);
        if (!portText.isEmpty()) {
            // The leading decimal digits; none gives 0, which then fails to connect.
            long port = 0;
            for (QChar c : portText) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9') || port > 999999999)
                    break;
                port = port * 10 + (c.unicode() - '0');
            }
            out.port = port;
        }
        pathStart = portEnd;
    }
    out.target = text.mid(pathStart);
    if (out.target.isEmpty())
        out.target = QStringLiteral("/");
    return {};
}

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QByteArray buildRequest(const RequestTarget& url, const QString& method, const QVariantMap& headers,
    const std::optional<QByteArray>& body)
{
    QString head = QStringLiteral("%1 %2 HTTP/1.1\r\n")
                       .arg(method.isNull() ? QStringLiteral("POST") : method, url.target);
    if (url.port == url.defaultPort)
        head += QStringLiteral("Host: %1\r\n").arg(url.host);
    else
        head += QStringLiteral("Host: %1:%2\r\n").arg(url.host, QString::number(url.port));

    bool callerConnection = false;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            continue;
        const QString value = it.value().toString();
        // A line break would end the field early and let the rest pass as further fields or a body.
        if (hasLineBreak(it.key()) || hasLineBreak(value))
            continue;
        head += QStringLiteral("%1: %2\r\n").arg(it.key(), value);
        if (it.key().compare(QLatin1String("Connection"), Qt::CaseInsensitive) == 0)
            callerConnection = true;
    }
    if (body)
        head += QStringLiteral("Content-Length: %1\r\n").arg(qulonglong(body->size()));
    if (!callerConnection)
        head += QStringLiteral("Connection: close\r\n");
    head += QStringLiteral("\r\n");

    QByteArray bytes = head.toUtf8();
    if (body)
        bytes += *body;
    return bytes;
}

// mbedtls_net_send without SIGPIPE: a server that goes away while the request is written must give an
// error, not end the program.
int sendNoSignal(void* ctx, const unsigned char* buf, size_t len)
{
    const int fd = static_cast<mbedtls_net_context*>(ctx)->fd;
    if (fd < 0)
        return MBEDTLS_ERR_NET_INVALID_CONTEXT;
    const ssize_t n = ::send(fd, buf, len, MSG_NOSIGNAL);
    if (n >= 0)
        return int(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return MBEDTLS_ERR_SSL_WANT_WRITE;
    if (errno == EPIPE || errno == ECONNRESET)
        return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_SEND_FAILED;
}

QString prepareRequest(const QUrl& requestURL, const QString& method, const QVariantMap& headers,
    const std::optional<QByteArray>& body, RequestTarget& url, QByteArray& request)
{
    if (requestURL.isEmpty())
        return QStringLiteral("no URL");
    const QString urlText = requestURL.toString(QUrl::FullyEncoded);
    if (urlText.isEmpty())
        return QStringLiteral("no URL string");
    if (QString failure = splitURL(urlText, url); !failure.isNull())
        return failure;
    request = buildRequest(url, method, headers, body);
    return {};
}

bool statusHasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}

MbedTLSHTTPClient::~MbedTLSHTTPClient()
{
    m_cancelled = true;
    // Only reachable once the worker holds no reference; a handle still here belongs to a finished thread.
    if (m_networkThread && m_networkThread->joinable())
        m_networkThread->detach();
}

void MbedTLSHTTPClient::startRequest(const QUrl& url, const QString& method, const QVariantMap& headers,
    const std::optional<QByteArray>& body)
{
    if (m_networkThread) {
        Q_ASSERT_X(false, "MbedTLSHTTPClient", "a client carries one request; make a new one");
        return;
    }
    m_requestURL = url;
    m_requestMethod = method;
    m_requestHeaders = headers;
    m_requestBody = body;
    m_cancelled = false;
    m_chunked = false;
    m_chunkDecoder.reset();
    m_bodyBytes = 0;
    m_trustedRootsPath = trustedRootsPath();
    m_networkThread.emplace([self = shared_from_this()] { self->_runRequest(); });
}

void MbedTLSHTTPClient::cancel()
{
    int fd = -1;
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
        fd = m_socketFd;
        m_socketFd = -1;
    }
    // Outside the lock: a blocked read or write on the socket returns at once.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

int MbedTLSHTTPClient::socketFd() const
{
    std::lock_guard guard(m_lock);
    return m_socketFd;
}

QString MbedTLSHTTPClient::trustedRootsPath()
{
    const QString fromEnvironment = qEnvironmentVariable("SSL_CERT_FILE");
    return fromEnvironment.isEmpty() ? QString::fromLatin1(SystemRootBundle) : fromEnvironment;
}

QByteArray MbedTLSHTTPClient::_requestBytes(const QUrl& url, const QString& method, const QVariantMap& headers,
    const std::optional<QByteArray>& body, QString* failure)
{
    RequestTarget target;
    QByteArray request;
    const QString text = prepareRequest(url, method, headers, body, target, request);
    if (failure)
        *failure = text;
    return request;
}

void MbedTLSHTTPClient::setReadTimeoutForTesting(int milliseconds)
{
    s_readTimeoutForTesting = milliseconds;
}

QByteArray MbedTLSHTTPClient::_systemRootCertificates() const
{
    const std::shared_ptr<const TrustedRoots> roots = trustedRootsAt(trustedRootsPath());
    QByteArray all;
    for (const mbedtls_x509_crt* crt = &roots->chain; crt && crt->raw.p; crt = crt->next)
        all.append(reinterpret_cast<const char*>(crt->raw.p), qsizetype(crt->raw.len));
    return all.isEmpty() ? QByteArray() : all;
}

template<typename Fn> void MbedTLSHTTPClient::queueOnMain(Fn fn)
{
    sys::Dispatch::main([self = shared_from_this(), fn = std::move(fn)]() mutable { fn(*self); });
}

void MbedTLSHTTPClient::_runRequest()
{
    _doTLSRequest();
    queueOnMain([](MbedTLSHTTPClient& client) { client._clearNetworkThread(); });
}

void MbedTLSHTTPClient::_failWithError(const QString& text)
{
    if (m_cancelled)
        return;
    sys::Error error(QString::fromLatin1(MbedTLSHTTPErrorDomain), -1, text);
    queueOnMain([error](MbedTLSHTTPClient& client) { client._deliverError(error); });
}

void MbedTLSHTTPClient::_doTLSRequest()
{
    // 1. URL split and 2. request bytes.
    RequestTarget url;
    QByteArray request;
    if (QString failure = prepareRequest(m_requestURL, m_requestMethod, m_requestHeaders, m_requestBody, url, request);
        !failure.isNull()) {
        _failWithError(failure);
        return;
    }
    const bool expectsNoBody = m_requestMethod.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0;

    // 3. Set-up. Every context is initialised first so that one clean-up path frees them all.
    mbedtls_net_context net;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config conf;
    std::shared_ptr<const TrustedRoots> roots; // outlives the TLS context that points at it
    PeerCheck peerCheck;
    mbedtls_net_init(&net);
    mbedtls_ssl_init(&ssl);
    mbedtls_ssl_config_init(&conf);

    auto run = [&]() {
        int ret = 0;
        int timeoutMs = DefaultReadTimeoutMs;
        if (url.tls) {
            SharedRandom& random = SharedRandom::instance();
            ret = random.ensureSeeded();
            if (ret != 0)
                return _failWithError(QStringLiteral("ctr_drbg_seed failed: %1").arg(ret));
            ret = mbedtls_ssl_config_defaults(&conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                MBEDTLS_SSL_PRESET_DEFAULT);
            if (ret != 0)
                return _failWithError(QStringLiteral("ssl_config_defaults failed: %1").arg(ret));
            // The library as packaged still speaks TLS 1.0 and 1.1; no server is accepted below 1.2.
            mbedtls_ssl_conf_min_version(&conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
            mbedtls_ssl_conf_curves(&conf, preferredCurves());
            // Chain and host name are verified in the handshake; with no roots loaded, verification fails.
            mbedtls_ssl_conf_authmode(&conf, MBEDTLS_SSL_VERIFY_REQUIRED);
            roots = trustedRootsAt(m_trustedRootsPath);
            peerCheck.noRoots = roots->chain.raw.p == nullptr;
            mbedtls_ssl_conf_ca_chain(&conf, const_cast<mbedtls_x509_crt*>(&roots->chain), nullptr);
            // An address host is checked against the certificate's IP address entries, not passed as a name.
            in_addr address {};
            if (::inet_pton(AF_INET, url.host.toLatin1().constData(), &address) == 1)
                peerCheck.ipAddress = QByteArray(reinterpret_cast<const char*>(&address), sizeof address);
            mbedtls_ssl_conf_verify(&conf, checkPeerCertificate, &peerCheck);
            mbedtls_ssl_conf_rng(&conf, SharedRandom::random, &random);
            mbedtls_ssl_conf_read_timeout(&conf, uint32_t(timeoutMs));
            ret = mbedtls_ssl_setup(&ssl, &conf);
            if (ret != 0)
                return _failWithError(QStringLiteral("ssl_setup failed: %1").arg(ret));
            // The name is sent (SNI) and verified; an address is neither, as no server name is sent for it.
            if (peerCheck.ipAddress.isEmpty()) {
                ret = mbedtls_ssl_set_hostname(&ssl, url.host.toUtf8().constData());
                if (ret != 0)
                    return _failWithError(QStringLiteral("set_hostname failed: %1").arg(ret));
            }
        }

        const QByteArray portText = QByteArray::number(qlonglong(url.port)).left(15);
        ret = mbedtls_net_connect(&net, url.host.toUtf8().constData(), portText.constData(), MBEDTLS_NET_PROTO_TCP);
        if (ret != 0) {
            return _failWithError(
                QStringLiteral("net_connect failed: %1 (host=%2 port=%3)")
                    .arg(QString::number(ret), url.host, QString::number(url.port)));
        }
        {
            std::lock_guard guard(m_lock);
            if (m_cancelled)
                return;
            m_socketFd = net.fd;
        }
        // The handshake and the request go out as several small writes; waiting for the peer's delayed
        // acknowledgement between them costs tens of milliseconds per request.
        const int noDelay = 1;
        ::setsockopt(net.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

        if (url.tls) {
            mbedtls_ssl_set_bio(&ssl, &net, sendNoSignal, mbedtls_net_recv, mbedtls_net_recv_timeout);
            // 4. Handshake.
            while ((ret = mbedtls_ssl_handshake(&ssl)) != 0) {
                if (ret != MBEDTLS_ERR_SSL_WANT_READ && ret != MBEDTLS_ERR_SSL_WANT_WRITE)
                    return _failWithError(handshakeFailureText(ret, ssl, peerCheck));
                if (m_cancelled)
                    return;
                sleepMs(1);
            }
            if (m_cancelled)
                return;
        }
        timeoutMs = responseReadTimeoutMs();
        mbedtls_ssl_conf_read_timeout(&conf, uint32_t(timeoutMs));

        const auto* out = reinterpret_cast<const unsigned char*>(request.constData());
        auto sendSome = [&](size_t offset) {
            return url.tls ? mbedtls_ssl_write(&ssl, out + offset, size_t(request.size()) - offset)
                                      : sendNoSignal(&net, out + offset, size_t(request.size()) - offset);
        };
        auto receiveSome = [&](unsigned char* buffer, size_t length) {
            return url.tls ? mbedtls_ssl_read(&ssl, buffer, length)
                           : mbedtls_net_recv_timeout(&net, buffer, length, uint32_t(timeoutMs));
        };
        const QString io = url.tls ? QStringLiteral("ssl_write") : QStringLiteral("net_send");

        // 5. Write loop.
        size_t written = 0;
        int spins = 0;
        while (written < size_t(request.size())) {
            if (m_cancelled)
                return;
            ret = sendSome(written);
            if (ret > 0) {
                written += size_t(ret);
                spins = 0;
            } else if (ret == MBEDTLS_ERR_SSL_WANT_WRITE || ret == MBEDTLS_ERR_SSL_WANT_READ) {
                ++spins;
                sleepMs(spins <= 50 ? 1 : 10);
                if (spins > 1000)
                    return _failWithError(QStringLiteral("%1 超时（连续 WANT_WRITE）").arg(io));
            } else {
                return _failWithError(QStringLiteral("%1 failed: %2").arg(io, QString::number(ret)));
            }
        }

        // 6. Read loop. The silence limit counts from the latest byte, so a long answer that keeps
        // flowing is never cut off.
        const QString readName = url.tls ? QStringLiteral("ssl_read") : QStringLiteral("net_recv");
        qint64 received = 0;
        bool headerDone = false;
        QByteArray headerBuf;
        HTTPResponseHead head;
        double lastByteAt = sys::Clock::monotonicSeconds();
        const auto receiveBuffer = std::make_unique_for_overwrite<unsigned char[]>(ReceiveBufferSize);
        unsigned char* const buffer = receiveBuffer.get();

        // Whether the body has arrived whole by its framing; a body framed only by the close is whole.
        auto bodyComplete = [&]() {
            if (expectsNoBody || statusHasNoBody(head.statusCode))
                return true;
            if (m_chunked)
                return m_chunkDecoder.sawLastChunk();
            if (head.contentLength >= 0)
                return m_bodyBytes >= head.contentLength;
            return true;
        };
        auto endOfConnection = [&]() {
            if (!headerDone)
                return _failWithError(QStringLiteral("connection closed before the response header ended"));
            if (!bodyComplete()) {
                if (m_chunked)
                    return _failWithError(QStringLiteral("chunked body ended before its last chunk"));
                return _failWithError(QStringLiteral("body ended after %1 of %2 bytes (Content-Length)")
                                          .arg(m_bodyBytes)
                                          .arg(head.contentLength));
            }
            if (!m_cancelled)
                queueOnMain([](MbedTLSHTTPClient& client) { client._deliverFinish(); });
        };

        for (;;) {
            if (m_cancelled)
                return;
            if (sys::Clock::monotonicSeconds() - lastByteAt > ResponseSilenceLimit)
                return _failWithError(QStringLiteral("响应整体超时（300s）"));

            ret = receiveSome(buffer, ReceiveBufferSize);
            if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
                sleepMs(1);
                continue;
            }
            if (ret == MBEDTLS_ERR_SSL_TIMEOUT)
                continue; // silence alone is judged by the limit above
            if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || ret == 0)
                return endOfConnection();
            if (ret < 0) {
                if (m_cancelled)
                    return;
                // A reset after a body that is whole by its framing is a clean end; anything else is cut off.
                if (received > 0 && headerDone && bodyComplete() && (m_chunked || head.contentLength >= 0 ||
                        expectsNoBody || statusHasNoBody(head.statusCode)))
                    return endOfConnection();
                return _failWithError(QStringLiteral("%1 failed: %2").arg(readName, QString::number(ret)));
            }

            received += ret;
            lastByteAt = sys::Clock::monotonicSeconds();
            const char* bytes = reinterpret_cast<const char*>(buffer);
            if (headerDone) {
                _processBodyBytes(bytes, ret);
                continue;
            }
            const qsizetype scanFrom = headerBuf.size() - 3;
            headerBuf.append(bytes, ret);
            qsizetype bodyStart = 0;
            const qsizetype headerEnd = httpFindHeaderEnd(headerBuf, scanFrom, &bodyStart);
            if (headerEnd < 0)
                continue;
            headerDone = true;
            head = httpParseResponseHead(headerBuf.left(headerEnd));
            m_chunked = head.chunked;
            const int status = head.statusCode;
            queueOnMain([status](MbedTLSHTTPClient& client) { client._deliverStatusCode(status); });
            if (bodyStart < headerBuf.size())
                _processBodyBytes(headerBuf.constData() + bodyStart, headerBuf.size() - bodyStart);
            headerBuf.clear();
        }
    };
    run();

    // 9. Clean-up: unpublish the descriptor before it is closed, so a late cancel never shuts down a
    // closed or reused one. No close-notify is sent.
    {
        std::lock_guard guard(m_lock);
        m_socketFd = -1;
    }
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&conf);
    mbedtls_net_free(&net);
}

void MbedTLSHTTPClient::_processBodyBytes(const char* bytes, qsizetype length)
{
    if (length <= 0)
        return;
    m_bodyBytes += length;
    QByteArray piece;
    if (m_chunked)
        piece = m_chunkDecoder.feed(QByteArrayView(bytes, length));
    else
        piece = QByteArray(bytes, length);
    if (piece.isEmpty())
        return;
    queueOnMain([piece](MbedTLSHTTPClient& client) { client._deliverData(piece); });
}

void MbedTLSHTTPClient::_deliverStatusCode(int statusCode)
{
    if (m_cancelled || !m_delegate)
        return;
    m_delegate->didReceiveStatusCode(this, statusCode);
}

void MbedTLSHTTPClient::_deliverData(const QByteArray& data)
{
    if (m_cancelled || !m_delegate)
        return;
    m_delegate->didReceiveData(this, data);
}

void MbedTLSHTTPClient::_deliverFinish()
{
    if (m_cancelled || !m_delegate)
        return;
    m_delegate->httpClientDidFinish(this);
}

void MbedTLSHTTPClient::_deliverError(const sys::Error& error)
{
    if (m_cancelled || !m_delegate)
        return;
    m_delegate->didFailWithError(this, error);
}

void MbedTLSHTTPClient::_clearNetworkThread()
{
    if (!m_networkThread)
        return;
    // The worker has queued this as its last act; joining waits only for it to return.
    if (m_networkThread->get_id() == std::this_thread::get_id())
        m_networkThread->detach();
    else if (m_networkThread->joinable())
        m_networkThread->join();
    m_networkThread.reset();
}
