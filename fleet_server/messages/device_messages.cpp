#include "fleet_server/messages/device_messages.h"

namespace kavrin {

void AEventMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(255, updateRecord, Required);
}

void ActivationRequestMsg::parse(const AContainerNode& container)
{
    FieldReader reader(container);
    AKavrinMessage::visitFields(reader);
}

void ActivationRequestMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, deviceId, Required);
    visit(2, simId, Required);
    visit(3, version, Required);
}

void LoginMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, deviceId, Required);
    visit(2, simId, Required);
    visit(3, version, Required);
}

void DebugResponseMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(255, requestReference, Required);
    visit(1, time, Optional);
    visit(2, version, Optional);
    visit(3, deviceId, Optional);
    visit(4, simId, Optional);
    visit(5, activated, Optional);
    visit(6, reserved, Optional);
    visit(7, powerOn, Optional);
    visit(8, docked, Optional);
    visit(9, uiVersion, Optional);
    visit(10, uiBuild, Optional);
    visit(11, serialNumber, Optional);
    visit(12, odometerCorrection, Optional);
}

void ErrorMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, errorCode, Required);
    visit(2, time, Required);
    visit(3, version, Required);
    visit(4, errorText, Optional);
    visit(5, messageData, Optional);
}

void OrderWorkflowMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, reason, Optional);
    visit(2, orderId, Required);
    visit(3, orderType, Required);
    visit(4, orderState, Required);
}

void OrderStatusMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, statusId, Required);
    visit(2, text, Optional);
    visit(3, orderId, Required);
}

void TextMessageWorkflowMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, textMessageId, Required);
    visit(2, textMessageState, Required);
}

void StatusMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, statusId, Required);
    visit(2, text, Optional);
}

void DVTextMessageMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, text, Required);
}

void OdometerAdjustedMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, previousOdometer, Required);
    visit(2, odometer, Required);
}

void WorkingTimeMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, previousWorkingState, Required);
    visit(2, workingState, Required);
    visit(3, driverId, Optional);
}

void DriverIdMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, previousDriverId, NullableRequired);
    visit(2, driverId, NullableRequired);
}

void ConfigurationAckMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    visit(1, configurationReference, Required);
}

void PositionResponseMsg::visitFields(FieldVisitor& visit)
{
    AEventMsg::visitFields(visit);
    visit(1, requestReference, Required);
}

} // namespace kavrin
