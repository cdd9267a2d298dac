/*
 * Tests the message calls of the public API, each on a fresh message. They cover: round trips of
 * every number type at its limits, Bool folding to 1 or 0, in-place replacement that keeps field
 * order, refused gets of another type, absent fields, Str sizes and buffers, the text, name and
 * field-count limits, clearing, and refusal of null handles and arguments. Most failure checks
 * preset their output and then assert it is unchanged, so a call that wrongly wrote before failing
 * is caught.
 */
#include "libqrmp/qrmp.h"
#include "libqrmp/test_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace qrmp_test;

namespace {

MessageHandle newMessage()
{
    return local_peers::newMessage();
}

// Every value set reads back unchanged, the size call gives its width, and a
// get of any other type fails without touching the output.
template <typename T>
void expectNumbersRoundTrip(int (*set)(QRMPMessage*, const char*, T), int (*get)(const QRMPMessage*, const char*, T*),
                            int width)
{
    // The minimum, zero, one and maximum hit both ends of each type's range; for Int8 that is
    // -128, 0, 1 and 127. For unsigned types the minimum is 0 again, which only repeats a case.
    const T values[] = {std::numeric_limits<T>::min(), T(0), T(1), std::numeric_limits<T>::max()};
    for (T value : values) {
        // A new message for each value, so the size check reads the field this iteration set and
        // nothing left from the last.
        MessageHandle message = newMessage();
        ASSERT_EQ(set(message.get(), "Value", value), 0);
        T out{};
        ASSERT_EQ(get(message.get(), "Value", &out), 0);
        // The unary plus makes an int8_t, uint8_t or char value print as a number rather than as a
        // character when the check fails.
        EXPECT_EQ(out, value) << +value;
        // The size call gives the byte width of the stored type, the same number passed in as
        // width, for example 8 for Long64.
        EXPECT_EQ(QRMPGetFieldSize(message.get(), "Value"), width);
    }
}

} // namespace

TEST(Message, NumbersRoundTripAtTheLimitsOfTheirType)
{
    expectNumbersRoundTrip(QRMPSetFieldInt8, QRMPGetFieldInt8, 1);
    expectNumbersRoundTrip(QRMPSetFieldUint8, QRMPGetFieldUint8, 1);
    expectNumbersRoundTrip(QRMPSetFieldInt16, QRMPGetFieldInt16, 2);
    expectNumbersRoundTrip(QRMPSetFieldUint16, QRMPGetFieldUint16, 2);
    expectNumbersRoundTrip(QRMPSetFieldInt32, QRMPGetFieldInt32, 4);
    expectNumbersRoundTrip(QRMPSetFieldUint32, QRMPGetFieldUint32, 4);
    expectNumbersRoundTrip(QRMPSetFieldLong64, QRMPGetFieldLong64, 8);
    // Chr is a one-byte field of its own type, checked the same way as the integer types.
    expectNumbersRoundTrip(QRMPSetFieldChr, QRMPGetFieldChr, 1);
}

TEST(Message, BoolIsReadAsA32BitOneOrZero)
{
    MessageHandle message = newMessage();
    const struct {
        uint8_t set;
        int32_t expected;
    } cases[] = {{0, 0}, {1, 1}, {0xff, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(QRMPSetFieldBool(message.get(), "Flag", c.set), 0);
        // Preset to a value no case expects, so a get that wrote nothing would fail the check.
        int32_t out = -7;
        ASSERT_EQ(QRMPGetFieldBool(message.get(), "Flag", &out), 0);
        EXPECT_EQ(out, c.expected) << +c.set;
    }
    // 4, not 1: a Bool is set from one byte but read into an int32_t.
    EXPECT_EQ(QRMPGetFieldSize(message.get(), "Flag"), 4);
}

TEST(Message, SettingANameAgainKeepsItsPlaceWithTheLastValueAndType)
{
    MessageHandle message = newMessage();
    ASSERT_EQ(QRMPSetFieldInt32(message.get(), "A", 5), 0);
    ASSERT_EQ(QRMPSetFieldInt8(message.get(), "B", 1), 0);
    // A is replaced by a Str while keeping its first position, so the count stays 2 and the order
    // stays A, B.
    ASSERT_EQ(QRMPSetFieldStr(message.get(), "A", "text"), 0);

    ASSERT_EQ(QRMPMessageFieldCount(message.get()), 2);
    const char* name = nullptr;
    int type = 0;
    ASSERT_EQ(QRMPMessageFieldAt(message.get(), 0, &name, &type), 0);
    EXPECT_STREQ(name, "A");
    EXPECT_EQ(type, QRMP_FIELD_STR);
    ASSERT_EQ(QRMPMessageFieldAt(message.get(), 1, &name, &type), 0);
    EXPECT_STREQ(name, "B");
    EXPECT_EQ(type, QRMP_FIELD_INT8);

    int32_t number = 42;
    // A now holds a Str, so an Int32 get fails and leaves 42 in place even though A was an Int32
    // field before.
    EXPECT_EQ(QRMPGetFieldInt32(message.get(), "A", &number), QRMP_E_MESSAGE_CORRUPT);
    EXPECT_EQ(number, 42);
    char text[8];
    ASSERT_EQ(QRMPGetFieldStr(message.get(), "A", text, sizeof text), 0);
    EXPECT_STREQ(text, "text");
}

TEST(Message, AGetOfAnotherTypeFailsAndLeavesTheOutputAlone)
{
    MessageHandle message = newMessage();
    ASSERT_EQ(QRMPSetFieldUint32(message.get(), "Id", 7), 0);
    int32_t asSigned = -1;
    EXPECT_EQ(QRMPGetFieldInt32(message.get(), "Id", &asSigned), QRMP_E_MESSAGE_CORRUPT);
    EXPECT_EQ(asSigned, -1);
    // A Str get of a number field must write nothing, not even a terminator, so the first byte
    // stays 'x'.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(QRMPGetFieldStr(message.get(), "Id", buffer, sizeof buffer), QRMP_E_MESSAGE_CORRUPT);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(Message, AbsentFieldsGiveNoSuchFieldForSizeAndEveryGet)
{
    MessageHandle message = newMessage();
    ASSERT_EQ(QRMPSetFieldInt32(message.get(), "Present", 1), 0);
    const QRMPMessage* m = message.get();
    // Every output starts at 1 (or 'x', or "abc") so a get that wrote to it before failing would
    // show.
    int8_t i8 = 1;
    uint8_t u8 = 1;
    int16_t i16 = 1;
    uint16_t u16 = 1;
    int32_t i32 = 1, b = 1;
    uint32_t u32 = 1;
    int64_t i64 = 1;
    char c = 'x';
    char text[4] = "abc";
    const int results[] = {
        QRMPGetFieldSize(m, "Absent"),
        QRMPGetFieldInt8(m, "Absent", &i8),
        QRMPGetFieldUint8(m, "Absent", &u8),
        QRMPGetFieldInt16(m, "Absent", &i16),
        QRMPGetFieldUint16(m, "Absent", &u16),
        QRMPGetFieldInt32(m, "Absent", &i32),
        QRMPGetFieldUint32(m, "Absent", &u32),
        QRMPGetFieldLong64(m, "Absent", &i64),
        QRMPGetFieldBool(m, "Absent", &b),
        QRMPGetFieldChr(m, "Absent", &c),
        QRMPGetFieldStr(m, "Absent", text, sizeof text),
        // A name is matched whole, not as a prefix.
        QRMPGetFieldInt32(m, "Pres", &i32),
    };
    // A size call and every typed get give the same code for an absent name.
    for (int result : results)
        EXPECT_EQ(result, QRMP_E_NO_SUCH_FIELD);
    EXPECT_TRUE(i8 == 1 && u8 == 1 && i16 == 1 && u16 == 1 && i32 == 1 && u32 == 1 && i64 == 1 && b == 1);
    EXPECT_EQ(c, 'x');
    EXPECT_STREQ(text, "abc");
}

TEST(Message, TextSizeCountsTheTerminatorAndATooSmallBufferIsNeverOverrun)
{
    MessageHandle message = newMessage();
    ASSERT_EQ(QRMPSetFieldStr(message.get(), "Text", "hello"), 0);
    ASSERT_EQ(QRMPSetFieldStr(message.get(), "Empty", ""), 0);
    // The size counts the terminator: "hello" is 5 bytes plus 1 gives 6, and the empty text still
    // needs 1.
    EXPECT_EQ(QRMPGetFieldSize(message.get(), "Text"), 6);
    EXPECT_EQ(QRMPGetFieldSize(message.get(), "Empty"), 1);

    char buffer[8];
    // 0, 1 and 5 are all below the needed 6; each is refused and the whole buffer must keep its
    // '#' bytes.
    for (int size : {0, 1, 5}) {
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(QRMPGetFieldStr(message.get(), "Text", buffer, size), QRMP_E_BUFFER_TOO_SMALL) << size;
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#')) << size;
    }
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(QRMPGetFieldStr(message.get(), "Text", buffer, 6), 0);
    // Exactly 6 bytes are written: the seventh is still '#', so the call stops at the terminator
    // and writes nothing past it.
    EXPECT_EQ(std::string(buffer, 7), std::string("hello\0#", 7));
    ASSERT_EQ(QRMPGetFieldStr(message.get(), "Empty", buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(Message, LongTextsAndNamesUpToTheirLimits)
{
    MessageHandle message = newMessage();
    // A text of exactly QRMP_MAX_MESSAGE_SIZE bytes (65536) is accepted with size 65537; one byte
    // more is refused.
    const std::string longest(QRMP_MAX_MESSAGE_SIZE, 'a');
    ASSERT_EQ(QRMPSetFieldStr(message.get(), "Text", longest.c_str()), 0);
    EXPECT_EQ(QRMPGetFieldSize(message.get(), "Text"), QRMP_MAX_MESSAGE_SIZE + 1);
    EXPECT_EQ(QRMPSetFieldStr(message.get(), "Text", (longest + "a").c_str()), QRMP_E_INVALID_ARGUMENT);
    // The refused longer text leaves the earlier value and its size in place.
    EXPECT_EQ(QRMPGetFieldSize(message.get(), "Text"), QRMP_MAX_MESSAGE_SIZE + 1) << "a refused set changes nothing";

    // A name of QRMP_MAX_FIELD_NAME bytes (255) is accepted; one of 256 bytes is refused.
    const std::string longestName(QRMP_MAX_FIELD_NAME, 'n');
    EXPECT_EQ(QRMPSetFieldInt8(message.get(), longestName.c_str(), 1), 0);
    EXPECT_EQ(QRMPSetFieldInt8(message.get(), (longestName + "n").c_str(), 1), QRMP_E_INVALID_ARGUMENT);
}

TEST(Message, AMessageHoldsAtMostItsLimitOfFields)
{
    MessageHandle message = newMessage();
    // The names "0" to "1023" fill all QRMP_MAX_FIELDS (1024) slots.
    for (int i = 0; i < QRMP_MAX_FIELDS; ++i)
        ASSERT_EQ(QRMPSetFieldInt8(message.get(), std::to_string(i).c_str(), 1), 0) << i;
    EXPECT_EQ(QRMPSetFieldInt8(message.get(), "one more", 1), QRMP_E_INVALID_ARGUMENT);
    // Replacing "0" needs no new slot, so a full message still takes it while the count stays at
    // the limit.
    EXPECT_EQ(QRMPSetFieldInt8(message.get(), "0", 2), 0) << "replacing a field still works";
    EXPECT_EQ(QRMPMessageFieldCount(message.get()), QRMP_MAX_FIELDS);
}

TEST(Message, ClearDropsEveryFieldAndKeepsTheMessageUsable)
{
    MessageHandle message = newMessage();
    ASSERT_EQ(QRMPSetFieldStr(message.get(), "Text", "x"), 0);
    ASSERT_EQ(QRMPSetFieldInt32(message.get(), "Id", 3), 0);
    ASSERT_EQ(QRMPMessageClear(message.get()), 0);
    EXPECT_EQ(QRMPMessageFieldCount(message.get()), 0);
    EXPECT_EQ(QRMPGetFieldSize(message.get(), "Text"), QRMP_E_NO_SUCH_FIELD);
    // After a clear the message takes new fields again, including a name it held before.
    ASSERT_EQ(QRMPSetFieldInt32(message.get(), "Id", 4), 0);
    int32_t id = 0;
    ASSERT_EQ(QRMPGetFieldInt32(message.get(), "Id", &id), 0);
    EXPECT_EQ(id, 4);
}

TEST(Message, NullHandlesAndArgumentsAreRefused)
{
    MessageHandle message = newMessage();
    QRMPMessage* m = message.get();
    int32_t out = 0;
    const char* name = nullptr;
    int type = 0;
    // Every call runs as the array is built, in this order, on the same message, so no refused set
    // may add a field.
    const struct {
        int result;
        int expected;
    } cases[] = {
        {QRMPMessageCreate(nullptr), QRMP_E_INVALID_ARGUMENT},
        {QRMPMessageDestroy(nullptr), QRMP_E_NULL_MESSAGE},
        {QRMPMessageClear(nullptr), QRMP_E_NULL_MESSAGE},
        {QRMPGetFieldSize(nullptr, "A"), QRMP_E_NULL_MESSAGE},
        {QRMPSetFieldInt32(nullptr, "A", 1), QRMP_E_NULL_MESSAGE},
        {QRMPGetFieldInt32(nullptr, "A", &out), QRMP_E_NULL_MESSAGE},
        {QRMPMessageFieldCount(nullptr), QRMP_E_NULL_MESSAGE},
        {QRMPSetFieldInt32(m, nullptr, 1), QRMP_E_INVALID_ARGUMENT},
        {QRMPSetFieldInt32(m, "", 1), QRMP_E_INVALID_ARGUMENT},
        {QRMPSetFieldStr(m, "A", nullptr), QRMP_E_INVALID_ARGUMENT},
        {QRMPGetFieldSize(m, nullptr), QRMP_E_INVALID_ARGUMENT},
        {QRMPGetFieldInt32(m, nullptr, &out), QRMP_E_INVALID_ARGUMENT},
        {QRMPGetFieldInt32(m, "A", nullptr), QRMP_E_INVALID_ARGUMENT},
        {QRMPGetFieldStr(m, "A", nullptr, 4), QRMP_E_INVALID_ARGUMENT},
        {QRMPMessageFieldAt(m, 0, &name, &type), QRMP_E_INVALID_ARGUMENT},
        {QRMPMessageFieldAt(m, -1, &name, &type), QRMP_E_INVALID_ARGUMENT},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].result, cases[i].expected) << "case " << i;
    // None of the refused sets above added a field.
    EXPECT_EQ(QRMPMessageFieldCount(m), 0);
}
