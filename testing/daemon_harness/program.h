#pragma once
// The binary a test starts, with the emulator it has to run under (qemu-arm
// and its options in the armhf build; nothing in the native build).

#include <string>
#include <vector>

namespace daemon_harness {

struct Program {
    std::string path;
    std::vector<std::string> emulator;
};

} // namespace daemon_harness
