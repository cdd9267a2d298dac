/*
 * Maps message ids to borrowed factory pointers. add overwrites an existing id and find returns
 * null when the id is absent.
 */
#include "local_messaging/qrmp/directory.h"

namespace qrmp {

void Directory::add(const AMessageFactory* factory)
{
    factories_[factory->messageId()] = factory;
}

const AMessageFactory* Directory::find(int8_t id) const
{
    const auto entry = factories_.find(id);
    return entry == factories_.end() ? nullptr : entry->second;
}

} // namespace qrmp
