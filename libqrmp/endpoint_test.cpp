/*
 * Tests how link names become endpoint files in the runtime folder, using only the public listen
 * and connect calls. useFolder sets QRMP_RUNTIME_DIR, which decides the folder. listenResult keeps
 * every server in servers, so its name stays bound until the fixture ends; connectResult lets go
 * of its connection on return. The cases cover refused names, folders others could reach, a
 * missing folder and the default folder under /tmp.
 */
#include "libqrmp/qrmp.h"
#include "libqrmp/test_helpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace qrmp_test;
namespace fs = std::filesystem;

namespace {

class Endpoint : public LibraryTest {
protected:
    // Keeping the server alive lets a later connectResult on the same name find a listener.
    int listenResult(const char* name)
    {
        QRMPServer* raw = nullptr;
        check(QRMPServerCreate(&raw, 1000000, 1, 1), "QRMPServerCreate");
        servers.emplace_back(raw);
        return QRMPServerListen(raw, name);
    }

    int connectResult(const char* name)
    {
        QRMPConnection* raw = nullptr;
        check(QRMPConnectionCreate(&raw, 1000000, 1, 2), "QRMPConnectionCreate");
        ConnectionHandle connection(raw);
        return QRMPConnectionConnectTimeout(raw, name, 1000000);
    }

    // Points the library at another folder.
    void useFolder(const std::string& path) { ::setenv("QRMP_RUNTIME_DIR", path.c_str(), 1); }

    std::vector<ServerHandle> servers;
};

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace

TEST_F(Endpoint, LinkNamesThatAreNotPlainFileNamesAreRefused)
{
    // The longest name whose endpoint "<folder>/<name>.sock" still fits a socket address.
    const std::size_t longest = 107 - runtimeDir.path().size() - 1 - 5;
    // sun_path holds 107 characters plus the NUL, and "/" and ".sock" take six of them. A folder
    // path of 20 characters leaves 81 for the name; one more character is refused.
    const std::string fits(longest, 'n');
    const std::string tooLong(longest + 1, 'n');
    const char* refused[] = {nullptr, "", "/", "a/b", "/nav", "nav/", ".", "..", tooLong.c_str()};
    for (const char* name : refused) {
        EXPECT_EQ(listenResult(name), QRMP_E_INVALID_ARGUMENT) << (name ? name : "(null)");
        EXPECT_EQ(connectResult(name), QRMP_E_INVALID_ARGUMENT) << (name ? name : "(null)");
    }
    // "..." passes, because only "." and ".." are refused; dots, hyphens and spaces are allowed in
    // a name.
    for (const char* name : {fits.c_str(), "nav.ui-1 x", "..."}) {
        EXPECT_EQ(listenResult(name), 0) << name;
        EXPECT_EQ(connectResult(name), 0) << name;
    }
}

TEST_F(Endpoint, AFolderThatOthersCouldReachIsRefused)
{
    const std::string good = runtimeDir.path() + "/good";
    ASSERT_TRUE(fs::create_directory(good));
    ::chmod(good.c_str(), 0700);

    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool needsRoot;
    };
    const Case cases[] = {
        {"group may enter", [](const std::string& p) { fs::create_directory(p); ::chmod(p.c_str(), 0750); }, false},
        {"others may enter", [](const std::string& p) { fs::create_directory(p); ::chmod(p.c_str(), 0701); }, false},
        {"open to all", [](const std::string& p) { fs::create_directory(p); ::chmod(p.c_str(), 0777); }, false},
        {"a symbolic link", [&](const std::string& p) { fs::create_directory_symlink(good, p); }, false},
        {"not a folder", [](const std::string& p) { std::ofstream(p).put('x'); }, false},
        {"another user's", [](const std::string& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0700);
             EXPECT_EQ(::chown(p.c_str(), 4321, 4321), 0);
         }, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The chown case needs root; other users skip it.
        if (c.needsRoot && !isRoot())
            continue;
        const std::string folder = runtimeDir.path() + "/case" + std::to_string(index++);
        c.make(folder);
        useFolder(folder);
        EXPECT_EQ(listenResult("nav"), QRMP_E_SYSTEM_CALL) << c.what;
        EXPECT_EQ(connectResult("nav"), QRMP_E_SYSTEM_CALL) << c.what;
    }
    // The symbolic-link case points at good, so a server that followed the link would have left
    // its files there.
    EXPECT_TRUE(fs::is_empty(good)) << "nothing was made through the link";
}

TEST_F(Endpoint, AMissingFolderIsMadeForAServerOnly)
{
    const std::string folder = runtimeDir.path() + "/new";
    useFolder(folder);
    // A connect never makes the folder: it reports QRMP_E_NO_SUCH_SERVER, and the folder stays
    // missing.
    EXPECT_EQ(connectResult("nav"), QRMP_E_NO_SUCH_SERVER);
    EXPECT_FALSE(fs::exists(folder));

    const mode_t previous = ::umask(0); // as the daemon runs
    EXPECT_EQ(listenResult("nav"), 0);
    ::umask(previous);
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // With the umask at 0, no bits are masked off, so this checks the mode the library itself asks
    // for.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(connectResult("nav"), 0);
}

TEST_F(Endpoint, WithoutASettingTheFolderIsTheUsersOwnUnderTmp)
{
    ::unsetenv("QRMP_RUNTIME_DIR");
    // The pid in the name keeps this test's files apart from others' in the shared /tmp folder.
    const std::string name = "endpoint-test-" + std::to_string(::getpid());
    const fs::path folder = "/tmp/qrmp-" + std::to_string(::geteuid());
    ASSERT_EQ(listenResult(name.c_str()), 0);
    EXPECT_TRUE(fs::exists(folder / (name + ".sock")));
    EXPECT_EQ(connectResult(name.c_str()), 0);
    // Dropping the servers ends the listen, and the socket file is expected to go with it. The
    // lock file is removed by hand.
    servers.clear();
    EXPECT_FALSE(fs::exists(folder / (name + ".sock")));
    fs::remove(folder / (name + ".lock"));
}
