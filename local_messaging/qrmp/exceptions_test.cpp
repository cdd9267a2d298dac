/*
 * Checks every table code from -1001 to -1024, plus the out-of-range codes -1000, -1025, 0 and -1,
 * against errorText. For each it checks the text what() returns and the class throwQRMPError
 * chooses. It also checks that single codes can be caught by type and that checkResult throws only
 * for nonzero results.
 */
#include "local_messaging/qrmp/exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CodeCase {
    int code;
    const char* text;
    // True exactly for the codes in TypedCodes; every other code must come out as
    // UnknownQRMPException.
    bool typed; // thrown as QRMPException<code>
};

const CodeCase codes[] = {
    {-1001, "QRMP - Unknown internal error", false},
    {-1002, "QRMP - NULL server passed", false},
    {-1003, "QRMP - Invalid server passed", false},
    {-1004, "QRMP - NULL connection passed", false},
    {-1005, "QRMP - Invalid connection passed", false},
    {-1006, "QRMP - NULL message passed", false},
    {-1007, "QRMP - Invalid message passed", false},
    {-1008, "QRMP - Invalid other argument", false},
    {-1009, "QRMP - Out of memory", false},
    {-1010, "QRMP - Timeout elapsed", true},
    {-1011, "QRMP - Client and server version incompatible", true},
    {-1012, "QRMP - No such server", false},
    {-1013, "QRMP - No such connection", false},
    {-1014, "QRMP - No such message", false},
    {-1015, "QRMP - No such field", true},
    {-1016, "QRMP - Caller buffer too small", true},
    {-1017, "QRMP - Not implemented", true},
    {-1018, "QRMP - System call error", true},
    {-1019, "QRMP - Server not yet listening", true},
    {-1020, "QRMP - Not connected", true},
    {-1021, "QRMP - Messsage corrupt", true},
    {-1022, "QRMP - Incompatible protocol version", true},
    {-1023, "QRMP - Already connected, disconnect first", true},
    {-1024, "QRMP - Connection EOF (peer disconnected)", true},
    {-1000, "QRMP - Unknown QRMP error", false},
    {-1025, "QRMP - Unknown QRMP error", false},
    {0, "QRMP - Unknown QRMP error", false},
    {-1, "QRMP - Unknown QRMP error", false},
};

} // namespace

TEST(QRMPErrors, EveryCodeIsThrownWithItsTextAndAsItsOwnClassOnlyWhenItHasOne)
{
    for (const CodeCase& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(qrmp::errorText(c.code), c.text);
        try {
            qrmp::throwQRMPError(c.code);
            // throwQRMPError is noreturn, so reaching this line means it returned.
            ADD_FAILURE() << "nothing thrown";
        } catch (const qrmp::UnknownQRMPException& e) {
            EXPECT_FALSE(c.typed);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
        } catch (const qrmp::AQRMPException& e) {
            EXPECT_TRUE(c.typed);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(QRMPErrors, ACallerCatchesOneCodeByType)
{
    EXPECT_THROW(qrmp::throwQRMPError(-1015), qrmp::QRMPException<-1015>);
    EXPECT_THROW(qrmp::throwQRMPError(-1024), qrmp::QRMPException<-1024>);
    // -1013 has a text but no class of its own.
    EXPECT_THROW(qrmp::throwQRMPError(-1013), qrmp::UnknownQRMPException);
    EXPECT_NO_THROW(qrmp::checkResult(0));
    EXPECT_THROW(qrmp::checkResult(-1010), qrmp::QRMPException<-1010>);
}
