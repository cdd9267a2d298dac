/*
 * Tests the archive encoding byte by byte. Each fixture test writes through a
 * DataChannelOutputArchive into an in-memory channel and compares the bytes with the expected
 * encoding. It then copies them into a second channel and reads them back through a fresh input
 * archive. replay must come after all writing, because it copies the output bytes once. Cases with
 * their own bytes build a new channel and archive each time, so every case starts with an empty
 * header registry. The last test does a full round trip through a file on disk.
 */
#include "runtime/archive.h"

#include "runtime/address.h"
#include "runtime/buffered_data_channel.h"
#include "runtime/exceptions.h"
#include "runtime/file_channel.h"
#include "runtime/memory_data_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Concatenation lets an expected encoding be written as headers plus stored strings.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A string as stored: 4-byte length, then its bytes.
Bytes stored(const std::string& s)
{
    const auto n = static_cast<uint32_t>(s.size());
    return Bytes{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)} + text(s);
}

// archiveVersion 1 makes Point's header the bytes 01 00 before the first Point of an archive.
struct Point {
    static constexpr uint8_t archiveVersion = 1;
    int32_t x = 0;
    void save(szn::AOutputArchive& archive) const { archive.writeInt32(x); }
    void load(szn::AInputArchive& archive) { x = archive.readInt32(); }
};

// A record whose base part carries the base's own header.
struct Labelled : Point {
    static constexpr uint8_t archiveVersion = 3;
    std::string label;
    void save(szn::AOutputArchive& archive) const
    {
        // The cast makes save pick ClassSerializer<Point>, so the base part gets Point's own
        // header 01 00 instead of running Labelled::save again.
        archive.save(static_cast<const Point&>(*this));
        archive.save(label);
    }
    void load(szn::AInputArchive& archive)
    {
        archive.load(static_cast<Point&>(*this));
        archive.load(label);
    }
};

using Addresses = szn::ContainerSerializer<std::vector<io::Address>, szn::AddressSerializer>;
using Numbers = szn::ContainerSerializer<std::vector<unsigned>, szn::DefaultSerializer<unsigned>>;
using Points = szn::ContainerSerializer<std::vector<Point>, szn::DefaultSerializer<Point>>;

class ArchiveTest : public ::testing::Test {
protected:
    io::MemoryDataChannel out;
    szn::DataChannelOutputArchive writer{out};

    // A fresh input archive over what was written (or over given bytes).
    io::MemoryDataChannel in;
    szn::DataChannelInputArchive reader{in};
    // Copies everything written so far; bytes written after this call are not seen by reader.
    void replay() { in.bytes = out.bytes; }
};

} // namespace

TEST_F(ArchiveTest, FixedWidthValuesAreLittleEndianWithoutHeader)
{
    writer.writeUInt8(0xAB);
    writer.writeInt8(-2);
    writer.writeBool(true);
    writer.writeUInt16(0x1234);
    writer.writeInt16(-2);
    writer.writeUInt32(0x12345678);
    writer.writeInt32(-2);
    writer.writeUInt64(0x0102030405060708ull);
    writer.writeInt64(-2);
    writer.writeDouble(1.0);
    // The last eight bytes are 1.0 as binary64 (0x3FF0000000000000) least significant byte first;
    // none of the fixed-width writes adds a header.
    EXPECT_THAT(out.bytes, ElementsAreArray(Bytes{
        0xAB, 0xFE, 0x01, 0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF,
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}));

    replay();
    EXPECT_EQ(reader.readUInt8(), 0xAB);
    EXPECT_EQ(reader.readInt8(), -2);
    EXPECT_TRUE(reader.readBool());
    EXPECT_EQ(reader.readUInt16(), 0x1234);
    EXPECT_EQ(reader.readInt16(), -2);
    EXPECT_EQ(reader.readUInt32(), 0x12345678u);
    EXPECT_EQ(reader.readInt32(), -2);
    EXPECT_EQ(reader.readUInt64(), 0x0102030405060708ull);
    EXPECT_EQ(reader.readInt64(), -2);
    EXPECT_EQ(reader.readDouble(), 1.0);
}

TEST_F(ArchiveTest, StringHeaderComesOncePerArchive)
{
    writer.save(std::string("ab"));
    writer.save(std::string(""));
    writer.save(std::string("xyz"));
    // Only the first string gets the header 01 00; the empty string is just a zero length.
    EXPECT_THAT(out.bytes, ElementsAreArray(Bytes{0x01, 0x00} + stored("ab") + stored("") + stored("xyz")));

    replay();
    // b starts as "old" to check that loading clears the target before appending.
    std::string a, b = "old", c;
    reader.load(a);
    reader.load(b);
    reader.load(c);
    EXPECT_EQ(a, "ab");
    EXPECT_EQ(b, "");
    EXPECT_EQ(c, "xyz");
    // Reading must use up exactly the bytes written, with no header read twice.
    EXPECT_EQ(in.position, in.bytes.size());
}

TEST_F(ArchiveTest, LongStringsRoundTripInPieces)
{
    // With pieces of 2048 bytes, 5000 bytes are read as 2048 + 2048 + 904; indexes 2047 and 2048
    // sit on either side of the first piece boundary, and 4999 is the last byte of the final
    // piece.
    std::string longText(5000, 'q');
    longText[2047] = 'a';
    longText[2048] = 'b';
    longText[4999] = 'z';
    writer.save(longText);
    replay();
    std::string loaded;
    reader.load(loaded);
    EXPECT_EQ(loaded, longText);
}

TEST_F(ArchiveTest, EmptyAddressContainerWritesOnlyItsHeaderAndCount)
{
    writer.saveWith<Addresses>(std::vector<io::Address>{});
    // Container header 00 00 and count 0; no address is saved, so neither the address nor the
    // string header appears.
    EXPECT_THAT(out.bytes, ElementsAre(0x00, 0x00, 0x00, 0x00, 0x00, 0x00));

    replay();
    // Three default elements beforehand show that loading empties the container.
    std::vector<io::Address> loaded(3);
    reader.loadWith<Addresses>(loaded);
    EXPECT_TRUE(loaded.empty());
}

TEST_F(ArchiveTest, AddressesCarryTheAddressAndStringHeadersBeforeTheFirst)
{
    const std::vector<io::Address> addresses = {io::Address::parse("10.0.0.1:80"),
                                                io::Address::parse("192.168.1.20:4711")};
    writer.saveWith<Addresses>(addresses);
    // Order: container header 00 00, count 2, AddressSerializer header 01 00 before the first
    // address, then the string header 01 00 from the nested string save, then the two texts.
    EXPECT_THAT(out.bytes, ElementsAreArray(Bytes{0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}
                                            + stored("10.0.0.1:80") + stored("192.168.1.20:4711")));

    replay();
    std::vector<io::Address> loaded;
    reader.loadWith<Addresses>(loaded);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].toString(), "10.0.0.1:80");
    EXPECT_EQ(loaded[1].toString(), "192.168.1.20:4711");
}

TEST_F(ArchiveTest, HeadersComeOncePerSerializerType)
{
    writer.saveWith<Numbers>(std::vector<unsigned>{7, 0x01020304});
    writer.saveWith<Numbers>(std::vector<unsigned>{9});
    // SerializerFor<unsigned int> is the same DefaultSerializer<unsigned> type as the Numbers
    // elements, so its header is already registered.
    writer.save(5u);  // the same serializer of unsigned as the elements: no header
    // DefaultSerializer<Point> has its own header 00 00 and then calls save, which adds
    // ClassSerializer<Point>'s header 01 00 before the first point.
    writer.saveWith<Points>(std::vector<Point>{{-1}, {2}});
    EXPECT_THAT(out.bytes, ElementsAreArray(Bytes{
        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,
        0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
        0x05, 0x00, 0x00, 0x00,
        // Points: container header, count, element serializer header, Point header, then the points
        0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
        0x02, 0x00, 0x00, 0x00}));

    replay();
    std::vector<unsigned> first, second;
    unsigned single = 0;
    std::vector<Point> points;
    reader.loadWith<Numbers>(first);
    reader.loadWith<Numbers>(second);
    reader.load(single);
    reader.loadWith<Points>(points);
    EXPECT_THAT(first, ElementsAre(7u, 0x01020304u));
    EXPECT_THAT(second, ElementsAre(9u));
    EXPECT_EQ(single, 5u);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, -1);
    EXPECT_EQ(points[1].x, 2);
    EXPECT_EQ(in.position, in.bytes.size());
}

TEST_F(ArchiveTest, ClassesWriteTheirOwnHeaderAndStoreBasePartsWithTheBaseHeader)
{
    Labelled first;
    first.x = 1;
    first.label = "a";
    Labelled second;
    second.x = 2;
    second.label = "b";
    writer.save(first);
    writer.save(second);
    // Labelled's header 03 00, Point's header 01 00, x = 1, the string header 01 00 and "a"; the
    // second record repeats only x and its label.
    EXPECT_THAT(out.bytes, ElementsAreArray(Bytes{0x03, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}
                                            + stored("a") + Bytes{0x02, 0x00, 0x00, 0x00} + stored("b")));

    replay();
    Labelled loaded;
    reader.load(loaded);
    EXPECT_EQ(loaded.x, 1);
    EXPECT_EQ(loaded.label, "a");
    reader.load(loaded);
    EXPECT_EQ(loaded.x, 2);
    EXPECT_EQ(loaded.label, "b");
    EXPECT_EQ(reader.storedVersion<Labelled>(), 3);
    EXPECT_EQ(reader.storedVersion<Point>(), 1);
}

TEST_F(ArchiveTest, HeadersReadAreRecordedNotCompared)
{
    // Header bytes 07 01 are accepted even though Point's version is 1; 2A 00 00 00 is x = 42.
    in.bytes = Bytes{0x07, 0x01, 0x2A, 0x00, 0x00, 0x00};
    Point point;
    reader.load(point);
    EXPECT_EQ(point.x, 42);
    // The two header bytes 07 01 are reported as 0x0107.
    EXPECT_EQ(reader.storedVersion<Point>(), 0x0107);
    // No string was loaded through this archive, so nothing is recorded for its serializer.
    EXPECT_THROW(reader.storedVersion<std::string>(), InvalidOperationException);
}

TEST_F(ArchiveTest, ShortReadsAndWritesThrow)
{
    // The 4-byte write below exceeds this limit of 3, so the channel reports a short count.
    out.limit = 3;
    try {
        writer.writeUInt32(1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot write all bytes");
    }

    in.bytes = Bytes{0x01, 0x02};
    try {
        reader.readUInt32();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot read all bytes");
    }
}

TEST_F(ArchiveTest, DamagedCountsAndLengthsFailAtTheEndOfTheData)
{
    // Huge stored sizes over a few real bytes: no memory is taken for them.
    struct Case {
        const char* name;
        Bytes bytes;
        void (*load)(szn::AInputArchive&);
    };
    const Case cases[] = {
        {"string", {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'},
         [](szn::AInputArchive& a) { std::string s; a.load(s); }},
        {"container", {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
         [](szn::AInputArchive& a) { std::vector<unsigned> v; a.loadWith<Numbers>(v); }},
    };
    for (const Case& c : cases) {
        io::MemoryDataChannel channel(c.bytes);
        szn::DataChannelInputArchive archive(channel);
        try {
            c.load(archive);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "cannot read all bytes") << c.name;
        }
    }
}

TEST_F(ArchiveTest, StoredAddressThatDoesNotParseIsRefused)
{
    in.bytes = Bytes{0x01, 0x00, 0x01, 0x00} + stored("nowhere:80");
    io::Address address;
    try {
        reader.load(address);
        FAIL() << "no exception";
    } catch (const ParseException& e) {
        EXPECT_STREQ(e.what(), "invalid address");
    }
}

TEST_F(ArchiveTest, FileIdIsItsBytesAndFourWithoutLength)
{
    szn::writeFileId(writer, "QRVMQ-1");
    EXPECT_THAT(out.bytes, ElementsAre('Q', 'R', 'V', 'M', 'Q', '-', '1', 0x04));
    replay();
    EXPECT_NO_THROW(szn::readFileId(reader, "QRVMQ-1"));
    EXPECT_EQ(in.position, 8u);
}

TEST_F(ArchiveTest, FileIdMismatchesAreRefused)
{
    struct Case {
        Bytes bytes;
        const char* error;
        size_t bytesRead;
    };
    const Case cases[] = {
        {text("QRVMQ-1") + Bytes{0x05}, "invalid file id", 8},
        {text("QRVDB-1") + Bytes{0x04}, "invalid file id", 4},  // stops at the first difference
        {text("QRVMQ-1"), "cannot read all bytes", 7},
        {{}, "cannot read all bytes", 0},
    };
    for (const Case& c : cases) {
        io::MemoryDataChannel channel(c.bytes);
        szn::DataChannelInputArchive archive(channel);
        try {
            szn::readFileId(archive, "QRVMQ-1");
            ADD_FAILURE() << "no exception for " << c.bytes.size() << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
            // The channel position shows how far readFileId got before it failed.
            EXPECT_EQ(channel.position, c.bytesRead);
        }
    }
}

TEST(ArchiveFile, RoundTripThroughBufferedFileChannels)
{
    char directory[] = "/tmp/archive_test_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/data";
    {
        io::FileChannel file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
        io::BufferedDataChannel buffered(file, 8192, 0);
        szn::DataChannelOutputArchive archive(buffered);
        szn::writeFileId(archive, "QRVDB-1");
        archive.save(std::string(10000, 'x'));
        archive.writeUInt32(77);
        // Flushed before the channels go out of scope, so the written bytes reach the file before
        // it is reopened for reading.
        buffered.flush();
    }
    {
        io::FileChannel file(path, O_RDONLY | O_NOCTTY, 0);
        io::BufferedDataChannel buffered(file, 0, 8192);
        szn::DataChannelInputArchive archive(buffered);
        szn::readFileId(archive, "QRVDB-1");
        std::string loaded;
        archive.load(loaded);
        EXPECT_EQ(loaded, std::string(10000, 'x'));
        EXPECT_EQ(archive.readUInt32(), 77u);
        // Nothing follows the 77, so any further read fails.
        EXPECT_THROW(archive.readUInt8(), std::runtime_error);
    }
    io::FileChannel::unlink(path);
    rmdir(directory);
}
