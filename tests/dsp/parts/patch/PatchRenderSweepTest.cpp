// The patch render sweep: a library host runs its patch at several rates, block sizes and host
// layouts while parts are inserted and removed between blocks. The block is the real-time entry
// point (the RealtimeSanitizer build checks it); here it must allocate nothing and leave the
// host's channels finite. Later parts of the patch join the sweep through the part list, and
// every type the module factory registers is swept as a part loaded from a document.
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Assignment.h"

#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

struct SweepCase {
    float rate;
    int block;
    int layout;
};

const SweepCase kSweep[] = {
    {44100.0f, 1, 2}, {44100.0f, 64, 0}, {48000.0f, 512, 6}, {96000.0f, 128, 8}, {22050.0f, 33, 4},
};

bool allFinite(const PatchHost& host, int frames) {
    for (int c = 0; c < host.getOutputCount(); ++c)
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(host.getOutput(c)[i]))
                return false;
    return true;
}

// The document of a patch that plays `type`: an effect (category 4) after an audio input part
// that brings in the host's input; a MIDI part before the example synth it feeds; anything else
// alone.
std::string sweepDocument(const char* type, int category) {
    std::string parts;
    if (category == 4 && std::strcmp(type, "AudioInput") != 0)
        parts += "<Q6Part Type=\"AudioInput\" Name=\"In\"/>";
    parts += std::string("<Q6Part Type=\"") + type + "\" Name=\"Swept\"" + (category == 1 ? " Children=\"1\"/>" : "/>");
    if (category == 1)
        parts += "<Q6Part Type=\"KrxSynthDemo\" Name=\"Synth\"/>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Q6Patch Version=\"1.0\">" + parts + "</Q6Patch>";
}

std::string savedDocument(Q6Patch& patch) {
    int64_t size = 0;
    const char* text = patch.getState(size);
    return text != nullptr && size > 0 ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// Plays the host's patch for `frames` frames in its blocks: keys 60 and 67 on, then off half way
// (notes), or noise on the host's input (effects); no block or event may allocate, every output
// must be finite.
void playSweptPatch(PatchHost& host, bool notes, int frames, const std::string& where) {
    const int block = host.getStream().blockSize;
    uint32_t seed = 12345;
    for (int done = 0, index = 0; done < frames; done += block, ++index) {
        if (!notes)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    host.getInput(c)[i] = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                }
        const bool half = done < frames / 2 && done + block >= frames / 2;
        size_t allocations = 0;
        {
            zorv::test::ScopedAllocationCounter counter;
            if (notes && index == 0) {
                const uint8_t on[2][3] = {{0x90, 60, 100}, {0x90, 67, 90}};
                host.midi(on[0], 3);
                host.midi(on[1], 3);
            }
            if (notes && half) {
                const uint8_t off[2][3] = {{0x80, 60, 0}, {0x80, 67, 0}};
                host.midi(off[0], 3);
                host.midi(off[1], 3);
            }
            host.renderBlock(block);
            allocations = counter.count();
        }
        ASSERT_EQ(0u, allocations) << where << " block " << index;
        ASSERT_TRUE(allFinite(host, block)) << where << " block " << index;
        if (index % 8 == 7)
            host.idle();
    }
}

} // namespace

// Every registered type of the factory's table, created in a patch from a document, prepared at
// 44.1, 48 and 96 kHz and played in blocks of 64 and 512 frames with notes (MIDI parts,
// instruments, effects played from notes) or noise (effects): blocks and events allocate
// nothing, the output stays finite, and the saved document loads into a fresh patch that saves
// the same text.
TEST(PatchRenderSweep, EveryRegisteredTypeLoadsPlaysAndSavesItsDocument) {
    int swept = 0;
    for (const zorv::test::FactoryTypeRow& row : zorv::test::factoryTypes()) {
        if (ModuleFactory::getCategory(row.name) < 0)
            continue;
        ++swept;
        const std::string document = sweepDocument(row.name, row.category);
        for (const float rate : {44100.0f, 48000.0f, 96000.0f})
            for (const int block : {64, 512}) {
                const std::string where =
                    std::string(row.name) + " at " + std::to_string(rate) + "/" + std::to_string(block);
                PatchHost host(rate, block, 2);
                ASSERT_TRUE(host.loadState(document.data(), static_cast<int64_t>(document.size()))) << where;
                ASSERT_NE(nullptr, host.getPatch().getPart(host.getPatch().getPartCount() - 1)) << where;
                playSweptPatch(host, row.category != 4, 4096, where);
                if (::testing::Test::HasFatalFailure())
                    return;
                if (rate != 44100.0f || block != 64)
                    continue;
                const std::string saved = savedDocument(host.getPatch());
                PatchHost again(rate, block, 2);
                ASSERT_TRUE(again.loadState(saved.data(), static_cast<int64_t>(saved.size()))) << where;
                EXPECT_EQ(saved, savedDocument(again.getPatch())) << where;
            }
    }
    EXPECT_EQ(zorv::test::factoryTypes().size(), static_cast<std::size_t>(swept));
}

TEST(PatchRenderSweep, BlocksRenderWithoutAllocatingWhilePartsChange) {
    for (const SweepCase& c : kSweep) {
        SCOPED_TRACE(c.layout);
        PatchHost host(c.rate, c.block, c.layout);
        ASSERT_TRUE(host.addPart(0, "Q6Part", "Container"));
        for (int block = 0; block < 6; ++block) {
            if (block == 2) {
                ASSERT_TRUE(host.addPart(1, "Q6Part", nullptr));
            }
            if (block == 4) {
                ASSERT_TRUE(host.getPatch().removePart(0));
            }
            size_t allocations = 0;
            {
                zorv::test::ScopedAllocationCounter counter;
                host.renderBlock(c.block);
                allocations = counter.count();
            }
            EXPECT_EQ(0u, allocations) << "block " << block;
            EXPECT_TRUE(allFinite(host, c.block));
            host.idle();
        }
        EXPECT_EQ(1, host.getPatch().getPartCount());
        EXPECT_NE(nullptr, host.getPatch().getInstalledParts());
    }
}

// The example synth and the classic synths as parts: notes, pedal and bend reach each every block
// (a voice grant comes from the host); events and blocks allocate nothing and the output stays
// finite.
TEST(PatchRenderSweep, InstrumentPartTakesEventsAndRendersWithoutAllocating) {
    for (const char* type : {"KrxSynthDemo", "SuperAnalog", "Sampler"})
        for (const SweepCase& c : kSweep) {
            SCOPED_TRACE(type);
            SCOPED_TRACE(c.layout);
            PatchHost host(c.rate, c.block, c.layout);
            ASSERT_TRUE(host.addPart(0, type, "Synth"));
            xrDSP* synth = host.getPatch().getPart(0);
            ASSERT_NE(nullptr, synth);
            for (int block = 0; block < 24; ++block) {
                MidiEventRecord events[4];
                events[0].status = 0x10;
                events[0].data1 = static_cast<uint8_t>(48 + block % 24);
                events[0].data2 = 100;
                events[1].status = 0x20;
                events[1].data1 = static_cast<uint8_t>(48 + (block + 19) % 24);
                events[1].sampleOffset = c.block / 2;
                events[2].status = 0x40;
                events[2].data1 = 64;
                events[2].data2 = block % 3 == 0 ? 127 : 0;
                events[3].status = 0x30;
                events[3].setBendAmount(block % 2 == 0 ? 0.5f : -1.0f);
                size_t allocations = 0;
                {
                    zorv::test::ScopedAllocationCounter counter;
                    for (const MidiEventRecord& event : events)
                        synth->processEvent(&event);
                    host.renderBlock(c.block);
                    allocations = counter.count();
                }
                EXPECT_EQ(0u, allocations) << "block " << block;
                EXPECT_TRUE(allFinite(host, c.block));
                host.idle();
            }
        }
}

// A step sequencer feeding the example synth or a classic synth (which scales its voices by the
// note's gain): keys played into the patch start the sequence, whose notes reach the synth
// between sub-blocks; nothing allocates and the synth sounds.
TEST(PatchRenderSweep, StepSequencerFeedsTheSynthWithoutAllocating) {
    for (const char* synthType : {"KrxSynthDemo", "SuperAnalog"})
        for (const SweepCase& c : kSweep) {
            SCOPED_TRACE(synthType);
            SCOPED_TRACE(c.layout);
            PatchHost host(c.rate, c.block, c.layout);
            ASSERT_TRUE(host.addPart(0, "StepSequencerV2", "Sequencer"));
            ASSERT_TRUE(host.addPart(1, synthType, "Synth"));
            host.getPatch().setPartChildCount(0, 1);
            host.getPatch().setPartParameterByIndex(0, 0, 1.0f); // sequencer on
            host.getPatch().setPartParameterByIndex(0, 6, 0.5f); // swing
            bool sounded = false;
            const int blocks = std::max(24, 8192 / c.block);
            for (int block = 0; block < blocks; ++block) {
                const uint8_t key[3] = {static_cast<uint8_t>(block == 0 ? 0x90 : 0xA0), 60, 100};
                size_t allocations = 0;
                {
                    zorv::test::ScopedAllocationCounter counter;
                    host.midi(key, 3);
                    host.renderBlock(c.block);
                    allocations = counter.count();
                }
                EXPECT_EQ(0u, allocations) << "block " << block;
                EXPECT_TRUE(allFinite(host, c.block));
                for (int i = 0; i < c.block && !sounded; ++i)
                    sounded = host.getOutput(0)[i] != 0.0f;
                host.idle();
            }
            EXPECT_TRUE(sounded);
        }
}

// The patch's own processing: raw MIDI (with and without the offset prefix, on MPE channels) and
// blocks while the compressor is muted and unmuted, the synth soloed, the render mode changed and
// idle resets what faded; none of it allocates on the audio side.
TEST(PatchRenderSweep, PatchProcessingSwitchesPartsWithoutAllocating) {
    for (const SweepCase& c : kSweep) {
        SCOPED_TRACE(c.layout);
        PatchHost host(c.rate, c.block, c.layout);
        ASSERT_TRUE(host.addPart(0, "KrxSynthDemo", "Synth"));
        ASSERT_TRUE(host.addPart(1, "Compressor", "Comp"));
        ASSERT_TRUE(host.addPart(2, "Q6Part", "Box"));
        ASSERT_TRUE(host.addPart(3, "SafetyLimiter", "Limit"));
        Q6Patch& patch = host.getPatch();
        patch.setMpeZone(false, 7);
        host.prepare();
        for (int block = 0; block < 40; ++block) {
            const uint8_t note[3] = {static_cast<uint8_t>(0x90 | (block % 4)), static_cast<uint8_t>(48 + block % 24),
                                     100};
            const uint8_t late[6] = {0x70, 0xD1, 64, 0, 0, static_cast<uint8_t>(c.block / 2)};
            const uint8_t bend[3] = {0xE0, 0, static_cast<uint8_t>(block * 3 % 128)};
            const uint8_t off[3] = {0x80, static_cast<uint8_t>(48 + (block + 19) % 24), 0};
            size_t allocations = 0;
            {
                zorv::test::ScopedAllocationCounter counter;
                host.midi(note, sizeof note);
                host.midi(late, sizeof late);
                host.midi(bend, sizeof bend);
                host.midi(off, sizeof off);
                patch.setPartParameterByIndex(1, Q6Assignment::kMuteRow, block % 16 < 8 ? 0.0f : 1.0f);
                patch.setPartParameterByIndex(0, Q6Assignment::kSoloRow, block % 10 < 5 ? 0.0f : 1.0f);
                patch.setParameter(82, block < 30 ? 0.0f : 0.4f);
                host.renderBlock(c.block);
                allocations = counter.count();
            }
            EXPECT_EQ(0u, allocations) << "block " << block;
            EXPECT_TRUE(allFinite(host, c.block));
            if (block % 3 == 0)
                host.idle();
        }
    }
}

} // namespace ZORV_TEST_FILE
