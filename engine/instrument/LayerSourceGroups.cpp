/*
 * Renders the sources of several notes into their mixes, ahead of the effects and of
 * finishGroupRender. Each note is first asked for a sole groupable source; those with equal keys
 * are prepared by beginSoleSource and rendered in one call, the others go through
 * renderGroupSources. Both routes leave groupTarget set for finishGroupRender to read.
 */
#include "engine/instrument/LayerSourceGroups.h"

#include <algorithm>

#include "engine/instrument/LayerVoice.h"

namespace Dvk {

DvkPlugin::DvkVoice* LayerVoice::soleGroupSource() const noexcept {
    if (getNumSources() != 1)
        return nullptr;
    DvkOsc::OscVoice* source = getSource(0);
    // A skipped source or one with a feedback voice takes renderSourceVoices' own path.
    if (source == nullptr || source->canSkipRendering() || source->feedbackVoice != nullptr)
        return nullptr;
    return source->getGroupKey() != nullptr ? source : nullptr;
}

void LayerVoice::beginSoleSource(float* const* mix, int32_t frames) noexcept {
    groupTarget = blockGainTarget();
    std::fill(mix[0], mix[0] + frames, 0.0f);
    std::fill(mix[1], mix[1] + frames, 0.0f);
    DvkOsc::OscVoice* source = getSource(0);
    if (source->pitchDirty) {
        source->pitchDirty = false;
        source->setTrackedNote(source->computeKeytrack(static_cast<float>(source->note)));
    }
}

void renderLayerSources(LayerVoice* const* voices, float* const* const* mixes, int32_t count,
                        int32_t frames) noexcept {
    constexpr int32_t kMaxGroup = DvkPlugin::DvkVoice::kMaxGroup;
    // The local arrays hold kMaxGroup entries, so notes past that limit are not rendered here.
    count = std::min(count, kMaxGroup);
    DvkPlugin::DvkVoice* sources[kMaxGroup] = {};
    for (int32_t k = 0; k < count; ++k) sources[k] = voices[k]->soleGroupSource();
    bool done[kMaxGroup] = {};
    for (int32_t k = 0; k < count; ++k) {
        if (done[k])
            continue;
        done[k] = true;
        if (sources[k] == nullptr) {
            voices[k]->renderGroupSources(mixes[k], frames);
            continue;
        }
        const void* key = sources[k]->getGroupKey();
        DvkPlugin::DvkVoice* members[kMaxGroup] = {sources[k]};
        float* const* io[kMaxGroup] = {mixes[k]};
        voices[k]->beginSoleSource(mixes[k], frames);
        int32_t n = 1;
        // Searching forward from k is enough, as earlier notes are all done. With keys A, B, A,
        // null, the first pass renders notes 0 and 2 together, then note 1 renders alone, note 2
        // is skipped and note 3 takes renderGroupSources.
        for (int32_t j = k + 1; j < count; ++j) {
            if (done[j] || sources[j] == nullptr || sources[j]->getGroupKey() != key)
                continue;
            voices[j]->beginSoleSource(mixes[j], frames);
            members[n] = sources[j];
            io[n] = mixes[j];
            ++n;
            done[j] = true;
        }
        if (n > 1) {
            members[0]->renderGroup(members, io, n, frames);
        } else {
            // render takes a float**, which the const channel pointers of mixes[k] cannot become,
            // so they are copied; the source works in place on the cleared mix.
            float* own[2] = {mixes[k][0], mixes[k][1]};
            members[0]->render(own, own, 0, frames);
        }
    }
}

} // namespace Dvk
