#pragma once
// The bytes of the database file as a save writes them: a save whose
// content equals that of the last synced one leaves the file alone, as its
// fsyncs cost the storage far more than the comparison costs.

#include "model/model.h"

#include <cstdint>
#include <vector>

namespace application {

std::vector<uint8_t> databaseContent(const Model& model);

} // namespace application
