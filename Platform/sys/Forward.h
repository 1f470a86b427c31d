#pragma once

namespace sys {
class Clock;
class DateFormatter;
class Dispatch;
class NotificationCenter;
class SerialQueue;
class Semaphore;
struct Error;
}
