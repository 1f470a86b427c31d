// The tools that answer from this machine or from one plain request: time, device facts, location, image
// fetch and image generation. They run on a tool-call turn's worker and never touch the service's fields.

#include "Services/NetworkService.h"

#include "Controllers/SettingsViewController.h"
#include "Services/Base64.h"
#include "Services/Logger.h"
#include "Services/NetworkServiceSide.h"
#include "Services/NetworkServiceToolsText.h"
#include "sys/Clock.h"
#include "sys/Device.h"
#include "sys/Text.h"
#include "sys/URLConnection.h"
#include "sys/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>
#include <mutex>

namespace {

// Upper bound in bytes on a fetched image body. toolFetchImage rejects anything larger before
// sniffing or encoding it, and its error text spells out the same number, so both must change
// together.
constexpr qsizetype MaxFetchedImageBytes = 375000;

// Guards s_locationServiceURL, which the test setter writes and toolLocation reads, possibly on
// different threads.
std::mutex s_endpointsLock;
QString s_locationServiceURL = QStringLiteral("http://ip-api.com");

// Battery facts from the kernel's power-supply class; a machine without a battery reads as unknown.
void readBattery(QString& level, QString& state)
{
    // Both outputs start as "unknown", so every way out leaves a usable text: no power-supply
    // directory, no battery entry, or unreadable files.
    level = QStringLiteral("unknown");
    state = QStringLiteral("unknown");
    const QDir supplies(QStringLiteral("/sys/class/power_supply"));
    // Entries are tried in the order entryList gives them. The return at the end of the body means
    // only the first battery found is ever read.
    for (const QString& entry : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile type(supplies.filePath(entry + QStringLiteral("/type")));
        // An entry whose type file can't be opened, or doesn't read exactly "Battery" after
        // trimming, is skipped.
        if (!type.open(QIODevice::ReadOnly) || type.readAll().trimmed() != "Battery")
            continue;
        QFile capacity(supplies.filePath(entry + QStringLiteral("/capacity")));
        if (capacity.open(QIODevice::ReadOnly)) {
            bool ok = false;
            // The trimmed text "87\n" parses to 87 and becomes "87%". A fraction is rounded by the
            // zero-decimal format. Non-numeric or negative text leaves the level "unknown".
            const double percent = capacity.readAll().trimmed().toDouble(&ok);
            if (ok && percent >= 0)
                level = QString::number(percent, 'f', 0) + u'%';
        }
        QFile status(supplies.filePath(entry + QStringLiteral("/status")));
        if (status.open(QIODevice::ReadOnly)) {
            const QByteArray text = status.readAll().trimmed();
            // Any other status, such as "Not charging", leaves the state "unknown" even though a
            // battery was found.
            if (text == "Discharging")
                state = QStringLiteral("unplugged");
            else if (text == "Charging")
                state = QStringLiteral("charging");
            else if (text == "Full")
                state = QStringLiteral("full");
        }
        // Stops after the first battery, even if its capacity or status could not be read.
        return;
    }
}

// Both null and empty text read as "unknown".
QString orUnknown(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("unknown") : text;
}

// Renders a JSON scalar as text. Doubles keep up to 15 significant digits, so a coordinate like
// 31.2304 prints unchanged. Booleans become "1" or "0", and null, arrays and objects become "?".
QString jsonText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return QStringLiteral("?");
}

}

void NetworkService::setLocationServiceURLForTesting(const QString& url)
{
    const std::lock_guard<std::mutex> guard(s_endpointsLock);
    // An empty argument restores the default base rather than storing an empty one. The lock pairs
    // with the copy taken in toolLocation.
    s_locationServiceURL = url.isEmpty() ? QStringLiteral("http://ip-api.com") : url;
}

QString NetworkService::toolCurrentTime()
{
    // The clock's reading is converted to local time so the stamp and the weekday agree with the
    // system zone named in the text.
    const QDateTime now = sys::Clock::now().toLocalTime();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The abbreviation fills the slot right after "UTC"; when the zone has none, "?" stands there
    // instead.
    QString abbreviation = zone.abbreviation(now);
    if (abbreviation.isEmpty())
        abbreviation = QStringLiteral("?");
    // The "EEEE" pattern gives the full weekday name; the last slot is the zone's id.
    return QStringLiteral("Current time: %1 (%2, UTC%3). Timezone: %4.")
        .arg(sys::DateFormatter(QStringLiteral("yyyy-MM-dd HH:mm:ss")).string(now),
            sys::DateFormatter(QStringLiteral("EEEE")).string(now), abbreviation, QString::fromUtf8(zone.id()));
}

QString NetworkService::toolDeviceInfo(const QRectF& screenBounds, double screenScale)
{
    QString batteryLevel;
    QString batteryState;
    readBattery(batteryLevel, batteryState);
    // Only the first of the user's UI languages is reported; an empty list reads as "unknown".
    const QStringList languages = QLocale::system().uiLanguages();
    // The first arg call fills %1 to %9, and the chained second call fills the remaining %10 and
    // %11. Screen sides are rounded to whole numbers and the scale to one decimal, e.g. "390x844
    // @3.0x".
    return QStringLiteral("Device: %1 (hardware %2). System: %3 %4. Battery: %5 (%6). Screen: %7x%8 @%9x. Language: %10. Locale: %11.")
        .arg(orUnknown(sys::Device::model()), orUnknown(sys::Device::machine()),
            sys::Device::systemName().isEmpty() ? QStringLiteral("iOS") : sys::Device::systemName(),
            orUnknown(sys::Device::systemVersion()), batteryLevel, batteryState,
            QString::number(screenBounds.width(), 'f', 0), QString::number(screenBounds.height(), 'f', 0),
            QString::number(screenScale, 'f', 1))
        .arg(languages.isEmpty() ? QStringLiteral("unknown") : languages.first(), orUnknown(QLocale::system().name()));
}

QString NetworkService::toolLocation()
{
    // Every failure path returns this same text; only a transport error is also logged.
    QString result = QStringLiteral("Location unavailable (IP lookup failed)");
    QString base;
    {
        const std::lock_guard<std::mutex> guard(s_endpointsLock);
        // The base is copied under the lock and the lock is released before the request, so a slow
        // lookup never blocks the test setter.
        base = s_locationServiceURL;
    }
    // Asks for only the listed fields, with place names in Chinese. The 10-second time-out
    // bypasses any locally cached reply.
    sys::URLRequest request(QUrl(base + QStringLiteral("/json/?lang=zh-CN&fields=status,city,country,lat,lon,regionName,query")),
        sys::URLCachePolicy::ReloadIgnoringLocalCacheData, 10);
    std::optional<sys::URLResponse> response;
    sys::Error error;
    const QByteArray body = sys::URLConnection::sendSynchronousRequest(request, &response, &error);
    if (!error.isNull()) {
        Logger::sharedLogger().error(QString::fromUtf8("get_location 请求失败: %1").arg(error.localizedDescription));
        return result;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return result;
    const QJsonObject reply = document.object();
    // A well-formed reply whose status is not "success" counts as a failed lookup.
    if (reply.value(QLatin1String("status")).toString() != QLatin1String("success"))
        return result;
    const QJsonValue city = reply.value(QLatin1String("city"));
    const QJsonValue country = reply.value(QLatin1String("country"));
    // The region is read with toString, so a missing or non-string value becomes empty and its ",
    // " part is dropped. City, country and coordinates stay JSON values, so absence shows
    // "unknown" or "?" while a present value goes through jsonText.
    const QString region = reply.value(QLatin1String("regionName")).toString();
    const QJsonValue lat = reply.value(QLatin1String("lat"));
    const QJsonValue lon = reply.value(QLatin1String("lon"));
    return QStringLiteral("Location: %1, %2%3. Coordinates: %4, %5. (IP-based, city-level accuracy)")
        .arg(city.isUndefined() ? QStringLiteral("unknown") : jsonText(city),
            country.isUndefined() ? QStringLiteral("unknown") : jsonText(country),
            region.isEmpty() ? QString() : QStringLiteral(", ") + region, lat.isUndefined() ? QStringLiteral("?") : jsonText(lat),
            lon.isUndefined() ? QStringLiteral("?") : jsonText(lon));
}

NetworkService::ToolResult NetworkService::toolFetchImage(const QJsonObject& arguments)
{
    // A missing or non-string url reads as null, and isEmpty catches that too.
    const QString urlText = toolText::textArgument(arguments, "url");
    if (urlText.isEmpty())
        return { QStringLiteral("Error: missing 'url' argument") };
    // Only web images: a local file or any other scheme is never read for the model.
    const QUrl url(urlText, QUrl::StrictMode);
    // The scheme is lowercased so "HTTPS" passes. A URL without a host, such as a file URL, is
    // rejected here before any request is made.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return { QStringLiteral("Error: invalid image URL") };

    // Fetches with a 15-second time-out and bypasses the local cache.
    sys::URLRequest request(url, sys::URLCachePolicy::ReloadIgnoringLocalCacheData, 15);
    std::optional<sys::URLResponse> response;
    sys::Error error;
    const QByteArray body = sys::URLConnection::sendSynchronousRequest(request, &response, &error);
    if (!error.isNull())
        return { QStringLiteral("Error fetching image: %1").arg(error.localizedDescription) };
    ServiceError httpError;
    // The response is passed as a pointer, or nullptr when the connection gave none. When the
    // checker reports a failure, its description becomes the tool's error text.
    if (_checkHTTPError(response ? &*response : nullptr, body, &httpError))
        return { QStringLiteral("Error fetching image: %1").arg(httpError.localizedDescription) };
    if (body.isEmpty())
        return { QStringLiteral("Error fetching image: (no data)") };
    // Checked after the empty case. A body of exactly MaxFetchedImageBytes is accepted.
    if (body.size() > MaxFetchedImageBytes)
        return { QStringLiteral("Image too large (%1 bytes, max 375000). URL: %2").arg(QString::number(body.size()), urlText) };
    // The kind is decided from the bytes themselves; the declared Content-Type only goes along to
    // the data-URL builder.
    const side::ImageKind kind = side::sniffImage(body);
    if (kind == side::ImageKind::None)
        return { QStringLiteral("Error fetching image: the reply is not a PNG, JPEG or GIF image") };
    const QString dataURL = side::imageDataURL(body, kind,
        response ? response->valueForHTTPHeaderField(QStringLiteral("Content-Type")) : QString());
    if (dataURL.isEmpty())
        return { QStringLiteral("Error: base64 encoding failed") };
    // The content text tells the model the image follows separately, while imageDataURL carries
    // the encoded image for the caller to send.
    ToolResult result;
    result.content = QStringLiteral("Image fetched from %1 (%2 bytes); it follows as an image in the next message.")
                         .arg(urlText, QString::number(body.size()));
    result.imageDataURL = dataURL;
    return result;
}

QString NetworkService::toolGenerateImage(const QJsonObject& arguments, const ToolConnection& connection,
    const std::function<void(const QString&)>& deliverImage)
{
    const QString prompt = toolText::textArgument(arguments, "prompt");
    if (prompt.isEmpty())
        return QStringLiteral("Error: missing 'prompt' argument");
    // Optional. A missing size stays null and is passed through as such.
    const QString size = toolText::textArgument(arguments, "size");
    QString model = sys::UserDefaults::standard().string(QLatin1String(SettingsKeyImageGenModel));
    // A model saved in settings wins. Otherwise the default depends on whether the connection's
    // provider is ProviderIDZhipu.
    if (model.isEmpty())
        model = connection.provider == QLatin1String(ProviderIDZhipu) ? QStringLiteral("cogview-3plus") : QStringLiteral("gpt-image-1");

    ServiceError error;
    // The HTTP check is handed over as a function pointer so the side helper reports status
    // failures the same way as the other tools. An empty result means failure, with details in
    // error.
    const QString image = side::generateImage(prompt, model, size, connection.transitURL, connection.baseURL,
        connection.provider, connection.apiKey, &NetworkService::_checkHTTPError, &error);
    // A failure without a description still yields a readable "unknown error".
    if (image.isEmpty())
        return QStringLiteral("Image generation failed: %1")
            .arg(error.localizedDescription.isEmpty() ? QStringLiteral("unknown error") : error.localizedDescription);
    // The image goes to the callback only on success, before the model is told it is displayed.
    deliverImage(image);
    return QStringLiteral("Image generated successfully and displayed in the chat above.");
}
