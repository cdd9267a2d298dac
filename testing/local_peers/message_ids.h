/*
 * Keeps each protocol's messages in one X-macro table whose rows give a constant, an id and a
 * class name. This header expands the rows into int8_t constants, and the source file expands the
 * same rows into name arrays, so a constant and its name cannot drift apart and a new message
 * needs only one new row. The UI ids run from 1 to 62 with gaps at 14, 17, 25, 49 and 50, giving
 * 57 rows, and the modem ids run from 1 to 11 without gaps. Both tables start with acknowledge at
 * 1, so each protocol's constants live in their own namespace.
 */
#pragma once
// The "MessageID" values and class names of the navigation UI's and the modem
// manager's protocols, as the simulated peers speak them. They are written
// down here, apart from the daemon's own message classes, so that a wrong id
// there cannot pass unseen by being shared with the tests.

#include <cstdint>

// Navigation UI: constant, id, class name.
#define LOCAL_PEERS_UI_MESSAGES(X)                                   \
    X(acknowledge, 1, AcknowledgeMessage)                            \
    X(connectionState, 2, ConnectionStateEvent)                      \
    X(orderInfo, 3, OrderInfoEvent)                                  \
    X(orderReceived, 4, OrderReceivedEvent)                          \
    X(orderModified, 5, OrderModifiedEvent)                          \
    X(orderDeleted, 6, OrderDeletedEvent)                            \
    X(textMessageInfo, 7, TextMessageInfoEvent)                      \
    X(textMessageReceived, 8, TextMessageReceivedEvent)              \
    X(textMessageModified, 9, TextMessageModifiedEvent)              \
    X(textMessageDeleted, 10, TextMessageDeletedEvent)               \
    X(statusInfo, 11, StatusInfoEvent)                               \
    X(statusListUpdated, 12, StatusListUpdatedEvent)                 \
    X(featuresInfo, 13, FeaturesInfoEvent)                           \
    X(keepAlive, 15, KeepAliveEvent)                                 \
    X(logbookState, 16, LogbookStateEvent)                           \
    X(initFromDaemon, 18, DorvikInitMorvaneAction)                   \
    X(requestWorkingTimeState, 19, RequestWorkingTimeStateAction)    \
    X(changeWorkingTimeState, 20, ChangeWorkingTimeStateAction)      \
    X(initReply, 21, MorvaneInitDorvikAction)                        \
    X(requestConnectionState, 22, RequestConnectionStateAction)      \
    X(requestAllItems, 23, RequestAllItemsAction)                    \
    X(requestStatusList, 24, RequestStatusListAction)                \
    X(markReadOrder, 26, MarkReadOrderAction)                        \
    X(acceptOrder, 27, AcceptOrderAction)                            \
    X(rejectOrder, 28, RejectOrderAction)                            \
    X(cancelOrder, 29, CancelOrderAction)                            \
    X(startOrder, 30, StartOrderAction)                              \
    X(suspendOrder, 31, SuspendOrderAction)                          \
    X(resumeOrder, 32, ResumeOrderAction)                            \
    X(completeOrder, 33, CompleteOrderAction)                        \
    X(sendStatusOrder, 34, SendStatusOrderAction)                    \
    X(changeActiveState, 35, ChangeActiveStateAction)                \
    X(deleteOrder, 36, DeleteOrderAction)                            \
    X(markReadTextMessage, 37, MarkReadTextMessageAction)            \
    X(requestFeaturesInfo, 38, RequestFeaturesInfoAction)            \
    X(deleteTextMessage, 39, DeleteTextMessageAction)                \
    X(sendStatus, 40, SendStatusAction)                              \
    X(sendTextMessage, 41, SendTextMessageAction)                    \
    X(changeLogbookMode, 42, ChangeLogbookModeAction)                \
    X(navigationState, 43, NavigationStateEvent)                     \
    X(workingTimeState, 44, CurrentWorkingTimeStateEvent)            \
    X(inboxInfo, 45, InboxInfoEvent)                                 \
    X(statusListInfo, 46, StatusListInfoEvent)                       \
    X(setDriverId, 47, SetDriverIdAction)                            \
    X(suspend, 48, SuspendAction)                                    \
    X(gpsEvent, 51, GPSEvent)                                        \
    X(privacyState, 52, PrivacyStateEvent)                           \
    X(gpsFeed, 53, GPSFeedEvent)                                     \
    X(setOdometer, 54, SetOdometerAction)                            \
    X(dockingState, 55, DockingStateEvent)                           \
    X(requestDockingState, 56, RequestDockingStateAction)            \
    X(powerState, 57, PowerStateEvent)                               \
    X(requestPowerState, 58, RequestPowerStateAction)                \
    X(requestLogbookState, 59, RequestLogbookStateAction)            \
    X(activationState, 60, ActivationStateEvent)                     \
    X(requestActivationState, 61, RequestActivationStateAction)      \
    X(requestPrivacyState, 62, RequestPrivacyStateAction)

// Modem manager: constant, id, class name.
#define LOCAL_PEERS_MODEM_MESSAGES(X)                                \
    X(acknowledge, 1, AcknowledgeMessage)                            \
    X(setConnectionMode, 2, SetConnectionMode)                       \
    X(resetConnection, 3, ResetConnection)                           \
    X(requestModemStatus, 4, RequestModemStatus)                     \
    X(setNotificationMask, 5, SetNotificationMask)                   \
    X(modemStatus, 6, ModemStatusReport)                             \
    X(modemError, 7, ModemErrorReport)                               \
    X(requestLastModemError, 8, RequestLastModemError)               \
    X(requestParameter, 9, RequestParameter)                         \
    X(parameter, 10, ParameterReport)                                \
    X(setPreferredOperatorList, 11, SetPreferredOperatorList)

namespace local_peers {

// Each row becomes a constexpr int8_t and its class name is not used, so every id has to stay
// within -128 to 127; the test scans exactly that range when it counts names.
#define LOCAL_PEERS_ID_CONSTANT(constant, id, name) constexpr int8_t constant = id;
// Navigation UI, by id: ui::initFromDaemon is 18.
namespace ui {
// Expands to ui::acknowledge = 1 through ui::requestPrivacyState = 62, one constant per UI row.
LOCAL_PEERS_UI_MESSAGES(LOCAL_PEERS_ID_CONSTANT)
} // namespace ui

// Modem manager, by id.
namespace modem {
// Expands to modem::acknowledge = 1 through modem::setPreferredOperatorList = 11;
// modem::acknowledge and ui::acknowledge share the value 1 but differ by namespace.
LOCAL_PEERS_MODEM_MESSAGES(LOCAL_PEERS_ID_CONSTANT)
} // namespace modem
#undef LOCAL_PEERS_ID_CONSTANT

// The class name of a message id of each protocol, nullptr for an id no
// message has.
const char* uiMessageName(int64_t id);
// For example, modemMessageName(10) gives ParameterReport and modemMessageName(12) gives nullptr,
// since the modem rows stop at 11; an id outside the int8_t range never matches any row.
const char* modemMessageName(int64_t id);

} // namespace local_peers
