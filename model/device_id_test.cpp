/*
 * Tests readDeviceId against files in a fresh temporary directory per test. SetUp creates the
 * directory, write() replaces the file's contents, and TearDown removes the file and then the
 * directory. One table checks that the result is the text up to the first zero byte of a single
 * read of at most 63 bytes. The other checks that a missing path and a directory both throw
 * std::runtime_error with the fixed message.
 */
#include "model/device_id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using application::readDeviceId;

class DeviceIdFile : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qrvd_device_id_XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the directory it
        // created.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        path = directory + "/id";
    }
    void TearDown() override
    {
        // Return values are ignored, so a test that never wrote the file still tears down cleanly.
        unlink(path.c_str());
        rmdir(directory.c_str());
    }
    void write(const std::string& contents)
    {
        // Binary mode keeps newlines and zero bytes as given, and trunc drops the previous case's
        // contents.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }

    std::string directory;
    std::string path;
};

TEST_F(DeviceIdFile, TheTextUpToTheFirstZeroOfOneReadOfAtMost63Bytes)
{
    // 100 bytes exceed the 63-byte read, so the expected id is the first 63 of them.
    const std::string hundred(100, 'x');
    const struct {
        const char* name;
        std::string contents;
        std::string id;
    } cases[] = {
        {"letters, digits and a newline", "ab12cd\n", "ab12cd\n"},
        {"spaces stay", " id \n", " id \n"},
        {"100 bytes", hundred, hundred.substr(0, 63)},
        {"a zero after 5 bytes", std::string("abcde\0fgh", 9), "abcde"},
        {"an empty file", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.contents);
        EXPECT_EQ(readDeviceId(path), c.id);
    }
}

TEST_F(DeviceIdFile, AnUnreadableFileCannotGiveAnId)
{
    // A directory opens read-only, so this entry reaches the failing read rather than the failing
    // open.
    const std::string unreadable[] = {path /* missing */, directory /* read fails */};
    for (const auto& p : unreadable) {
        try {
            readDeviceId(p);
            // Reached only when readDeviceId returned instead of throwing.
            ADD_FAILURE() << p << " gave an id";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "cannot determine device id");
        }
    }
}

} // namespace
