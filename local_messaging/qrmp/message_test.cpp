#include "local_messaging/qrmp/message.h"

#include "local_messaging/qrmp/exceptions.h"
#include "local_messaging/qrmp/library_faults_for_tests.h"
#include "local_messaging/qrmp/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

using qrmp::Message;
using qrmp_test::FieldType;
using qrmp_test::PeerMessage;
using qrmp_test::toPeer;

static_assert(!std::is_copy_constructible_v<Message> && !std::is_copy_assignable_v<Message>,
              "a copy would destroy the library message twice");

namespace {

class MessageTest : public ::testing::Test {
protected:
    ~MessageTest() override { library_faults::reset(); }
};

} // namespace

TEST_F(MessageTest, EveryTypeIsWrittenAsItsLibraryTypeAndReadBackAtTheLimitsOfItsRange)
{
    Message message;
    message.setInt8("i8", -128);
    message.setUint8("u8", 255);
    message.setInt16("i16", -32768);
    message.setUint16("u16", 65535);
    message.setInt32("i32", std::numeric_limits<int32_t>::min());
    message.setUint32("u32", std::numeric_limits<uint32_t>::max());
    message.setLong64("l64", std::numeric_limits<int64_t>::min());
    message.setBool("b", true);
    message.setChr("c", '\xe9');
    message.setStr("s", "text");

    PeerMessage expected;
    expected.setInt8("i8", -128).setUint8("u8", 255).setInt16("i16", -32768).setUint16("u16", 65535);
    expected.setInt32("i32", std::numeric_limits<int32_t>::min());
    expected.setUint32("u32", std::numeric_limits<uint32_t>::max());
    expected.setLong64("l64", std::numeric_limits<int64_t>::min());
    expected.setBool("b", true).setChr("c", '\xe9').setStr("s", "text");
    EXPECT_EQ(toPeer(message), expected) << toPeer(message).toText();

    int8_t i8 = 0;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t l64 = 0;
    bool b = false;
    char c = 0;
    std::string s;
    message.getInt8("i8", i8);
    message.getUint8("u8", u8);
    message.getInt16("i16", i16);
    message.getUint16("u16", u16);
    message.getInt32("i32", i32);
    message.getUint32("u32", u32);
    message.getLong64("l64", l64);
    message.getBool("b", b);
    message.getChr("c", c);
    message.getStr("s", s);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(u8, 255);
    EXPECT_EQ(i16, -32768);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(u32, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(l64, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(b);
    EXPECT_EQ(c, '\xe9');
    EXPECT_EQ(s, "text");

    message.setBool("b", false);
    message.getBool("b", b);
    EXPECT_FALSE(b);
}

TEST_F(MessageTest, AnAbsentFieldOfAnyTypeThrowsNoSuchFieldAndLeavesTheOutputAlone)
{
    Message message; // never used before: the get creates an empty library message
    int8_t i8 = 7;
    uint8_t u8 = 7;
    int16_t i16 = 7;
    uint16_t u16 = 7;
    int32_t i32 = 7;
    uint32_t u32 = 7;
    int64_t l64 = 7;
    bool b = true;
    char c = 'k';
    std::string s = "kept";
    const std::vector<std::function<void()>> gets = {
        [&] { message.getInt8("x", i8); },   [&] { message.getUint8("x", u8); },
        [&] { message.getInt16("x", i16); }, [&] { message.getUint16("x", u16); },
        [&] { message.getInt32("x", i32); }, [&] { message.getUint32("x", u32); },
        [&] { message.getLong64("x", l64); }, [&] { message.getBool("x", b); },
        [&] { message.getChr("x", c); },     [&] { message.getStr("x", s); },
    };
    for (size_t i = 0; i < gets.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            gets[i]();
            ADD_FAILURE() << "nothing thrown";
        } catch (const qrmp::QRMPException<-1015>& e) {
            EXPECT_STREQ(e.what(), "QRMP - No such field");
        }
    }
    EXPECT_EQ(i8, 7);
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(i16, 7);
    EXPECT_EQ(u16, 7);
    EXPECT_EQ(i32, 7);
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(l64, 7);
    EXPECT_TRUE(b);
    EXPECT_EQ(c, 'k');
    EXPECT_EQ(s, "kept");
}

TEST_F(MessageTest, AFieldOfAnotherTypeFailsAsTheLibraryReports)
{
    Message message;
    message.setUint32("n", 1);
    std::string s;
    uint16_t u16 = 0;
    EXPECT_THROW(message.getStr("n", s), qrmp::QRMPException<-1021>);
    EXPECT_THROW(message.getUint16("n", u16), qrmp::QRMPException<-1021>);
}

TEST_F(MessageTest, TextsOfEveryLengthAroundTheStackBufferReadWhole)
{
    for (size_t length : {0u, 1u, 510u, 511u, 512u, 513u, 4000u}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'a');
        Message message;
        message.setStr("t", text);
        std::string read = "old";
        message.getStr("t", read);
        EXPECT_EQ(read, text);
    }
}

// The library reports the size of the buffer it needs; whatever it then puts
// into the buffer, the text never reaches beyond that size.
TEST_F(MessageTest, ATextIsNeverReadPastTheSizeTheLibraryReported)
{
    std::vector<int> sizesPassed;
    library_faults::getFieldStr = [&](const QRMPMessage*, const char*, char* buffer, int size) {
        sizesPassed.push_back(size);
        std::memset(buffer, 'x', static_cast<size_t>(size)); // no terminating zero
        return 0;
    };
    for (int size : {1, 512, 513, 2000}) {
        SCOPED_TRACE(size);
        Message message;
        message.setStr("t", std::string(static_cast<size_t>(size - 1), 'a'));
        std::string read;
        message.getStr("t", read);
        EXPECT_EQ(read, std::string(static_cast<size_t>(size), 'x'));
    }
    EXPECT_EQ(sizesPassed, (std::vector<int>{1, 512, 513, 2000}));
}

TEST_F(MessageTest, ATextTheLibraryLeavesUnwrittenOrSizesAtZeroIsEmpty)
{
    Message message;
    message.setStr("t", "abc");
    std::vector<int> sizesPassed;
    library_faults::getFieldStr = [&](const QRMPMessage*, const char*, char*, int size) {
        sizesPassed.push_back(size);
        return 0;
    };
    std::string read = "old";
    message.getStr("t", read);
    EXPECT_EQ(read, "");

    library_faults::getFieldSize = [](const QRMPMessage*, const char*) { return 0; };
    read = "old";
    message.getStr("t", read);
    EXPECT_EQ(read, "");
    EXPECT_EQ(sizesPassed, (std::vector<int>{4, 0}));
}

TEST_F(MessageTest, ClearDropsEveryFieldAndKeepsTheLibraryMessage)
{
    Message message;
    message.setUint32("a", 1);
    message.setStr("b", "x");
    QRMPMessage* const handle = message.handle();
    message.clear();
    EXPECT_EQ(message.handle(), handle);
    EXPECT_EQ(QRMPMessageFieldCount(handle), 0);
    message.setUint8("c", 2);
    EXPECT_EQ(toPeer(message), PeerMessage().setUint8("c", 2));
}

TEST_F(MessageTest, AttachReplacesTheMessageHeldAndAFailedDestroyLeavesNothingBehind)
{
    Message message;
    message.setUint32("old", 1);
    message.attach(PeerMessage().setUint32("new", 2).toLibrary().release());
    EXPECT_EQ(toPeer(message), PeerMessage().setUint32("new", 2));

    // A handle that the library does not know cannot be destroyed.
    uint32_t foreign[8] = {};
    Message broken;
    broken.attach(reinterpret_cast<QRMPMessage*>(foreign));
    QRMPMessage* const arrived = PeerMessage().setUint32("arrived", 3).toLibrary().release();
    EXPECT_THROW(broken.attach(arrived), qrmp::UnknownQRMPException);
    // The foreign handle is gone and the arrived one destroyed (the leak
    // checker sees it); the message starts afresh.
    EXPECT_NE(broken.handle(), reinterpret_cast<QRMPMessage*>(foreign));
    EXPECT_EQ(QRMPMessageFieldCount(broken.handle()), 0);
}
