/*
 * Turns a folder of audio files into raw sample pointers that voices can read without touching the
 * disk. The loader walks one slot number through a fixed order, builds each file name from it,
 * takes a reference on the cached sample and then checks its format before publishing the data
 * pointer. The accessors hand out these borrowed pointers, so they stay valid only while this
 * object holds its references. The first failure ends the walk with a message and leaves the set
 * marked incomplete.
 */
#include "dsp/instruments/drumsynth/DrumRecordings.h"

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"

#include <cstdio>
#include <cstring>

namespace Vantor::Q6Z::DrumSynth {

namespace {

// A 16-bit sample with at least `channels` channels (exactly 2 when `stereo`) and `frames`.
bool drumRecordingFits(const Sample* s, bool stereo, int32_t frames) noexcept {
    // The bit depth is tested because the loader reinterprets the bytes as int16_t, and a
    // different stored format would be read as wrong values and lengths.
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

bool DrumRecordings::unfit(const char* name, bool stereo, int32_t frames) noexcept {
    std::snprintf(problemText, sizeof problemText, "%s is not 16-bit %s audio of at least %d frames", name,
                  stereo ? "stereo" : "mono or stereo", static_cast<int>(frames));
    return false;
}

// An index outside 0..2 gives null instead of reading past the table, so callers test the result
// before indexing a band.
const int16_t* const* DrumRecordings::set(int index) const noexcept {
    return index >= 0 && index < 3 ? sets[index] : nullptr;
}

const int16_t* DrumRecordings::cymbal(int index) const noexcept {
    return index >= 0 && index < kCymbals ? cymbals[index] : nullptr;
}

int32_t DrumRecordings::cymbalFrames(int index) const noexcept {
    return index >= 0 && index < kCymbals ? cymbalLengths[index] : 0;
}

bool DrumRecordings::loadNoiseSamples(content& cache, const char* folder) {
    // Cleared first, so that each early return below leaves the set incomplete.
    complete = false;
    problemText[0] = '\0';
    static const char* const kPrefixes[3] = {"NoiseBand", "OP", "RD"};
    char path[content::kPathCapacity];
    char name[32] = {};
    for (int slot = 0; slot < kCount; ++slot) {
        // Slot 0 is the band noise, 1 to 36 are the three sets and 37 to 43 the cymbals. Slot 14
        // gives 13 / 12 = 1 and 13 % 12 = 1, hence "OP01.wav"; slot 37 gives "CY00.wav".
        if (slot == 0)
            std::snprintf(name, sizeof name, "NoiseBand100Hz.wav");
        else if (slot <= 3 * kBands)
            std::snprintf(name, sizeof name, "%s%02d.wav", kPrefixes[(slot - 1) / kBands], (slot - 1) % kBands);
        else
            std::snprintf(name, sizeof name, "CY%02d.wav", slot - 1 - 3 * kBands);
        const int written = std::snprintf(path, sizeof path, "%s%s", folder, name);
        if (written < 0 || static_cast<size_t>(written) >= sizeof path) {
            std::snprintf(problemText, sizeof problemText, "the recordings' folder is too long for %s", name);
            return false;
        }
        Q6ContentItem* item = cache.load(path, true, false);
        if (item == nullptr || !item->isSample) {
            if (item != nullptr)
                item->release();
            std::snprintf(problemText, sizeof problemText, "%s is missing or is no audio file", name);
            return false;
        }
        auto* sample = static_cast<Sample*>(item);
        if (held[slot] != nullptr)
            held[slot]->release();
        // Ownership is taken before the format check, so a recording that turns out unfit is still
        // released by the destructor.
        held[slot] = sample;
        const auto* data = reinterpret_cast<const int16_t*>(sample->data);
        if (slot == 0) {
            if (!drumRecordingFits(sample, false, 2))
                return unfit(name, false, 2);
            bandNoiseData = data;
            // Counts values and not frames, because the data is read as mono: a stereo file of
            // 1000 frames gives 2000.
            bandNoiseValues = sample->frames * sample->channels;
        } else if (slot <= 3 * kBands) {
            const int setIndex = (slot - 1) / kBands;
            if (!drumRecordingFits(sample, true, kSetFrames[setIndex]))
                return unfit(name, true, kSetFrames[setIndex]);
            sets[setIndex][(slot - 1) % kBands] = data;
        } else {
            const int c = slot - 1 - 3 * kBands;
            if (!drumRecordingFits(sample, true, 2))
                return unfit(name, true, 2);
            cymbals[c] = data;
            cymbalLengths[c] = sample->frames;
        }
    }
    complete = true;
    return true;
}

} // namespace Vantor::Q6Z::DrumSynth
