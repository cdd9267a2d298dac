#pragma once
// A rig whose two data files lie alone on a memory file system of their own,
// which a test may fill up or make read-only: storage that fails for real.

#include "testing/daemon_harness/program_under_test.h"
#include "testing/daemon_rig/device_namespace.h"
#include "testing/daemon_rig/start_up_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace daemon_e2e {

struct DataOnMemoryFolder {
    // options: the memory file system's mount options (its size, say).
    explicit DataOnMemoryFolder(const std::string& options)
    {
        const std::string data = rig.folder().file("data");
        std::filesystem::create_directory(data);
        memory = std::make_unique<MemoryFolder>(data, options);
        rig.folder().placeDatabase(data + "/database");
        rig.folder().placeMessageQueue(data + "/message-queue");
    }

    // A filler takes every free byte.
    void fill()
    {
        const std::string filler = rig.folder().file("data/filler");
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_NE(-1, fd) << std::strerror(errno);
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const int error = errno;
        ::close(fd);
        ASSERT_EQ(ENOSPC, error);
    }

    // The room back, for a start's checks.
    void unfill() { std::filesystem::remove(rig.folder().file("data/filler")); }

    StartUpRig rig{daemon_harness::programUnderTest()};
    std::unique_ptr<MemoryFolder> memory; // goes before the rig's folder
};

} // namespace daemon_e2e
