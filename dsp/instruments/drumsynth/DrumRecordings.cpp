#include "dsp/instruments/drumsynth/DrumRecordings.h"

#include "dsp/instruments/content/ContentCache.h"
#include "dsp/instruments/content/Sample.h"

#include <cstdio>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

// A 16-bit sample with at least `channels` channels (exactly 2 when `stereo`) and `frames`.
bool drumRecordingFits(const Sample* s, bool stereo, int32_t frames) noexcept {
    if (s == nullptr || s->storedBits != 16 || s->data == nullptr || s->frames < frames || s->frames < 2)
        return false;
    return stereo ? s->channels == 2 : s->channels >= 1;
}

} // namespace

DrumRecordings::~DrumRecordings() {
    for (Sample* s : held)
        if (s != nullptr)
            s->release();
}

const int16_t* const* DrumRecordings::set(int index) const noexcept {
    return index >= 0 && index < 3 ? sets[index] : nullptr;
}

const int16_t* DrumRecordings::cymbal(int index) const noexcept {
    return index >= 0 && index < kCymbals ? cymbals[index] : nullptr;
}

int32_t DrumRecordings::cymbalFrames(int index) const noexcept {
    return index >= 0 && index < kCymbals ? cymbalLengths[index] : 0;
}

bool DrumRecordings::load(content& cache, const char* folder) {
    complete = false;
    static const char* const kPrefixes[3] = {"NoiseBand", "OP", "RD"};
    char path[content::kPathCapacity];
    for (int slot = 0; slot < kCount; ++slot) {
        int written = 0;
        if (slot == 0)
            written = std::snprintf(path, sizeof path, "%sNoiseBand100Hz.wav", folder);
        else if (slot <= 3 * kBands)
            written = std::snprintf(path, sizeof path, "%s%s%02d.wav", folder, kPrefixes[(slot - 1) / kBands],
                                    (slot - 1) % kBands);
        else
            written = std::snprintf(path, sizeof path, "%sCY%02d.wav", folder, slot - 1 - 3 * kBands);
        if (written < 0 || static_cast<size_t>(written) >= sizeof path)
            return false;
        Q6ContentItem* item = cache.load(path, true, false);
        if (item == nullptr)
            return false;
        if (!item->isSample) {
            item->release();
            return false;
        }
        auto* sample = static_cast<Sample*>(item);
        if (held[slot] != nullptr)
            held[slot]->release();
        held[slot] = sample;
        const auto* data = reinterpret_cast<const int16_t*>(sample->data);
        if (slot == 0) {
            if (!drumRecordingFits(sample, false, 2))
                return false;
            bandNoiseData = data;
            bandNoiseValues = sample->frames * sample->channels;
        } else if (slot <= 3 * kBands) {
            const int setIndex = (slot - 1) / kBands;
            if (!drumRecordingFits(sample, true, kSetFrames[setIndex]))
                return false;
            sets[setIndex][(slot - 1) % kBands] = data;
        } else {
            const int c = slot - 1 - 3 * kBands;
            if (!drumRecordingFits(sample, true, 2))
                return false;
            cymbals[c] = data;
            cymbalLengths[c] = sample->frames;
        }
    }
    complete = true;
    return true;
}

} // namespace Vantor::Q6Z
