/*
 * Saves and loads the counter as one 32-bit value, so drawing continues after a reload.
 */
#include "model/generator.h"

#include "runtime/archive.h"

namespace application {

void Generator::save(szn::AOutputArchive& archive) const
{
    archive.writeUInt32(counter);
}

void Generator::load(szn::AInputArchive& archive)
{
    counter = archive.readUInt32();
}

} // namespace application
