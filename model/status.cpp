/*
 * Archives a status as its entity part followed by its text, and load reads them in the same
 * order.
 */
#include "model/status.h"

#include "runtime/archive.h"

namespace application {

void Status::save(szn::AOutputArchive& archive) const
{
    archive.save(static_cast<const Entity&>(*this));
    archive.save(text);
}

void Status::load(szn::AInputArchive& archive)
{
    archive.load(static_cast<Entity&>(*this));
    archive.load(text);
}

} // namespace application
