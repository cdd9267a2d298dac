#pragma once
// What every failing call of the message-passing library throws. A caller
// that cares about one code catches QRMPException<code>; everything else is
// caught as AQRMPException.

#include <stdexcept>

namespace qrmp {

// The library's text for a code; "QRMP - Unknown QRMP error" for a code that
// has none.
const char* errorText(int code);

class AQRMPException : public std::runtime_error {
public:
    AQRMPException() : std::runtime_error("") {}
    const char* what() const noexcept override { return errorText(code()); }
    // The library's negative result.
    virtual int code() const = 0;
};

// The codes that callers single out by type: -1010, -1011 and -1015 to -1024.
template <int N>
class QRMPException : public AQRMPException {
public:
    int code() const override { return N; }
};

class UnknownQRMPException : public AQRMPException {
public:
    explicit UnknownQRMPException(int code) : code_(code) {}
    int code() const override { return code_; }

private:
    int code_;
};

// Throws QRMPException<code> for the codes that have a class of their own,
// UnknownQRMPException otherwise.
[[noreturn]] void throwQRMPError(int code);

// Throws for every result but 0.
inline void checkResult(int result)
{
    if (result != 0)
        throwQRMPError(result);
}

} // namespace qrmp
