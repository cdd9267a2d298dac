#pragma once
// The daemon's whole persistent state in one object, the inputs that derive
// reports from it and the database file it is kept in. The owner reads and
// writes the members directly; reports reach it through IModelHandler.

#include "model/entity_map.h"
#include "model/eta_reporting.h"
#include "model/generator.h"
#include "model/gps_fix.h"
#include "model/model_handler.h"
#include "model/movement_detector.h"
#include "model/odometer_estimation.h"
#include "model/order_map.h"
#include "model/overspeed_detector.h"
#include "model/overspeed_reporting.h"
#include "model/power_reporting.h"
#include "model/ring_buffer.h"
#include "model/standstill_reporting.h"
#include "model/status.h"
#include "model/text_message.h"
#include "model/three_state.h"
#include "model/time_keeping.h"
#include "model/trip_reporting.h"
#include "runtime/address.h"
#include "runtime/non_copyable.h"
#include "runtime/data_channel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

// The members are built in this order and the detectors and reporters keep a
// pointer to the model, so it is never copied.
class Model : public NonCopyable {
    IModelHandler* handler_ = nullptr;

public:
    // Cleared; the trip reporting's timers are registered with the event loop.
    Model();

    // Fleet-server bookkeeping.
    // The next reference a restarted daemon may give an acknowledged message;
    // the controller keeps it up to a block ahead of those it hands out.
    uint32_t outgoingMessageNumber = 0;
    ring_buffer<uint32_t> receivedMessageNumbers; // the last references received, oldest first
    std::string deviceId;                         // the device the data belongs to
    bool activated = false;
    std::string simId; // the SIM the data belongs to
    uint32_t lup = 0;
    std::vector<io::Address> serverAddresses;
    std::string preferredOperators;
    uint32_t cyclicUpdateIntervalHome = 0;  // seconds, in the home network
    uint32_t cyclicUpdateIntervalOther = 0; // seconds, elsewhere

    // Fixes; the valid ones also by the docking and power states they came in.
    GPSFix currentFix;
    GPSFix lastValidFix;
    GPSFix lastDockedFix;
    GPSFix lastPoweredFix;
    GPSFix lastDockedPoweredFix;

    detail::OdometerEstimation<Model> odometerEstimation;
    detail::MovementDetector<Model> movementDetector;
    detail::StandstillReporting standstillReporting;
    detail::OverspeedDetector<Model> overspeedDetector;
    detail::OverspeedReporting overspeedReporting;
    detail::TripReporting tripReporting;
    bool logbookEnabled = false;
    detail::PowerReporting powerReporting;

    // The inbox and the status lists.
    Generator generator;
    OrderMap orders;
    EntityMap<Status> orderStatuses;
    EntityMap<TextMessage> textMessages;
    EntityMap<Status> statuses;
    detail::ETAReporting etaReporting;

    TimeKeeping timeKeeping;
    // Feature switches of the navigation UI.
    bool workingTimeEnabled = false;
    bool tripMode2Allowed = false;
    bool privacyModeEnabled = false;
    bool askDriverId = false;
    bool tripModeFollowsWorkingTime = false;

    // The inputs, not stored.
    ThreeState dockingState = ThreeState::Unknown;
    ThreeState powerState = ThreeState::Unknown;
    bool running = false;

    // Null for none.
    void setHandler(IModelHandler* handler) { handler_ = handler; }
    // Every member to its initial value, the handler kept; no report is made.
    void clear();

    // Stores the fix, then hands it, valid or not, to the odometer, the
    // detectors and the reporters in that order; a detector's change is
    // handled completely before the next one sees the fix.
    void onGPSFix(const GPSFix& fix);
    // Act only on a change.
    void setDockingState(ThreeState state);
    void setPowerState(ThreeState state);
    // Acts on every call.
    void setRunning(bool value);
    // Unknown while the privacy mode is off; otherwise private (Yes) outside
    // working time, or, without working time, in logbook mode 1.
    ThreeState getPrivacyState() const;

    // From the detectors.
    void onMovementChanged(ThreeState state);
    void onSpeedingChanged(ThreeState state);

    // From the members: pass the report on to the handler, if one is set, and
    // drop whatever the handler throws.
    void notifyOdometerChanged(const Odometer& odometer) const;
    void notifyStandstillReport(const POI& start, int32_t duration) const;
    void notifyOverspeedReport(const POI& start, const POI& end, uint16_t maxSpeed, uint16_t speedLimit) const;
    void notifyTripStateChanged(int32_t tripMode, int32_t tripState) const;
    void notifyTripReport(const POI& previousEnd, const POI& start, const POI& end, int32_t tripMode,
                          uint16_t maxSpeed, int32_t idleStartTime) const;
    void notifyPowerReport(bool on, int32_t previousDuration) const;
    void notifyETAStateChanged(bool tracking, uint32_t orderId) const;

    // Reads the database file. Throws the OS error when it cannot be opened,
    // "not a regular file" for a FIFO, device or folder at the path (without
    // waiting on it), ParseException "invalid file id" for another file, and the archive's
    // error when it ends early; what was read before a failure stays, the
    // rest keeps its value.
    void load(const std::string& path);
    // The same from a channel that holds the file's bytes.
    void load(io::IDataChannel& file);
    // Replaces the database file as a whole (mode 0600): a save that fails
    // before the new file is complete throws and leaves the previous file as
    // it was. With sync the new file and its folder entry are on the storage
    // when this returns. The daemon's own saves go through its data files'
    // room (daemon/data_files/data_files.h), which writes saveFile's bytes.
    void save(const std::string& path, bool sync) const;
    // The database file's bytes: the file id, then the archive form.
    void saveFile(szn::AOutputArchive& archive) const;

    // Archive form, after the file id: the stored members (not the fixes'
    // current one, the detectors, the inputs, nor the reporters' episodes
    // under way), in the order of the file. A version-1 record has no device
    // identifier.
    static constexpr uint8_t archiveVersion = 2;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);

private:
    template <class Report>
    void deliver(Report report) const;
};

} // namespace application
