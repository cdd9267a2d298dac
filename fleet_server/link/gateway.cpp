#include "fleet_server/link/gateway.h"

#include "fleet_server/link/connection_states.h"
#include "runtime/event_loop.h"
#include "runtime/exceptions.h"

#include <cerrno>
#include <stdexcept>

namespace kavrin {

Gateway::Gateway()
    : state_(&detail::DisconnectedState::instance()),
      retryHandler_(this, &Gateway::onRetryTimer, retryTimer_),
      ackHandler_(this, &Gateway::onAckTimer, ackTimer_),
      watchdogHandler_(this, &Gateway::onWatchdogTimer, watchdogTimer_),
      keepAliveHandler_(this, &Gateway::onKeepAliveTimer, keepAliveTimer_)
{
    state_->enter(*this);
    reader_.setHandler(this);
    io::EventLoop& loop = io::EventLoop::instance();
    loop.addIOHandler(this);
    loop.addTimerHandler(&retryHandler_);
    loop.addTimerHandler(&ackHandler_);
    loop.addTimerHandler(&watchdogHandler_);
    loop.addTimerHandler(&keepAliveHandler_);
}

Gateway::~Gateway()
{
    io::EventLoop& loop = io::EventLoop::instance();
    loop.removeTimerHandler(&keepAliveHandler_);
    loop.removeTimerHandler(&watchdogHandler_);
    loop.removeTimerHandler(&ackHandler_);
    loop.removeTimerHandler(&retryHandler_);
    loop.removeIOHandler(this);
    reader_.setHandler(nullptr);
}

void Gateway::activate(const std::vector<io::Address>& addresses, const std::string& identity)
{
    state_->activate(*this, addresses, identity);
}

void Gateway::deactivate()
{
    state_->deactivate(*this);
}

bool Gateway::isConnected() const
{
    return state_->isConnected();
}

bool Gateway::isActive() const
{
    return state_->isActive();
}

void Gateway::loadQueue(const std::string& path)
{
    state_->loadQueue(*this, path);
}

void Gateway::saveQueue(const std::string& path, bool sync)
{
    state_->saveQueue(*this, path, sync);
}

void Gateway::send(const boost::shared_ptr<Buffer>& message, uint32_t flag, detail::Origin origin,
                   bool startsHistory)
{
    if (!message)
        throw std::invalid_argument("no message");
    if (message->length() > largestMessage)
        throw std::runtime_error("message too large");
    state_->send(*this, detail::QueueEntry{flag, message, announcingLink_ ? detail::Origin::Answer : origin,
                                           startsHistory});
}

void Gateway::handleHeldUnits()
{
    if (heldUnits_.empty() || !isConnected())
        return;
    if (!flow_.takesHeldUnits())
        return;
    // The handler may end the link, which forgets the units held.
    while (isConnected() && !heldUnits_.empty() && takesDataUnit()) {
        const bool acknowledged = heldUnits_.take(heldPayload_);
        handleDataUnit(acknowledged, heldPayload_);
    }
    state_->onHeldUnitsHandled(*this);
}

void Gateway::receiveDataUnit(bool acknowledged, const Buffer& payload)
{
    // Behind a unit held, every later one waits too, and behind a unit
    // refused every later one is refused: they are handled, and
    // acknowledged, in the server's order.
    if (heldUnits_.empty() && !heldUnits_.refusing() && takesDataUnit())
        handleDataUnit(acknowledged, payload);
    else
        heldUnits_.keep(acknowledged, payload);
}

void Gateway::handleDataUnit(bool acknowledged, const Buffer& payload)
{
    if (acknowledged)
        flow_.oweAcknowledgement();
    notifyMessage(payload);
    // Without a handler nothing is stored that the acknowledgement must wait for.
    if (acknowledged && handler_ == nullptr)
        releaseAcknowledgements();
}

void Gateway::onFrame(const Buffer& payload)
{
    detail::APDU::parse(payload)->accept(*this);
}

int Gateway::interestMask() { return state_->ioInterest(*this); }
void Gateway::onReadable() { state_->onReadable(*this); }
void Gateway::onWritable() { state_->onWritable(*this); }
void Gateway::onExceptional() { state_->onException(*this); }

void Gateway::onLoginPDU(const detail::LoginPDU& pdu) { state_->onLoginPDU(*this, pdu); }
void Gateway::onDataPDU(const detail::DataPDU& pdu) { state_->onDataPDU(*this, pdu); }
void Gateway::onDataAckPDU(const detail::DataAckPDU& pdu) { state_->onDataAckPDU(*this, pdu); }
void Gateway::onAckPDU(const detail::AckPDU& pdu) { state_->onAckPDU(*this, pdu); }
void Gateway::onKeepAlivePDU(const detail::KeepAlivePDU& pdu) { state_->onKeepAlivePDU(*this, pdu); }

void Gateway::onRetryTimer() { state_->onRetryTimer(*this); }
void Gateway::onAckTimer() { state_->onAckTimer(*this); }
void Gateway::onWatchdogTimer() { state_->onWatchdogTimer(*this); }
void Gateway::onKeepAliveTimer() { state_->onKeepAliveTimer(*this); }

void Gateway::changeState(detail::AState& next)
{
    detail::AState& previous = *state_;
    // A state that a change made during the exit below replaced before its
    // enter ran was never entered, so it has nothing to leave either.
    const bool previousEntered = entered_;
    state_ = &next;
    entered_ = false;
    if (previousEntered) {
        try {
            previous.exit(*this);
        } catch (...) {
        }
    }
    // The handler may change the state from inside the exit (onDisconnected
    // deactivating and activating the gateway): that change has won, and
    // entering this state now would undo it, closing its new socket.
    if (entered_)
        return;
    entered_ = true;
    try {
        next.enter(*this);
    } catch (...) {
    }
}

void Gateway::writeFrame(const detail::APDU& pdu)
{
    const uint8_t lengthPlaceholder[2] = {0, 0};
    frame_.setLength(0);
    frame_.append(lengthPlaceholder, sizeof lengthPlaceholder);
    pdu.serialize(frame_);
    const uint32_t length = frame_.length() - sizeof lengthPlaceholder;
    frame_.data()[0] = static_cast<uint8_t>(length >> 8);
    frame_.data()[1] = static_cast<uint8_t>(length);
    frameWritten_ = 0;
    writeRestOfFrame();
}

bool Gateway::writeRestOfFrame()
{
    int count = 0;
    try {
        count = socket_.write(frame_.data() + frameWritten_, static_cast<int>(frame_.length() - frameWritten_));
    } catch (const AOSException& e) {
        // A full socket buffer is no failure: the rest goes out when the
        // socket is writable again.
        if (e.code() != EAGAIN)
            throw;
    }
    frameWritten_ += static_cast<uint32_t>(count);
    return !hasUnwrittenFrame();
}

bool Gateway::readSocket()
{
    // What has arrived is read in one pass, up to readsPerPass buffers, so
    // that the pass's one save covers every unit it brought: a save per
    // buffer would cost the storage a save per few units. Reading stops where
    // a unit changed the state (the socket may be gone) or reading is held.
    const detail::AState* const reading = state_;
    for (uint32_t reads = 0; reads < readsPerPass; ++reads) {
        readBuffer_.setLength(0);
        const int count = socket_.readBuffer(readBuffer_);
        if (count == 0)
            return false;
        if (count < 0)
            return true;
        reader_.feed(readBuffer_);
        if (state_ != reading || static_cast<uint32_t>(count) < readSize || isReadingHeld())
            return true;
    }
    return true;
}

bool Gateway::discardInput()
{
    for (uint32_t reads = 0; reads < readsPerPass; ++reads) {
        readBuffer_.setLength(0);
        const int count = socket_.readBuffer(readBuffer_);
        if (count == 0)
            return false;
        if (count < 0)
            return true;
    }
    return true;
}

void Gateway::closeSocket()
{
    frame_.setLength(0);
    frameWritten_ = 0;
    try {
        socket_.close();
    } catch (const AOSException&) {
    }
}

void Gateway::setAddresses(const std::vector<io::Address>& addresses)
{
    if (addresses.empty())
        throw std::invalid_argument("empty address list");
    addressIndex_ = 0;
    addresses_ = addresses;
}

template <class Call>
void Gateway::notify(Call call)
{
    if (handler_ == nullptr)
        return;
    try {
        call(*handler_);
    } catch (...) {
    }
}

void Gateway::notifyConnected()
{
    notify([this](IGatewayHandler& handler) { handler.onConnected(*this); });
}

void Gateway::notifyConnectionErrors()
{
    notify([this](IGatewayHandler& handler) { handler.onConnectionErrors(*this, errors_); });
}

void Gateway::notifyDisconnected()
{
    notify([this](IGatewayHandler& handler) { handler.onDisconnected(*this); });
}

void Gateway::notifyMessage(const Buffer& payload)
{
    notify([this, &payload](IGatewayHandler& handler) { handler.onMessage(*this, payload); });
}

void Gateway::notifyAcknowledged()
{
    notify([this](IGatewayHandler& handler) { handler.onAcknowledged(*this); });
}

void Gateway::notifyQueueSaveDue()
{
    notify([this](IGatewayHandler& handler) { handler.onQueueSaveDue(*this); });
}

} // namespace kavrin
