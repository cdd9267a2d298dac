/*
 * Saves the Entity base through the archive, which puts its header before first use, then the text
 * and three 32-bit fields. load reads them back in the same order. touch stamps lastModified with
 * the current time in seconds.
 */
#include "model/inbox_entity.h"

#include "runtime/archive.h"
#include "runtime/clock.h"

namespace application {

void InboxEntity::touch()
{
    lastModified = io::nowSeconds();
}

void InboxEntity::save(szn::AOutputArchive& archive) const
{
    archive.save(static_cast<const Entity&>(*this));
    archive.save(text);
    archive.writeUInt32(sequenceNumber);
    archive.writeUInt32(receivedAt);
    archive.writeUInt32(lastModified);
}

void InboxEntity::load(szn::AInputArchive& archive)
{
    archive.load(static_cast<Entity&>(*this));
    archive.load(text);
    sequenceNumber = archive.readUInt32();
    receivedAt = archive.readUInt32();
    lastModified = archive.readUInt32();
}

} // namespace application
