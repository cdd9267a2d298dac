/*
 * Writes and reads a fix field by field. load must read in exactly the order save writes, since
 * the archive carries no field names. The position goes through the archive, which adds its header
 * on first use.
 */
#include "model/gps_fix.h"

#include "runtime/archive.h"

namespace application {

void GPSFix::save(szn::AOutputArchive& archive) const
{
    archive.writeBool(valid);
    archive.writeUInt32(time);
    archive.save(position);
    archive.writeUInt16(course);
    archive.writeUInt16(speed);
    archive.writeUInt8(satellites);
    archive.writeUInt16(hdop);
}

void GPSFix::load(szn::AInputArchive& archive)
{
    valid = archive.readBool();
    time = archive.readUInt32();
    archive.load(position);
    course = archive.readUInt16();
    speed = archive.readUInt16();
    satellites = archive.readUInt8();
    hdop = archive.readUInt16();
}

} // namespace application
