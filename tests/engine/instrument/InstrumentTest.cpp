/*
 * Drives an instrument through its direct calls and through the events object handed to it, then
 * reads back what changed. Most tests build an InstrumentFixture, act on its instrument or raise
 * one of its events, and check the racks, the uid registry and the values recorded by subscribers.
 * The fade test builds its own events and project instead, because it varies whether a plugin
 * instance is present. Rack and instrument state is fed in as JSON text, and several tests save it
 * and read it back. The panel alert clock outlives a single fixture, so the test that uses it
 * resets it before and after.
 */
#include <gtest/gtest.h>

#include <picojson.h>

#include <string>
#include <vector>

#include "framework/core/Alerts.h"
#include "framework/core/JsonHelpers.h"
#include "tests/engine/instrument/InstrumentFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {

namespace {

using Dvk::DvkInstrument;

// Collects uids in the order forEachChild visits them, so comparing the result with a list checks
// order as well as content. The generic lambda lets one helper serve modulator, effect and layer
// racks, whose children have different types.
template <typename Rack>
std::vector<std::string> uidsOf(const Rack& rack) {
    std::vector<std::string> uids;
    rack.forEachChild([&uids](auto* module) { uids.push_back(module->getUid()); });
    return uids;
}

TEST(Instrument, ParameterTableOfSynthAndEffectProducts) {
    struct Case {
        const char* description;
        const char* lastName;
    };
    // An empty description behaves like a synth: the last parameter stays "Unused". Only an
    // explicit false for isSynth turns it into "Wet"; the default of 1.0 is the same in both
    // cases.
    for (const Case& c : {Case{"{}", "Unused"}, Case{R"({"isSynth": false})", "Wet"}}) {
        InstrumentFixture f(c.description);
        DvkInstrument& in = *f.instrument;
        ASSERT_EQ(in.getNumParameters(), 7);
        const std::vector<std::string> names{"Level", "Pan", "Transpose", "Unused", "Unused", "Unused", c.lastName};
        const std::vector<float> defaults{0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
        for (int32_t i = 0; i < 7; ++i) {
            EXPECT_EQ(in.getParameterName(i), names[static_cast<size_t>(i)]) << i;
            EXPECT_FLOAT_EQ(in.getParameterDefault(i), defaults[static_cast<size_t>(i)]) << i;
            // Pan and Transpose are the two bipolar entries, and their default of 0.5 is the
            // middle of the range. Level also defaults to 0.5 but is not bipolar.
            EXPECT_EQ(in.isParameterBipolar(i), i == 1 || i == 2) << i;
        }
        EXPECT_EQ(in.getTypeId(), "@DvkInstrument");
        EXPECT_EQ(in.getDisplayName(), ".DvkInstrument");
    }
}

TEST(Instrument, ParameterDisplaysAndGains) {
    InstrumentFixture f;
    DvkInstrument& in = *f.instrument;
    struct Display {
        int32_t index;
        float value;
        const char* text;
    };
    // Transpose maps 0..1 onto -12..12, so 0.5 shows "0". Level is shown as 20 * log10(value): 0.5
    // gives about -6.02, printed as "-6.0 dB", and 0 has no finite logarithm, hence "-oo".
    for (const Display& d : {Display{2, 0.0f, "-12"}, Display{2, 1.0f, "12"}, Display{2, 0.5f, "0"},
                             Display{0, 0.0f, "-oo"}, Display{0, 1.0f, "0.0 dB"}, Display{0, 0.5f, "-6.0 dB"}})
        EXPECT_EQ(in.getParameterDisplay(d.index, d.value), d.text) << d.index << " " << d.value;

    in.setParameter(1, 0.5f);
    // The gains are read after the pending changes have been dispatched, so each setParameter here
    // is followed by a dispatch before its effect is checked.
    in.dispatchParameterChanges();
    EXPECT_NEAR(in.getPanGainLeft(), 1.0f, 1e-6f);
    EXPECT_NEAR(in.getPanGainRight(), 1.0f, 1e-6f);
    in.setParameter(1, 0.0f);
    in.dispatchParameterChanges();
    // Centre gives 1 on both sides, so hard left has to give about the square root of 2 for left²
    // + right² to stay near 2: 1.4136² is about 1.998. The wider tolerance leaves room for that
    // approximation.
    EXPECT_NEAR(in.getPanGainLeft(), 1.4136f, 1e-3f);
    EXPECT_NEAR(in.getPanGainRight(), 0.0f, 1e-6f);
    in.setParameter(2, 1.0f);
    in.dispatchParameterChanges();
    EXPECT_FLOAT_EQ(in.getTranspose(), 12.0f);
}

TEST(Instrument, AddOrReplaceKeepsTheIndexAndDisposesOfTheOldModule) {
    InstrumentFixture f;
    DvkInstrument& in = *f.instrument;
    std::vector<std::string> changes;
    auto id = f.events.instrumentChanged.subscribe([&](DvkInstrument*) { changes.push_back("changed"); });

    Dvk::DvkModulator* first = in.addModulator("nVel", "A");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(in.addModulator("nVel", "B"), nullptr);
    // Taken once A and B exist, so the replacement below must leave the count exactly where it
    // was.
    const size_t registeredBefore = f.registry().size();

    // Same uid with another type id: the new module has to take over slot 0 and the registry entry
    // "A", while B keeps its place behind it.
    Dvk::DvkModulator* replacement = in.addModulator("nOffVel", "A");
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(uidsOf(in.getModulators()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(in.getModulators().getChild(0), replacement);
    EXPECT_EQ(replacement->getTypeId(), "nOffVel");
    EXPECT_EQ(f.registry().find("A"), replacement);
    // The old module took a fresh uid and was disposed of: no entry is left behind.
    EXPECT_EQ(f.registry().size(), registeredBefore);
    // Three successful adds give three notifications, so a replacement counts as one change and
    // not as a removal plus an addition.
    EXPECT_EQ(changes.size(), 3u);

    // An unknown type id answers none and posts nothing.
    EXPECT_EQ(in.addEffect("@NoSuchEffect", "X"), nullptr);
    EXPECT_EQ(changes.size(), 3u);
}

TEST(Instrument, SoloInBothModes) {
    struct Case {
        const char* description;
        bool exclusive;
    };
    // Exclusive solo is the default; the description has to switch it off.
    for (const Case& c : {Case{"{}", true}, Case{R"({"exclusiveLayerSolo": false})", false}}) {
        SCOPED_TRACE(c.description);
        InstrumentFixture f(c.description);
        DvkInstrument& in = *f.instrument;
        Dvk::DvkLayer* a = in.addLayer("A");
        Dvk::DvkLayer* b = in.addLayer("B");
        ASSERT_TRUE(a != nullptr && b != nullptr);
        EXPECT_EQ(in.isExclusiveLayerSolo(), c.exclusive);

        a->setParameter(Dvk::DvkLayer::kSolo, 1.0f);
        b->setParameter(Dvk::DvkLayer::kSolo, 1.0f);
        // In exclusive mode soloing B takes the solo away from A. Otherwise both stay soloed and
        // no single solo layer is reported, so the count is what tells that a solo is active.
        if (c.exclusive) {
            EXPECT_FALSE(a->isSoloed());
            EXPECT_TRUE(b->isSoloed());
            EXPECT_EQ(in.getSoloLayer(), b);
            EXPECT_EQ(in.getSoloCount(), 1);
        } else {
            EXPECT_TRUE(a->isSoloed() && b->isSoloed());
            EXPECT_EQ(in.getSoloLayer(), nullptr);
            EXPECT_EQ(in.getSoloCount(), 2);
        }
        // Crossing 0.5 matters, moving on one side of it does not.
        b->setParameter(Dvk::DvkLayer::kSolo, 0.8f);
        EXPECT_EQ(in.getSoloCount(), c.exclusive ? 1 : 2);
        b->setParameter(Dvk::DvkLayer::kSolo, 0.2f);
        EXPECT_EQ(in.getSoloLayer(), nullptr);
        // Only B was switched off. Without exclusivity A is still soloed from the start of the
        // case, which leaves 1; with it, A had already lost its solo to B, which leaves 0.
        EXPECT_EQ(in.getSoloCount(), c.exclusive ? 0 : 1);

        // A soloed layer that goes away leaves no solo state pointing at it.
        a->setParameter(Dvk::DvkLayer::kSolo, 1.0f);
        in.detachModuleByName("A");
        EXPECT_EQ(in.getSoloLayer(), nullptr);
        EXPECT_EQ(in.getSoloCount(), 0);
        // Detaching takes the layer out of the instrument but does not dispose of it, so the
        // caller holding the pointer has to.
        a->dispose();

        b->setParameter(Dvk::DvkLayer::kSolo, 1.0f);
        in.clearModules(true);
        EXPECT_EQ(in.getSoloLayer(), nullptr);
        EXPECT_EQ(in.getSoloCount(), 0);
    }
}

TEST(Instrument, DeleteModuleRaisesModuleRemovedAndDetachesTheModule) {
    InstrumentFixture f;
    DvkInstrument& in = *f.instrument;
    in.makePrimary(true);
    ASSERT_NE(in.addModulator("nVel", "M"), nullptr);
    std::vector<std::string> removed;
    auto id = f.events.moduleRemoved.subscribe([&](const std::string& uid) { removed.push_back(uid); });

    f.events.deleteModule.raise("M");
    EXPECT_EQ(removed, std::vector<std::string>{"M"});
    EXPECT_EQ(in.getModulators().size(), 0u);
    EXPECT_FALSE(f.registered("M"));

    // The removal event is raised even for a uid that matches no module, so subscribers must cope
    // with uids they have never seen.
    f.events.deleteModule.raise("Nobody");
    EXPECT_EQ(removed, (std::vector<std::string>{"M", "Nobody"}));

    // A module inside a layer leaves the layer's racks too.
    Dvk::DvkLayer* layer = in.addLayer("L");
    ASSERT_NE(layer->addModulator("nVel", "V"), nullptr);
    f.events.deleteModule.raise("V");
    EXPECT_EQ(layer->getMods().size(), 0u);
    // The two sizes are summed so that the check holds whichever of the two racks the modulator
    // had been placed in.
    EXPECT_EQ(layer->getVoiceMods().size() + layer->getLayerMods().size(), 0u);
    EXPECT_FALSE(f.registered("V"));
}

TEST(Instrument, PrimaryInstrumentAnswersRequestsUntilDemoted) {
    InstrumentFixture f;
    DvkInstrument& in = *f.instrument;
    std::vector<DvkInstrument*> announced;
    auto id = f.events.primaryInstrumentSet.subscribe([&](DvkInstrument* i) { announced.push_back(i); });
    in.makePrimary(true);
    EXPECT_EQ(announced, std::vector<DvkInstrument*>{&in});
    DvkInstrument* asked = nullptr;
    // The request carries its answer back in the argument: the primary instrument writes itself
    // into the caller's pointer.
    f.events.getPrimaryInstrument.raise(asked);
    EXPECT_EQ(asked, &in);

    Dvk::DvkModulator* m = in.addModulator("nVel", "M");
    f.events.setModuleParameter.raise("M", 0, 0.0f);
    EXPECT_FLOAT_EQ(m->getParameter(0), 0.0f);

    in.makePrimary(false);
    // Cleared because after demotion nobody writes to it; the old answer would otherwise still be
    // there and look like a new one.
    asked = nullptr;
    f.events.getPrimaryInstrument.raise(asked);
    EXPECT_EQ(asked, nullptr);
}

TEST(Instrument, DemotionFadeLastsOneSecondOfSamples) {
    struct Case {
        bool withInstance;
        int64_t samples;
    };
    // The fade length follows the instance when there is one, 48000 samples here, and falls back
    // to 44100 without one.
    for (const Case& c : {Case{true, 48000}, Case{false, 44100}}) {
        ScopedMainThread mainThread;
        FakeInstance instance;
        Dvk::PluginEvents events(c.withInstance ? &instance : nullptr);
        FakeProject project;
        auto* in = new DvkInstrument(&project, &events, nullptr, "I");
        in->start();
        in->makePrimary(true);
        EXPECT_FALSE(in->isFinished());
        in->makePrimary(false);

        // A straight line from 1 to 0: after k samples the gain is (N - k) / N, without the
        // error a step summed N times would gather towards the end.
        int64_t counted = 0;
        int64_t offLine = 0;
        const float inverse = 1.0f / static_cast<float>(c.samples);
        // The upper bound turns a fade that never finishes into a failed count below instead of an
        // endless loop.
        while (!in->isFinished() && counted < 10 * c.samples) {
            const float gain = in->nextDemotionFadeGain();
            ++counted;
            // The comparison is exact on purpose: the gain must come from the remaining sample
            // count times the same float inverse. The count is raised first, so with N = 48000 the
            // first sample is 47999 / 48000 and the last is 0. Misses are counted to get one
            // failure message rather than thousands.
            if (gain != static_cast<float>(c.samples - counted) * inverse)
                ++offLine;
        }
        EXPECT_EQ(counted, c.samples);
        EXPECT_EQ(offLine, 0);
        EXPECT_FLOAT_EQ(in->getDemotionFade().value, 0.0f);
        in->dispose();
    }
}

TEST(Instrument, PanelUpdateAlertIsRateLimitedAcrossInstances) {
    // The clock is shared by the whole process, so an alert from an earlier test could otherwise
    // suppress the ones expected here.
    DvkInstrument::resetPanelAlertClock();
    InstrumentFixture f;
    InstrumentFixture other;
    int64_t now = 5000;
    // Both instruments read the same variable by reference, so each step of now moves time for
    // both at once.
    f.instrument->setAlertClock([&now] { return now; });
    other.instrument->setAlertClock([&now] { return now; });
    f.instrument->makePrimary(true);
    other.instrument->makePrimary(true);
    Halvern::ScopedAlertCapture alerts;
    // The very first request after a reset shows nothing; the repeat at 7500, 2500 ms later, does.
    f.events.panelNeedsUpdate.raise("Osc");
    EXPECT_EQ(alerts.count(), 0u);
    now += 2500;
    f.events.panelNeedsUpdate.raise("Osc");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Warning");
    EXPECT_EQ(alerts.alerts()[0].message, "This preset requires an update to the Osc panel");
    now += 1000;
    f.events.panelNeedsUpdate.raise("Osc");
    EXPECT_EQ(alerts.count(), 1u);
    // The clock is the process's: another instance asking within the 2 s shows nothing either,
    // and after them it shows its alert.
    other.events.panelNeedsUpdate.raise("Filter");
    EXPECT_EQ(alerts.count(), 1u);
    // Time is now 10000, which is 2500 after the alert shown at 7500 but only 1500 after the
    // suppressed requests at 8500. The alert therefore also shows that suppressed requests do not
    // restart the wait.
    now += 1500;
    other.events.panelNeedsUpdate.raise("Filter");
    ASSERT_EQ(alerts.count(), 2u);
    EXPECT_EQ(alerts.alerts()[1].message, "This preset requires an update to the Filter panel");
    DvkInstrument::resetPanelAlertClock();
}

// Stopping every module's voices (a module clear, a document read) also lets go of the keys
// the editor's keyboard shows held.
TEST(Instrument, StoppingAllVoicesReleasesTheEditorKeyboard) {
    InstrumentFixture f;
    f.instrument->makePrimary(true);
    auto* keyboard = dynamic_cast<Halvern::KeyboardStateManager*>(f.instrument);
    ASSERT_NE(keyboard, nullptr);
    // A MIDI note-on for channel 1: key 60 with velocity 100.
    const uint8_t noteOn[3] = {0x90, 60, 100};
    f.instrument->processMidiEvent(noteOn);
    ASSERT_TRUE(keyboard->getKeyboardRecord().isKeyDown(60));
    // Lowered by hand so that the last check can only pass if the release itself raises the flag
    // again.
    keyboard->getKeyboardRecord().keyboardChanged = false;
    f.instrument->clearModules(false);
    EXPECT_FALSE(keyboard->getKeyboardRecord().isKeyDown(60));
    EXPECT_EQ(keyboard->getKeyboardRecord().keyVelocity[60], 0);
    EXPECT_TRUE(keyboard->getKeyboardRecord().keyboardChanged);
}

TEST(Instrument, EffectRackReadsObjectFormAndArray) {
    InstrumentFixture f;
    DvkInstrument& in = *f.instrument;
    ASSERT_NE(in.addEffect("@ParallelChain", "P1"), nullptr);
    ASSERT_NE(in.addEffect("@ParallelChain", "P2"), nullptr);
    // Reading state replaces the rack's content, so an empty list removes both chains and frees
    // their uids.
    EXPECT_TRUE(in.getEffects().setState(parse(R"({"a": []})")));
    EXPECT_EQ(in.getEffects().size(), 0u);
    EXPECT_FALSE(f.registered("P1"));

    EXPECT_TRUE(in.getEffects().setState(parse(R"([{"path": "@ParallelChain", "uid": "Q"}])")));
    EXPECT_EQ(uidsOf(in.getEffects()), std::vector<std::string>{"Q"});
    picojson::value saved;
    in.getEffects().getState(saved);
    // The rack was last read from a bare array, yet it saves the object form with the list under
    // "a".
    ASSERT_TRUE(saved.is<picojson::object>());
    EXPECT_TRUE(Halvern::jsonMember(saved, "a") != nullptr && Halvern::jsonMember(saved, "a")->is<picojson::array>());
}

TEST(Instrument, LayerRackMakesNumberedClones) {
    InstrumentFixture f;
    DvkInstrument& in = *f.instrument;
    ASSERT_TRUE(in.getLayers().setState(parse(R"([{"path": "@DvkLayer", "uid": "L", "numClones": 2}])")));
    ASSERT_EQ(uidsOf(in.getLayers()), (std::vector<std::string>{"L", "L[2]", "L[3]"}));
    EXPECT_FALSE(in.getLayers().getChild(0)->isClone());
    // Names count the source as the first copy, while the clone index starts at 1 for the first
    // clone: "L[2]" has index 1 and "L[3]" has index 2.
    for (size_t k = 1; k <= 2; ++k) {
        Dvk::DvkLayer* clone = in.getLayers().getChild(k);
        EXPECT_EQ(clone->getClonedFrom(), "L");
        EXPECT_EQ(clone->getCloneIndex(), static_cast<int64_t>(k));
    }
    // A saved clone carries only its origin, so the next read rebuilds it from the source.
    picojson::value saved;
    in.getLayers().getState(saved);
    ASSERT_EQ(saved.get<picojson::array>().size(), 3u);
    EXPECT_EQ(Halvern::jsonMember(saved.get<picojson::array>()[1], "path"), nullptr);
    // Emptying the rack first makes sure the layers seen after the next read were rebuilt from the
    // saved array. The registry must also have dropped the uids of the layer's own children.
    ASSERT_TRUE(in.getLayers().setState(parse("[]")));
    EXPECT_FALSE(f.registered("L") || f.registered("L[2]") || f.registered("L.oscGlobalParameters"));
    ASSERT_TRUE(in.getLayers().setState(saved));
    // Still three layers: the source's clone count and the two saved clone entries must not add up
    // to five.
    EXPECT_EQ(uidsOf(in.getLayers()), (std::vector<std::string>{"L", "L[2]", "L[3]"}));
}

TEST(Instrument, HugeCloneCountsFromAPresetAreLimited) {
    InstrumentFixture f;
    ASSERT_TRUE(f.instrument->getLayers().setState(
        parse(R"([{"path": "@DvkLayer", "uid": "L", "numClones": 9000000000000}])")));
    // The limit applies to the clones, and the extra one is the source layer. The requested number
    // does not fit in 32 bits, so it must not be narrowed before it is limited.
    EXPECT_EQ(f.instrument->getLayers().size(), static_cast<size_t>(Dvk::LayerSettings::kMaxClones + 1));
}

TEST(Instrument, DuplicateUidInADocumentIsRefusedAndDisposed) {
    InstrumentFixture f;
    DvkInstrument& in = *f.instrument;
    const size_t before = f.registry().size();
    ASSERT_TRUE(in.getModulators().setState(
        parse(R"([{"path": "nVel", "uid": "G"}, {"path": "nVel", "uid": "G"}, {"path": "nOffVel", "uid": "H"}])")));
    // The second G is dropped without failing the read, and H after it is still loaded.
    EXPECT_EQ(uidsOf(in.getModulators()), (std::vector<std::string>{"G", "H"}));
    EXPECT_TRUE(f.registered("G"));
    EXPECT_FALSE(f.registered("G_"));
    EXPECT_EQ(f.registry().size(), before + 2);

    // Outside a state read a taken uid is renamed as usual.
    Dvk::DvkLayer* layer = in.addLayer("Lay");
    // G belongs to the instrument's own rack, yet it is taken for a layer's modulator too: uids
    // are unique across racks, not within one.
    Dvk::DvkModulator* renamed = layer->addModulator("nVel", "G");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->getUid(), "G_");
}

TEST(Instrument, StateRoundTripAcceptsBothInstrumentSpellings) {
    InstrumentFixture f;
    DvkInstrument& in = *f.instrument;
    // An instrument writes its document once it has read one.
    ASSERT_TRUE(in.setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument"})")));
    Dvk::DvkLayer* layer = in.addLayer("L1");
    layer->addModulator("nVel", "V1");
    in.addEffect("@FxBus", "Bus");
    picojson::value saved;
    in.getState(saved);
    EXPECT_EQ(Halvern::jsonMember(saved, "path")->get<std::string>(), "@DvkInstrument");

    InstrumentFixture other;
    ASSERT_TRUE(other.instrument->setState(saved));
    picojson::value again;
    other.instrument->getState(again);
    // The uid is made equal so that the comparison covers everything else. The texts can be
    // compared directly because picojson keeps object members sorted by key.
    again.get<picojson::object>()["uid"] = saved.get<picojson::object>()["uid"];
    EXPECT_EQ(again.serialize(), saved.serialize());

    saved.get<picojson::object>()["path"] = picojson::value("@DvInstrument");
    EXPECT_TRUE(other.instrument->setState(saved));
    saved.get<picojson::object>()["path"] = picojson::value("@Gain");
    EXPECT_FALSE(other.instrument->setState(saved));
    // A refused document leaves the earlier state alone: the layer from the last accepted read is
    // still there.
    EXPECT_EQ(other.instrument->getLayers().size(), 1u);
}

} // namespace
} // namespace zorv::test
