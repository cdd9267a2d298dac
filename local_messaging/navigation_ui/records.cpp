/*
 * Writes the records' fields under a prefix and flattens the two order fields that the UI reads as
 * single texts: the order text and the telephone book.
 */
#include "local_messaging/navigation_ui/records.h"

#include "local_messaging/navigation_ui/field_name.h"

#include <algorithm>

namespace jivora {

namespace {

template <class Record>
void writeUnder(const char* prefix, const Record& record, qrmp::Message& message)
{
    // Fields are written in table order; with prefix "X_", Id becomes "X_Id".
    qrmp::writeFields(Record::fields(), record, message, PrefixedNames(prefix));
}

// Keeps the telephone book's separators out of its entries.
void appendEntryPart(std::string& joined, const std::string& part)
{
    // Separators are replaced rather than dropped, so a part keeps its length: "1;2|3" becomes "1
    // 2 3".
    for (const char c : part)
        joined += (c == ';' || c == '|') ? ' ' : c;
}

} // namespace

void Coordinates::write(const char* prefix, qrmp::Message& message) const
{
    writeUnder(prefix, *this, message);
}

void Coordinates::read(const char* prefix, const qrmp::Message& message)
{
    qrmp::readFields(fields(), *this, message, PrefixedNames(prefix));
}

void OrderTextCodec::write(qrmp::Message& message, const char* name, const std::string& text)
{
    std::string oneLine = text;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    // Line feeds are replaced before carriage returns are erased, so "\n\r\r\n" yields two spaces.
    oneLine.erase(std::remove(oneLine.begin(), oneLine.end(), '\r'), oneLine.end());
    message.setStr(name, oneLine);
}

void TelephoneBookCodec::write(qrmp::Message& message, const char* name, const Entries& entries)
{
    std::string joined;
    // Pairs hold the number first, but the wire puts the name first: {"a", "b"} goes out as "b;a".
    for (const auto& [number, entryName] : entries) {
        if (!joined.empty()) // every entry holds at least its ';'
            joined += '|';
        appendEntryPart(joined, entryName);
        joined += ';';
        appendEntryPart(joined, number);
    }
    message.setStr(name, joined);
}

void OrderData::write(const char* prefix, qrmp::Message& message) const
{
    writeUnder(prefix, *this, message);
}

void TextMessageData::write(const char* prefix, qrmp::Message& message) const
{
    writeUnder(prefix, *this, message);
}

void StatusData::write(const char* prefix, qrmp::Message& message) const
{
    writeUnder(prefix, *this, message);
}

} // namespace jivora
