/*
 * Builds, from each protocol's row macro, a constant array pairing every id with its stringized
 * class name, and answers a name lookup by scanning that array in row order, giving nullptr when
 * no row holds the id.
 */
#include "testing/local_peers/message_ids.h"

#include <cstddef>

namespace local_peers {

namespace {

struct MessageName {
    int8_t id;
    const char* name;
};

#define LOCAL_PEERS_NAME_ROW(constant, id, name) {id, #name},
constexpr MessageName uiNames[] = {LOCAL_PEERS_UI_MESSAGES(LOCAL_PEERS_NAME_ROW)};
constexpr MessageName modemNames[] = {LOCAL_PEERS_MODEM_MESSAGES(LOCAL_PEERS_NAME_ROW)};
#undef LOCAL_PEERS_NAME_ROW

template <size_t count>
const char* nameIn(const MessageName (&names)[count], int64_t id)
{
    for (const MessageName& entry : names) {
        if (entry.id == id)
            return entry.name;
    }
    return nullptr;
}

} // namespace

const char* uiMessageName(int64_t id)
{
    return nameIn(uiNames, id);
}

const char* modemMessageName(int64_t id)
{
    return nameIn(modemNames, id);
}

} // namespace local_peers
