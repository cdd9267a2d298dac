/*
 * Makes a received ActivationRequestMsg read only the base message fields, skipping its own three.
 */
#include "fleet_server/messages/device_messages.h"

namespace kavrin {

void ActivationRequestMsg::parse(const AContainerNode& container)
{
    FieldReader reader(container);
    AKavrinMessage::visitFields(reader);
}

} // namespace kavrin
