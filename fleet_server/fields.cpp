/*
 * Each visitor splits a field's use into nullable and required flags and has the field read from,
 * or write into, its container.
 */
#include "fleet_server/fields.h"

namespace kavrin {

void FieldReader::operator()(uint8_t key, AAttribute& field, FieldUse use)
{
    field.parse(key, container_, (use & Nullable) != 0, (use & Required) != 0);
}

void FieldWriter::operator()(uint8_t key, AAttribute& field, FieldUse use)
{
    field.serialize(key, container_, (use & Nullable) != 0, (use & Required) != 0);
}

} // namespace kavrin
