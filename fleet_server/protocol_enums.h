#pragma once
// Enumerations of the fleet-server protocol. Each is carried as an integer and
// holds whatever 32-bit value arrives; only the named values have a meaning.

#include <cstdint>

namespace kavrin {

enum class OrderState : uint32_t {
    Received = 0,
    Read = 1,
    Accepted = 2,
    Cancelled = 3,
    Rejected = 4,
    Suspended = 5,
    Resumed = 6,
    Completed = 7,
    Dropped = 8, // the inbox was full
    Started = 11,
    // 12 to 26: the active step of a started order changed to step bit (value - 11).
};

enum class TextMessageState : uint32_t {
    Received = 0,
    Read = 1,
    Dropped = 2, // the inbox was full
};

enum class WorkingState : uint32_t {
    NotWorking = 0,
    Working = 1,
    Paused = 2,
};

enum class ETAState : uint32_t {
    Started = 0,
    Stopped = 1,
};

enum class GPSState : uint32_t {
    LastValid = 0,
    Current = 1,
};

enum class ErrorCode : uint32_t {
    ParseError = 1,
};

// Wire values 0, 1 and 2; the messages that carry it translate to the data model.
enum class OrderType : uint32_t {};

// The data model's trip mode, 0 to 3.
enum class TripMode : uint32_t {};

} // namespace kavrin
