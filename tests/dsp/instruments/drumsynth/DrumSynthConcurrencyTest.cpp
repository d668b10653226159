// The drum synthesizer across threads, as a host runs it: the audio thread renders blocks, plays
// hits, turns knobs and switches instrument and model (which request model loads), while the
// main thread runs idle (reading the model files and staging their values), replaces the
// recordings through the content-folder property and reads what the owner reads (the changed
// flag, knob names, the pitch text). Model values and recordings reach the audio thread only at
// a block start; under ThreadSanitizer nothing may race. No sleeps: the threads meet through
// atomics and each runs until both have done their share.
#include "dsp/instruments/drumsynth/DrumSynth.h"

#include "tests/dsp/instruments/drumsynth/DrumSynthFixture.h"
#include "tests/support/TestFileNamespace.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using Vantor::Q6Z::DrumSynth::DrumSynth;
namespace DrumSynthTable = Vantor::Q6Z::DrumSynth::DrumSynthTable;
using zorv::test::EventBytes;
using zorv::test::EventRecordBuilder;
using zorv::test::drumsynth::drumContent;
using zorv::test::drumsynth::drumOption;

// Grants every voice and counts the notices, from either thread.
class ConcurrentDrumObserver : public xrObserver {
public:
    void notify(xrDSP*, int event, int64_t, const void* data, int64_t size, float) override {
        notices.fetch_add(1, std::memory_order_relaxed);
        if (event == 4 && data != nullptr && size >= 4) {
            const int32_t granted = 1;
            std::memcpy(const_cast<void*>(data), &granted, sizeof granted);
        }
    }
    std::atomic<int> notices{0};
};

void setDrumFolder(DrumSynth& synth, const std::string& folder) {
    synth.setProperty(DrumSynth::kContentFolderProperty, folder.c_str(), static_cast<int64_t>(folder.size() + 1));
}

TEST(ConcurrencyDrumSynth, ModelLoadsAndRecordingsMeetTheRenderer) {
    constexpr int kBlocks = 3000;
    constexpr int kIdleRounds = 600;
    zorv::test::InstrumentRig<DrumSynth> rig(44100.0f, false);
    DrumSynth& synth = *rig.instrument;
    auto* observer = new ConcurrentDrumObserver();
    synth.setObserver(observer);
    setDrumFolder(synth, drumContent().folder);

    std::atomic<bool> idleDone{false};
    std::atomic<int> blocks{0};
    std::thread renderer([&] {
        std::vector<float> left(64), right(64);
        float* out[2] = {left.data(), right.data()};
        for (int n = 0; n < kBlocks || !idleDone.load(std::memory_order_acquire); ++n) {
            // A new instrument every 64 blocks, another model of it 32 blocks later.
            if (n % 64 == 0)
                synth.setParameter(DrumSynthTable::kInstrument, drumOption((n / 64) % 8, 8));
            else if (n % 64 == 32)
                synth.setParameter(DrumSynthTable::kModel, 0.3f);
            if (n % 8 == 0) {
                const EventBytes hit(EventRecordBuilder::note(0x10, 36 + n % 24, 100));
                synth.processEvent(hit.data());
            }
            if (n % 8 == 4)
                synth.setParameter(DrumSynthTable::kFirstMacro, static_cast<float>(n % 100) / 100.0f);
            uint64_t status = 0;
            synth.process(out, out, 64, &status, 0);
            blocks.store(n + 1, std::memory_order_release);
            std::this_thread::yield();
        }
    });

    int64_t size = 0;
    int changes = 0;
    for (int round = 0; round < kIdleRounds || blocks.load(std::memory_order_acquire) < kBlocks; ++round) {
        synth.idle();
        // Now and then a new set of recordings, complete or one short.
        if (round % 150 == 75)
            setDrumFolder(synth, round % 300 == 75 ? drumContent().shortFolder : drumContent().folder);
        const void* changed = synth.getProperty(DrumSynth::kChangedProperty, size);
        changes += changed != nullptr && *static_cast<const bool*>(changed) ? 1 : 0;
        synth.getProperty(DrumSynth::kFirstMacroNameProperty, size);
        synth.getProperty(DrumSynth::kPitchTextProperty, size);
        std::this_thread::yield();
    }
    idleDone.store(true, std::memory_order_release);
    renderer.join();

    EXPECT_GE(blocks.load(), kBlocks);
    EXPECT_GT(changes, 0);
    EXPECT_GT(observer->notices.load(), 0);
    // Quiet again: the last requested load and the complete recordings settle.
    setDrumFolder(synth, drumContent().folder);
    synth.idle();
    rig.render(64, 64);
    synth.idle();
    rig.render(64, 64);
    EXPECT_TRUE(synth.samplesLoaded());
}

// The rows whose description follows a setting (the model list follows the instrument, a tonal
// engine's frequency range its ×10 switch): the audio thread switches them while a display
// thread reads and formats the rows. Every answer is one whole form of the row, and once the
// switching stops the last settings show.
TEST(ConcurrencyDrumSynth, RowFormsFollowTheirSettingsWhileADisplayReads) {
    using namespace DrumSynthTable;
    constexpr int kSwitches = 2000;
    zorv::test::InstrumentRig<DrumSynth> rig(44100.0f, false);
    DrumSynth& synth = *rig.instrument;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread display([&] {
        char text[96];
        while (!done.load(std::memory_order_acquire)) {
            const xrParameterEntry* model = synth.getParameterInfo(kModel);
            bool known = false;
            for (int n = 0; n < kInstrumentCount; ++n)
                known = known || model->type == modelList(n);
            int count = 0;
            const char* const* options = model->type->getOptions(count);
            if (!known || model->index != kModel || options == nullptr || count < 3)
                wrong.fetch_add(1, std::memory_order_relaxed);
            model->type->valueWithUnit(text, sizeof text, 1.0f);
            for (const int row : {kTone1Freq, kTone2Freq}) {
                const xrParameterEntry* tone = synth.getParameterInfo(row);
                if (tone->index != row ||
                    (tone->type != &toneFrequencyType(false) && tone->type != &toneFrequencyType(true)))
                    wrong.fetch_add(1, std::memory_order_relaxed);
                tone->type->valueWithUnit(text, sizeof text, 0.5f);
            }
        }
    });
    std::vector<float> left(64), right(64);
    float* out[2] = {left.data(), right.data()};
    for (int n = 0; n < kSwitches; ++n) {
        synth.setParameter(kInstrument, drumOption(n % kInstrumentCount, kInstrumentCount));
        synth.setParameter(kTone1Freq + 1, (n & 1) != 0 ? 1.0f : 0.0f);
        synth.setParameter(kTone2Freq + 1, (n & 2) != 0 ? 1.0f : 0.0f);
        uint64_t status = 0;
        synth.process(out, out, 64, &status, 0);
    }
    done.store(true, std::memory_order_release);
    display.join();

    EXPECT_EQ(wrong.load(), 0);
    constexpr int kLast = kSwitches - 1;
    EXPECT_EQ(synth.getParameterInfo(kModel)->type, modelList(kLast % kInstrumentCount));
    EXPECT_EQ(synth.getParameterInfo(kTone1Freq)->type, &toneFrequencyType((kLast & 1) != 0));
    EXPECT_EQ(synth.getParameterInfo(kTone2Freq)->type, &toneFrequencyType((kLast & 2) != 0));
}

} // namespace ZORV_TEST_FILE
