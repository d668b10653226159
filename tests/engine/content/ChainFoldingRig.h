#pragma once
// What a factory preset's whole chain folds at one rate: the same note rendered through
// everything the preset has (oscillators, filters, shapers, effects, the instrument's own
// effects) at the rate under test and at 192 kHz, the two takes compared band by band
// (FoldedAgainstReference.h): energy away from the note's harmonics that the 192 kHz render does
// not have is what the lower rate folded. A take may start before the note-on, so that the
// note's start lies inside the window (a start that is not band-limited folds as much as a held
// tone does). Modules named by uid can be bypassed in both takes, to find which one folds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/script/EngineVst.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/FoldedAgainstReference.h"

namespace zorv::test {

struct ChainRate {
    double rate;
    VstInt32 block;
    size_t window; // analysed frames, a power of two
};

// 0.17 to 0.19 s at each rate.
inline constexpr ChainRate kChain44{44100.0, 128, 8192};
inline constexpr ChainRate kChain48{48000.0, 160, 8192};
inline constexpr ChainRate kChain192{192000.0, 512, 32768};

inline double chainNoteHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

class ChainFoldingRig : public FactoryRig {
public:
    explicit ChainFoldingRig(const ChainRate& rc) : FactoryRig(options(rc)), chainRate(rc) {}

    // The preset as it is, but for the modules named (by uid) in `bypassed`.
    void load(const std::string& preset, const std::vector<std::string>& bypassed = {}) {
        loadPreset(preset);
        for (const std::string& uid : bypassed)
            if (Dvk::DvkPlugin* plugin = engine->findPluginByName(uid))
                plugin->setParameter(0, 0.0f);
    }

    // The uids of the loaded preset's effects (the layers' and the instrument's own), all of them
    // or only the time-based ones (chorus, delay, reverb, convolution).
    std::vector<std::string> effectUids(bool timeBasedOnly) const {
        std::vector<std::string> uids;
        const auto add = [&](Dvk::DvkEffect* effect) {
            const std::string_view type = effect->getPluginInfo().typeId;
            const bool timeBased = type == "@Q6Chorus" || type == "@Q6Delay" || type == "@Q6StereoReverb" ||
                                   type == "@Convolver";
            if (timeBased || !timeBasedOnly)
                uids.push_back(effect->getUid());
        };
        engine->getInstrument()->getLayers().forEachChild([&](Dvk::DvkLayer* layer) {
            for (auto* rack : {&layer->getFxs(), &layer->getPreLevelFxs(), &layer->getPostLevelFxs()})
                rack->forEachChild(add);
        });
        engine->getInstrument()->getEffects().forEachChild(add);
        return uids;
    }

    // One note of the preset loaded last: the mid signal of `window` frames from `startSeconds`
    // after the note-on (before it when negative). Load the preset again before the next note,
    // so that it starts without the tails of this one.
    std::vector<float> play(uint8_t note, double startSeconds) {
        // The preset's own glides (a filter's cutoff smoothing from its load) end first.
        for (int64_t done = 0; done < static_cast<int64_t>(kSettleSeconds * chainRate.rate); done += chainRate.block)
            renderBlock(chainRate.block);
        const auto lead = static_cast<int64_t>(std::max(0.0, -startSeconds) * chainRate.rate);
        std::vector<float> mid;
        const auto collect = [&] {
            for (size_t i = 0; i < left.size(); ++i)
                mid.push_back(0.5f * (left[i] + right[i]));
        };
        while (int64_t(mid.size()) < lead) {
            renderBlock(chainRate.block);
            collect();
        }
        const auto noteOn = static_cast<int64_t>(mid.size());
        send(0x90, note, 100);
        const int64_t first = std::max<int64_t>(0, noteOn + static_cast<int64_t>(startSeconds * chainRate.rate));
        while (mid.size() < size_t(first) + chainRate.window) {
            renderBlock(chainRate.block);
            collect();
        }
        send(0x80, note, 0);
        return {mid.begin() + first, mid.begin() + first + static_cast<std::ptrdiff_t>(chainRate.window)};
    }

    const ChainRate chainRate;
    static constexpr double kSettleSeconds = 0.1;

private:
    static FactoryRigOptions options(const ChainRate& rc) {
        FactoryRigOptions o = FactoryRigOptions::at(rc.rate, rc.block);
        o.keepWavetableSets = true;
        return o;
    }
};

// The folding of one note of a preset (with the modules named in `bypassed` off): `rig` and
// `reference` (the 192 kHz rig) load it and play the same note from the same start.
inline ReferenceFolding chainFolding(ChainFoldingRig& rig, ChainFoldingRig& reference, const std::string& preset,
                                     uint8_t note, double startSeconds, const std::vector<std::string>& bypassed = {},
                                     double bandHz = 10.0) {
    rig.load(preset, bypassed);
    reference.load(preset, bypassed);
    const std::vector<float> ideal = reference.play(note, startSeconds);
    const std::vector<float> take = rig.play(note, startSeconds);
    return measureFoldingAgainstReference(take, rig.chainRate.rate, ideal, reference.chainRate.rate,
                                          chainNoteHz(note), bandHz);
}

} // namespace zorv::test
