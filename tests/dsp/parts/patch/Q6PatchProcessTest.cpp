// Patch processing through the library host: the switch crossfade of muted, unmuted and soloed
// parts, the idle thread's reset, containers and MIDI parts, render modes, and raw MIDI bytes.
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Assignment.h"

#include "tests/support/TestFileNamespace.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr float kRate = 44100.0f;
// 1378 samples (1/32 s at 44.1 kHz) are 53 blocks of 26.
constexpr int kBlock = 26;
constexpr int kFadeBlocks = 53;

// A test part: adds `level` to channels 0 and 1 (a source) or multiplies them by `gain` (an
// effect), records what channel 0 holds after it, the events it gets and its resets.
class ProbePart : public xrDSP {
public:
    ProbePart(xrDSP_Parent* owner, float level_, float gain_) : xrDSP(owner, nullptr), level(level_), gain(gain_) {
        seen.reserve(8192);
    }
    bool prepare(xrStreamInfo* s) override {
        if (s == nullptr)
            ++resets;
        return xrDSP::prepare(s);
    }
    void process(float**, float** b, int frames, uint64_t* flags, int offset) noexcept override {
        ++blocks;
        for (int c = 0; c < 2; ++c)
            for (int j = offset; j < offset + frames; ++j)
                b[c][j] = b[c][j] * gain + level;
        if (level != 0.0f)
            *flags &= ~uint64_t{2};
        for (int j = offset; j < offset + frames; ++j)
            if (seen.size() < seen.capacity())
                seen.push_back(b[0][j]);
    }
    void update(int flags, double) override { lastUpdate = flags; }
    bool setProperty(uint64_t id, const void* data, int64_t size) override {
        if (id == static_cast<uint64_t>(fourCharCode("Q6ps")) && size == sizeof(Q6PatchSettings))
            settings = static_cast<const Q6PatchSettings*>(data);
        return true;
    }
    bool processEvent(const void* event) override {
        records.push_back(MidiEventRecord::fromBytes(event, sizeof(MidiEventRecord)));
        return true;
    }
    float level;
    float gain;
    const Q6PatchSettings* settings = nullptr;
    int lastUpdate = -1;
    int resets = 0;
    int blocks = 0;
    std::vector<float> seen;
    std::vector<MidiEventRecord> records;
};

struct ProcessRig {
    ProcessRig() : host(kRate, kBlock, 2) {}
    ProbePart* add(int category, float level, float gain) {
        auto* slot = new Q6PartSlot();
        slot->init();
        slot->fade = 0.0f;
        slot->category = category;
        slot->receivesNotes = category != kQ6CategoryEffect;
        auto* part = new ProbePart(&host.getPatch(), level, gain);
        slot->module = part;
        slot->buildParameterRows();
        EXPECT_TRUE(host.getPatch().insertSlot(host.getPatch().getPartCount(), slot, nullptr));
        return part;
    }
    void set(int index, int32_t row, bool on) { host.getPatch().setPartParameterByIndex(index, row, on ? 1.0f : 0.0f); }
    int state(int index) { return (*host.getPatch().getInstalledParts())[index].slot->state.load(); }
    void blocks(int count) {
        for (int i = 0; i < count; ++i)
            host.renderBlock(kBlock);
    }
    PatchHost host;
};

} // namespace

// A muted effect fades from processed to dry over 1378 samples and stays dry; unmuting before
// idle has reset it changes nothing; after the reset it fades back in over the same time.
TEST(Q6PatchProcess, MutedEffectCrossfadesOutIsResetByIdleAndFadesBackIn) {
    ProcessRig rig;
    rig.add(kQ6CategoryInstrument, 1.0f, 1.0f);
    ProbePart* effect = rig.add(kQ6CategoryEffect, 0.0f, 0.5f);
    ProbePart* probe = rig.add(kQ6CategoryEffect, 0.0f, 1.0f);
    rig.host.prepare();
    rig.blocks(2);
    EXPECT_FLOAT_EQ(0.5f, probe->seen.back());

    rig.set(1, Q6Assignment::kMuteRow, true);
    std::size_t start = probe->seen.size();
    rig.blocks(kFadeBlocks - 1);
    EXPECT_EQ(kQ6PartFading, rig.state(1));
    rig.blocks(1);
    EXPECT_EQ(kQ6PartFaded, rig.state(1));
    for (std::size_t t = 0; t < 1378; t += 53) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(0.5f + 0.5f * static_cast<float>(t) / 1378.125f, probe->seen[start + t], 1e-4f);
    }
    const int processed = effect->blocks;
    rig.set(1, Q6Assignment::kMuteRow, false);
    rig.blocks(3);
    EXPECT_EQ(processed, effect->blocks) << "a faded part waits for its reset";
    EXPECT_FLOAT_EQ(1.0f, probe->seen.back());
    EXPECT_EQ(0, effect->resets);

    rig.host.idle();
    EXPECT_EQ(kQ6PartOff, rig.state(1));
    EXPECT_EQ(1, effect->resets);
    start = probe->seen.size();
    rig.blocks(kFadeBlocks);
    EXPECT_EQ(kQ6PartPlaying, rig.state(1));
    EXPECT_FLOAT_EQ(1.0f, probe->seen[start]);
    EXPECT_NEAR(0.75f, probe->seen[start + 689], 1e-3f);
    rig.blocks(1);
    EXPECT_FLOAT_EQ(0.5f, probe->seen.back());
}

// Soloing an instrument: instruments after it fall silent in the same block, those before it
// from the next block; the effect keeps processing. Unsoloing brings them back.
TEST(Q6PatchProcess, SoloSilencesOtherInstrumentsFromTheNextBlockWhileEffectsPlayOn) {
    ProcessRig rig;
    rig.add(kQ6CategoryInstrument, 1.0f, 1.0f);
    rig.add(kQ6CategoryInstrument, 2.0f, 1.0f);
    rig.add(kQ6CategoryInstrument, 4.0f, 1.0f);
    ProbePart* effect = rig.add(kQ6CategoryEffect, 0.0f, 0.5f);
    rig.host.prepare();
    rig.blocks(1);
    EXPECT_FLOAT_EQ(3.5f, effect->seen.back());

    rig.set(1, Q6Assignment::kSoloRow, true);
    rig.blocks(1);
    EXPECT_EQ(kQ6PartPlaying, rig.state(0)) << "rendered before the soloed part";
    EXPECT_EQ(kQ6PartFading, rig.state(2));
    EXPECT_TRUE(rig.host.getPatch().getPlayState().partSoloed);
    rig.blocks(1);
    EXPECT_EQ(kQ6PartFading, rig.state(0));
    rig.blocks(kFadeBlocks);
    EXPECT_EQ(kQ6PartFaded, rig.state(0));
    EXPECT_EQ(kQ6PartFaded, rig.state(2));
    EXPECT_FLOAT_EQ(1.0f, effect->seen.back()) << "the soloed instrument through the effect";

    rig.set(1, Q6Assignment::kSoloRow, false);
    rig.host.idle();
    // The first block still sees the solo of the block before; then both fade in.
    rig.blocks(kFadeBlocks + 2);
    EXPECT_FALSE(rig.host.getPatch().getPlayState().partSoloed);
    EXPECT_EQ(kQ6PartPlaying, rig.state(0));
    EXPECT_FLOAT_EQ(3.5f, effect->seen.back());
}

// A container with two children passes audio on; the children are neither rendered nor given
// events. A muted MIDI part's child keeps rendering and gets its notes.
TEST(Q6PatchProcess, ContainersSkipTheirChildrenAndMutedMidiPartsPassThemOn) {
    ProcessRig rig;
    rig.add(kQ6CategoryInstrument, 1.0f, 1.0f);
    ASSERT_TRUE(rig.host.addPart(1, "Q6Part", "Box"));
    ProbePart* inner[2] = {rig.add(kQ6CategoryInstrument, 8.0f, 1.0f), rig.add(kQ6CategoryEffect, 0.0f, 0.0f)};
    ProbePart* midi = rig.add(kQ6CategoryMidiPart, 0.0f, 1.0f);
    ProbePart* child = rig.add(kQ6CategoryInstrument, 0.0f, 1.0f);
    rig.host.getPatch().setPartChildCount(1, 2);
    rig.set(4, Q6Assignment::kMuteRow, true);
    rig.host.prepare();
    const uint8_t note[3] = {0x90, 60, 100};
    for (int block = 0; block < 3; ++block) {
        EXPECT_TRUE(rig.host.midi(note, sizeof note));
        rig.host.renderBlock(kBlock);
    }
    ASSERT_EQ(1, (*rig.host.getPatch().getInstalledParts())[4].childCount);
    for (ProbePart* skipped : inner) {
        EXPECT_EQ(0, skipped->blocks);
        EXPECT_TRUE(skipped->records.empty());
    }
    EXPECT_EQ(0, midi->blocks);
    EXPECT_TRUE(midi->records.empty());
    EXPECT_EQ(3, child->blocks);
    EXPECT_EQ(3u, child->records.size());
    // An instrument renders into cleared buffers and what the parts above left is added back
    // after it (stacked instruments add): the child writes nothing of its own, and the source
    // passed through the container reaches the output.
    EXPECT_FLOAT_EQ(0.0f, child->seen.back());
    EXPECT_NEAR(1.0f, rig.host.getOutput(0)[kBlock - 1], 0.01f) << "the source passed through the container";
}

// Instruments add, whatever each does with the buffers it is given: one that multiplies what it
// finds (an output stage over the whole buffer) changes only its own sound, and one that writes
// without clearing first follows one that does without wiping it.
TEST(Q6PatchProcess, StackedInstrumentsAddWhateverTheyDoWithTheirBuffers) {
    ProcessRig rig;
    rig.add(kQ6CategoryInstrument, 1.0f, 1.0f);
    rig.add(kQ6CategoryInstrument, 2.0f, 0.5f); // its stage halves what it finds
    rig.add(kQ6CategoryInstrument, 4.0f, 0.0f); // it writes over what it finds
    ProbePart* effect = rig.add(kQ6CategoryEffect, 0.0f, 1.0f);
    rig.host.prepare();
    rig.blocks(2);
    EXPECT_FLOAT_EQ(7.0f, effect->seen.back());
    EXPECT_NEAR(7.0f, rig.host.getOutput(1)[kBlock - 1], 0.01f);
}

// Render mode 2 with the global send level at 1.0: the parts render on send bus 1 as it is.
TEST(Q6PatchProcess, SendBusModeAtUnitySendLevelLeavesTheBusUnscaled) {
    ProcessRig rig;
    ProbePart* probe = rig.add(kQ6CategoryEffect, 0.0f, 1.0f);
    Q6Patch& patch = rig.host.getPatch();
    patch.setParameter(82, 2.0f / 5.0f);
    ASSERT_EQ(2, patch.getPlayState().renderMode);
    patch.setParameter(83, std::sqrt(0.5f));
    ASSERT_NEAR(1.0f, patch.getPlayState().auxGainTarget, 1e-6f);
    rig.host.prepare();
    for (int block = 0; block < 3; ++block) {
        rig.host.beginBlock(kBlock);
        float** bus = rig.host.getStreamManager().getSendBus(0, 2);
        for (int j = 0; j < kBlock; ++j)
            bus[0][j] = bus[1][j] = 0.25f + 0.01f * static_cast<float>(j);
        rig.host.process(kBlock);
        rig.host.endBlock(kBlock);
    }
    ASSERT_EQ(3u * kBlock, probe->seen.size());
    for (int j = 0; j < kBlock; ++j)
        EXPECT_NEAR(0.25f + 0.01f * static_cast<float>(j), probe->seen[2 * kBlock + j], 1e-6f);
}

// Raw MIDI bytes through the host: the prefix carries a sample offset, short messages are
// padded, and what cannot be read whole is refused.
TEST(Q6PatchProcess, HostTakesRawMidiWithAndWithoutThePrefix) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool accepted;
        int kind;   // record kind the part gets, 0 for none
        int offset; // its sample offset
    };
    const Case cases[] = {
        {{0x90, 60, 100}, true, 0x10, 0},
        {{0x70, 0x90, 61, 100, 1, 3}, true, 0x10, 131},
        {{0x70, 0x80, 61, 0, 0, 5, 9}, true, 0x20, 5},
        {{0x90, 62}, true, 0x20, 0}, // velocity missing: read as 0, a note-off
        {{0xF8}, true, 0, 0},
        {{0x70, 0x90, 60}, false, 0, 0},
        {{}, false, 0, 0},
    };
    ProcessRig rig;
    ProbePart* part = rig.add(kQ6CategoryInstrument, 0.0f, 1.0f);
    rig.host.prepare();
    rig.blocks(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        part->records.clear();
        EXPECT_EQ(c.accepted, rig.host.midi(c.bytes.data(), c.bytes.size()));
        if (c.kind == 0) {
            EXPECT_TRUE(part->records.empty());
            continue;
        }
        ASSERT_EQ(1u, part->records.size());
        EXPECT_EQ(c.kind, part->records[0].kind());
        EXPECT_EQ(c.offset, part->records[0].sampleOffset);
    }
}

// Parts the idle thread is about to reset, or resetting, get no events.
TEST(Q6PatchProcess, FadedAndResettingPartsGetNoEvents) {
    ProcessRig rig;
    ProbePart* part = rig.add(kQ6CategoryInstrument, 0.0f, 1.0f);
    rig.host.prepare();
    rig.blocks(1);
    const uint8_t note[3] = {0x90, 60, 100};
    for (int state : {kQ6PartFaded, kQ6PartResetting}) {
        (*rig.host.getPatch().getInstalledParts())[0].slot->state.store(state);
        EXPECT_TRUE(rig.host.midi(note, sizeof note));
    }
    EXPECT_TRUE(part->records.empty());
}

// The demo synth through a real compressor: muting the compressor fades it out within 1378
// samples, idle resets it, and unmuting fades it in again; the output never stops or breaks.
TEST(Q6PatchProcess, DemoSynthThroughCompressorSwitchesCleanly) {
    ProcessRig rig;
    ASSERT_TRUE(rig.host.addPart(0, "KrxSynthDemo", "Synth"));
    ASSERT_TRUE(rig.host.addPart(1, "Compressor", "Comp"));
    rig.host.prepare();
    const uint8_t note[3] = {0x90, 57, 110};
    ASSERT_TRUE(rig.host.midi(note, sizeof note));
    rig.blocks(20);
    rig.set(1, Q6Assignment::kMuteRow, true);
    float energy = 0.0f;
    for (int block = 0; block < kFadeBlocks; ++block) {
        rig.blocks(1);
        for (int j = 0; j < kBlock; ++j) {
            ASSERT_TRUE(std::isfinite(rig.host.getOutput(0)[j]));
            energy += std::fabs(rig.host.getOutput(0)[j]);
        }
    }
    EXPECT_GT(energy, 0.0f);
    EXPECT_EQ(kQ6PartFaded, rig.state(1));
    rig.host.idle();
    EXPECT_EQ(kQ6PartOff, rig.state(1));
    rig.set(1, Q6Assignment::kMuteRow, false);
    rig.blocks(kFadeBlocks);
    EXPECT_EQ(kQ6PartPlaying, rig.state(1));
}

// update installs a pending part array first and reaches every entry, children included.
TEST(Q6PatchProcess, UpdateInstallsThePartsAndReachesEveryEntry) {
    ProcessRig rig;
    ProbePart* parts[2] = {rig.add(kQ6CategoryMidiPart, 0.0f, 1.0f), rig.add(kQ6CategoryInstrument, 0.0f, 1.0f)};
    EXPECT_EQ(nullptr, rig.host.getPatch().getInstalledParts());
    rig.host.getPatch().update(0x20, 0.0);
    ASSERT_NE(nullptr, rig.host.getPatch().getInstalledParts());
    EXPECT_EQ(1, (*rig.host.getPatch().getInstalledParts())[0].childCount);
    for (ProbePart* part : parts)
        EXPECT_EQ(0x20, part->lastUpdate);
}

// publishSettings completes the LFO routing (pan offset, amp sources) and hands the block over.
TEST(Q6PatchProcess, PublishSettingsCompletesTheLfoRoutingForEveryPart) {
    ProcessRig rig;
    ProbePart* part = rig.add(kQ6CategoryInstrument, 0.0f, 1.0f);
    rig.blocks(1);
    Q6Patch& patch = rig.host.getPatch();
    patch.setParameter(57, 0.75f);
    patch.setParameter(59, 0.25f);
    patch.setParameter(70, 0.25f);
    Q6PatchSettings& settings = patch.getSettings();
    struct Case {
        int destination1, source1, destination2, source2;
        float pan;
        int amp1, amp2;
    };
    const Case cases[] = {
        {6, 0, 6, 0, 0.125f, 0, 0}, // the second LFO's amount is below half: no pan from it
        {5, 10, 5, 8, 0.0f, 4, 4},
        {5, 8, 5, 10, 0.0f, 3, 3},
        {1, 10, 0, 8, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        settings.lfo1Destination = c.destination1;
        settings.lfo1SourceA = c.source1;
        settings.lfo2Destination = c.destination2;
        settings.lfo2SourceA = c.source2;
        patch.publishSettings();
        EXPECT_FLOAT_EQ(c.pan, settings.panOffset);
        EXPECT_EQ(c.amp1, settings.lfo1AmpSource);
        EXPECT_EQ(c.amp2, settings.lfo2AmpSource);
    }
    EXPECT_EQ(&settings, part->settings);
}

} // namespace ZORV_TEST_FILE
