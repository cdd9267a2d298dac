/*
 * Maps library error codes to text and to exception types. errorText indexes a table that counts
 * down from -1001. throwQRMPError folds over a compile-time list of codes, throwing
 * QRMPException<code> for a match and UnknownQRMPException otherwise.
 */
#include "local_messaging/qrmp/exceptions.h"

#include <iterator>
#include <utility>

namespace qrmp {

namespace {

// Indexed by -1001 - code.
constexpr const char* knownTexts[] = {
    "QRMP - Unknown internal error",
    "QRMP - NULL server passed",
    "QRMP - Invalid server passed",
    "QRMP - NULL connection passed",
    "QRMP - Invalid connection passed",
    "QRMP - NULL message passed",
    "QRMP - Invalid message passed",
    "QRMP - Invalid other argument",
    "QRMP - Out of memory",
    "QRMP - Timeout elapsed",
    "QRMP - Client and server version incompatible",
    "QRMP - No such server",
    "QRMP - No such connection",
    "QRMP - No such message",
    "QRMP - No such field",
    "QRMP - Caller buffer too small",
    "QRMP - Not implemented",
    "QRMP - System call error",
    "QRMP - Server not yet listening",
    "QRMP - Not connected",
    "QRMP - Messsage corrupt",
    "QRMP - Incompatible protocol version",
    "QRMP - Already connected, disconnect first",
    "QRMP - Connection EOF (peer disconnected)",
};
constexpr int firstKnownCode = -1001;
// There are 24 texts, so lastKnownCode is -1001 - 24 + 1 = -1024.
constexpr int lastKnownCode = firstKnownCode - static_cast<int>(std::size(knownTexts)) + 1;

using TypedCodes = std::integer_sequence<int, -1010, -1011, -1015, -1016, -1017, -1018, -1019, -1020, -1021,
                                         -1022, -1023, -1024>;

template <int... Codes>
[[noreturn]] void throwTyped(int code, std::integer_sequence<int, Codes...>)
{
    ((code == Codes ? throw QRMPException<Codes>() : void()), ...);
    throw UnknownQRMPException(code);
}

} // namespace

const char* errorText(int code)
{
    // Codes above -1001, such as 0 or -1, and codes below -1024 fall outside the table.
    if (code > firstKnownCode || code < lastKnownCode)
        return "QRMP - Unknown QRMP error";
    // For example, -1012 gives index 11, "No such server".
    return knownTexts[firstKnownCode - code];
}

void throwQRMPError(int code)
{
    throwTyped(code, TypedCodes{});
}

} // namespace qrmp
