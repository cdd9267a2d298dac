// Decoding and encoding of fleet-server messages against copying their bytes.
// Decoding is what the daemon does with a payload it receives: the node tree,
// then the typed message through the registry. The server's messages are
// encoded only as node trees (the device never sends them) and the device's
// reports are decoded only as node trees (the device never receives them).

#include "bench/copy_baseline.h"
#include "bench/figures.h"
#include "bench/fleet_payloads.h"
#include "fleet_server/kavrin_message.h"
#include "fleet_server/messages/configuration_messages.h"
#include "fleet_server/messages/server_messages.h"

#include <boost/pointer_cast.hpp>

#include <string>

namespace bench {

namespace {

// A payload decoded into its typed class, checked once so that the figure
// cannot come from a decode that fails early.
template <class Typed>
Measure decodeTyped(const Buffer& payload)
{
    return [payload](benchmark::State& state) {
        kavrin::Message check;
        check.fromBuffer(payload);
        if (!boost::dynamic_pointer_cast<Typed>(kavrin::AKavrinMessage::fromMessage(check))) {
            state.SkipWithError("payload does not decode to its class");
            return;
        }
        for (auto _ : state) {
            kavrin::Message message;
            message.fromBuffer(payload);
            benchmark::DoNotOptimize(kavrin::AKavrinMessage::fromMessage(message));
        }
        state.SetItemsProcessed(state.iterations());
    };
}

Measure decodeNodes(const Buffer& payload)
{
    return [payload](benchmark::State& state) {
        for (auto _ : state) {
            kavrin::Message message;
            message.fromBuffer(payload);
            benchmark::DoNotOptimize(message);
        }
        state.SetItemsProcessed(state.iterations());
    };
}

// Encoding the node tree that the payload decodes to; the result must be the
// payload again.
Measure encodeNodes(const Buffer& payload)
{
    return [payload](benchmark::State& state) {
        kavrin::Message message;
        message.fromBuffer(payload);
        Buffer encoded(0, 200);
        message.toBuffer(encoded);
        if (encoded.length() != payload.length()) {
            state.SkipWithError("node tree does not encode to its payload");
            return;
        }
        for (auto _ : state) {
            message.toBuffer(encoded);
            benchmark::DoNotOptimize(encoded.data());
        }
        state.SetItemsProcessed(state.iterations());
    };
}

void encodeTripReport(benchmark::State& state)
{
    kavrin::TripReportMsg report;
    fillTripReport(report);
    Buffer encoded(0, 200);
    for (auto _ : state) {
        kavrin::Message message;
        report.toMessage(message);
        message.toBuffer(encoded);
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetItemsProcessed(state.iterations());
}

Measure copyOf(const Buffer& payload)
{
    return [payload](benchmark::State& state) { copyChunks(state, {payload}, 1); };
}

// Counts the nodes of a decoded tree, the message itself included.
class NodeCounter : public kavrin::IMessageNodeVisitor {
public:
    void visit(const kavrin::IntegerMessageNode&) override { ++count; }
    void visit(const kavrin::BoolMessageNode&) override { ++count; }
    void visit(const kavrin::NullMessageNode&) override { ++count; }
    void visit(const kavrin::StringMessageNode&) override { ++count; }
    void visit(const kavrin::ByteArrayMessageNode&) override { ++count; }
    void visit(const kavrin::StructMessageNode& node) override { visitChildren(node.children()); }
    void visit(const kavrin::ListMessageNode& node) override
    {
        ++count;
        for (uint32_t i = 0; i < node.size(); ++i)
            node.at(i)->accept(*this);
    }
    void visit(const kavrin::Message& node) override { visitChildren(node.children()); }

    uint32_t count = 0;

private:
    void visitChildren(const kavrin::detail::KeyedNodes& children)
    {
        ++count;
        for (const auto& child : children)
            child.second->accept(*this);
    }
};

uint32_t nodesOf(const Buffer& payload)
{
    kavrin::Message message;
    message.fromBuffer(payload);
    NodeCounter counter;
    message.accept(counter);
    return counter.count;
}

// A copy is the floor, not a peer: the node encoding holds a tree with one
// heap-allocated, reference-counted node and one map entry per value, built
// for every message received or sent, and written node by node.
enum class Work { BuildTree, WalkTree, BuildAndWalkTree };

std::string reasonFor(Work work, const Buffer& payload)
{
    const char* const what[] = {"a heap node + map entry per value", "a virtual call per node",
                                "builds a heap node per value, then walks them"};
    return std::string(what[static_cast<int>(work)]) + ": " + std::to_string(nodesOf(payload)) + " nodes";
}

void addPair(const std::string& name, const Buffer& payload, Work work, const Measure& measure)
{
    addFigure(name, measure, "memcpy " + std::to_string(payload.length()) + " B", copyOf(payload),
              reasonFor(work, payload));
}

} // namespace

void addFleetMessageFigures()
{
    const Buffer order = orderPayload();
    const Buffer statuses = statusListPayload();
    const Buffer trip = tripReportPayload();
    addPair("fleet decode order+phonebook", order, Work::BuildTree, decodeTyped<kavrin::OrderMsg>(order));
    addPair("fleet encode order+phonebook (nodes)", order, Work::WalkTree, encodeNodes(order));
    addPair("fleet decode status list", statuses, Work::BuildTree, decodeTyped<kavrin::StatusCfgMsg>(statuses));
    addPair("fleet encode status list (nodes)", statuses, Work::WalkTree, encodeNodes(statuses));
    addPair("fleet encode trip report+update rec", trip, Work::BuildAndWalkTree, encodeTripReport);
    addPair("fleet decode trip report (nodes)", trip, Work::BuildTree, decodeNodes(trip));
}

} // namespace bench
