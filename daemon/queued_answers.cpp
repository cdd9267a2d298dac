#include "daemon/queued_answers.h"

#include "daemon/inbox_workflow_codes.h"
#include "fleet_server/messages/device_messages.h"
#include "fleet_server/messages/server_messages.h"
#include "runtime/exceptions.h"

#include <boost/pointer_cast.hpp>

namespace application {

namespace {

template <class Workflow, class State>
bool hasState(const kavrin::AKavrinMessage& message, State Workflow::*field, uint32_t first, uint32_t second)
{
    const auto* workflow = dynamic_cast<const Workflow*>(&message);
    if (workflow == nullptr)
        return false;
    const uint32_t state = static_cast<uint32_t>((workflow->*field).value());
    return state == first || state == second;
}

} // namespace

bool isAnswerToServer(const Buffer& encoded)
{
    boost::shared_ptr<kavrin::AKavrinMessage> message;
    try {
        kavrin::Message decoded(0);
        decoded.fromBuffer(encoded);
        message = kavrin::AKavrinMessage::fromMessage(decoded);
    } catch (const ParseException&) {
        return false;
    }
    switch (message->messageId()) {
    case kavrin::ConfigurationAckMsg::id:
    case kavrin::EchoResponse::id:
    case kavrin::DebugResponseMsg::id:
    case kavrin::PositionResponseMsg::id:
    case kavrin::ErrorMsg::id:
        return true;
    case kavrin::OrderWorkflowMsg::id:
        return hasState(*message, &kavrin::OrderWorkflowMsg::orderState, orderReceived, orderDropped);
    case kavrin::TextMessageWorkflowMsg::id:
        return hasState(*message, &kavrin::TextMessageWorkflowMsg::textMessageState, textMessageReceived,
                        textMessageDropped);
    default:
        return false;
    }
}

} // namespace application
