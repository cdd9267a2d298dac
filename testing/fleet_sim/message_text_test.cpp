/*
 * Pins down the exact text describe produces for messages, which log lines and failure output rely
 * on.
 */
#include "testing/fleet_sim/message_text.h"

#include <gtest/gtest.h>

#include "testing/fleet_sim/message_table.h"

namespace fleetsim {
namespace {

TEST(MessageText, NamesTheMessageAndShowsItsReferenceAndFields) {
    Message order(ids::OrderMsg);
    order.setReference(7)
        .set(1, Node::integer(42))
        .set(2, Node::string("A-17"))
        .set(7, Node::boolean(true))
        .set(9, Node::list().append(Node::structure().set(1, Node::string("0612"))));
    // The reference appears as ref=7 and not again as field 0.
    EXPECT_EQ(describe(order), "OrderMsg ref=7 {1: 42, 2: \"A-17\", 7: true, 9: [{1: \"0612\"}]}");
}

TEST(MessageText, ShowsEveryNodeKindOnOneLine) {
    // Covers a negative integer in a nested struct, an unnamed id shown in hex, a null key 0 kept
    // as an ordinary field, escapes for quotes, backslash, newline and non-ASCII bytes, and an
    // empty list and struct.
    const struct {
        Message message;
        const char* text;
    } cases[] = {
        {Message(ids::CyclicUpdateMsg).set(255, Node::structure().set(1, Node::integer(-5))),
         "CyclicUpdateMsg {255: {1: -5}}"},
        {Message(0x1423), "0x1423 {}"},
        {Message(ids::ErrorMsg).set(0, Node::null()).set(5, Node::bytes({0x0A, 0xFF})),
         "ErrorMsg {0: null, 5: <0a ff>}"},
        {Message(ids::DVTextMessageMsg).set(1, Node::string("say \"hi\"\\\n\xC3\xA4")),
         "DVTextMessageMsg {1: \"say \\\"hi\\\"\\\\\\x0a\\xc3\\xa4\"}"},
        {Message(ids::MacroMsg).set(1, Node::list()).set(2, Node::structure()), "MacroMsg {1: [], 2: {}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.message), c.text);
    }
}

} // namespace
} // namespace fleetsim
