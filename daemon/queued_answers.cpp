#include "daemon/queued_answers.h"

#include "daemon/inbox_workflow_codes.h"
#include "fleet_server/message.h"
#include "fleet_server/message_node.h"
#include "fleet_server/messages/device_messages.h"
#include "fleet_server/messages/server_messages.h"

#include <boost/pointer_cast.hpp>

#include <exception>
#include <optional>

namespace application {

namespace {

// The keys of the state in the two workflow messages. The message is read
// as nodes, not as its class: a message the file holds is answered or not
// by its id and state alone, whatever else it carries.
constexpr uint8_t orderStateKey = 4;
constexpr uint8_t textMessageStateKey = 2;

std::optional<int64_t> integerAt(const kavrin::Message& message, uint8_t key)
{
    if (!message.has(key))
        return std::nullopt;
    const auto node = boost::dynamic_pointer_cast<kavrin::IntegerMessageNode>(message.get(key));
    if (!node)
        return std::nullopt;
    return node->value();
}

bool stateIsOneOf(const kavrin::Message& message, uint8_t key, uint32_t first, uint32_t second)
{
    const std::optional<int64_t> state = integerAt(message, key);
    return state && (*state == first || *state == second);
}

} // namespace

bool isAnswerToServer(const Buffer& encoded)
{
    kavrin::Message message(0);
    try {
        message.fromBuffer(encoded);
    } catch (const std::exception&) {
        // Counted as the device's own: a place of the driver's is taken, no
        // answer is lost.
        return false;
    }
    switch (message.messageId()) {
    case kavrin::ConfigurationAckMsg::id:
    case kavrin::EchoResponse::id:
    case kavrin::DebugResponseMsg::id:
    case kavrin::PositionResponseMsg::id:
    case kavrin::ErrorMsg::id:
        return true;
    case kavrin::OrderWorkflowMsg::id:
        return stateIsOneOf(message, orderStateKey, orderReceived, orderDropped);
    case kavrin::TextMessageWorkflowMsg::id:
        return stateIsOneOf(message, textMessageStateKey, textMessageReceived, textMessageDropped);
    default:
        return false;
    }
}

} // namespace application
