// The order of host values in the plug-in's VST3 processor (shell/Vst3ValueOrder.h), replayed as
// the sequences hosts produce: each step is a block value, a controller value or a state load, with
// what the processor must hold after them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/Vst3ValueOrder.h"

namespace {

using zorv::juce_host::Vst3ValueOrder;
using Taken = Vst3ValueOrder::ControllerValue;

enum class Step { Block, Controller, Follows, LoadBegins, LoadEnds };

struct Event {
    Step step;
    float value;
};

struct OrderCase {
    const char* name;
    std::vector<Event> events;
    float processorAfter;
};

// The processor is modelled as the value it last took; a value it takes while a load runs waits for
// the load's end and then follows the loaded value (as the plug-in's in-process host does).
float replay(const OrderCase& c) {
    Vst3ValueOrder order(2);
    float processor = 0.5f;
    bool loading = false;
    std::optional<float> waiting;
    const auto take = [&](float value) {
        if (loading)
            waiting = value;
        else
            processor = value;
    };
    for (const Event& e : c.events) {
        switch (e.step) {
        case Step::Block:
            if (order.takeBlockValue(0, e.value))
                take(e.value);
            break;
        case Step::Controller:
            if (order.takeControllerValue(0, e.value) == Taken::taken)
                take(e.value);
            break;
        case Step::Follows: order.controllerFollows(0, e.value); break;
        case Step::LoadBegins:
            order.beginStateLoad();
            loading = true;
            break;
        case Step::LoadEnds: // `value`: the loaded state's
            processor = waiting.value_or(e.value);
            waiting.reset();
            loading = false;
            order.endStateLoad();
            break;
        }
    }
    return processor;
}

class Vst3ValueOrderCases : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Vst3ValueOrderCases, TheProcessorHoldsTheHostsNewestValue) {
    EXPECT_FLOAT_EQ(replay(GetParam()), GetParam().processorAfter);
}

using S = Step;

INSTANTIATE_TEST_SUITE_P(
    HostSequences, Vst3ValueOrderCases,
    ::testing::Values(
        // A value set on the controller with no block after it (engine stopped, track inactive,
        // a save before the next block).
        OrderCase{"ControllerValueWithoutBlocks", {{S::Controller, 0.3f}}, 0.3f},
        OrderCase{"ControllerValueAfterBlocks", {{S::Block, 0.2f}, {S::Controller, 0.3f}}, 0.3f},
        // Ardour: the controller first, then the same value in the next block.
        OrderCase{"ControllerThenBlockSameValue", {{S::Controller, 0.3f}, {S::Block, 0.3f}}, 0.3f},
        // A switch toggled on the controller while blocks carry each value too.
        OrderCase{
            "SwitchToggledBackAndForth",
            {{S::Controller, 1.0f}, {S::Block, 1.0f}, {S::Controller, 0.0f}, {S::Block, 0.0f}, {S::Controller, 1.0f}},
            1.0f},
        // JUCE's hosting: automation in a block, a newer value on the message thread, then the
        // automation's late echo on the controller.
        OrderCase{"LateEchoAfterANewerValue",
                  {{S::Block, 0.9f}, {S::Controller, 0.2f}, {S::Block, 0.2f}, {S::Controller, 0.9f}},
                  0.2f},
        OrderCase{"LateEchoBeforeTheNewerValuesBlock",
                  {{S::Block, 0.9f}, {S::Controller, 0.2f}, {S::Controller, 0.9f}},
                  0.2f},
        // An echo of an older block value read by the host before a newer block came; then the
        // newer one's echo.
        OrderCase{"EchoesInTheOrderOfTheBlocks",
                  {{S::Block, 0.1f}, {S::Block, 0.2f}, {S::Block, 0.3f}, {S::Controller, 0.1f}, {S::Controller, 0.3f}},
                  0.3f},
        // Automation's echo, then the user sets the automation's older value again: that is new.
        OrderCase{
            "AnEchoIsTakenOutOnce",
            {{S::Block, 0.4f}, {S::Controller, 0.4f}, {S::Block, 0.6f}, {S::Controller, 0.6f}, {S::Controller, 0.4f}},
            0.4f},
        // The processor's own value read back by the controller decides nothing.
        // (a block bringing it is then no value the host has yet to echo).
        OrderCase{"FollowingIsNotAHostValue",
                  {{S::Follows, 0.7f}, {S::Block, 0.7f}, {S::Controller, 0.2f}, {S::Controller, 0.7f}},
                  0.7f},
        // Ardour 7.3 recalling a preset: the values it sent in blocks before the recall reach the
        // controller only after it, when the host next reads them; the loaded values stay.
        OrderCase{"EchoesAfterALoadOfBlockValuesFromBeforeIt",
                  {{S::Block, 0.5f}, {S::Block, 0.9f}, {S::LoadBegins, 0}, {S::LoadEnds, 0.3f}, {S::Controller, 0.9f}},
                  0.3f},
        // A load forgets the block values kept for their echoes from before the host's last own
        // value on the controller (a host hands older echoes before it loads): a host value equal
        // to one of them after the load is new.
        OrderCase{
            "ALoadForgetsBlockValuesTheHostSuperseded",
            {{S::Block, 0.5f}, {S::Controller, 0.2f}, {S::LoadBegins, 0}, {S::LoadEnds, 0.8f}, {S::Controller, 0.5f}},
            0.5f},
        // After a value of the host's own on the controller, no echo from before the load is owed.
        OrderCase{"NoEchoFromBeforeTheLoadAfterAHostValue",
                  {{S::Block, 0.9f},
                   {S::LoadBegins, 0},
                   {S::LoadEnds, 0.3f},
                   {S::Controller, 0.6f},
                   {S::Controller, 0.9f}},
                  0.9f},
        // A value set on the controller after the load wins over it.
        OrderCase{"AHostValueAfterTheLoad",
                  {{S::Block, 0.5f}, {S::LoadBegins, 0}, {S::LoadEnds, 0.8f}, {S::Controller, 0.6f}},
                  0.6f},
        // A change made before a host-driven load, still travelling in a block during the load:
        // the loaded state wins.
        OrderCase{"PreLoadValueInABlockDuringTheLoad",
                  {{S::Controller, 0.3f}, {S::LoadBegins, 0}, {S::Block, 0.3f}, {S::LoadEnds, 0.8f}},
                  0.8f},
        // Automation during the load is newer than the state; so is every block after the load,
        // whatever its value.
        OrderCase{"AutomationDuringTheLoad",
                  {{S::Controller, 0.3f}, {S::LoadBegins, 0}, {S::Block, 0.45f}, {S::LoadEnds, 0.8f}},
                  0.45f},
        OrderCase{"TheSameValueAfterTheLoadIsTaken",
                  {{S::Controller, 0.3f}, {S::LoadBegins, 0}, {S::LoadEnds, 0.8f}, {S::Block, 0.3f}},
                  0.3f},
        // Only the first block value of a parameter during the load is checked.
        OrderCase{"TheValueBackAgainDuringTheLoadIsTaken",
                  {{S::Controller, 0.3f}, {S::LoadBegins, 0}, {S::Block, 0.45f}, {S::Block, 0.3f}, {S::LoadEnds, 0.8f}},
                  0.3f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vst3ValueOrder, IndexesOutsideTheTableKeepTheCallersRule) {
    Vst3ValueOrder order(1);
    EXPECT_TRUE(order.takeBlockValue(-1, 0.5f));
    EXPECT_TRUE(order.takeBlockValue(1, 0.5f));
    EXPECT_EQ(order.takeControllerValue(7, 0.5f), Taken::taken);
    order.controllerFollows(-3, 0.5f);
    EXPECT_EQ(order.size(), 1);
}

// More block values than are kept between two echoes: the oldest are forgotten, the newest still
// recognised, and a value never sent in a block is taken.
TEST(Vst3ValueOrder, OnlyTheNewestBlockValuesAreKept) {
    Vst3ValueOrder order(1);
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(order.takeBlockValue(0, 0.05f * static_cast<float>(i)));
    EXPECT_EQ(order.takeControllerValue(0, 0.05f), Taken::taken) << "forgotten: taken as new";
    EXPECT_EQ(order.takeControllerValue(0, 0.05f * 8.0f), Taken::echo) << "kept: an echo";
    EXPECT_EQ(order.takeControllerValue(0, 0.05f * 7.0f), Taken::taken) << "older than the echo: taken out with it";
    EXPECT_EQ(order.takeControllerValue(0, 0.05f * 10.0f), Taken::echo);
    EXPECT_EQ(order.takeControllerValue(0, 0.77f), Taken::taken);
}

// An echo tells whether its block value came before the latest state load (the host then holds
// an older value than the load's and must read the values again), per parameter.
TEST(Vst3ValueOrder, AnEchoTellsWhetherItsValueCameBeforeTheLoad) {
    Vst3ValueOrder order(2);
    order.takeBlockValue(0, 0.9f);
    order.takeBlockValue(1, 0.4f);
    order.beginStateLoad();
    order.endStateLoad();
    order.takeBlockValue(1, 0.6f);
    EXPECT_EQ(order.takeControllerValue(0, 0.9f), Taken::echoFromBeforeLoad);
    EXPECT_EQ(order.takeControllerValue(1, 0.6f), Taken::echo);
    EXPECT_EQ(order.takeControllerValue(1, 0.4f), Taken::taken) << "taken out with the newer echo";
    // A second load: what came between the two is from before the latest.
    order.takeBlockValue(1, 0.7f);
    order.beginStateLoad();
    order.endStateLoad();
    EXPECT_EQ(order.takeControllerValue(1, 0.7f), Taken::echoFromBeforeLoad);
}

} // namespace
