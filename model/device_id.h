#pragma once
// The device identifier: the key that binds the database file to the device
// and the identity under which the daemon logs in at the fleet server.

#include <string>

namespace application {

// Where the device provides its identifier.
extern const char* const deviceIdPath;

// The identifier read from deviceIdPath.
std::string getDeviceId();

// The text of one read of at most 63 bytes of the file at path, up to its
// first zero byte and otherwise unchanged (a trailing newline stays). Throws
// std::runtime_error "cannot determine device id" when the file cannot be
// opened or read.
std::string readDeviceId(const std::string& path);

} // namespace application
