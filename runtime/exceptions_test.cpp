/*
 * Checks that throwOSError maps EINPROGRESS to its own class and other numbers to
 * UnknownOSException, each with its code and strerror text. It also checks that every exception
 * here except InvalidOperationException can be caught as std::runtime_error.
 */
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ThrowOSError, InProgressIsItsOwnClassAndStillAnOSException)
{
    try {
        throwOSError(115);
        FAIL();
    } catch (const InProgressException& e) {
        const AOSException& base = e;
        EXPECT_EQ(base.code(), 115);
        EXPECT_STREQ(e.what(), std::strerror(115));
    }
}

TEST(ThrowOSError, OtherNumbersAreUnknownOSExceptionsWithTheirCode)
{
    // 0 is included: even a number that names no error still becomes UnknownOSException.
    for (int number : {0, 11, 111}) {
        try {
            throwOSError(number);
            FAIL();
        } catch (const UnknownOSException& e) {
            EXPECT_EQ(e.code(), number);
            EXPECT_STREQ(e.what(), std::strerror(number));
        }
    }
}

TEST(Exceptions, RuntimeErrorHandlersCatchAllButInvalidOperation)
{
    auto caughtAsRuntimeError = [](auto throwIt) {
        try {
            throwIt();
        } catch (const std::runtime_error&) {
            return true;
        } catch (...) {
            return false;
        }
        // Reached only if throwIt returns without throwing.
        return false;
    };
    EXPECT_TRUE(caughtAsRuntimeError([] { throw ParseException("p"); }));
    EXPECT_TRUE(caughtAsRuntimeError([] { throw SerializeException("s"); }));
    EXPECT_TRUE(caughtAsRuntimeError([] { throwOSError(115); }));
    EXPECT_TRUE(caughtAsRuntimeError([] { throwOSError(111); }));
    EXPECT_FALSE(caughtAsRuntimeError([] { throw InvalidOperationException("i"); }));
}
