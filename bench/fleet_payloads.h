#pragma once
// Representative fleet-server traffic: what a busy dispatcher sends (an order
// with a telephone book, a status list) and what the device reports most (a
// trip report with its update record). The server's messages are encoded by
// the simulated server's own codec, as they would arrive.

#include "fleet_server/messages/report_messages.h"
#include "runtime/buffer.h"

namespace bench {

// An order with a destination, a long text and eight telephone-book entries,
// half of them without a name.
Buffer orderPayload();
// A status list of sixteen entries.
Buffer statusListPayload();
// A trip report with every field and a complete update record.
void fillTripReport(kavrin::TripReportMsg& report);
Buffer tripReportPayload();

} // namespace bench
