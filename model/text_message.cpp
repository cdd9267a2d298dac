/*
 * Marks a text message read once, touching its inbox part only on that first mark. Archives the
 * inbox part followed by the read flag.
 */
#include "model/text_message.h"

#include "runtime/archive.h"

namespace application {

bool TextMessage::markRead()
{
    // A repeated mark returns before touch(), so nothing changes.
    if (read)
        return false;
    read = true;
    touch();
    return true;
}

void TextMessage::save(szn::AOutputArchive& archive) const
{
    archive.save(static_cast<const InboxEntity&>(*this));
    archive.writeBool(read);
}

void TextMessage::load(szn::AInputArchive& archive)
{
    archive.load(static_cast<InboxEntity&>(*this));
    read = archive.readBool();
}

} // namespace application
