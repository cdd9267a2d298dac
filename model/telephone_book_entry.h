#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

// A telephone number that came with an order.
struct TelephoneBookEntry {
    explicit TelephoneBookEntry(std::string number = std::string(), std::string name = std::string())
        : number(std::move(number)), name(std::move(name))
    {
    }

    std::string number; // required by the server's record
    std::string name;   // optional there; empty when left out

    bool operator==(const TelephoneBookEntry& other) const
    {
        return number == other.number && name == other.name;
    }

    // Archive form: number, then name.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
