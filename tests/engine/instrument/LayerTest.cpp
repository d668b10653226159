/*
 * Exercises the instrument layer and its settings, largely through saved JSON state: values go out
 * with getState, come back with setState, and are compared as serialized text or member by member.
 * The settings tests work on bare LayerSettings objects. Each layer test starts from a fresh
 * InstrumentFixture, adds layers to its instrument and then checks racks, uids, parameters or
 * modulation values. ASSERT guards the pointers and sizes that later lines depend on, while EXPECT
 * lets the remaining checks go on.
 */
#include <gtest/gtest.h>

#include <picojson.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "engine/instrument/LayerSettings.h"
#include "framework/core/JsonHelpers.h"
#include "tests/engine/instrument/InstrumentFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkLayer;
using Dvk::LayerSettings;

// Lists uids in the order forEachChild visits the children, so comparing the result checks the
// rack's order as well as its contents. The generic lambda lets one helper serve racks of
// different module types.
template <typename Rack>
std::vector<std::string> uidsOf(const Rack& rack) {
    std::vector<std::string> uids;
    rack.forEachChild([&uids](auto* module) { uids.push_back(module->getUid()); });
    return uids;
}

// picojson keeps object members in a sorted map, so two states with equal members give equal text
// whatever order they were written in. One string comparison can then cover a whole module.
std::string stateText(Dvk::DvkPlugin& module) {
    picojson::value state{picojson::object()};
    module.getState(state);
    return state.serialize();
}

// ---- settings ---------------------------------------------------------------------------------

TEST(LayerSettings, RoundTripKeepsEveryFieldAndRecomputesRates) {
    // Fields are set away from their defaults where it matters: polyphony is 7 while an unread
    // value would come back as 16, so a field that is saved but not read changes the second text.
    LayerSettings source;
    source.polyphony = 7;
    source.numClones = 3;
    source.monoBehavior = false;
    source.exclusiveZone = 5;
    source.globalTransposeRange = 24;
    source.fineTuneRange50 = false;
    source.noEnvFadeoutTimeMs = 0.0f;
    source.restoredVoiceFadeinTimeMs = 8.0f;
    source.dbMin = -48.0f;
    source.autoTriggerNoteNum = 0;
    source.autoTriggerNoteNumChannel = 9;
    picojson::value saved;
    source.getState(saved);
    // The test never assigned this field, so this shows that an untouched setting is written too,
    // and as a JSON number.
    EXPECT_TRUE(Halvern::jsonMember(saved, "levelDezipperTimeMs")->is<double>());

    LayerSettings read;
    ASSERT_TRUE(read.setState(saved));
    picojson::value again;
    read.getState(again);
    EXPECT_EQ(again.serialize(), saved.serialize());
    EXPECT_FLOAT_EQ(read.noEnvFadeoutRate, 0.0f);  // a time of 0 means no fade, not infinity
    // Rates are not taken from the source: they are the reciprocal of the time in milliseconds,
    // worked out on reading. 8 ms gives 0.125; the steal fade below was left at its default, whose
    // rate matches 3 ms.
    EXPECT_FLOAT_EQ(read.restoredVoiceFadeinRate, 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(read.stealVoiceFadeOutRate, 1.0f / 3.0f);
}

// The same flag has two fallbacks: a newly built object starts with true, but a state without the
// key reads as false. Changing either one alone would alter how states without the key are read or
// how new layers start.
TEST(LayerSettings, MissingKeysTakeDefaultsButFineTuneRangeReadsAsOld) {
    LayerSettings fresh;
    EXPECT_TRUE(fresh.fineTuneRange50);
    LayerSettings read;
    // Dirty two fields first, so that reading an empty object must actively reset them; otherwise
    // values left alone could not be told from defaults.
    read.polyphony = 3;
    read.dbMode = true;
    ASSERT_TRUE(read.setState(parse("{}")));
    EXPECT_FALSE(read.fineTuneRange50);
    picojson::value a, b;
    // Put back the one field that is expected to differ, so the text comparison with the fresh
    // object covers all the other saved fields.
    read.fineTuneRange50 = true;
    read.getState(a);
    fresh.getState(b);
    EXPECT_EQ(a.serialize(), b.serialize());
    ASSERT_TRUE(read.setState(parse(R"({"fineTuneRange50": true})")));
    EXPECT_TRUE(read.fineTuneRange50);
}

TEST(LayerSettings, CountsFromAStateAreLimitedBeforeUse) {
    // The pointer to member lets a single table drive checks on different int64_t fields; it is
    // applied to the settings object with .* in the loop.
    struct Case {
        const char* json;
        int64_t LayerSettings::*field;
        int64_t expected;
    };
    // Out-of-range counts are clamped to the nearest limit and not rejected: setState still
    // returns true, -4 voices become 0, and an exclusive zone maximum of 0 becomes 1. A value of
    // the wrong JSON type, as in the last row, gives the default of 16.
    const Case cases[] = {
        {R"({"polyphony": 1000000000000})", &LayerSettings::polyphony, LayerSettings::kMaxPolyphony},
        {R"({"polyphony": -4})", &LayerSettings::polyphony, 0},
        // A polyphony of 0 is a limit of its own (every note-on steals), not mono.
        {R"({"polyphony": 0})", &LayerSettings::polyphony, 0},
        {R"({"polyphonyLinux": 0})", &LayerSettings::polyphonyLinux, 0},
        {R"({"numClones": 99999999})", &LayerSettings::numClones, LayerSettings::kMaxClones},
        {R"({"numClones": -2})", &LayerSettings::numClones, 0},
        {R"({"maxExclusiveZones": 0})", &LayerSettings::maxExclusiveZones, 1},
        {R"({"globalTransposeRange": 100000})", &LayerSettings::globalTransposeRange, LayerSettings::kMaxPitchRange},
        // The automatic note's numbers are kept as stored; its message takes their low bits.
        {R"({"autoTriggerNoteNum": 300})", &LayerSettings::autoTriggerNoteNum, 300},
        {R"({"autoTriggerNoteNum": -20})", &LayerSettings::autoTriggerNoteNum, -20},
        {R"({"autoTriggerNoteNumChannel": 40})", &LayerSettings::autoTriggerNoteNumChannel, 40},
        {R"({"polyphony": "many"})", &LayerSettings::polyphony, 16},
    };
    for (const Case& c : cases) {
        LayerSettings s;
        ASSERT_TRUE(s.setState(parse(c.json)));
        EXPECT_EQ(s.*(c.field), c.expected) << c.json;
    }
    // A negative time is raised to 0 before its rate is derived. Taking the reciprocal of -5
    // directly would give -0.2, a fade running the wrong way; instead the rate is 0, as for a time
    // of 0.
    LayerSettings s;
    ASSERT_TRUE(s.setState(parse(R"({"stealVoiceFadeOutTimeMs": -5.0})")));
    EXPECT_FLOAT_EQ(s.stealVoiceFadeOutTimeMs, 0.0f);
    EXPECT_FLOAT_EQ(s.stealVoiceFadeOutRate, 0.0f);
}

// ---- layer ------------------------------------------------------------------------------------

TEST(Layer, NewLayerWritesEmptyRacks) {
    InstrumentFixture f;
    DvkLayer* layer = f.instrument->addLayer("L");
    ASSERT_NE(layer, nullptr);
    // The instance name is separate from the uid "L" passed to addLayer.
    EXPECT_EQ(layer->getInstanceName(), "Layer");
    picojson::value state{picojson::object()};
    layer->getState(state);
    // Empty racks are still written, as empty arrays, so a reader finds these keys in a new
    // layer's state.
    for (const char* key : {"oscs", "midiPlayers", "mods"}) {
        const picojson::value* member = Halvern::jsonMember(state, key);
        ASSERT_TRUE(member != nullptr && member->is<picojson::array>()) << key;
        EXPECT_TRUE(member->get<picojson::array>().empty()) << key;
    }
    // Effects have a different shape from the other racks: an object holding the array under "a",
    // not a bare array.
    EXPECT_EQ(Halvern::jsonMember(state, "fxs")->serialize(), R"({"a":[]})");
    EXPECT_EQ(Halvern::jsonMember(state, "mainEnv")->get<std::string>(), "");
    EXPECT_FALSE(Halvern::jsonMember(state, "isOff")->get<bool>());
    // A new layer leaves the clone count out of its state altogether, so code reading the state
    // must cope with the key being absent.
    EXPECT_EQ(Halvern::jsonMember(state, "numClones"), nullptr);
    EXPECT_EQ(Halvern::jsonMember(state, "path")->get<std::string>(), "@DvkLayer");
    // The oscillator-wide module is nested in the layer's state, and its uid is built from the
    // layer's: "L" plus ".oscGlobalParameters".
    EXPECT_EQ(Halvern::jsonMember(Halvern::jsonMember(state, "oscGlobalParameters") != nullptr
                                      ? *Halvern::jsonMember(state, "oscGlobalParameters")
                                      : picojson::value(),
                                  "uid")
                  ->get<std::string>(),
              "L.oscGlobalParameters");
}

TEST(Layer, StateRoundTripsIntoAnotherInstrument) {
    InstrumentFixture f;
    DvkLayer* layer = f.instrument->addLayer("L");
    ASSERT_NE(layer->addModulator("nVel", "Vel"), nullptr);
    ASSERT_NE(layer->addEffect("@ParallelChain", "Chain"), nullptr);
    layer->getLayerSettings().polyphony = 5;
    layer->getLayerSettings().numClones = 1;
    layer->setOff(true);
    layer->setParameter(DvkLayer::kLevel, 0.25f);
    const std::string saved = stateText(*layer);

    InstrumentFixture other;
    // The layer rack reads an array of layer states, hence the brackets around the single saved
    // object. Using a second instrument lets the same uids be loaded again without meeting the
    // originals.
    ASSERT_TRUE(other.instrument->getLayers().setState(parse("[" + saved + "]")));
    ASSERT_GE(other.instrument->getLayers().size(), 1u);
    DvkLayer* read = other.instrument->getLayers().getChild(0);
    EXPECT_EQ(stateText(*read), saved);
    EXPECT_EQ(uidsOf(read->getMods()), std::vector<std::string>{"Vel"});
    EXPECT_EQ(uidsOf(read->getFxs()), std::vector<std::string>{"Chain"});
    EXPECT_TRUE(read->isOff());
    EXPECT_EQ(read->getLayerSettings().polyphony, 5);
    // "numClones" 1 made one clone next to it.
    EXPECT_EQ(other.instrument->getLayers().size(), 2u);
}

TEST(Layer, OlderFiltersAndGmodsKeysAreRead) {
    InstrumentFixture f;
    DvkLayer* layer = f.instrument->addLayer("Old");
    const picojson::value state = parse(R"({"uid": "Old", "path": "@DvkLayer",
        "filters": [{"path": "@ParallelChain", "uid": "F1"}],
        "fxs": [{"path": "@ParallelChain", "uid": "F2"}],
        "mods": [{"path": "nVel", "uid": "M1"}],
        "gmods": [{"path": "nOffVel", "uid": "M2", "processingLevel": 1}]})");
    // With the older keys present, the key decides the level: "filters" entries become per-voice
    // effects and "fxs" entries pre-level ones, though neither gives a processingLevel. The
    // filters come first in the joined rack, which keeps F1 ahead of F2.
    ASSERT_TRUE(layer->setState(state));
    EXPECT_EQ(uidsOf(layer->getFxs()), (std::vector<std::string>{"F1", "F2"}));
    EXPECT_EQ(uidsOf(layer->getVoiceFxs()), std::vector<std::string>{"F1"});
    EXPECT_EQ(uidsOf(layer->getPreLevelFxs()), std::vector<std::string>{"F2"});
    EXPECT_EQ(uidsOf(layer->getMods()), (std::vector<std::string>{"M1", "M2"}));
    EXPECT_EQ(uidsOf(layer->getVoiceMods()), std::vector<std::string>{"M1"});
    EXPECT_EQ(uidsOf(layer->getLayerMods()), std::vector<std::string>{"M2"});
    // Saved again, everything is under "fxs" and "mods".
    picojson::value saved{picojson::object()};
    layer->getState(saved);
    EXPECT_EQ(Halvern::jsonMember(saved, "filters"), nullptr);
    EXPECT_EQ(Halvern::jsonMember(saved, "gmods"), nullptr);
    EXPECT_EQ(Halvern::jsonMember(*Halvern::jsonMember(saved, "fxs"), "a")->get<picojson::array>().size(), 2u);
    EXPECT_EQ(Halvern::jsonMember(saved, "mods")->get<picojson::array>().size(), 2u);
}

// An older layout key of another JSON type counts as absent: the current layout is read.
TEST(Layer, OlderLayoutKeysOfAnotherTypeCountAsAbsent) {
    InstrumentFixture f;
    DvkLayer* layer = f.instrument->addLayer("Odd");
    const picojson::value state = parse(R"({"uid": "Odd", "path": "@DvkLayer", "filters": "none", "gmods": 7,
        "fxs": [{"path": "@ParallelChain", "uid": "F2", "processingLevel": 2}],
        "mods": [{"path": "nOffVel", "uid": "M2", "processingLevel": 1}]})");
    // Here the modules' own processingLevel must count: 2 puts F2 in the post-level rack and 1
    // puts M2 in the layer-wide one. Had the string under "filters" been taken for the older
    // layout, F2 would be expected in the pre-level rack, as in the test above.
    ASSERT_TRUE(layer->setState(state));
    EXPECT_EQ(uidsOf(layer->getFxs()), std::vector<std::string>{"F2"});
    EXPECT_EQ(uidsOf(layer->getPostLevelFxs()), std::vector<std::string>{"F2"});
    EXPECT_TRUE(layer->getPreLevelFxs().empty());
    EXPECT_EQ(uidsOf(layer->getLayerMods()), std::vector<std::string>{"M2"});
    EXPECT_TRUE(layer->getVoiceMods().empty());
}

// Duplicating a sealed layer gives an unsealed copy whose modules are unsealed too.
TEST(Layer, DuplicateOfASealedLayerIsUnsealedThroughout) {
    InstrumentFixture f;
    DvkLayer* layer = f.instrument->addLayer("L");
    ASSERT_NE(layer->addEffect("@ParallelChain", "E"), nullptr);
    ASSERT_NE(layer->addModulator("nVel", "V"), nullptr);
    layer->setSealed(true);
    EXPECT_TRUE(layer->getFxs().getChild(0)->isSealed());
    // Per-voice modulators are never sealed.
    EXPECT_FALSE(layer->getMods().getChild(0)->isSealed());
    // The cast gives null both for a failed duplication and for a module of another type, so the
    // assertion below covers the two cases.
    auto* copy = dynamic_cast<DvkLayer*>(f.instrument->duplicateModule(layer));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isSealed());
    ASSERT_EQ(copy->getFxs().size(), 1u);
    EXPECT_FALSE(copy->getFxs().getChild(0)->isSealed());
}

TEST(Layer, RenameMovesTheOscillatorWideUidAndEveryListenerHearsBoth) {
    InstrumentFixture f;
    f.instrument->makePrimary(true);
    DvkLayer* layer = f.instrument->addLayer("Lead");
    ASSERT_NE(layer->getGlobalOscParameters(), nullptr);
    EXPECT_EQ(layer->getGlobalOscParameters()->getUid(), "Lead.oscGlobalParameters");
    // Subscribed after the oscillator-wide module, so its nested raise happens while this
    // listener is still ahead in the outer raise.
    std::vector<std::pair<std::string, std::string>> heard;
    bool registeredWhenHeard = false;
    auto id = f.events.moduleRenamed.subscribe([&](const std::string& from, const std::string& to) {
        heard.emplace_back(from, to);
        // The oscillator-wide module tells of its new uid once the registry holds it.
        if (to == "Pad.oscGlobalParameters")
            registeredWhenHeard = f.registered(to) && !f.registered(from);
    });

    // The rename raises moduleRenamed for the layer; during that raise the oscillator-wide module
    // renames itself and raises the event again. The nested raise finishes first, which is why the
    // pair for "Pad.oscGlobalParameters" is expected before the pair for "Pad".
    ASSERT_TRUE(layer->changeUid("Pad"));
    EXPECT_EQ(layer->getGlobalOscParameters()->getUid(), "Pad.oscGlobalParameters");
    EXPECT_TRUE(f.registered("Pad.oscGlobalParameters"));
    EXPECT_FALSE(f.registered("Lead.oscGlobalParameters"));
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{
                         {"Lead.oscGlobalParameters", "Pad.oscGlobalParameters"}, {"Lead", "Pad"}}));
    EXPECT_TRUE(registeredWhenHeard);

    // A uid that merely begins with the layer's changes nothing here.
    DvkLayer* other = f.instrument->addLayer("PadX");
    // "PadX" shares the prefix "Pad", so matching on the bare prefix would wrongly carry this
    // rename over to the first layer's module.
    ASSERT_TRUE(other->changeUid("Other"));
    EXPECT_EQ(layer->getGlobalOscParameters()->getUid(), "Pad.oscGlobalParameters");
}

TEST(Layer, ParameterDisplaysAndParameterDrivenSettings) {
    InstrumentFixture f;
    f.project.maxPolyphony = 64;
    DvkLayer* layer = f.instrument->addLayer("L");
    struct Display {
        int32_t index;
        float value;
        const char* text;
    };
    // Worked values: at index 4, 0.3 shows the two shares as 70:30. At index 2 the text fits a
    // cubic curve up to 100 ms, since 0.5 cubed is 0.125 and gives 12.5 ms.
    for (const Display& d : {Display{4, 0.0f, "L"}, Display{4, 1.0f, "R"}, Display{4, 0.5f, "C"},
                             Display{4, 0.3f, "70:30"}, Display{15, 0.0f, "None"}, Display{15, 1.0f, "63"},
                             Display{2, 0.5f, "12.5 ms"}, Display{2, 1.0f, "100 ms"}})
        EXPECT_EQ(layer->getParameterDisplay(d.index, d.value), d.text) << d.index << " " << d.value;

    // The two flags let parameters drive these settings. Parameter changes are dispatched before
    // the settings are read, and the ends of the polyphony parameter then stand for 1 voice and
    // for the project's maximum of 64.
    LayerSettings& s = layer->getLayerSettings();
    s.useParameterForExclusiveZone = true;
    s.useParametersForPolyAndTrueLegato = true;
    layer->setParameter(DvkLayer::kExclusiveZone, 1.0f);
    layer->setParameter(DvkLayer::kPolyphonyParameter, 0.0f);
    layer->dispatchParameterChanges();
    EXPECT_EQ(s.exclusiveZone, 63);
    EXPECT_EQ(s.polyphony, 1);
    layer->setParameter(DvkLayer::kPolyphonyParameter, 1.0f);
    layer->dispatchParameterChanges();
    EXPECT_EQ(s.polyphony, 64);
    EXPECT_EQ(layer->getPolyphonyLimit(), 64);

    // With a maximum polyphony of 1, applying the settings does not divide by zero.
    f.project.maxPolyphony = 1;
    layer->applySettings();
    EXPECT_FLOAT_EQ(layer->getParameter(DvkLayer::kPolyphonyParameter), 0.0f);
}

TEST(Layer, OscillatorWideTuneDisplayFollowsTheFineTuneRange) {
    InstrumentFixture f;
    DvkLayer* layer = f.instrument->addLayer("L");
    Dvk::LayerGlobalOscParameters& global = *layer->getGlobalOscParameters();
    struct Case {
        bool range50;
        float value;
        const char* text;
    };
    // The value spans the range symmetrically around 0.5: 0.26 gives (2 x 0.26 - 1) x 50 = -24.
    // Without the 50 range the ends are -100 and 100.
    for (const Case& c : {Case{true, 1.0f, "50"}, Case{false, 1.0f, "100"}, Case{true, 0.0f, "-50"},
                          Case{false, 0.0f, "-100"}, Case{true, 0.26f, "-24"}}) {
        // The flag is changed on the layer's settings, yet the display of the oscillator-wide
        // module must follow it at once, with no call in between.
        layer->getLayerSettings().fineTuneRange50 = c.range50;
        EXPECT_EQ(global.getParameterDisplay(Dvk::DvkOsc::kTune, c.value), c.text) << c.value;
    }
}

TEST(Layer, ModulatedBypassSwitchesAtOneHalf) {
    InstrumentFixture f;
    DvkLayer* layer = f.instrument->addLayer("L");
    Dvk::LayerModulationProcessor& target = *layer->getModulationProcessor();
    // The threshold belongs to the bypassed side: exactly 0.5 still bypasses, and only a value
    // above it lets the layer run.
    target.setModulationValue(0, 0.5f);
    EXPECT_TRUE(layer->isBypassed());
    target.setModulationValue(0, 0.51f);
    EXPECT_FALSE(layer->isBypassed());
    // Among indices 0 to 15 only 4, the one displayed from L to R, is bipolar.
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(target.isBaseValueBipolar(i), i == 4) << i;
    layer->setParameter(DvkLayer::kExclusiveZone, 0.75f);
    EXPECT_FLOAT_EQ(target.getBaseValue(15), 0.75f);
    // An index well past those sixteen reads as 0 instead of failing.
    EXPECT_FLOAT_EQ(target.getBaseValue(40), 0.0f);
}

TEST(Layer, EnvelopeModulatorAndLevelRacks) {
    InstrumentFixture f;
    DvkLayer* layer = f.instrument->addLayer("L");
    Dvk::DvkModulator* a = layer->addModulator("nVel", "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(layer->getMods().size(), 1u);
    // A module sits in the full rack and in exactly one level rack. Summing the sizes checks this
    // without fixing which level a new modulator gets.
    EXPECT_EQ(layer->getVoiceMods().size() + layer->getLayerMods().size(), 1u);
    ASSERT_NE(layer->addEffect("@ParallelChain", "E"), nullptr);
    // Replacing an effect by name keeps its place and leaves no stale entry in a level rack.
    ASSERT_NE(layer->addEffect("@ParallelChain", "E"), nullptr);
    EXPECT_EQ(layer->getFxs().size(), 1u);
    EXPECT_EQ(layer->getVoiceFxs().size() + layer->getPreLevelFxs().size() + layer->getPostLevelFxs().size(), 1u);
    // Picks whichever level rack holds the effect and compares pointers, so a leftover entry for
    // the replaced object would not pass as the new one.
    EXPECT_EQ(layer->getFxs().getChild(0), layer->getVoiceFxs().size() == 1 ? layer->getVoiceFxs().getChild(0)
                                            : layer->getPreLevelFxs().size() == 1
                                                ? layer->getPreLevelFxs().getChild(0)
                                                : layer->getPostLevelFxs().getChild(0));
}

} // namespace
} // namespace zorv::test
