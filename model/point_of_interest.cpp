/*
 * Writes and reads a POI's fields in one fixed order; load must mirror save, with position and
 * odometer passing through the archive's own save and load.
 */
#include "model/point_of_interest.h"

#include "runtime/archive.h"

namespace application {

void POI::save(szn::AOutputArchive& archive) const
{
    archive.writeBool(valid);
    archive.save(position);
    archive.writeUInt32(time);
    archive.save(odometer);
}

void POI::load(szn::AInputArchive& archive)
{
    valid = archive.readBool();
    archive.load(position);
    time = archive.readUInt32();
    archive.load(odometer);
}

} // namespace application
