#include "testing/local_peers/simulated_modem_manager.h"

namespace local_peers {

void SimulatedModemManager::listen()
{
    check(QRMPServerListen(server_.get(), name_.c_str()), "QRMPServerListen");
}

void SimulatedModemManager::stopListening()
{
    check(QRMPServerClose(server_.get()), "QRMPServerClose");
}

void SimulatedModemManager::onListenReadable()
{
    QRMPConnection* accepted = nullptr;
    // A failed accept has dropped the waiting peer already; the daemon retries.
    if (QRMPServerAccept(server_.get(), &accepted) == 0)
        attach(ConnectionHandle(accepted));
}

} // namespace local_peers
