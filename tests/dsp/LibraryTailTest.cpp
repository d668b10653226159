// The library effects that hold signal (delays, reverbs, grain and pitch effects) against the
// tail protocol: a 50 ms noise burst, then silence flagged as silent input, as a patch sends it.
// The same render without the flag is the reference of what the effect still produces; while the
// reference sounds (above -80 dB), the flagged render must not have fallen silent. Each effect is
// rendered at its defaults (its mix opened where the default is dry) and with its time rows at
// their maximum, at two rates and block sizes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/effects/creative/GrainCloud.h"
#include "dsp/effects/creative/HalfSpeed.h"
#include "dsp/effects/creative/Stutter.h"
#include "dsp/effects/delays/DJDelay.h"
#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/DiffuserDelay.h"
#include "dsp/effects/delays/DiffusorDelayMKII.h"
#include "dsp/effects/delays/DynamicDelay.h"
#include "dsp/effects/delays/FilterTapDelay.h"
#include "dsp/effects/delays/FinalDelay.h"
#include "dsp/effects/delays/MultiTapDelay.h"
#include "dsp/effects/delays/PlenoxDelay.h"
#include "dsp/effects/delays/TapeDelay.h"
#include "dsp/effects/dj/DJReverb.h"
#include "dsp/effects/fft/PitchShift.h"
#include "dsp/effects/multi/AlgorithmicReverb.h"
#include "dsp/effects/multi/AnimatedReverb.h"
#include "dsp/effects/multi/ProDelay.h"
#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/pitch/VocalDoubler.h"
#include "dsp/effects/reverbs/DattorroReverb.h"
#include "dsp/effects/reverbs/EconomyReverb.h"
#include "dsp/effects/reverbs/ModReverb.h"
#include "dsp/effects/reverbs/NonLinearReverb.h"
#include "dsp/effects/reverbs/SpringReverb.h"
#include "dsp/effects/reverbs/StereoReverb.h"
#include "dsp/effects/reverbs/StereoReverbSimplified.h"
#include "dsp/effects/surround/MultiTapSurround.h"
#include "dsp/effects/surround/SurroundReverb.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryTestParent;
using zorv::test::StereoSignal;

struct ReleaseEffect {
    void operator()(xrDSP* dsp) const { dsp->release(); }
};
using EffectPointer = std::unique_ptr<xrDSP, ReleaseEffect>;

struct Setting {
    const char* id;
    float value;
};

struct HoldingEffect {
    const char* name;
    std::function<xrDSP*(xrDSP_Parent*, xrStreamInfo*)> make;
    // Rows set before both renders: what switches the effect's held signal on where its
    // defaults hold none (a DJ effect off, a shift of 0).
    std::vector<Setting> settings;
};

template <class Effect>
HoldingEffect holding(const char* name, std::vector<Setting> settings = {}) {
    return {name,
            [](xrDSP_Parent* parent, xrStreamInfo* stream) -> xrDSP* {
                if constexpr (std::is_constructible_v<Effect, xrDSP_Parent*, xrStreamInfo*, bool>)
                    return new Effect(parent, stream, true);
                else
                    return new Effect(parent, stream);
            },
            std::move(settings)};
}

const std::vector<HoldingEffect>& holdingEffects() {
    static const std::vector<HoldingEffect> effects = {
        holding<Delay>("Delay"),
        holding<DynamicDelay>("DynamicDelay"),
        holding<FinalDelay>("FinalDelay"),
        holding<PlenoxDelay>("PlenoxDelay"),
        holding<TapeDelay>("TapeDelay"),
        holding<MultiTapDelay>("MultiTapDelay"),
        holding<FilterTapDelay>("FilterTapDelay"),
        holding<DiffuserDelay>("DiffuserDelay"),
        holding<DiffusorDelayMKII>("DiffusorDelayMKII"),
        holding<DJDelay>("DJDelay", {{"On", 1.0f}, {"Depth", 0.5f}}),
        holding<AnimatedReverb>("AnimatedReverb"),
        holding<DattorroReverb>("DattorroReverb"),
        holding<DattorroReverbSimplified>("DattorroReverbSimplified"),
        holding<EconomyReverb>("EconomyReverb"),
        holding<ModReverb>("ModReverb"),
        holding<NonLinearReverb>("NonLinearReverb"),
        holding<SpringReverb>("SpringReverb"),
        holding<StereoReverb>("StereoReverb"),
        holding<StereoReverbSimplified>("StereoReverbSimplified"),
        holding<GrainCloud>("GrainCloud"),
        holding<HalfSpeed>("HalfSpeed"),
        holding<Stutter>("Stutter"),
        holding<PitchShifter>("PitchShifter", {{"Shift", 0.75f}}),
        holding<VocalDoubler>("VocalDoubler"),
        holding<PitchShift>("PitchShift"),
        holding<AlgorithmicReverb>("AlgorithmicReverb"),
        holding<ProDelay>("ProDelay"),
        holding<DJReverb>("DJReverb", {{"On", 1.0f}, {"Depth", 0.5f}}),
        holding<SurroundReverb>("SurroundReverb"),
        holding<MultiTapSurround>("MultiTapSurround"),
    };
    return effects;
}

bool endsWithWord(const char* text, std::initializer_list<const char*> words) {
    if (text == nullptr)
        return false;
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : words) {
        const size_t n = std::strlen(w);
        if (lower.size() >= n && lower.compare(lower.size() - n, n, w) == 0)
            return true;
    }
    return false;
}

// A row that sets how long the effect holds signal: a time, a size or a decay ("DelayTime",
// "PreDelay", "Size"; not "DelayMix").
bool isTimeRow(const xrParameterEntry& row) {
    return endsWithWord(row.id, {"time", "delay", "predel", "decay", "size", "length"});
}

// A row that mixes the effect's own signal in: opened to half where its default is dry.
bool isMixRow(const xrParameterEntry& row) { return endsWithWord(row.id, {"mix", "wet"}); }

struct Render {
    std::vector<float> peaks; // per block, both channels
    std::vector<bool> silent; // per block: flagged silent or all zero
};

Render renderBurst(const HoldingEffect& e, float rate, int block, bool timesAtMaximum, bool flag, size_t frames) {
    LibraryTestParent parent(LibraryTestParent::Patch::WithBuses);
    xrStreamInfo stream;
    stream.setSampleRate(rate);
    stream.blockSize = block;
    stream.setTempo(120.0);
    EffectPointer dsp(e.make(&parent, &stream));
    if (!dsp) {
        ADD_FAILURE() << e.name << ": not created";
        return {};
    }
    for (int64_t i = 0; i < dsp->getCount(1); ++i) {
        const xrParameterEntry* row = dsp->getParameterInfo(i);
        if (row == nullptr || row->id == nullptr || row->hint == 3)
            continue;
        if (isMixRow(*row) && dsp->getParameter(i) < 0.25f)
            dsp->setParameter(i, 0.5f);
        if (timesAtMaximum && isTimeRow(*row))
            dsp->setParameter(i, 1.0f);
        for (const Setting& setting : e.settings)
            if (std::strcmp(setting.id, row->id) == 0)
                dsp->setParameter(i, setting.value);
    }
    dsp->prepare(&stream);
    const StereoSignal burst = StereoSignal::noise(static_cast<size_t>(0.05f * rate), 0.5f, 7);
    std::vector<float> left(static_cast<size_t>(block)), right(left.size());
    float* io[2] = {left.data(), right.data()};
    Render r;
    double position = 0.0;
    // Plain pointer loops: test code is built unoptimised, and these run over every sample of
    // seconds of tails for every effect.
    const size_t burstFrames = burst.frames();
    const float* burstLeft = burst.left.data();
    const float* burstRight = burst.right.data();
    const size_t blockFrames = left.size();
    float* const leftOut = left.data();
    float* const rightOut = right.data();
    for (size_t done = 0; done + static_cast<size_t>(block) <= frames; done += static_cast<size_t>(block)) {
        bool inputSilent = true;
        for (size_t k = 0; k < blockFrames; ++k) {
            const size_t at = done + k;
            leftOut[k] = at < burstFrames ? burstLeft[at] : 0.0f;
            rightOut[k] = at < burstFrames ? burstRight[at] : 0.0f;
            inputSilent = inputSilent && leftOut[k] == 0.0f && rightOut[k] == 0.0f;
        }
        uint64_t status = flag && inputSilent ? kInputSilent : 0;
        stream.songPosition = position;
        dsp->process(io, io, block, &status, 0);
        position += static_cast<double>(block) * stream.beatsPerSample;
        float peak = 0.0f;
        for (size_t k = 0; k < blockFrames; ++k) {
            const float a = std::fabs(leftOut[k]);
            const float b = std::fabs(rightOut[k]);
            if (peak < a)
                peak = a;
            if (peak < b)
                peak = b;
        }
        r.peaks.push_back(peak);
        r.silent.push_back((status & kOutputSilent) != 0 || peak == 0.0f);
    }
    return r;
}

// The first block where the flagged render fell silent while the reference still sounded above
// -80 dB (re the burst's 0.5), or -1.
long firstCutBlock(const Render& flagged, const Render& reference) {
    for (size_t b = 0; b < flagged.silent.size(); ++b)
        if (flagged.silent[b] && reference.peaks[b] > 5e-5f)
            return static_cast<long>(b);
    return -1;
}

void expectTailsKept(bool timesAtMaximum, float rate, int block, double seconds) {
    const auto frames = static_cast<size_t>(seconds * rate);
    for (const HoldingEffect& e : holdingEffects()) {
        const uint32_t draws = fastRandomState();
        const Render reference = renderBurst(e, rate, block, timesAtMaximum, false, frames);
        fastRandomSetState(draws);
        const Render flagged = renderBurst(e, rate, block, timesAtMaximum, true, frames);
        // The effect holds the burst past its end (else there is no tail to keep).
        const size_t burstBlocks = static_cast<size_t>(0.05f * rate) / static_cast<size_t>(block) + 1;
        EXPECT_GT(*std::max_element(reference.peaks.begin() + static_cast<long>(burstBlocks), reference.peaks.end()),
                  5e-5f)
            << e.name << " at " << rate << "/" << block;
        const long cut = firstCutBlock(flagged, reference);
        EXPECT_EQ(-1, cut) << e.name << (timesAtMaximum ? " (times at maximum)" : " (defaults)") << " at " << rate
                           << "/" << block << ": cut at " << static_cast<double>(cut * block) / rate
                           << " s where it still sounds at " << (cut >= 0 ? reference.peaks[static_cast<size_t>(cut)] : 0.0f);
    }
}

TEST(LibraryTails, DefaultsKeepTheirTails) {
    expectTailsKept(false, 44100.0f, 256, 2.0);
    expectTailsKept(false, 48000.0f, 1024, 2.0);
}

// The longest gaps: the diffuser delay's 6 s line, then its ring-out past a 10 s tail.
TEST(LibraryTails, LongestTimesKeepTheirTails) { expectTailsKept(true, 44100.0f, 512, 11.0); }

// Every effect type of the module factory, made by name as a patch makes it (the list above
// names those that hold signal): at its defaults, with its mix opened, no tail is cut while the
// same render unflagged still sounds.
TEST(LibraryTails, EveryFactoryEffectKeepsItsTailAtItsDefaults) {
    constexpr float kRate = 44100.0f;
    constexpr int kBlock = 512;
    for (const zorv::test::FactoryTypeRow& row : zorv::test::factoryTypes()) {
        if (row.category < 3 || ModuleFactory::getCategory(row.name) < 3)
            continue;
        const HoldingEffect e{row.name,
                              [name = row.name](xrDSP_Parent* parent, xrStreamInfo* stream) -> xrDSP* {
                                  Q6PartSlot slot;
                                  slot.init();
                                  ModuleFactory::create(slot, name, parent, stream);
                                  return slot.module;
                              },
                              {{"On", 1.0f}, {"Depth", 0.5f}}};
        const uint32_t draws = fastRandomState();
        // 0.6 s: past the 0.2 s every effect's tail lasts at least (the list above takes the longer).
        const auto frames = static_cast<size_t>(0.6f * kRate);
        const Render reference = renderBurst(e, kRate, kBlock, false, false, frames);
        fastRandomSetState(draws);
        const Render flagged = renderBurst(e, kRate, kBlock, false, true, frames);
        const long cut = firstCutBlock(flagged, reference);
        EXPECT_EQ(-1, cut) << row.name << ": cut at " << static_cast<double>(cut * kBlock) / kRate
                           << " s where it still sounds at "
                           << (cut >= 0 ? reference.peaks[static_cast<size_t>(cut)] : 0.0f);
    }
}

} // namespace ZORV_TEST_FILE
