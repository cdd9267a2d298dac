#include "daemon/data_files/interrupted_save.h"

namespace application {

// Maps the states of the two new files to the start's decision, with every flag false by default.
AtStart atStart(NewFile queue, NewFile database)
{
    AtStart decision;
    if (queue == NewFile::Whole && database == NewFile::None) {
        decision.finishQueue = true;
    } else if (database == NewFile::Whole && queue == NewFile::None) {
        decision.finishDatabase = true;
    } else {
        decision.markQueueUnfinished = queue == NewFile::Whole;
        decision.markDatabaseUnfinished = database == NewFile::Whole;
    }
    return decision;
}

} // namespace application
