#pragma once
// One-line text forms of message trees for logs and test failure output, e.g.
//   OrderWorkflowMsg ref=3 {2: 17, 3: 1, 4: 2, 255: {1: 788918400}}

#include <string>

#include "testing/fleet_sim/node.h"

namespace fleetsim {

// Integers in decimal, texts quoted with \" \\ and \xNN escapes, byte arrays
// as <0a ff>, null as null, structs as {key: node, ...}, lists as [node, ...].
std::string describe(const Node& node);

// The class name (or the id in hexadecimal when no message has it), the
// reference as ref=N when key 0 holds an integer, then the other children.
std::string describe(const Message& message);

} // namespace fleetsim
