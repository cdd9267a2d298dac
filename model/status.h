#pragma once

#include "model/entity.h"

#include <cstdint>
#include <string>
#include <utility>

namespace application {

// One entry of a status list the driver may send.
class Status : public Entity {
public:
    explicit Status(uint32_t id, std::string text = std::string()) : Entity(id), text(std::move(text)) {}

    std::string text;

    // Archive form: the entity part, then the text.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
