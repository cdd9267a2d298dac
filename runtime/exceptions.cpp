/*
 * Turns an errno value into the matching exception, carrying the C library's message text.
 */
#include "runtime/exceptions.h"

#include <cerrno>
#include <cstring>

void throwOSError(int errorNumber)
{
    const std::string text = std::strerror(errorNumber);
    if (errorNumber == EINPROGRESS)
        throw InProgressException(text);
    throw UnknownOSException(text, errorNumber);
}
