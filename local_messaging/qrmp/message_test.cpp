/*
 * Tests Message against the library: each typed setter and getter at the edges of its range,
 * compared with a message built independently through PeerMessage, the errors for absent and
 * mistyped fields, text reads around the stack buffer's limit, clear, attach and the byte count.
 * Some tests assign functions in library_faults that answer in place of a library call, to make
 * the library report sizes or fill buffers in ways it normally would not.
 */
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
using qrmp_test::EveryType;
using qrmp_test::FieldType;
using qrmp_test::PeerMessage;
using qrmp_test::toPeer;

// Checked at compile time, so making Message copyable breaks the build rather than a test.
static_assert(!std::is_copy_constructible_v<Message> && !std::is_copy_assignable_v<Message>,
              "a copy would destroy the library message twice");

namespace {

class MessageTest : public ::testing::Test {
protected:
    // Undoes any library_faults function a test installed, so it cannot leak into the next test.
    ~MessageTest() override { library_faults::reset(); }
};

} // namespace

TEST_F(MessageTest, EveryTypeIsWrittenAsItsLibraryTypeAndReadBackAtTheLimitsOfItsRange)
{
    // The minimum of each signed type and maximum of each unsigned type; '\xe9' is a char above
    // 127, negative wherever char is signed.
    const EveryType limits{"text", -128, 255, -32768, 65535, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<uint32_t>::max(), std::numeric_limits<int64_t>::min(), true, '\xe9'};
    Message message;
    message.setInt8("i8", limits.i8);
    message.setUint8("u8", limits.u8);
    message.setInt16("i16", limits.i16);
    message.setUint16("u16", limits.u16);
    message.setInt32("i32", limits.i32);
    message.setUint32("u32", limits.u32);
    message.setLong64("l64", limits.l64);
    message.setBool("b", limits.b);
    message.setChr("c", limits.c);
    message.setStr("s", limits.s);

    PeerMessage expected;
    expected.setInt8("i8", -128).setUint8("u8", 255).setInt16("i16", -32768).setUint16("u16", 65535);
    expected.setInt32("i32", std::numeric_limits<int32_t>::min());
    expected.setUint32("u32", std::numeric_limits<uint32_t>::max());
    expected.setLong64("l64", std::numeric_limits<int64_t>::min());
    expected.setBool("b", true).setChr("c", '\xe9').setStr("s", "text");
    // Compares the whole library message, not just what the getters return; on a mismatch the
    // message's text is printed.
    EXPECT_EQ(toPeer(message), expected) << toPeer(message).toText();

    EveryType read;
    message.getInt8("i8", read.i8);
    message.getUint8("u8", read.u8);
    message.getInt16("i16", read.i16);
    message.getUint16("u16", read.u16);
    message.getInt32("i32", read.i32);
    message.getUint32("u32", read.u32);
    message.getLong64("l64", read.l64);
    message.getBool("b", read.b);
    message.getChr("c", read.c);
    message.getStr("s", read.s);
    // Only passes if every getter returned exactly the value its setter stored, at both ends of
    // the ranges.
    EXPECT_EQ(read, limits);

    // Setting an existing field again must replace its value: true becomes false.
    message.setBool("b", false);
    message.getBool("b", read.b);
    EXPECT_FALSE(read.b);
}

TEST_F(MessageTest, AnAbsentFieldOfAnyTypeThrowsNoSuchFieldAndLeavesTheOutputAlone)
{
    Message message; // never used before: the get creates an empty library message
    // Values differ from what a zeroed output would hold, so any write to an output on failure
    // shows up.
    const EveryType before{"kept", 7, 7, 7, 7, 7, 7, 7, true, 'k'};
    EveryType out = before;
    // One call per getter, so the same loop checks all ten types.
    const std::vector<std::function<void()>> gets = {
        [&] { message.getInt8("x", out.i8); },    [&] { message.getUint8("x", out.u8); },
        [&] { message.getInt16("x", out.i16); },  [&] { message.getUint16("x", out.u16); },
        [&] { message.getInt32("x", out.i32); },  [&] { message.getUint32("x", out.u32); },
        [&] { message.getLong64("x", out.l64); }, [&] { message.getBool("x", out.b); },
        [&] { message.getChr("x", out.c); },      [&] { message.getStr("x", out.s); },
    };
    for (size_t i = 0; i < gets.size(); ++i) {
        // Names the getter's index in any failure from this iteration.
        SCOPED_TRACE(i);
        try {
            gets[i]();
            ADD_FAILURE() << "nothing thrown";
        } catch (const qrmp::QRMPException<-1015>& e) {
            EXPECT_STREQ(e.what(), "QRMP - No such field");
        }
    }
    // Holds because fetch and getStr store only after the library succeeded.
    EXPECT_EQ(out, before);
}

TEST_F(MessageTest, AFieldOfAnotherTypeFailsAsTheLibraryReports)
{
    Message message;
    message.setUint32("n", 1);
    std::string s;
    uint16_t u16 = 0;
    // The failure may come from the size query or the read itself; the test only requires the code
    // the library reports.
    EXPECT_THROW(message.getStr("n", s), qrmp::QRMPException<-1021>);
    EXPECT_THROW(message.getUint16("n", u16), qrmp::QRMPException<-1021>);
}

TEST_F(MessageTest, TextsOfEveryLengthAroundTheStackBufferReadWhole)
{
    // Since the size includes the terminating zero, 511 characters read through the stack buffer
    // and 512 and above through the heap; 0 checks an empty text.
    for (size_t length : {0u, 1u, 510u, 511u, 512u, 513u, 4000u}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'a');
        Message message;
        message.setStr("t", text);
        // Starts non-empty, so the read must replace the old contents, not append to them.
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
    // Fills the entire buffer it is given and leaves no zero byte in it.
    library_faults::getFieldStr = [&](const QRMPMessage*, const char*, char* buffer, int size) {
        sizesPassed.push_back(size);
        std::memset(buffer, 'x', static_cast<size_t>(size)); // no terminating zero
        return 0;
    };
    for (int size : {1, 512, 513, 2000}) {
        SCOPED_TRACE(size);
        Message message;
        // One character fewer than size, so the real size query reports exactly size.
        message.setStr("t", std::string(static_cast<size_t>(size - 1), 'a'));
        std::string read;
        message.getStr("t", read);
        // Exactly size characters come back: strnlen stops at the buffer's end, whether the buffer
        // is on the stack or the heap.
        EXPECT_EQ(read, std::string(static_cast<size_t>(size), 'x'));
    }
    // getStr gave the library the reported size as capacity, no more and no less.
    EXPECT_EQ(sizesPassed, (std::vector<int>{1, 512, 513, 2000}));
}

TEST_F(MessageTest, ATextTheLibraryLeavesUnwrittenOrSizesAtZeroIsEmpty)
{
    Message message;
    message.setStr("t", "abc");
    std::vector<int> sizesPassed;
    // Reports success without writing, so only the zeroed buffer decides the result.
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
    // 4 is "abc" plus its terminating zero; 0 comes from the replaced size query.
    EXPECT_EQ(sizesPassed, (std::vector<int>{4, 0}));
}

TEST_F(MessageTest, ClearDropsEveryFieldAndKeepsTheLibraryMessage)
{
    Message message;
    message.setUint32("a", 1);
    message.setStr("b", "x");
    QRMPMessage* const handle = message.handle();
    message.clear();
    // Clearing keeps the same library message instead of creating a new one.
    EXPECT_EQ(message.handle(), handle);
    // Asks the library directly, independently of Message's own bookkeeping.
    EXPECT_EQ(QRMPMessageFieldCount(handle), 0);
    message.setUint8("c", 2);
    EXPECT_EQ(toPeer(message), PeerMessage().setUint8("c", 2));
}

TEST_F(MessageTest, AttachReplacesTheMessageHeldAndAFailedDestroyLeavesNothingBehind)
{
    Message message;
    message.setUint32("old", 1);
    // release hands ownership of the library message to attach.
    message.attach(PeerMessage().setUint32("new", 2).toLibrary().release());
    EXPECT_EQ(toPeer(message), PeerMessage().setUint32("new", 2));

    // A handle that the library does not know cannot be destroyed.
    uint32_t foreign[8] = {};
    Message broken;
    // Succeeds because broken never created a message: the null destroy is accepted.
    broken.attach(reinterpret_cast<QRMPMessage*>(foreign));
    QRMPMessage* const arrived = PeerMessage().setUint32("arrived", 3).toLibrary().release();
    // Destroying the foreign handle fails; attach destroys arrived and throws the library's code.
    EXPECT_THROW(broken.attach(arrived), qrmp::UnknownQRMPException);
    // The foreign handle is gone and the arrived one destroyed (the leak
    // checker sees it); the message starts afresh.
    EXPECT_NE(broken.handle(), reinterpret_cast<QRMPMessage*>(foreign));
    EXPECT_EQ(QRMPMessageFieldCount(broken.handle()), 0);
}

TEST_F(MessageTest, TheByteSizeCountsNamesAndValuesSetAndStartsAgainOnClearAndAttach)
{
    Message message;
    EXPECT_EQ(message.byteSize(), 0u);
    message.setInt8("A", 1);       // 1 + 1
    message.setUint16("BB", 2);    // 2 + 2
    message.setUint32("C", 3);     // 1 + 4
    message.setLong64("D", 4);     // 1 + 8
    message.setBool("E", true);    // 1 + 1
    message.setStr("Text", "abc"); // 4 + 3
    // 2 + 4 + 5 + 9 + 2 + 7 = 29, following the counts noted above.
    EXPECT_EQ(message.byteSize(), 29u);
    // The library refuses an empty name; stored throws before it adds anything.
    EXPECT_THROW(message.setStr("", "refused"), qrmp::AQRMPException);
    EXPECT_EQ(message.byteSize(), 29u) << "a refused field counts nothing";
    message.clear();
    EXPECT_EQ(message.byteSize(), 0u);
    message.setStr("Text", "abc");
    message.attach(PeerMessage().setUint32("N", 1).toLibrary().release());
    // The 7 bytes of "Text" are dropped, and fields already in the attached message are not
    // counted.
    EXPECT_EQ(message.byteSize(), 0u);
}
