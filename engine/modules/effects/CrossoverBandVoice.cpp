/*
 * Renders a crossover voice: it refreshes the coefficients, splits the input into the module's
 * band buffers, runs each band's chain on its pair in place, then sums the bands and mixes them
 * with the input. Blocks longer than the band buffers go through in pieces, with the filters and
 * chain voices carrying on from one piece to the next. The solo index is cached on parameter
 * changes and read for each band.
 */
#include "engine/modules/effects/CrossoverBandVoice.h"

#include <algorithm>

#include "engine/model/EffectChain.h"

namespace Dvk {

CrossoverEffect::BandVoice::BandVoice(CrossoverEffect* owner) : MacroVoice(owner), crossover(owner) {}

void CrossoverEffect::BandVoice::handleParameterChange(int32_t index, float value) noexcept {
    if (index == crossover->getSoloParameter())
        soloIndex = soloIndexOf(value, crossover->getNumBands());
}

void CrossoverEffect::BandVoice::applyAllParameters() noexcept {
    // A refresh may follow a new sample rate with no parameter moved, so every crossover is marked
    // for recomputing regardless of its value.
    flagAllCrossovers();
    MacroVoice::applyAllParameters();
}

DvkPlugin::DvkVoice* CrossoverEffect::BandVoice::chainVoice(const DvkPlugin* chain) const noexcept {
    if (chain == nullptr)
        return nullptr;
    for (int32_t i = 0; i < getNumChildren(kEffects); ++i)
        if (DvkVoice* child = getChild(kEffects, i); child != nullptr && &child->getModule() == chain)
            return child;
    return nullptr;
}

void CrossoverEffect::BandVoice::runBand(int32_t band, DvkVoice* voice, float** pair, int32_t count) noexcept {
    // Index 0 means no solo, so bands are compared one higher: index 2 keeps band 1. The others
    // are zeroed rather than skipped because the mix adds every pair.
    if (soloIndex != 0 && soloIndex != band + 1) {
        std::fill_n(pair[0], count, 0.0f);
        std::fill_n(pair[1], count, 0.0f);
        return;
    }
    if (voice == nullptr)
        return;
    const DvkPlugin& chain = voice->getModule();
    if (!chain.isBypassed())
        voice->render(pair, pair, 0, count);
    else if (chain.processesWhenBypassed())
        voice->processBypassed(pair, pair, 0, count);
}

bool CrossoverEffect::BandVoice::render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    updateCrossovers();
    Halvern::IBlockSizeBuffers& buffers = crossover->getBandBuffers();
    float** channels = buffers.getChannelPointers();
    const int32_t piece = buffers.getBlockSize();
    if (channels == nullptr || piece <= 0 || inputs == nullptr || outputs == nullptr)
        return true;
    const int32_t numBands = crossover->getNumBands();
    // Looked up once per render, not per piece; a null entry leaves its band as split.
    DvkVoice* voices[kMaxBands] = {};
    for (int32_t band = 0; band < numBands; ++band)
        voices[band] = chainVoice(crossover->getBandChain(band));
    const float wet = heldValue(kDryWetParameter);

    for (int32_t done = 0; done < count;) {
        // With 300 frames and buffers of 128, the pieces are 128, 128 and 44.
        const int32_t n = std::min(piece, count - done);
        split(inputs, offset + done, n, channels);
        for (int32_t band = 0; band < numBands; ++band) {
            float* pair[2] = {channels[2 * band], channels[2 * band + 1]};
            runBand(band, voices[band], pair, n);
        }
        for (int32_t c = 0; c < 2; ++c) {
            const float* in = inputs[c] + offset + done;
            float* out = outputs[c] + offset + done;
            for (int32_t i = 0; i < n; ++i) {
                float sum = channels[c][i];
                for (int32_t band = 1; band < numBands; ++band)
                    sum += channels[2 * band + c][i];
                // The input is read before the output is written, so outputs[c] may be the same
                // buffer as inputs[c]. For an input of 0.5, a sum of 0.9 and wet at 0.25, the
                // result is 0.6.
                const float d = in[i];
                out[i] = (sum - d) * wet + d;
            }
        }
        done += n;
    }
    return true;
}

} // namespace Dvk
