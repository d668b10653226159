// What the product's bundle answers a host's state calls, and a preset recall as Ardour 7.3 makes
// it, call for call, through the bare VST3 interfaces:
// - IComponent::setState answers kResultOk for a state the plug-in took and kResultFalse for one
//   it refused (it keeps the state it had); the edit controller's setComponentState, getState
//   and setState answer kResultOk for any stream and kInvalidArgument for none. A host that
//   refreshes its own copies of the values only on kResultOk (Ardour) then shows what it loaded.
// - Ardour's recall: it sends the values a user sets in its next processing cycle and hands them
//   to the controller only when it next reads them; a preset save asks the component and the
//   controller for their states; a recall sets the component's state, then the controller's
//   component state, and (when neither answered kResultOk) asks the component for its state and
//   gives that to the controller once more; only on kResultOk from the controller does it read
//   every value back. After a recall the host shows, and the plug-in holds, the preset's values,
//   whether or not the host read the values between the change and the recall, at once and
//   after the host's next cycles and reads.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "tests/shell/LockingVst3Host.h"

namespace {

using namespace zorv::test;
using namespace Steinberg;

// Ardour 7.3's side of a plug-in: its copies of the values (what its controls and automation
// lanes show), the values waiting for its next processing cycle, and the values it has not yet
// handed to the controller.
class ArdourModel {
public:
    ArdourModel(BareHost& bareIn, LockingHost& handlerIn, BareProcessing& playIn, std::vector<Vst::ParamID> idsIn)
        : bare(bareIn), handler(handlerIn), play(playIn), ids(std::move(idsIn)) {
        for (const auto id : ids)
            shown[id] = bare.controller->getParamNormalized(id);
    }

    // The user sets a value: it shows at once and goes to the processor with the next cycle.
    void set(Vst::ParamID id, double value) {
        shown[id] = value;
        queued[id] = value;
        notHandedOver[id] = true;
    }

    // One processing cycle: the queued values in a block.
    void cycle() {
        std::vector<PointQueue> queues;
        for (const auto& [id, value] : queued)
            queues.emplace_back(id, std::vector<Point>{{0, value}});
        queued.clear();
        EXPECT_TRUE(play.block(queues));
        followNotices();
    }

    // Ardour's read of a value (its editor and automation lanes read all the time): it first hands
    // the controller every value it has not handed over.
    double read(Vst::ParamID id) {
        for (auto& [handed, pending] : notHandedOver) {
            if (!pending)
                continue;
            pending = false;
            bare.controller->setParamNormalized(handed, shown[handed]);
        }
        followNotices();
        return shown[id];
    }

    struct Preset {
        std::vector<char> component, controller;
        bool hasController = false;
    };

    Preset savePreset() {
        Preset preset;
        preset.component = savedStateOf(*bare.component.object);
        Released<MemoryStream> stream(new MemoryStream());
        preset.hasController = bare.controller->getState(stream.object) == kResultOk;
        if (preset.hasController)
            preset.controller.assign(stream->getData(), stream->getData() + stream->getSize());
        return preset;
    }

    // The recall, inside Ardour's process lock.
    void recall(const Preset& preset) {
        handler.locked([&] {
            Released<IBStream> forComponent(streamOf(preset.component));
            const tresult component = bare.component->setState(forComponent.object);
            Released<IBStream> forController(streamOf(preset.component));
            tresult controller = bare.controller->setComponentState(forController.object);
            if (preset.hasController) {
                Released<IBStream> controllerState(streamOf(preset.controller));
                EXPECT_EQ(bare.controller->setState(controllerState.object), kResultOk);
            }
            if (component != kResultOk && controller != kResultOk) {
                // Ardour's fallback: the controller learns the component's state as it is now.
                Released<MemoryStream> now(new MemoryStream());
                if (bare.component->getState(now.object) == kResultOk) {
                    now->seek(0, IBStream::kIBSeekSet, nullptr);
                    controller = bare.controller->setComponentState(now.object);
                }
            }
            if (controller == kResultOk)
                readAllBack();
        });
        followNotices();
    }

    const std::map<Vst::ParamID, double>& values() const { return shown; }

private:
    void readAllBack() {
        for (const auto id : ids)
            shown[id] = bare.controller->getParamNormalized(id);
    }

    // A values-changed notice from the plug-in: Ardour reads every value back.
    void followNotices() {
        const auto calls = handler.calls();
        for (size_t i = noticesSeen; i < calls.size(); ++i)
            if (calls[i].what == "restartComponent" &&
                (static_cast<int32>(calls[i].value) & Vst::kParamValuesChanged) != 0)
                readAllBack();
        noticesSeen = calls.size();
    }

    BareHost& bare;
    LockingHost& handler;
    BareProcessing& play;
    const std::vector<Vst::ParamID> ids;
    std::map<Vst::ParamID, double> shown, queued;
    std::map<Vst::ParamID, bool> notHandedOver;
    size_t noticesSeen = 0;
};

// The answers of every state call, for a state taken, a state refused and no stream.
TEST(SynthBundleHostRecall, EveryStateCallAnswersWhatItDid) {
    zorv::test::ProductTestPack pack;
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    ASSERT_NE(level, Vst::kNoParamId);
    const std::vector<char> saved = savedStateOf(*bare.component.object);
    ASSERT_FALSE(saved.empty());
    const double savedLevel = bare.controller->getParamNormalized(level);
    EXPECT_EQ(bare.openingAnswer, kResultOk);

    {
        Released<IBStream> good(streamOf(saved));
        EXPECT_EQ(bare.component->setState(good.object), kResultOk);
        Released<IBStream> forController(streamOf(saved));
        EXPECT_EQ(bare.controller->setComponentState(forController.object), kResultOk);
    }
    Released<MemoryStream> controllerState(new MemoryStream());
    EXPECT_EQ(bare.controller->getState(controllerState.object), kResultOk);
    controllerState->seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(bare.controller->setState(controllerState.object), kResultOk);
    EXPECT_EQ(bare.controller->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(bare.controller->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(bare.controller->setComponentState(nullptr), kInvalidArgument);
    EXPECT_EQ(bare.component->setState(nullptr), kInvalidArgument);

    // A damaged state (the container's header, then noise) and another plug-in's are refused:
    // the plug-in keeps its values and says so.
    bare.controller->setParamNormalized(level, 0.8);
    std::vector<char> damaged(saved.begin(), saved.begin() + std::min<size_t>(saved.size(), 24));
    damaged.resize(200, '\x5a');
    const std::vector<char> foreign{'V', 'C', '2', '!', 'E', 'x', 'y', 'z', '1', '2', '3', '4'};
    for (const auto& refused : std::vector<std::vector<char>>{damaged, foreign}) {
        Released<IBStream> stream(streamOf(refused));
        EXPECT_EQ(bare.component->setState(stream.object), kResultFalse);
        EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.8, 1e-6);
    }
    // A good state after a refused one is taken again.
    Released<IBStream> again(streamOf(saved));
    EXPECT_EQ(bare.component->setState(again.object), kResultOk);
    Released<IBStream> againForController(streamOf(saved));
    EXPECT_EQ(bare.controller->setComponentState(againForController.object), kResultOk);
    EXPECT_NEAR(bare.controller->getParamNormalized(level), savedLevel, 1e-6);
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

// Ardour's recall of a user preset, with and without a read of the values between the change and
// the recall, and with a value still waiting for Ardour's next cycle at the recall: what Ardour
// shows and what the plug-in holds is the preset's, at once and after further cycles and reads.
TEST(SynthBundleHostRecall, ArdoursRecallShowsAndKeepsThePresetsValues) {
    zorv::test::ProductTestPack pack;
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    std::vector<Vst::ParamID> ids;
    ids.push_back(bare.parameterId("Level"));
    ASSERT_NE(ids.back(), Vst::kNoParamId);
    BareProcessing play(*bare.component.object);
    ASSERT_TRUE(play.isReady());
    ArdourModel ardour(bare, host, play, ids);

    struct Case {
        const char* what;
        bool readBeforeRecall;
        bool lateChange; // a third value set before the recall, handed to the processor before it
    };
    for (const Case& c : {Case{"read between", true, false}, Case{"no read", false, false},
                          Case{"late change, read between", true, true}, Case{"late change, no read", false, true}}) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < ids.size(); ++i)
            ardour.set(ids[i], 0.3 + 0.05 * static_cast<double>(i));
        ardour.cycle();
        const auto preset = ardour.savePreset();
        const auto expected = ardour.values();
        for (size_t i = 0; i < ids.size(); ++i)
            ardour.set(ids[i], 0.6 + 0.05 * static_cast<double>(i));
        ardour.cycle();
        if (c.lateChange) {
            for (const auto id : ids)
                ardour.set(id, 0.95);
            ardour.cycle();
        }
        if (c.readBeforeRecall)
            for (const auto id : ids)
                ardour.read(id);

        ardour.recall(preset);
        for (const auto id : ids)
            EXPECT_NEAR(ardour.values().at(id), expected.at(id), 1e-6) << "shown at once";
        EXPECT_EQ(savedStateOf(*bare.component.object), preset.component) << "held by the plug-in at once";
        for (int later = 0; later < 3; ++later) {
            ardour.cycle();
            for (const auto id : ids)
                EXPECT_NEAR(ardour.read(id), expected.at(id), 1e-6) << "shown after " << later + 1 << " cycles";
        }
        EXPECT_EQ(savedStateOf(*bare.component.object), preset.component) << "held by the plug-in later";
    }
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

} // namespace
