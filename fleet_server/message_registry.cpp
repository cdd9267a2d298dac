/*
 * Stores and looks up message factories by id in a map of non-owning pointers.
 */
#include "fleet_server/message_registry.h"

namespace kavrin {

void registerMessageFactory(MessageFactoryRegistry& registry, const AMessageFactory& factory)
{
    // A later registration under the same id replaces the earlier pointer.
    registry[factory.messageId()] = &factory;
}

const AMessageFactory* findMessageFactory(const MessageFactoryRegistry& registry, uint16_t id)
{
    const MessageFactoryRegistry::const_iterator found = registry.find(id);
    // Null when no factory is stored under the id.
    return found == registry.end() ? nullptr : found->second;
}

} // namespace kavrin
