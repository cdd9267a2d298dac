#pragma once
// The binary that qrvd_add_e2e_test named for this test program, and the
// emulator prefix of the build.

#include "testing/daemon_harness/program.h"

#if !defined(QRVD_E2E_BINARY) || !defined(QRVD_E2E_EMULATOR)
#error "only test programs made by qrvd_add_e2e_test know their binary"
#endif

namespace daemon_harness {

inline Program programUnderTest()
{
    return Program{QRVD_E2E_BINARY, {QRVD_E2E_EMULATOR}};
}

} // namespace daemon_harness
