/*
 * Archives a telephone book entry as its number, then its name, and load reads them back in that
 * order.
 */
#include "model/telephone_book_entry.h"

#include "runtime/archive.h"

namespace application {

void TelephoneBookEntry::save(szn::AOutputArchive& archive) const
{
    archive.save(number);
    archive.save(name);
}

void TelephoneBookEntry::load(szn::AInputArchive& archive)
{
    archive.load(number);
    archive.load(name);
}

} // namespace application
