/*
 * Composes prefix plus name into the fixed buffer, capped at maxFieldName characters.
 */
#include "local_messaging/navigation_ui/field_name.h"

namespace jivora {

char* makeFieldName(FieldNameBuffer& buffer, const char* prefix, const char* name)
{
    std::size_t length = 0;
    for (; length < maxFieldName && *prefix != '\0'; ++length)
        buffer[length] = *prefix++;
    for (; length < maxFieldName && *name != '\0'; ++length)
        buffer[length] = *name++;
    // length stops at maxFieldName, the buffer's last slot.
    buffer[length] = '\0';
    return buffer;
}

} // namespace jivora
