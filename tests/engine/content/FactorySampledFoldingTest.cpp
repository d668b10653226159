// The sampled factory presets pitch their samples up without folding: notes above the highest
// root key (C5) read the sample faster than its own rate, so its upper partials rise past half
// the output rate. Each preset plays C7, C8 and C9 (4 to 16 times the root's speed) with its
// effects bypassed (the sampler and the amplifier alone) at 44.1, 48 and 96 kHz, and the same note
// at 192 kHz as the reference: what a take holds away from the note's harmonics more than 10 dB
// over the reference's (FoldedAgainstReference.h) stays 60 dB under the fundamental. The
// reference keeps what the sound has there of its own (a bar's modes, a breath's noise).
// Nylon Pluck plays the same notes once more with its sampler streaming from disk (rendered
// offline, so every block has its frames): a streaming voice filters its pitched-up reads too.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <picojson.h>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkPlugin.h"
#include "engine/project/DvkProject.h"
#include "engine/project/ParametersDefinition.h"
#include "engine/script/EngineVst.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/FoldedAgainstReference.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

struct RateCase {
    double rate;
    VstInt32 block;
    size_t window; // analysed frames: some 0.17 s at every rate
};
constexpr RateCase kRates[] = {{44100.0, 128, 8192}, {48000.0, 160, 8192}, {96000.0, 480, 16384}};
constexpr RateCase kReference{192000.0, 512, 32768};
constexpr uint8_t kNotes[] = {96, 108, 120}; // C7 .. C9
constexpr double kRequiredDb = 60.0;
// The bands compared: wide enough that the pad's breath noise reads the same in both takes (a
// 10 Hz band holds two bins, whose noise moves by 10 dB from take to take); a folded partial is
// a line, as strong in a wide band as in a narrow one.
constexpr double kBandHz = 100.0;
// Where the take starts after the note-on: past the first milliseconds of a struck or plucked
// note (the mallet's felt, the pluck's pick; a pitched-up bar dies within a few tenths of a
// second), past the swell of the pad (its envelope's attack moves at the block rate, which puts
// lines of its own beside the partials).
struct SampledPreset {
    const char* file;
    double settleSeconds;
    bool streaming;
};
constexpr SampledPreset kPresets[] = {{"Soft Mallet.dvkp", 0.003, false},
                                      {"Mallet Echoes.dvkp", 0.003, false},
                                      {"Nylon Pluck.dvkp", 0.03, false},
                                      {"Breath Pad.dvkp", 1.5, false},
                                      {"Nylon Pluck.dvkp", 0.03, true}};

double noteHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

class SampledRig : public FactoryRig {
public:
    explicit SampledRig(const RateCase& rc) : FactoryRig(FactoryRigOptions::at(rc.rate, rc.block)), rateCase(rc) {}

    // The preset with its effects bypassed and its LFO at depth 0: the sampler and the amplifier
    // sound, at a steady pitch.
    void loadSamplerOnly(const std::string& preset, bool streaming) {
        loadPreset(preset);
        if (streaming) {
            host.fixedAnswers[audioMasterGetCurrentProcessLevel] = kVstProcessLevelOffline;
            auto* sampler = dynamic_cast<Dvk::DvkPlugin*>(engine->findPluginByName("smp1"));
            ASSERT_NE(sampler, nullptr);
            picojson::object settings;
            settings["streaming"] = picojson::value(true);
            sampler->applyCheckedSettings(picojson::value(settings));
            setChunk(chunk());
        }
        const auto bypass = [](Dvk::DvkEffect* effect) { effect->setParameter(0, 0.0f); };
        engine->getInstrument()->getLayers().forEachChild([&](Dvk::DvkLayer* layer) {
            for (auto* rack : {&layer->getFxs(), &layer->getPreLevelFxs(), &layer->getPostLevelFxs()})
                rack->forEachChild(bypass);
        });
        engine->getInstrument()->getEffects().forEachChild(bypass);
        const int32_t depth = engine->getProject()->getParametersDefinition().getParameterIndex("lfoDepth");
        ASSERT_GE(depth, 0);
        engine->setParameter(depth, 0.0f);
    }

    // One note: the mid signal of `window` frames from kSettleSeconds on.
    std::vector<float> play(uint8_t note, double settleSeconds) {
        for (int64_t done = 0; done < int64_t(0.02 * rateCase.rate); done += rateCase.block)
            renderBlock(rateCase.block);
        send(0x90, note, 100);
        const auto skip = static_cast<size_t>(settleSeconds * rateCase.rate);
        std::vector<float> mid;
        while (mid.size() < skip + rateCase.window) {
            renderBlock(rateCase.block);
            for (size_t i = 0; i < left.size(); ++i)
                mid.push_back(0.5f * (left[i] + right[i]));
        }
        send(0x80, note, 0);
        for (int64_t done = 0; done < int64_t(0.05 * rateCase.rate); done += rateCase.block)
            renderBlock(rateCase.block); // the release, so the next note starts alone
        return {mid.begin() + static_cast<std::ptrdiff_t>(skip),
                mid.begin() + static_cast<std::ptrdiff_t>(skip + rateCase.window)};
    }

    const RateCase rateCase;
};

float peakOf(const std::vector<float>& take) {
    float peak = 0.0f;
    for (float v : take)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST(FactorySampledFolding, PitchedUpSamplesFoldNothingAgainstA192kHzRender) {
    std::vector<std::unique_ptr<SampledRig>> rigs;
    for (const RateCase& rc : kRates)
        rigs.push_back(std::make_unique<SampledRig>(rc));
    SampledRig reference(kReference);
    for (const SampledPreset& p : kPresets) {
        const std::string preset = std::string(p.file) + (p.streaming ? " (streaming)" : "");
        reference.loadSamplerOnly(p.file, p.streaming);
        for (auto& rig : rigs)
            rig->loadSamplerOnly(p.file, p.streaming);
        for (uint8_t note : kNotes) {
            const std::vector<float> ideal = reference.play(note, p.settleSeconds);
            ASSERT_GT(peakOf(ideal), 1e-3f) << preset << " note " << int(note) << " is silent at 192 kHz";
            for (auto& rig : rigs) {
                const std::vector<float> take = rig->play(note, p.settleSeconds);
                const ReferenceFolding f = measureFoldingAgainstReference(take, rig->rateCase.rate, ideal,
                                                                          kReference.rate, noteHz(note), kBandHz);
                EXPECT_LT(f.foldedDb, -kRequiredDb)
                    << preset << " at " << rig->rateCase.rate << " Hz, note " << int(note)
                    << ": strongest folded band at " << f.worstHz << " Hz (" << f.worstDb << " dB, the reference "
                    << f.referenceDb << " dB)";
            }
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
