#include "model/version.h"

namespace application {

const char* getVersion()
{
    return "qrvd0.0018";
}

} // namespace application
