// The FM synth's structure: row work of setParameter (voice modes, older presets, row types that
// follow other rows, slot records, note counters, voice cost) and its properties (state-load
// bracket, meters, refused ids), including the state-load bracket asked for from inside a render.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/fm6/FM6.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::fourCharCode;
using Vantor::Q6Z::FM6::FM6;
using Rig = zorv::test::InstrumentRig<FM6>;

uint64_t fm6Id(const char (&code)[5]) {
    return static_cast<uint64_t>(fourCharCode(code));
}

std::string fm6Text(FM6& synth, int row) {
    char text[72];
    synth.getParameterInfo(row)->type->valueWithUnit(text, sizeof text, synth.getParameter(row));
    // Option lists have no unit: the blank before it is dropped.
    std::string shown(text);
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    return shown;
}

const void* fm6Version(intptr_t version) {
    return reinterpret_cast<const void*>(version);
}

TEST(Fm6VoiceModes, PolyphonySetsTheVoiceLimit) {
    Rig rig;
    FM6& synth = *rig.instrument;
    EXPECT_EQ(synth.getVoiceLimit(), 6); // the default, option 6
    const struct {
        int option;
        int limit;
        bool retrigger;
    } cases[] = {{0, 1, false}, {1, 1, true}, {2, 2, false}, {7, 7, false}, {8, 64, false}};
    for (const auto& c : cases) {
        synth.setParameter(627, static_cast<float>(c.option) / 8.0f);
        EXPECT_EQ(synth.getVoiceLimit(), c.limit) << c.option;
        EXPECT_EQ(synth.isRetrigger(), c.retrigger) << c.option;
    }
    // A new limit hands every voice back at the next render and tells the observer (event 7).
    const size_t resets = rig.observer->count(7);
    synth.setParameter(627, 0.25f);
    rig.render(64);
    EXPECT_EQ(rig.observer->count(7), resets + 1);
    EXPECT_EQ(synth.getMaxVoices(), 2);
}

TEST(Fm6Presets, OlderVersionsConvertTempoSyncAndPolyphonyOnlyWhereTheyDiffer) {
    Rig rig;
    FM6& synth = *rig.instrument;
    ASSERT_TRUE(synth.setProperty(fm6Id("opbs"), fm6Version(2), 0));
    EXPECT_TRUE(synth.isLoadingState());
    synth.setParameter(415, 0.0f); // reversed in version 2: option "16"
    synth.setParameter(627, 0.5f); // version 2 already uses the 9-option scale: option 4
    ASSERT_TRUE(synth.setProperty(fm6Id("opas"), nullptr, 0));
    EXPECT_FALSE(synth.isLoadingState());
    EXPECT_EQ(fm6Text(synth, 415), "16");
    EXPECT_EQ(synth.getVoiceLimit(), 4);

    ASSERT_TRUE(synth.setProperty(fm6Id("opbs"), fm6Version(1), 0));
    synth.setParameter(627, 0.5f); // version 1: min(8, int(16 x 0.5 + 0.5)) → option 8, "Poly"
    synth.setParameter(417, 0.25f);
    ASSERT_TRUE(synth.setProperty(fm6Id("opas"), nullptr, 0));
    // The converted values are the stored ones, so re-applying them in prepare keeps them.
    EXPECT_EQ(synth.getVoiceLimit(), 64);
    EXPECT_FLOAT_EQ(synth.getParameter(417), 0.75f);

    // Outside a load nothing is converted.
    synth.setParameter(415, 0.0f);
    EXPECT_EQ(fm6Text(synth, 415), "OFF");
}

TEST(Fm6Presets, LfoSyncSwitchesTheSpeedRowToDivisionsWithoutChangingItsValue) {
    Rig rig;
    FM6& synth = *rig.instrument;
    synth.setParameter(78, 0.625f);
    EXPECT_EQ(fm6Text(synth, 78).find("Hz") != std::string::npos, true);
    rig.observer->events.clear();
    synth.setParameter(429, 1.0f);
    EXPECT_FLOAT_EQ(synth.getParameter(78), 0.625f);
    EXPECT_EQ(fm6Text(synth, 78), "4"); // option int(0.625 x 16 + 0.5) = 10 of the divisions
    bool rowChanged = false;
    for (const auto& e : rig.observer->events)
        rowChanged = rowChanged || (e.event == 3 && e.index == 78);
    EXPECT_TRUE(rowChanged);
    synth.setParameter(429, 0.0f);
    EXPECT_EQ(fm6Text(synth, 78).find("Hz") != std::string::npos, true);
    EXPECT_EQ(synth.getParameterInfo(83)->type, synth.getParameterInfo(78)->type); // LFO 2 untouched
}

TEST(Fm6Presets, SampleLoopedChoosesWhetherTheDecayRowShowsOff) {
    Rig rig;
    FM6& synth = *rig.instrument;
    EXPECT_EQ(fm6Text(synth, 220), "OFF");
    synth.setParameter(437, 1.0f);
    EXPECT_EQ(fm6Text(synth, 220), "5000.00 ms");
    rig.observer->events.clear();
    synth.setParameter(437, 0.0f);
    EXPECT_EQ(fm6Text(synth, 220), "OFF");
    EXPECT_EQ(rig.observer->count(3), 1u);
    synth.setParameter(437, 0.2f); // still off: no new row description
    EXPECT_EQ(rig.observer->count(3), 1u);
}

TEST(Fm6Presets, RowsFillTheSlotsCountersAndVoiceCost) {
    Rig rig;
    FM6& synth = *rig.instrument;
    // Slot 3: source "Lfo1" (27 of 35), target row 22, enabled, range, "Unipolar (reverse)".
    synth.setParameter(222 + 12, 27.0f / 35.0f);
    synth.setParameter(223 + 12, 22.0f / 221.0f);
    synth.setParameter(224 + 12, 1.0f);
    synth.setParameter(225 + 12, 0.25f);
    synth.setParameter(226 + 12, 0.75f);
    synth.setParameter(227 + 12, 1.0f);
    synth.setParameter(634, 7.0f / 14.0f);
    synth.setParameter(666, 0.3f);
    const auto& slot = synth.getSlot(2);
    EXPECT_EQ(slot.source, 27);
    EXPECT_EQ(slot.target, 22);
    EXPECT_TRUE(slot.enabled);
    EXPECT_FLOAT_EQ(slot.minimum, 0.25f);
    EXPECT_FLOAT_EQ(slot.maximum, 0.75f);
    EXPECT_EQ(slot.type, 3);
    EXPECT_EQ(slot.shaper, 7);
    EXPECT_FLOAT_EQ(slot.shapingAmount, 0.3f);

    // Defaults: counter 1 covers 2 notes ("Wrap"), counter 2 covers 5 ("Ping Pong").
    EXPECT_EQ(synth.getNoteCounter(0).range, 2);
    EXPECT_FLOAT_EQ(synth.getNoteCounter(0).step, 1.0f);
    EXPECT_EQ(synth.getNoteCounter(1).range, 5);
    EXPECT_FLOAT_EQ(synth.getNoteCounter(1).step, 0.25f);
    EXPECT_EQ(synth.getNoteCounter(1).mode, 2);

    // 8 per enabled operator and per filter that is on.
    EXPECT_EQ(synth.getVoiceCost(), 8);
    synth.setParameter(629, 1.0f);
    synth.setParameter(426, 3.0f / 23.0f);
    EXPECT_EQ(synth.getFilterType(0), 3);
    EXPECT_EQ(synth.getVoiceCost(), 24);
    synth.setParameter(696, 1.0f);
    EXPECT_FLOAT_EQ(synth.getTimeStretch(), 4.0f);
}

TEST(Fm6Presets, IndicesOutsideTheTableAreIgnored) {
    Rig rig;
    FM6& synth = *rig.instrument;
    const int before = synth.getParameterChanges();
    rig.observer->events.clear();
    for (int64_t index : {int64_t{-1}, int64_t{702}, int64_t{703}, int64_t{1} << 40})
        synth.setParameter(index, 0.5f);
    synth.setParameter(5, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(synth.getParameterChanges(), before);
    EXPECT_TRUE(rig.observer->events.empty());
    EXPECT_FLOAT_EQ(synth.getParameter(5), 0.5f);
}

TEST(Fm6Properties, AnswersTheListedIdsOnly) {
    Rig rig;
    FM6& synth = *rig.instrument;
    const int before = synth.getParameterChanges();
    const char chunk[] = "anything";
    EXPECT_TRUE(synth.setProperty(fm6Id("chnk"), chunk, sizeof chunk));
    EXPECT_TRUE(synth.setProperty(fm6Id("chna"), nullptr, 0));
    EXPECT_EQ(synth.getParameterChanges(), before);
    EXPECT_FALSE(synth.setProperty(fm6Id("abcd"), nullptr, 0));
    const char folder[] = "/content/fm6";
    EXPECT_FALSE(synth.setProperty(703, folder, sizeof folder)); // stored, passed on

    int64_t size = -1;
    for (uint64_t k : {0u, 31u}) {
        size = -1;
        EXPECT_NE(synth.getProperty(fm6Id("im00") + k, size), nullptr);
        EXPECT_EQ(size, 4);
        EXPECT_NE(synth.getProperty(fm6Id("om00") + k, size), nullptr);
        EXPECT_EQ(size, 4);
    }
    EXPECT_EQ(synth.getProperty(fm6Id("im00") + 32, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(Fm6Properties, StateLoadSilencesRenderingUntilItEnds) {
    Rig rig;
    FM6& synth = *rig.instrument;
    ASSERT_TRUE(synth.setProperty(fm6Id("opbs"), fm6Version(3), 0));
    rig.render(128);
    EXPECT_EQ(rig.status & 2u, 0u); // a load in progress is not reported silent
    for (float v : rig.left)
        ASSERT_EQ(v, 0.0f);
    ASSERT_TRUE(synth.setProperty(fm6Id("opas"), nullptr, 0));
    rig.render(64);
    EXPECT_NE(rig.status & 2u, 0u); // no voice: silent
}

// A host that restores state from inside a block (here: from the observer's notice of the voice
// reset, which comes from the render) would wait for its own render forever; the bracket is
// refused there instead.
class Fm6ReentrantObserver : public zorv::test::RecordingObserver {
public:
    void notify(Vantor::Q6Z::xrDSP* source, int event, int64_t index, const void* data, int64_t size,
                float value) override {
        RecordingObserver::notify(source, event, index, data, size, value);
        if (event == 7 && synth != nullptr && reentered < 1) {
            ++reentered;
            beginAnswer = synth->setProperty(fm6Id("opbs"), fm6Version(3), 0);
            endAnswer = synth->setProperty(fm6Id("opas"), nullptr, 0);
        }
    }
    FM6* synth = nullptr;
    int reentered = 0;
    bool beginAnswer = true;
    bool endAnswer = true;
};

TEST(Fm6Properties, StateLoadBracketIsRefusedFromInsideARender) {
    Rig rig;
    FM6& synth = *rig.instrument;
    auto* watcher = new Fm6ReentrantObserver();
    synth.setObserver(watcher);
    synth.setParameter(627, 1.0f); // a new voice limit: the next render resets and notifies
    watcher->synth = &synth;
    rig.render(64);
    ASSERT_EQ(watcher->reentered, 1);
    EXPECT_FALSE(watcher->beginAnswer);
    EXPECT_FALSE(watcher->endAnswer);
    EXPECT_FALSE(synth.isLoadingState());
    // Outside the render the bracket works as ever.
    EXPECT_TRUE(synth.setProperty(fm6Id("opbs"), fm6Version(3), 0));
    EXPECT_TRUE(synth.setProperty(fm6Id("opas"), nullptr, 0));
    rig.observer = nullptr; // the rig's observer was replaced (and deleted)
}

} // namespace ZORV_TEST_FILE
