#pragma once
// The exception family shared by every subsystem. Failed system calls are
// turned into exceptions only through throwOSError.

#include <stdexcept>
#include <string>

class AOSException : public std::runtime_error {
public:
    explicit AOSException(const std::string& message) : std::runtime_error(message) {}
    // The POSIX errno of the failed call.
    virtual int code() const = 0;
};

template <int N>
class OSException : public AOSException {
public:
    explicit OSException(const std::string& message) : AOSException(message) {}
    int code() const override { return N; }
};

// A non-blocking connect that is still under way.
using InProgressException = OSException<115>;

class UnknownOSException : public AOSException {
public:
    UnknownOSException(const std::string& message, int errorNumber)
        : AOSException(message), errorNumber_(errorNumber) {}
    int code() const override { return errorNumber_; }

private:
    int errorNumber_;
};

class ParseException : public std::runtime_error {
public:
    explicit ParseException(const std::string& message) : std::runtime_error(message) {}
};

class SerializeException : public std::runtime_error {
public:
    explicit SerializeException(const std::string& message) : std::runtime_error(message) {}
};

class InvalidOperationException : public std::logic_error {
public:
    explicit InvalidOperationException(const std::string& message) : std::logic_error(message) {}
};

// Throws OSException<115> for EINPROGRESS and UnknownOSException for every
// other number, with the C library's text for it.
[[noreturn]] void throwOSError(int errorNumber);
