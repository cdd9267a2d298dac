/*
 * Builds the modem-manager directory once, on first use, and registers every message class of the
 * protocol from one explicit type list.
 */
#include "local_messaging/modem_manager/pexal_directory.h"

#include "local_messaging/modem_manager/commands.h"
#include "local_messaging/modem_manager/reports.h"

namespace pexal {

PexalDirectory& PexalDirectory::instance()
{
    // Never destroyed, so that it outlives every user, static ones included.
    static PexalDirectory* const directory = [] {
        PexalDirectory* created = new PexalDirectory;
        // A new protocol class must be added to this list; the directory test expects exactly
        // eleven ids.
        created->addAll<AcknowledgeMessage, SetConnectionMode, ResetConnection, RequestModemStatus,
                        SetNotificationMask, ModemStatusReport, ModemErrorReport, RequestLastModemError,
                        RequestParameter, ParameterReport, SetPreferredOperatorList>();
        return created;
    }();
    return *directory;
}

} // namespace pexal
