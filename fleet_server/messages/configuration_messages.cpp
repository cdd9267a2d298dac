/*
 * Lists the fields of each configuration message for a FieldVisitor, the same walk serving parsing
 * and writing. Every method calls its base first, so the fields of AKavrinMessage come before the
 * configuration reference under key 255, and that before the class's own settings under small
 * keys, all Nullable.
 */
#include "fleet_server/messages/configuration_messages.h"

namespace kavrin {

void ACfgMsg::visitFields(FieldVisitor& visit)
{
    AKavrinMessage::visitFields(visit);
    // Required: a configuration without key 255 fails with "missing attribute", and Null there is
    // refused.
    visit(255, configurationReference, Required);
}

void AStatusCfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    // StatusCfgMsg and OrderStatusCfgMsg both take their list from here, under key 1.
    visit(1, statuses, Nullable);
}

void UICfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    visit(1, askDriverId, Nullable);
    visit(2, logbookEnabled, Nullable);
    visit(3, tripMode2Allowed, Nullable);
    visit(4, workingTimeEnabled, Nullable);
    visit(5, tripModeFollowsWorkingTime, Nullable);
    // No field has key 6; a payload carrying something there still parses, the key being passed
    // over.
    visit(7, privacyModeEnabled, Nullable);
}

void NetworkCfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    visit(1, serverAddresses, Nullable);
    visit(3, preferredOperators, Nullable);
}

void CyclicUpdateCfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    visit(1, primaryInterval, Nullable);
    visit(2, secondaryInterval, Nullable);
}

void TripReportCfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    visit(1, enabled, Nullable);
    visit(2, minimumDuration, Nullable);
    visit(3, minimumDistance, Nullable);
    visit(4, powerOffTimeout, Nullable);
    visit(5, standstillTimeout, Nullable);
}

void StandstillReportCfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    visit(1, enabled, Nullable);
    visit(2, minimumDuration, Nullable);
    visit(3, maximumDistance, Nullable);
}

void OverspeedReportCfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    visit(1, enabled, Nullable);
    visit(2, speedLimit, Nullable);
    visit(3, minimumDuration, Nullable);
}

void PowerReportCfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    visit(1, enabled, Nullable);
}

void ETAReportCfgMsg::visitFields(FieldVisitor& visit)
{
    ACfgMsg::visitFields(visit);
    visit(1, enabled, Nullable);
}

} // namespace kavrin
