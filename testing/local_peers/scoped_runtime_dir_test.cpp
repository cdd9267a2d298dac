/*
 * Sets QRMP_RUNTIME_DIR to another value, then checks that a ScopedRuntimeDir takes the variable
 * over with a 0700 folder, that a modem manager's listening leaves files there, and that leaving
 * the scope removes the folder and restores the old value.
 */
#include "testing/local_peers/scoped_runtime_dir.h"

#include "testing/local_peers/simulated_modem_manager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace local_peers;

TEST(ScopedRuntimeDir, IsAPrivateFolderForItsLifetimeOnly)
{
    ::setenv("QRMP_RUNTIME_DIR", "/elsewhere", 1);
    std::string path;
    {
        ScopedRuntimeDir dir;
        path = dir.path();
        EXPECT_STREQ(std::getenv("QRMP_RUNTIME_DIR"), path.c_str());
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        SimulatedModemManager server("left-open");
        server.listen(); // leaves files in the folder
        server.stopListening();
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_STREQ(std::getenv("QRMP_RUNTIME_DIR"), "/elsewhere");
    ::unsetenv("QRMP_RUNTIME_DIR");
}
