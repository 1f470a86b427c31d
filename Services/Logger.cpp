/*
 * Writes timestamped, level-tagged lines to a log file in the Documents folder (else the temporary
 * folder) of the current home, and records crashes in the same file. Each line is appended on a
 * serial queue, after which the file is moved aside as ".old" once it passes 1 MiB and a
 * notification is posted on the main thread. Fatal-signal and uncaught-exception handlers bypass
 * the queue and append reports with raw file calls, reading the path from a fixed buffer that
 * `currentLogPath` refreshes whenever the home changes. The shared logger is never destroyed, so
 * the handlers can reach it while the process ends.
 */
#include "Services/Logger.h"

#include "sys/Clock.h"
#include "sys/Diagnostics.h"
#include "sys/Dispatch.h"
#include "sys/NotificationCenter.h"
#include "sys/Paths.h"
#include "sys/Text.h"
#include "sys/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <typeinfo>
#include <unistd.h>

namespace {

// Shared with the crash handlers, which may read them only with signal-safe calls.
char gCrashLogPath[1024] = { 0 };
// The first handler to set this writes the report; a fault during that report, or the SIGABRT
// raised after an uncaught exception, finds it set and only lets the signal end the process.
std::atomic<bool> gInCrashHandler { false };

// 1 MiB, checked after each append, so the file can pass it by one line before being moved aside;
// only one older file is kept.
const qint64 kRotateAboveBytes = 1048576;
const char* const kClosingRule = "==========================";

// Levels 0 to 3 give D, I, W, E; any other level, e.g. 7 or -1, gives "?".
const QString& tagForLevel(int level)
{
    static const QString tags[] = { QStringLiteral("D"), QStringLiteral("I"), QStringLiteral("W"),
        QStringLiteral("E"), QStringLiteral("?") };
    return (level >= 0 && level <= 3) ? tags[level] : tags[4];
}

QString oldPathFor(const QString& path)
{
    return path + QStringLiteral(".old");
}

void setCrashLogPath(const QString& path)
{
    QByteArray utf8 = path.toUtf8();
    // A UTF-8 path of 1024 bytes or more leaves no room for the terminator, so the buffer is
    // emptied and raw writes do nothing.
    if (utf8.size() >= qsizetype(sizeof gCrashLogPath)) {
        gCrashLogPath[0] = '\0';
        return;
    }
    std::memcpy(gCrashLogPath, utf8.constData(), size_t(utf8.size()));
    gCrashLogPath[utf8.size()] = '\0';
}

// Signal-safe helpers: no allocation, no locks, no stdio.
void writeAll(int fd, const char* bytes, size_t length)
{
    // A partial write goes on with the remaining bytes; EINTR is retried, and any other error
    // drops the rest.
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes += n;
        length -= size_t(n);
    }
}

size_t appendText(char* buffer, size_t used, size_t capacity, const char* text)
{
    // Stops one short of capacity so the terminator always fits; the returned count excludes it.
    while (*text && used + 1 < capacity)
        buffer[used++] = *text++;
    buffer[used] = '\0';
    return used;
}

size_t appendDecimal(char* buffer, size_t used, size_t capacity, int value)
{
    char digits[16];
    size_t count = 0;
    // Negating in unsigned arithmetic keeps INT_MIN in range: -2147483648 gives magnitude
    // 2147483648.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude && count < sizeof digits);
    if (value < 0 && used + 1 < capacity)
        buffer[used++] = '-';
    while (count > 0 && used + 1 < capacity)
        buffer[used++] = digits[--count];
    buffer[used] = '\0';
    return used;
}

void installSignalHandlers()
{
    static const int fatalSignals[] = { SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE };
    for (int s : fatalSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = VelmoraSignalHandler;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND restores the default action on entry, so a second fault inside the handler
        // ends the process; SA_ONSTACK runs it on the alternate stack.
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        sigaction(s, &action, nullptr);
    }
}

// A stack overflow leaves no room on the faulting stack, so the handler runs on a stack of its own.
// Keeps an alternate stack that is already in place (a sanitizer's).
void installAlternateStack()
{
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    // The stack belongs to the calling thread only, and its memory is kept for as long as it may
    // be in use.
    static thread_local char* stackMemory = nullptr;
    const size_t size = 64 * 1024;
    if (!stackMemory)
        stackMemory = static_cast<char*>(std::malloc(size));
    if (!stackMemory)
        return;
    stack_t stack;
    stack.ss_sp = stackMemory;
    stack.ss_size = size;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

QString currentExceptionTypeName()
{
    // Null when no exception is being handled, as when terminate is called directly.
    std::type_info* type = abi::__cxa_current_exception_type();
    if (!type || !type->name())
        return {};
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    // Falls back to the mangled name when demangling fails.
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    return name;
}

}

Logger& Logger::sharedLogger()
{
    // Never destroyed: crash handlers and late loggers may still reach it while the process ends.
    static Logger* instance = new Logger;
    return *instance;
}

Logger::Logger()
    : m_queue(std::make_unique<sys::SerialQueue>(QStringLiteral("zeb.kestrin.tarnwick.logger")))
{
    // Computing the path first fills the crash path buffer before any handler can run.
    currentLogPath();
    // A non-empty value of this variable leaves the default crash behaviour in place.
    if (qEnvironmentVariableIsEmpty("VELMORA_NO_CRASH_HANDLERS"))
        installCrashHandlers();
    // The platform layer's own reports (a damaged store kept aside) go to this log, also those made before.
    sys::Diagnostics::setHandler([this](const QString& message) { warn(message); });
}

// The log folder is chosen from the application home; when the home moves (a new test's VELMORA_HOME) the log
// moves with it, as the preference store does.
QString Logger::currentLogPath() const
{
    // The home is read on every call, from any thread; the lock guards the cached path and the
    // crash buffer, which are rebuilt only when the home changes.
    QString home = qEnvironmentVariable("VELMORA_HOME");
    std::lock_guard guard(m_pathLock);
    if (m_logPath.isEmpty() || home != m_home) {
        m_home = home;
        const QStringList documents = sys::Paths::documentDirectories();
        QString folder = documents.isEmpty() ? sys::Paths::temporary() : documents.first();
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        m_logPath = folder + QStringLiteral("Velmora.log");
        setCrashLogPath(m_logPath);
    }
    return m_logPath;
}

QString Logger::logFilePath() const
{
    return currentLogPath();
}

bool Logger::isEnabled() const
{
    auto& defaults = sys::UserDefaults::standard();
    // With no stored value logging is on; only an explicit false turns it off.
    if (!defaults.contains(QString::fromLatin1(SettingsKeyLoggingEnabled)))
        return true;
    return defaults.boolValue(QString::fromLatin1(SettingsKeyLoggingEnabled));
}

void Logger::setEnabled(bool enabled)
{
    auto& defaults = sys::UserDefaults::standard();
    defaults.setBool(QString::fromLatin1(SettingsKeyLoggingEnabled), enabled);
    defaults.synchronize();
}

void Logger::logWithLevel(int level, const QString& message)
{
    // Disabled logging, empty messages and a missing queue drop the line silently.
    if (!isEnabled() || message.isEmpty() || !m_queue)
        return;
    QString path = currentLogPath();
    if (path.isEmpty())
        return;

    // The time is taken on the calling thread, so it is the moment of logging, not of writing; the
    // serial queue keeps lines in call order.
    sys::DateFormatter formatter(QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS"));
    QString line = formatter.string(sys::Clock::now()) + QStringLiteral(" [") + tagForLevel(level)
        + QStringLiteral("] ") + message + QLatin1Char('\n');

    // The path is captured now, so a queued line still goes to the file of the home it was logged
    // in; the file is opened and closed for every line.
    m_queue->async([path, bytes = line.toUtf8()] {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(bytes);
            file.close();
        }
        if (QFileInfo(path).size() > kRotateAboveBytes) {
            // The old file is removed first because QFile::rename does not replace an existing
            // file.
            QFile::remove(oldPathFor(path));
            QFile::rename(path, oldPathFor(path));
        }
        // Posted after every queued line, including one whose file did not open.
        sys::Dispatch::main([] {
            sys::NotificationCenter::defaultCenter().post(QString::fromLatin1(iOS6LoggerDidWriteNotification));
        });
    });
}

QString Logger::readAllLog() const
{
    QString path = currentLogPath();
    QString previous;
    QFile oldFile(oldPathFor(path));
    if (oldFile.open(QIODevice::ReadOnly))
        previous = QString::fromUtf8(oldFile.readAll());

    QFile file(path);
    bool readable = file.open(QIODevice::ReadOnly);
    QString current = readable ? QString::fromUtf8(file.readAll()) : QString();

    // The older file comes first, so the text reads in time order.
    if (!previous.isEmpty() && !current.isEmpty())
        return previous + QStringLiteral("\n---- (rotated) ----\n") + current;
    if (!previous.isEmpty())
        return previous;
    // "(no log yet)" only when neither file has content and the current one is unreadable; a
    // readable empty log returns an empty string.
    if (!readable)
        return QStringLiteral("(no log yet)");
    return current;
}

bool Logger::clearLog()
{
    if (!m_queue)
        return false;
    QString path = currentLogPath();
    // Runs on the write queue and waits, so every line queued earlier is written before both files
    // are removed.
    m_queue->sync([path] {
        QFile::remove(path);
        QFile::remove(oldPathFor(path));
    });
    return true;
}

void Logger::waitForPendingWritesForTesting()
{
    // An empty synchronous block returns once every earlier block has run.
    m_queue->sync([] { });
}

void Logger::installCrashHandlers()
{
    // backtrace() loads the unwinder and allocates on its first call, which a signal handler must not do.
    void* warmUp[2];
    backtrace(warmUp, 2);
    installAlternateStack();
    std::set_terminate(VelmoraUncaughtExceptionHandler);
    installSignalHandlers();
}

void iOS6LoggerWriteRaw(const char* bytes, size_t length)
{
    // Opens with O_APPEND on every call, so a report lands at the end even after queued writes,
    // and creates the file when it is missing.
    if (!bytes || length == 0 || gCrashLogPath[0] == '\0')
        return;
    int fd = ::open(gCrashLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, bytes, length);
    writeAll(fd, "\n", 1);
    ::close(fd);
}

const char* iOS6LoggerSignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort — uncaught exception or assert)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGBUS:
        return "SIGBUS (bus error — misaligned/bad address)";
    case SIGSEGV:
        return "SIGSEGV (segmentation fault — bad memory access)";
    default:
        return "UNKNOWN SIGNAL";
    }
}

void VelmoraSignalHandler(int signalNumber)
{
    int savedErrno = errno;
    if (!gInCrashHandler.exchange(true)) {
        char header[512];
        size_t used = appendText(header, 0, sizeof header, "\n=== FATAL SIGNAL ");
        used = appendDecimal(header, used, sizeof header, signalNumber);
        used = appendText(header, used, sizeof header, ": ");
        used = appendText(header, used, sizeof header, iOS6LoggerSignalName(signalNumber));
        used = appendText(header, used, sizeof header, " ===");
        // The header text alone makes this non-zero, so the header is always attempted.
        if (used > 0)
            iOS6LoggerWriteRaw(header, used);

        if (gCrashLogPath[0] != '\0') {
            void* frames[24];
            int count = backtrace(frames, 24);
            if (count <= 0) {
                static const char none[] = "(no backtrace available)\n==========================\n";
                iOS6LoggerWriteRaw(none, sizeof none - 1);
            } else {
                int fd = ::open(gCrashLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    static const char intro[] = "callStack (raw frames):\n";
                    writeAll(fd, intro, sizeof intro - 1);
                    // backtrace_symbols_fd writes the frames straight to the descriptor without
                    // allocating.
                    backtrace_symbols_fd(frames, count, fd);
                    static const char closing[] = "\n==========================\n";
                    writeAll(fd, closing, sizeof closing - 1);
                    ::close(fd);
                }
            }
        }
    }
    // After restoring errno and the default action, re-raising ends the process with the original
    // signal.
    errno = savedErrno;
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void VelmoraUncaughtExceptionHandler()
{
    if (!gInCrashHandler.exchange(true)) {
        QString name;
        QString reason;
        // With no current exception, name and reason stay empty and are shown as "(no name)" and
        // "(no reason)".
        if (std::exception_ptr current = std::current_exception()) {
            name = currentExceptionTypeName();
            try {
                // Rethrowing is the only way to reach what(); a non-std exception lands in catch
                // (...) and leaves the reason empty.
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                reason = QString::fromUtf8(e.what());
            } catch (...) {
            }
        }
        QString stack;
        void* frames[64];
        int count = backtrace(frames, 64);
        // Outside a signal handler allocation is allowed, so symbol names are resolved; the single
        // block is released with free.
        if (char** symbols = count > 0 ? backtrace_symbols(frames, count) : nullptr) {
            QStringList lines;
            for (int i = 0; i < count; ++i)
                lines << QString::fromUtf8(symbols[i]);
            std::free(symbols);
            stack = lines.join(QLatin1Char('\n'));
        }
        QString record = QStringLiteral("\n=== UNCAUGHT EXCEPTION ===\nname: ")
            + (name.isEmpty() ? QStringLiteral("(no name)") : name) + QStringLiteral("\nreason: ")
            + (reason.isEmpty() ? QStringLiteral("(no reason)") : reason) + QStringLiteral("\ncallStack:\n") + stack
            + QLatin1Char('\n') + QString::fromLatin1(kClosingRule);
        QByteArray bytes = record.toUtf8();
        iOS6LoggerWriteRaw(bytes.constData(), size_t(bytes.size()));
    }
    // abort raises SIGABRT; the signal handler finds the flag already set and writes no second
    // report.
    std::abort();
}
