#include "model/version.h"

namespace application {

const char* getVersion()
{
    // Made from the project's version by the build (cmake/Version.cmake).
    return QRVD_VERSION_TEXT;
}

} // namespace application
