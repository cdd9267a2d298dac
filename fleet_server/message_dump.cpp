/*
 * Writes a node tree as indented text through the visitor. dump resets the depth and calls accept,
 * and container visits raise depth_ by one around their children. Each child line starts with its
 * key or list index in hex. Because childPrefix leaves the stream in hex, every visit that prints
 * a count or value sets std::dec itself. dump restores the caller's format flags at the end.
 * Integers are also shown as a time.
 */
#include "fleet_server/message_dump.h"

#include "fleet_server/message.h"

#include <cstring>
#include <ctime>
#include <ostream>

namespace kavrin {

namespace {

constexpr int64_t millisecondsAbove = 10000000000LL;
constexpr uint32_t epoch2000 = 946684800u;
// Shown where the value is no time that asctime_r can print.
const char* const invalidTime = "invalid time";

// Seconds since 2000 as such; values above 10^10 are taken as milliseconds.
int64_t unixSecondsOf(int64_t value)
{
    // Example: 10000000001 is above the bound, giving 10000000 + 946684800 = 956684800, a time in
    // April 2000; exactly 10^10 still counts as seconds.
    if (value > millisecondsAbove)
        return value / 1000 + epoch2000;
    // Seconds are added in 32 bits, as the device's clock counts them.
    return static_cast<int32_t>(static_cast<uint32_t>(value) + epoch2000);
}

void writeTime(std::ostream& out, int64_t value)
{
    const int64_t seconds = unixSecondsOf(value);
    const time_t time = static_cast<time_t>(seconds);
    struct tm broken;
    // asctime_r needs the year in at most four digits to stay within its
    // 26-byte buffer.
    char text[26];
    // The first condition refuses seconds that a narrower time_t cannot hold. tm_year counts from
    // 1900, so the bounds allow years -999 to 9999.
    if (static_cast<int64_t>(time) != seconds || !gmtime_r(&time, &broken) ||
        broken.tm_year < -999 - 1900 || broken.tm_year > 9999 - 1900 || !asctime_r(&broken, text)) {
        out << invalidTime;
        return;
    }
    const size_t length = std::strlen(text);
    // asctime_r ends its text with a newline; removing it keeps the closing parenthesis on the
    // integer's line.
    if (length && text[length - 1] == '\n')
        text[length - 1] = '\0';
    out << text;
}

} // namespace

void MessageDump::dump(const AMessageNode& node)
{
    // Saved before any visit changes base or case, so the caller gets the stream back as it was.
    const std::ios_base::fmtflags flags = out_.flags();
    depth_ = 0;
    node.accept(*this);
    out_.flags(flags);
}

void MessageDump::indent()
{
    for (uint32_t i = 0; i < depth_; ++i)
        out_ << "    ";
}

void MessageDump::childPrefix(uint32_t key)
{
    indent();
    // Sets hex and lowercase and leaves them set, so the next number printed needs its own
    // std::dec.
    out_ << "[0x" << std::hex << std::nouppercase << key << "] ";
}

void MessageDump::keyedChildren(const detail::KeyedNodes& children)
{
    ++depth_;
    for (const detail::KeyedNodes::value_type& child : children) {
        childPrefix(child.first);
        child.second->accept(*this);
    }
    --depth_;
}

void MessageDump::visit(const IntegerMessageNode& node)
{
    out_ << "Integer: " << std::dec << node.value() << " (";
    writeTime(out_, node.value());
    out_ << ")" << std::endl;
}

void MessageDump::visit(const BoolMessageNode& node)
{
    out_ << "Boolean: " << (node.value() ? "true" : "false") << std::endl;
}

void MessageDump::visit(const NullMessageNode&)
{
    out_ << "NULL" << std::endl;
}

void MessageDump::visit(const StringMessageNode& node)
{
    out_ << "String: " << node.value() << std::endl;
}

void MessageDump::visit(const ByteArrayMessageNode& node)
{
    out_ << "ByteArray: " << node.value() << std::endl;
}

void MessageDump::visit(const StructMessageNode& node)
{
    out_ << "Struct with " << std::dec << node.children().size() << " MessageNode(s):" << std::endl;
    keyedChildren(node.children());
}

void MessageDump::visit(const ListMessageNode& node)
{
    out_ << "List with " << std::dec << node.size() << " MessageNode(s):" << std::endl;
    ++depth_;
    for (uint32_t i = 0; i < node.size(); ++i) {
        // The index stands in for the key, so element 10 prints as [0xa].
        childPrefix(i);
        node.at(i)->accept(*this);
    }
    --depth_;
}

void MessageDump::visit(const Message& node)
{
    out_ << "Message 0x" << std::hex << std::nouppercase << node.messageId() << " with " << std::dec
         << node.children().size() << " MessageNode(s)" << std::endl;
    keyedChildren(node.children());
}

std::ostream& operator<<(std::ostream& out, const AMessageNode& node)
{
    MessageDump(out).dump(node);
    return out;
}

} // namespace kavrin
