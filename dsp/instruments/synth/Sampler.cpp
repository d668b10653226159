#include "dsp/instruments/synth/Sampler.h"

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/instruments/synth/ClassicSynthRows.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z {

std::size_t Sampler::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(Voice);
}

Sampler::Sampler(xrDSP_Parent* parent_, xrStreamInfo* stream_) : ClassicSynth(parent_, stream_, true) {
    contentCache = owningPatch != nullptr ? owningPatch->getContentCache() : nullptr;
    prepare(stream_);
}

Sampler::~Sampler() {
    releaseAllVoices();
    retiredMaps.clear();
    if (SampleMap* map = sampleMap.exchange(nullptr))
        map->release();
}

bool Sampler::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id != static_cast<uint64_t>(ClassicSynthRows::kHiddenIndex))
        return Q6Synth::setProperty(id, data, size);
    const auto* text = static_cast<const char*>(data);
    if (text == nullptr || size <= 0 || text[0] == '\0')
        return false;
    const std::string path(text, strnlen(text, static_cast<size_t>(size)));
    if (path == contentPath && getMap() != nullptr)
        return true;
    if (contentCache == nullptr)
        return false;
    Q6ContentItem* item = contentCache->load(path.c_str(), true, false);
    if (item == nullptr)
        return false;
    // Only samples and maps can be played: a tuning table or raw data loaded from the same
    // path is given back and the current map stays.
    auto* map = dynamic_cast<SampleMap*>(item);
    if (map == nullptr) {
        item->release();
        return false;
    }
    // The path is kept only once it loaded, so a failed path set again is tried again (kept
    // before the load, it would answer true for a map that never loaded).
    contentPath = path;
    // The node that retires the current map is made here, off the audio thread.
    retiredMaps.reserve(1);
    SampleMap* previous = sampleMap.exchange(map, std::memory_order_acq_rel);
    if (previous != nullptr)
        retiredMaps.push(previous);
    ++changeCount;
    return true;
}

const void* Sampler::getProperty(uint64_t id, int64_t& size) {
    if (id != static_cast<uint64_t>(ClassicSynthRows::kHiddenIndex))
        return Q6Synth::getProperty(id, size);
    const SampleMap* map = getMap();
    if (map == nullptr || map->getPath() == nullptr) {
        size = 0;
        return nullptr;
    }
    size = static_cast<int64_t>(std::strlen(map->getPath()) + 1);
    return map->getPath();
}

void Sampler::startVoice(const MidiEventRecord& noteOn, bool glide) noexcept {
    SampleMap* map = getMap();
    if (map == nullptr || !poolFits<Voice>(*this))
        return;
    Q6Voice* voice = allocateVoice(0, nullptr);
    if (voice == nullptr)
        return;
    Voice* v = startState<Voice>(voice);
    v->engine.start(voice, noteOn, this, glide);
    v->map = map;
    v->detuneBase = detune;
    const int key = std::clamp(static_cast<int>(noteOn.data1) + noteOn.transposition, 0, 127);
    const SampleZone* zone = map->findZone(key, noteOn.data2);
    if (zone == nullptr || zone->sample == nullptr) {
        v->map = nullptr; // ends at its first render
        return;
    }
    v->engine.subclassPitchOffset = pitchReference;
    const int root = zone->rootKey < 1 ? 60 : zone->rootKey;
    v->sample.start(zone->sample, static_cast<float>(key - root) + noteOn.fine + zone->tune, 1.0f / sampleRate);
    // The zone's volume scales the sample before the filters (the map's gain is linear): a map
    // that sets a zone's volume is heard at it, rather than every zone at the sample's own level.
    v->zoneGain = zone->gain;
    v->startPitch = std::exp(v->engine.glideTarget + pitchReference);
    v->filters[0].clear();
    v->filters[1].clear();
}

bool Sampler::renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept {
    Voice& v = *voiceState<Voice>(voice);
    Q6SynthVoice& e = v.engine;
    if (v.map == nullptr)
        return false;
    int begin = 0;
    if (e.delaySamples > 0) {
        e.delaySamples -= frames;
        if (e.delaySamples >= 0)
            return true;
        begin = frames + e.delaySamples;
        e.delaySamples = 0;
    }
    if (e.seenChange != changeCount) {
        e.refresh();
        v.detuneBase = detune;
    }
    float lastLeft = 0.0f, lastRight = 0.0f;
    for (int i = begin; i < frames; ++i) {
        if (--e.tickCountdown < 0) {
            e.tickCountdown = controlInterval - 1;
            e.detuneInput = v.detuneBase;
            e.tick();
            const int stage = ClassicSynthFilter::stageForMode(getFilterMode());
            for (ClassicSynthFilter& f : v.filters) {
                f.setCoefficients(e.cutoff, e.resonance);
                f.outputStage = stage;
            }
            // Bend, glide and pitch modulation: the tick's pitch over the note's start pitch.
            v.sample.stepScale = v.startPitch > 0.0f ? e.pitch / v.startPitch : 1.0f;
            v.sample.increment = v.sample.ratio * v.sample.stepScale;
        }
        float l = 0.0f, r = 0.0f;
        v.sample.renderFrame(&l, &r);
        lastLeft = l;
        lastRight = r;
        const float yl = v.filters[0].process(l * v.zoneGain);
        const float yr = v.filters[1].process(r * v.zoneGain);
        left[i] += yl * e.leftGain;
        right[i] += yr * e.rightGain;
        e.leftGain += e.leftStep;
        e.rightGain += e.rightStep;
    }
    voice->level = static_cast<float>(voice->state) + voice->priority + e.amplitude;
    if (frames > 0 && v.sample.ratio == 0.0f && std::fabs(lastLeft) + std::fabs(lastRight) < 1e-6f)
        return false;
    return e.sounding();
}

bool Sampler::anyVoicePlays(const Q6ContentItem* map) const noexcept {
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
        if (static_cast<const Q6ContentItem*>(std::launder(reinterpret_cast<Voice*>(voice->payload()))->map) == map)
            return true;
    return false;
}

void Sampler::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // One retired map a block goes back to the cache once no voice plays it.
    if (const Q6ContentItem* oldest = retiredMaps.front(); oldest != nullptr && !anyVoicePlays(oldest))
        retiredMaps.pop(contentCache);
    Q6Synth::process(inputs, outputs, frames, status, offset);
    timeline.run(
        frames,
        [&](int at, int n) {
            renderVoices(outputs, n, status, offset + at, [this](Q6Voice* voice, float* left, float* right, int count) {
                return renderVoice(voice, left, right, count);
            });
        },
        [this](const void* event) { processEvent(event); });
}

} // namespace Vantor::Q6Z
