#include "model/device_id.h"

#include "runtime/file_channel.h"

#include <fcntl.h>

#include <stdexcept>

namespace application {

const char* const deviceIdPath = "/mnt/flash/sysfile/id";

namespace {
constexpr int largestId = 63;
}

std::string getDeviceId()
{
    return readDeviceId(deviceIdPath);
}

std::string readDeviceId(const std::string& path)
{
    // One byte more than is read, so that the text always ends in a zero.
    char text[largestId + 1] = {};
    int count;
    try {
        io::FileChannel file(path, O_RDONLY, 0);
        count = file.read(text, largestId);
    } catch (...) {
        count = -1;
    }
    if (count < 0)
        throw std::runtime_error("cannot determine device id");
    return std::string(text);
}

} // namespace application
