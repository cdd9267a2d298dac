#pragma once
// The navigation-UI protocol's directory: the factories of its 57 classes.

#include "local_messaging/qrmp/directory.h"

namespace jivora {

class JivoraDirectory : public qrmp::Directory {
public:
    // Holds every class from its first use on. It is filled from one explicit
    // list rather than by registration objects of the message classes, which
    // a static library would silently drop when no code names their classes.
    static JivoraDirectory& instance();

private:
    JivoraDirectory() = default;
};

} // namespace jivora
