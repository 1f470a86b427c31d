#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <mutex>

namespace sys {
class SerialQueue;
}

// Preference key of the user's logging switch (a boolean; logging is on while the key is absent).
inline constexpr const char* SettingsKeyLoggingEnabled = "loggingEnabled";
// Posted on the main thread, without user info, after every append job of the logger.
inline constexpr const char* iOS6LoggerDidWriteNotification = "iOS6LoggerDidWrite";

// The process-wide log: plain UTF-8 text lines in Documents/Velmora.log (the temporary folder when there is no
// Documents folder), rotated to Velmora.log.old once the file passes 1 MiB.
//
// Any thread may log. Lines are built on the caller's thread and written on the logger's own serial queue, in
// call order, so logging never waits for the disk. File errors are swallowed: logging never fails the caller.
//
// Creating the logger makes it the handler of the platform layer's reports (sys::Diagnostics), written as
// warnings. It also installs the crash handlers (fatal signals and uncaught exceptions), which append a crash
// record to the same file, unless the environment variable VELMORA_NO_CRASH_HANDLERS is set (sanitizer,
// debugger and test runs).
class Logger final {
public:
    enum Level : int { Debug = 0, Info = 1, Warn = 2, Error = 3 };

    // Created on first use, safely from several threads; lives until the process ends.
    static Logger& sharedLogger();

    void debug(const QString& message) { logWithLevel(Debug, message); }
    void info(const QString& message) { logWithLevel(Info, message); }
    void warn(const QString& message) { logWithLevel(Warn, message); }
    void error(const QString& message) { logWithLevel(Error, message); }
    // Returns at once; the line is written later on the logger's queue. Levels outside 0–3 carry the tag "?".
    void logWithLevel(int level, const QString& message);

    // The stored "loggingEnabled", true when absent.
    bool isEnabled() const;
    // Stores the switch and synchronises the preference store. Takes effect from the next call.
    void setEnabled(bool enabled);

    // The previous log and the current one as text for display; reads on the calling thread.
    QString readAllLog() const;
    // Deletes both log files on the queue, after every line queued before, and waits for that.
    // Never call it from the logger's queue.
    bool clearLog();
    QString logFilePath() const;

    // Installs the crash handlers now (also when VELMORA_NO_CRASH_HANDLERS is set), with an alternate signal
    // stack for the calling thread, so a stack overflow on that thread still leaves its record.
    static void installCrashHandlers();

    // Waits until every line queued so far has been written (tests).
    void waitForPendingWritesForTesting();

private:
    Logger();
    ~Logger() = delete;
    QString currentLogPath() const;

    std::unique_ptr<sys::SerialQueue> m_queue;
    mutable std::mutex m_pathLock;
    mutable QString m_home;
    mutable QString m_logPath;
};

// The crash handlers and their signal-safe helpers.
void VelmoraUncaughtExceptionHandler();
void VelmoraSignalHandler(int signalNumber);
// Appends the bytes and one "\n" to the crash log path; only calls that are safe inside a signal handler.
void iOS6LoggerWriteRaw(const char* bytes, size_t length);
const char* iOS6LoggerSignalName(int signalNumber);
