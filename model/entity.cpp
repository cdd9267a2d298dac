/*
 * Saves and loads the id as one 32-bit value, Entity's whole archive form.
 */
#include "model/entity.h"

#include "runtime/archive.h"

namespace application {

void Entity::save(szn::AOutputArchive& archive) const
{
    archive.writeUInt32(id);
}

void Entity::load(szn::AInputArchive& archive)
{
    id = archive.readUInt32();
}

} // namespace application
