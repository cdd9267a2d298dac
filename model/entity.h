#pragma once

#include <cstdint>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

// A record the fleet server identifies by id: the key of every record map.
class Entity {
public:
    explicit Entity(uint32_t id) : id(id) {}
    virtual ~Entity() = default;
    Entity(const Entity&) = default;
    Entity(Entity&&) = default;
    Entity& operator=(const Entity&) = default;
    Entity& operator=(Entity&&) = default;

    uint32_t id;

    // Archive form: the id (4 bytes). Derived records save this part through
    // the archive, which puts this class's header before its first use.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
