#pragma once
// The process-wide map from message id to the factory of its class.

#include "fleet_server/message_factory.h"

#include <map>

namespace kavrin {

// The map does not own the factories; they live for the whole process.
using MessageFactoryRegistry = std::map<uint16_t, const AMessageFactory*>;

// Holds every message class from its first use on. It is filled from one
// explicit table rather than by static registration objects, which a static
// library would silently drop when no code names their classes.
MessageFactoryRegistry& messageFactories();

// Stores the factory under its id, replacing one stored there before.
void registerMessageFactory(MessageFactoryRegistry& registry, const AMessageFactory& factory);
// The factory stored under the id, or null.
const AMessageFactory* findMessageFactory(const MessageFactoryRegistry& registry, uint16_t id);

} // namespace kavrin
