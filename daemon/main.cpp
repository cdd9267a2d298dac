// The program entry of qrvd: the command line, the checks before detaching,
// the lock files and the restart loop that runs one controller after the
// other.

#include "daemon/controller.h"
#include "daemon/data_files/data_files.h"
#include "daemon/data_files/data_folder_lock.h"
#include "daemon/lock_file.h"
#include "model/device_id.h"
#include "model/version.h"
#include "runtime/clock.h"
#include "runtime/event_loop.h"
#include "runtime/exceptions.h"

#include <tclap/CmdLine.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// daemon() changes to "/", so a relative path names a file there afterwards.
std::string pathAfterDetaching(const std::string& path, bool detaching)
{
    if (!detaching || path.empty() || path[0] == '/')
        return path;
    return "/" + path;
}

} // namespace

int main(int argc, char** argv)
{
    try {
#ifdef QRVD_TEST_HOOKS
        // Whole-process tests move the daemon's clocks through this file.
        // Only builds made for the tests and benchmarks have this.
        if (const char* clockFile = std::getenv("QRVD_TEST_CLOCK_FILE"))
            io::testclock::followOffsetFile(clockFile);
#endif

        TCLAP::CmdLine commandLine("qrvd", ' ', application::getVersion());
        TCLAP::SwitchArg nodetach("c", "nodetach", "Without this option, qrvd will fork to become a background process.",
                                  commandLine, false);
        TCLAP::ValueArg<std::string> lockfile("", "lockfile",
                                              "File that holds the process id and is locked while qrvd runs.", false,
                                              "", "filename", commandLine);
        TCLAP::ValueArg<std::string> jivora("", "jivora", "Address of Jivora-UI.", true, "", "addr", commandLine);
        TCLAP::ValueArg<std::string> pexal("", "pexal", "Address of Pexal.", true, "", "addr", commandLine);
        TCLAP::ValueArg<std::string> logstderr(
            "", "logstderr", "Write debug-data to stderr. Hint: this option is ignored in the release version.", false,
            "DEBUG", "level", commandLine);
        TCLAP::ValueArg<std::string> loglevel("", "loglevel",
                                              "Sets the logging level. Allowed values: DEBUG, INFO, WARN, ERROR, "
                                              "FATAL. Hint: this option is ignored in the release version.",
                                              false, "DEBUG", "level", commandLine);
        TCLAP::ValueArg<std::string> syslog(
            "", "syslog", "Write debug-data to syslog. Hint: this option is ignored in the release version.", false,
            "DEBUG", "level", commandLine);
        TCLAP::MultiArg<std::string> logfile(
            "", "logfile",
            "Write debug-data to the specified file. Hint: this option is ignored in the release version.", false,
            "{level=}filename", commandLine);
        TCLAP::MultiArg<std::string> logudp("", "logudp",
                                            "Send debug-data to the specified UDP-Address (e.g. 127.0.0.1:3333). "
                                            "Hint: this option is ignored in the release version.",
                                            false, "{level=}addr", commandLine);
        TCLAP::ValueArg<std::string> mq("", "mq", "Message-Queue file", true, "", "filename", commandLine);
        TCLAP::ValueArg<std::string> db("", "db", "Database file", true, "", "filename", commandLine);
        commandLine.parse(argc, argv);

        // What would end the daemon at once is checked while the caller still
        // waits for this process: once detached, a failure is seen by nobody.
        const bool detaching = !nodetach.getValue();
        const std::string lockPath = pathAfterDetaching(lockfile.getValue(), detaching);
        const std::vector<std::string> dataPaths{pathAfterDetaching(db.getValue(), detaching),
                                                 pathAfterDetaching(mq.getValue(), detaching)};
        application::DataFiles dataFiles(dataPaths[0], dataPaths[1]);
        dataFiles.checkPathsApart(lockPath);
        if (lockfile.isSet())
            application::checkLockFileTakeable(lockPath);
        application::getDeviceId();
        // Every save would fail, and a stop would leave nothing on disk. What
        // a crash left of a save, and the trial of one, come after the
        // folders' lock: they must not meet the files of a qrvd that runs on
        // the same ones. The lock goes with this process into the detached
        // one.
        dataFiles.checkLookUps();
        const application::DataFolderLock dataFolders(dataPaths);
        dataFiles.checkSaves();

        if (detaching && ::daemon(0, 1) == -1)
            throwOSError(errno);
        ::umask(0);
        // lockf locks do not survive fork: taken only by the process that
        // stays.
        if (lockfile.isSet())
            application::takeLockFile(lockPath);

        io::EventLoop::instance();
        bool restart = false;
        std::optional<uint32_t> wipingReset;
        do {
            // A restart with an identifier that has gone would leave a
            // daemon that never opens a link.
            if (restart)
                application::getDeviceId();
            application::Controller controller(db.getValue(), mq.getValue(), jivora.getValue(), pexal.getValue(),
                                               wipingReset);
            restart = controller.run();
            wipingReset = controller.wipingResetReference();
        } while (restart);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qrvd terminated abnormal: %s !!!", failure.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "qrvd terminated abnormal !!!");
        return 1;
    }
}
