#pragma once
// The "MessageID" values of the navigation UI's and the modem manager's
// protocols, as the simulated peers speak them. They are written down here,
// apart from the daemon's own message classes, so that a wrong id there
// cannot pass unseen by being shared with the tests.

#include <cstdint>

namespace local_peers {

// Navigation UI, by id.
namespace ui {
constexpr int8_t acknowledge = 1;
constexpr int8_t connectionState = 2;
constexpr int8_t orderInfo = 3;
constexpr int8_t orderReceived = 4;
constexpr int8_t orderModified = 5;
constexpr int8_t orderDeleted = 6;
constexpr int8_t textMessageInfo = 7;
constexpr int8_t textMessageReceived = 8;
constexpr int8_t textMessageModified = 9;
constexpr int8_t textMessageDeleted = 10;
constexpr int8_t statusInfo = 11;
constexpr int8_t statusListUpdated = 12;
constexpr int8_t featuresInfo = 13;
constexpr int8_t keepAlive = 15;
constexpr int8_t logbookState = 16;
constexpr int8_t initFromDaemon = 18;
constexpr int8_t changeWorkingTimeState = 20;
constexpr int8_t initReply = 21;
constexpr int8_t requestConnectionState = 22;
constexpr int8_t requestAllItems = 23;
constexpr int8_t requestStatusList = 24;
constexpr int8_t markReadOrder = 26;
constexpr int8_t acceptOrder = 27;
constexpr int8_t rejectOrder = 28;
constexpr int8_t startOrder = 30;
constexpr int8_t completeOrder = 33;
constexpr int8_t deleteOrder = 36;
constexpr int8_t markReadTextMessage = 37;
constexpr int8_t requestFeaturesInfo = 38;
constexpr int8_t deleteTextMessage = 39;
constexpr int8_t sendStatus = 40;
constexpr int8_t sendTextMessage = 41;
constexpr int8_t changeLogbookMode = 42;
constexpr int8_t navigationState = 43;
constexpr int8_t workingTimeState = 44;
constexpr int8_t inboxInfo = 45;
constexpr int8_t statusListInfo = 46;
constexpr int8_t setDriverId = 47;
constexpr int8_t gpsEvent = 51;
constexpr int8_t privacyState = 52;
constexpr int8_t setOdometer = 54;
constexpr int8_t dockingState = 55;
constexpr int8_t requestDockingState = 56;
constexpr int8_t powerState = 57;
constexpr int8_t requestPowerState = 58;
constexpr int8_t requestLogbookState = 59;
constexpr int8_t activationState = 60;
constexpr int8_t requestActivationState = 61;
} // namespace ui

// Modem manager, by id.
namespace modem {
constexpr int8_t acknowledge = 1;
constexpr int8_t setConnectionMode = 2;
constexpr int8_t resetConnection = 3;
constexpr int8_t requestModemStatus = 4;
constexpr int8_t setNotificationMask = 5;
constexpr int8_t modemStatus = 6;
constexpr int8_t requestParameter = 9;
constexpr int8_t parameter = 10;
} // namespace modem

} // namespace local_peers
