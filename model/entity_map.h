#pragma once
// The model's maps of records, keyed by the records' ids and walked in
// ascending id order.

#include "runtime/archive.h"

#include <cstdint>
#include <map>
#include <utility>

namespace application {

template <class T>
class EntityMap : private std::map<uint32_t, T> {
    using Base = std::map<uint32_t, T>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;
    using Base::begin;
    using Base::clear;
    using Base::end;
    using Base::erase;
    using Base::find;
    using Base::size;

    // Files under the record's id; an id already present keeps the present
    // record and the new one is dropped.
    std::pair<iterator, bool> insert(T record)
    {
        const uint32_t id = record.id;
        return Base::emplace(id, std::move(record));
    }

    // Archive form: the number of records, then every record in id order
    // through the archive (its class's header before the first).
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    // Replaces the content. A failure keeps the records read completely so
    // far; a repeated id keeps the record read first.
    void load(szn::AInputArchive& archive);
};

template <class T>
void EntityMap<T>::save(szn::AOutputArchive& archive) const
{
    archive.writeUInt32(static_cast<uint32_t>(size()));
    for (const auto& entry : *this)
        archive.save(entry.second);
}

template <class T>
void EntityMap<T>::load(szn::AInputArchive& archive)
{
    const uint32_t count = archive.readUInt32();
    clear();
    for (uint32_t i = 0; i < count; ++i) {
        T record(0);
        archive.load(record);
        insert(std::move(record));
    }
}

} // namespace application
