#pragma once

namespace application {

// The daemon's version text: the command line's version, the login at the
// fleet server and the debug response.
const char* getVersion();

} // namespace application
