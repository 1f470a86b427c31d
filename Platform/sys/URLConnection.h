#pragma once

#include "sys/Error.h"
#include "sys/URLRequest.h"

#include <QByteArray>
#include <optional>

namespace sys {

// The platform's synchronous URL connection: http and https only, the system's trusted roots
// ($SSL_CERT_FILE when set) with full certificate and host-name checks, redirects followed.
class URLConnection final {
public:
    // Runs the request on the calling thread and returns the body of the last response: empty when nothing
    // arrived, the bytes received so far when the exchange failed midway. `response` receives the last
    // response header (none when no header arrived), `error` the failure with a URL error code of Error.h
    // (URLErrorDomain), or a null error after success. HTTP statuses are not judged here.
    //
    // Blocks for up to the request's time-out, so it must be called from a worker thread; calling it on
    // the main thread is a programming error and aborts in debug builds.
    static QByteArray sendSynchronousRequest(const URLRequest& request, std::optional<URLResponse>* response,
        Error* error);
};

}
