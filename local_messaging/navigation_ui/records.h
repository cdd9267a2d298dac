#pragma once
// The position pair and the three records that navigation-UI messages carry
// under a field-name prefix: an order event's record sits under "Order_", its
// destination under "Order_Dest_". Each declares its fields once, in wire
// order (qrmp/field_table.h); as a field of a message or of another record,
// the field's name is the prefix of the record's own fields.
//
// The daemon only ever writes the three records, so they have no read; the
// position is also read, from the UI's navigation state.

#include "local_messaging/qrmp/field_table.h"
#include "local_messaging/qrmp/message.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>

namespace jivora {

// A record as a field: written under the field's name as its prefix.
template <class Record>
struct RecordCodec {
    static void write(qrmp::Message& message, const char* prefix, const Record& record)
    {
        record.write(prefix, message);
    }
};

// Latitude and longitude in 1/100000 degree.
struct Coordinates {
    int32_t latitude = 0;
    int32_t longitude = 0;

    static constexpr auto fields()
    {
        return qrmp::fieldTable(qrmp::field("Lat", &Coordinates::latitude),
                                qrmp::field("Long", &Coordinates::longitude));
    }

    void write(const char* prefix, qrmp::Message& message) const;
    void read(const char* prefix, const qrmp::Message& message);
};

} // namespace jivora

namespace qrmp {

template <>
struct FieldCodec<jivora::Coordinates> : jivora::RecordCodec<jivora::Coordinates> {
    static void read(const Message& message, const char* prefix, jivora::Coordinates& position)
    {
        position.read(prefix, message);
    }
};

} // namespace qrmp

namespace jivora {

// An order text goes out on one line: line feeds become spaces and carriage
// returns are dropped, so a CR LF pair becomes one space. The record keeps
// its text as stored.
struct OrderTextCodec {
    static void write(qrmp::Message& message, const char* name, const std::string& text);
};

// The telephone book as one text, "name;number" per entry and entries joined
// by "|"; a separator inside a name or a number becomes a space, so that the
// UI splits the text exactly where it was joined. No entries give an empty
// text, still written.
struct TelephoneBookCodec {
    // (number, name) pairs.
    using Entries = std::list<std::pair<std::string, std::string>>;
    static void write(qrmp::Message& message, const char* name, const Entries& entries);
};

struct OrderData {
    uint32_t id = 0;
    uint32_t type = 1; // 1, 2 or 3
    uint32_t state = 0;
    uint32_t recvAt = 0; // Unix seconds
    uint32_t lmt = 0;    // time of the last change, Unix seconds
    uint32_t as = 0;     // the active state, one bit
    uint32_t aas = 0;    // the allowed active states, a mask
    Coordinates dest;
    uint32_t pa = 0; // planned arrival, Unix seconds; 0 none
    std::string num;
    std::string text;
    TelephoneBookCodec::Entries tn; // in the order's order
    std::string destDesc;

    static constexpr auto fields()
    {
        return qrmp::fieldTable(
            qrmp::field("Id", &OrderData::id), qrmp::field("Type", &OrderData::type),
            qrmp::field("State", &OrderData::state), qrmp::field("RecvAt", &OrderData::recvAt),
            qrmp::field("LMT", &OrderData::lmt), qrmp::field("AS", &OrderData::as),
            qrmp::field("AAS", &OrderData::aas), qrmp::field("Dest_", &OrderData::dest),
            qrmp::field("PA", &OrderData::pa), qrmp::field("Num", &OrderData::num),
            qrmp::field<OrderTextCodec>("Text", &OrderData::text),
            qrmp::field<TelephoneBookCodec>("TN", &OrderData::tn), qrmp::field("DestDesc", &OrderData::destDesc));
    }

    void write(const char* prefix, qrmp::Message& message) const;
};

struct TextMessageData {
    uint32_t id = 0;
    bool read = false; // the driver has read it
    std::string text;

    static constexpr auto fields()
    {
        return qrmp::fieldTable(qrmp::field("Id", &TextMessageData::id), qrmp::field("Read", &TextMessageData::read),
                                qrmp::field("Text", &TextMessageData::text));
    }

    void write(const char* prefix, qrmp::Message& message) const;
};

struct StatusData {
    uint32_t id = 0;
    uint32_t type = 2; // the list: 1 order statuses, 2 statuses
    std::string text;

    static constexpr auto fields()
    {
        return qrmp::fieldTable(qrmp::field("Id", &StatusData::id), qrmp::field("Type", &StatusData::type),
                                qrmp::field("Text", &StatusData::text));
    }

    void write(const char* prefix, qrmp::Message& message) const;
};

} // namespace jivora

namespace qrmp {

template <> struct FieldCodec<jivora::OrderData> : jivora::RecordCodec<jivora::OrderData> {};
template <> struct FieldCodec<jivora::TextMessageData> : jivora::RecordCodec<jivora::TextMessageData> {};
template <> struct FieldCodec<jivora::StatusData> : jivora::RecordCodec<jivora::StatusData> {};

} // namespace qrmp
