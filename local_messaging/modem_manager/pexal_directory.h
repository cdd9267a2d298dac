#pragma once
// The modem-manager protocol's directory: the factories of its eleven
// classes, ids 1 to 11.

#include "local_messaging/qrmp/directory.h"

namespace pexal {

class PexalDirectory : public qrmp::Directory {
public:
    // Holds every class from its first use on. It is filled from one explicit
    // list rather than by registration objects of the message classes, which
    // a static library would silently drop when no code names their classes.
    static PexalDirectory& instance();

private:
    PexalDirectory() = default;
};

} // namespace pexal
