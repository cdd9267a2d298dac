#pragma once
// Byte encoding of message trees, written independently of the daemon so that
// a fault in the daemon's codec cannot hide behind the same fault here.
// Encoding failures throw SerializeException, malformed input ParseException.

#include "testing/fleet_sim/node.h"

namespace fleetsim {

// Containers nested deeper than this are refused rather than recursed into.
constexpr unsigned kMaxNesting = 64;

Bytes encode(const Node& node);
// The payload of one data unit: the big-endian id, then key and node pairs in
// ascending key order.
Bytes encode(const Message& message);

// The whole input must be exactly one node.
Node decodeNode(const Bytes& bytes);
// Reads children until the end of the payload.
Message decodeMessage(const Bytes& payload);

} // namespace fleetsim
