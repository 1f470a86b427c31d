/*
 * Forward declarations of platform types, for headers that only name them.
 */
#pragma once

namespace sys {
class Clock;
class DateFormatter;
class Dispatch;
class NotificationCenter;
class SerialQueue;
class Semaphore;
class URLConnection;
class URLRequest;
class URLResponse;
struct Error;
}
