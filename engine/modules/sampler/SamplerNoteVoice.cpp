#include "engine/modules/sampler/SamplerNoteVoice.h"
#include "engine/modules/sampledata/SampleGain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/kernels/AddScaled.h"
#include "engine/model/InstrumentServices.h"
#include "engine/project/ProjectServices.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampler/SamplerVoiceStreamingMode.h"

namespace Dvk::Sampler {

namespace {

constexpr float kSamplerNoteVoiceTwoPi = 6.2831855f;

// Adds mix x level into out, the level gliding from `level` toward `target` by (l - t) x c + t
// each frame; returns the last level. A level that this step leaves unchanged stays so for the
// whole block (the step is a fixed function of the level), which is where a held note spends
// nearly all its time: the block then multiplies by a constant instead of running the frame-by-
// frame chain. The channels are independent, so each is its own loop.
bool settledLevel(float level, float target, float c) noexcept {
    const float next = (level - target) * c + target;
    return next == level && std::signbit(next) == std::signbit(level);
}

float addSmoothed(float* out, const float* mix, int32_t frames, float level, float target, float c) noexcept {
    if (settledLevel(level, target, c)) {
        Halvern::Dsp::addScaled(out, mix, frames, level);
        return level;
    }
    for (int32_t j = 0; j < frames; ++j) {
        level = (level - target) * c + target;
        out[j] += mix[j] * level;
    }
    return level;
}

// Both channels at settled levels, in one pass: outLeft += mixLeft x gainLeft and outRight +=
// mixRight x gainRight, four frames a vector operation (the same products and sums as addScaled
// on each channel; the four buffers are distinct).
void addScaledPair(float* outLeft, const float* mixLeft, float gainLeft, float* outRight, const float* mixRight,
                   float gainRight, int32_t frames) noexcept {
    using Halvern::Dsp::FloatLanes;
    using Halvern::Dsp::loadLanes;
    using Halvern::Dsp::storeLanes;
    const FloatLanes gl = {gainLeft, gainLeft, gainLeft, gainLeft};
    const FloatLanes gr = {gainRight, gainRight, gainRight, gainRight};
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        storeLanes(outLeft + i, loadLanes(outLeft + i) + loadLanes(mixLeft + i) * gl);
        storeLanes(outRight + i, loadLanes(outRight + i) + loadLanes(mixRight + i) * gr);
    }
    for (; i < frames; ++i) {
        outLeft[i] += mixLeft[i] * gainLeft;
        outRight[i] += mixRight[i] * gainRight;
    }
}

} // namespace

Voice::Voice(Engine* module) : OscVoice(module), owner(*module) {
    const auto room = static_cast<size_t>(std::clamp<int64_t>(
        std::max(module->getSettings().getRegionsPerVoice(), module->getSettings().getMaxSamplerVoices()), 1,
        SamplerSettings::kMaxVoices));
    regionVoices.reserve(room);
    levelCoefficient = computeLevelCoefficient();
}

float Voice::computeLevelCoefficient() const noexcept {
    const float t = owner.getSettings().getLevelDezipperTime();
    if (t == 0.0f)
        return 0.0f;
    return std::exp(-kSamplerNoteVoiceTwoPi / (t * 0.001f * owner.getSampleRate()));
}

void Voice::applyAllParameters() noexcept {
    levelCoefficient = computeLevelCoefficient();
    OscVoice::applyAllParameters();
    computeLevelAndPan(currentLeft, currentRight);
}

void Voice::handleParameterChange(int32_t index, float v) noexcept {
    // The sampler's own values are read at the note start and by the region voices.
    if (index <= DvkOsc::kKeytrackHigh)
        OscVoice::handleParameterChange(index, v);
}

void Voice::applyInitialModulation() noexcept {
    OscVoice::applyInitialModulation();
    const LayerServices* layer = owner.getLayer();
    // A note of a module outside a layer (no held keys to count) counts as its only key.
    const int32_t held = layer != nullptr ? layer->getHeldNotes() : 1;
    const int64_t range = owner.getSettings().midiOctaveShiftRange.load(std::memory_order_relaxed);
    const float m = value(Engine::kMidiOctaveShift);
    octaveShift = 12 * static_cast<int32_t>(std::rint(static_cast<float>(2 * range) * m) - static_cast<float>(range));
    // Anything left from an earlier note goes back first (none normally).
    for (SamplerVoice* r : regionVoices)
        r->stop(true);
    regionVoices.clear();
    const float compensation = panCompensation();
    std::memcpy(&regionCompensation, &compensation, sizeof regionCompensation);
    // The only held key is a first note; any other count (more keys, or none: a note that did
    // not come from a key) plays legato regions.
    startRegions(held == 1 ? Engine::kFirst : Engine::kLegato);
    computeLevelAndPan(currentLeft, currentRight);
}

void Voice::startRegions(int32_t mode) noexcept {
    // Two reader scopes for the whole note start: the module's keeps the installed multisample
    // (and a region a script edit set aside) from being freed or rewritten; the multisample's
    // own keeps the region array and the regions only it holds from being freed by a region
    // list change (MultiSample::publish waits on that count alone). The selection is plain
    // pointers into the array, used until the last region voice is set up.
    Halvern::ReaderHandOver::Scope scope(owner.getMultisampleReaders());
    Engine::Installed* installed = owner.getInstalled();
    if (installed == nullptr)
        return;
    const MultiSample::RegionReader regions(*installed->multisample);
    const auto overrideKey = static_cast<uint32_t>(owner.getSingleKeyOverride());
    const int32_t k0 = overrideKey < 128 ? static_cast<int32_t>(overrideKey) : static_cast<int32_t>(note);
    const int32_t s = static_cast<int32_t>(std::rint(value(Engine::kFormantShift) * 48.0f)) - 24;
    const int32_t key = k0 + octaveShift + s;
    const size_t first = regionVoices.size();
    for (const auto& [region, gain] : owner.selectRegions(*installed, regions, key, velocity, mode))
        startRegion(*region, gain);
    if (regionVoices.size() == first)
        return;
    const float p = computeKeytrack(static_cast<float>(note)) + static_cast<float>(octaveShift);
    for (size_t i = first; i < regionVoices.size(); ++i) {
        SamplerVoice* r = regionVoices[i];
        if (r->exclusiveGroup != 0)
            chokeGroup(r->exclusiveGroup);
        const float startNote = (owner.getPlayAtBaseKey() ? r->rootKey : p) - static_cast<float>(s);
        r->start(this, startNote);
    }
}

void Voice::chokeGroup(int32_t group) noexcept {
    owner.forEachActiveVoice([group](DvkPlugin::DvkVoice& v) {
        auto& other = static_cast<Voice&>(v);
        for (SamplerVoice* r : other.regionVoices)
            if (r->exclusiveGroup == group)
                r->choke();
    });
    // This voice may not be listed as active yet.
    for (SamplerVoice* r : regionVoices)
        if (r->exclusiveGroup == group)
            r->choke();
}

void Voice::startRegion(const Region& region, float gain) noexcept {
    if (regionVoices.size() >= regionVoices.capacity())
        return;  // the list never grows on the audio thread
    if (region.getContent() == nullptr || region.samplePath.empty())
        return;
    SamplerVoice* r = nullptr;
    if (owner.getSettings().streaming.load(std::memory_order_relaxed)) {
        // Streaming: the voice's source is bound to the region's sample (nothing is opened
        // here: the streaming thread opens the file) and starts from the region's head.
        r = owner.takeRegionVoice();
        if (r == nullptr)
            return;
        if (!r->isStreaming() || !r->getSource().openMetaData(region.getContent(), region.getMetaData())) {
            r->stop(true);
            return;
        }
        static_cast<SamplerVoiceStreamingMode*>(r)->setPreloadedHead(region.getPreloadedHead());
    } else {
        InMemorySampleData::Ptr data = region.getSampleData();
        if (!data || !data->isLoaded())
            return;  // not loaded yet: skipped
        r = owner.takeRegionVoice();
        if (r == nullptr)
            return;
        if (!r->getSource().openData(data)) {
            r->stop(true);
            return;
        }
        data.reset();
    }
    SampleDataSource& source = r->getSource();
    const bool flip = getNumModulationValues() > Engine::kReverse && value(Engine::kReverse) > 0.5f;
    source.setReverse(region.reverse != flip);
    if (const SampleMetaData* meta = source.getMetaData(); meta != nullptr) {
        int32_t start = 0;
        int32_t end = 0;
        region.getPlayRange(meta, start, end);
        source.setStart(start);
        source.setEnd(end != start ? end : 0);
    }
    source.selectLoopPoints(region.loopIndex);
    source.setRootKeyOverride(region.rootKey);
    const float root = static_cast<float>(source.getRootNote()) - static_cast<float>(source.getFineTune()) / 100.0f -
                       static_cast<float>(region.transpose) - static_cast<float>(region.fineTune) / 100.0f;
    r->setRootKey(root);
    // The map's, the region's and the sample's gains, their sum kept to the sampler's gain
    // window (SampleGain.h); a normalised sample plays at its peak's factor instead of its gain.
    float sampleGain = 1.0f;
    float norm = 1.0f;
    if (const SampleMetaData* meta = source.getMetaData(); meta != nullptr) {
        const float peak = source.getPeak();
        if (source.getNormalize() && peak > 0.0f)
            norm = normalizeGainOfPeak(peak);
        else if (!source.getNormalize())
            sampleGain = meta->gain;
    }
    r->regionPan = static_cast<float>(region.pan) / 100.0f;
    r->regionLevel = clampSampleGain(gain * region.gain * sampleGain) * norm;
    applyRegionGains(*r);
    r->exclusiveGroup = region.exclusiveGroup;
    regionVoices.push_back(r);
}

void Voice::applyRegionGains(SamplerVoice& r) const noexcept {
    const float g = r.regionLevel;
    const auto [left, right] = owner.computePanGains(r.regionPan);
    r.setGains(left * g, g * right);
}

float Voice::panCompensation() const noexcept {
    const ProjectServices* project = owner.getProject();
    return project != nullptr ? project->getPanCenterGainCompensation() : 1.0f;
}

void Voice::followRegionCompensation(float compensation) noexcept {
    uint32_t bits = 0;
    std::memcpy(&bits, &compensation, sizeof bits);
    if (bits == regionCompensation)
        return;
    float before = 0.0f;
    std::memcpy(&before, &regionCompensation, sizeof before);
    regionCompensation = bits;
    for (SamplerVoice* r : regionVoices)
        applyRegionGains(*r);
    // The regions' gains stepped by after / before; the note's current levels take the inverse
    // step (a compensation of 0 has none: the regions were or fall silent at once).
    if (before > 0.0f && compensation > 0.0f && std::isfinite(before) && std::isfinite(compensation)) {
        const float ratio = before / compensation;
        currentLeft *= ratio;
        currentRight *= ratio;
    }
}

void Voice::setTrackedNote(float pitch) noexcept {
    for (SamplerVoice* r : regionVoices)
        r->updatePitch(static_cast<float>(octaveShift) + pitch);
}

bool Voice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t frames) noexcept {
    Halvern::ReaderHandOver::Scope scope(owner.getMultisampleReaders());
    if (regionVoices.empty()) {
        const bool waiting = gate || deferredReleaseVelocity != 0;
        return waiting && owner.hasReleaseTriggerRegions();
    }
    float* mixLeft = owner.getMixScratch(0);
    float* mixRight = owner.getMixScratch(1);
    const int32_t n = std::min(frames, owner.getScratchSize());
    if (mixLeft == nullptr || mixRight == nullptr || n <= 0)
        return true;
    const float compensation = panCompensation();
    followRegionCompensation(compensation);
    float targetLeft = 0.0f;
    float targetRight = 0.0f;
    blockTargetGains(compensation, targetLeft, targetRight);
    const float c = levelCoefficient;
    const bool settled = settledLevel(currentLeft, targetLeft, c) && settledLevel(currentRight, targetRight, c);
    if (settled && regionVoices.size() == 1 && regionVoices[0]->canRenderScaled()) {
        // A held note of one region at its level: the region voice adds straight into the
        // outputs at the note's levels (the values of the mix path below, without the mix).
        SamplerVoice* r = regionVoices[0];
        if (!r->renderScaled({outputs[0], outputs[1]}, offset, n, currentLeft, currentRight) && r->stop(false))
            regionVoices.pop_back();
        currentLeft = (currentLeft + 1.0f) - 1.0f;
        currentRight = (currentRight + 1.0f) - 1.0f;
        return !regionVoices.empty();
    }
    // The first region voice writes the mix (all n frames), the others add into it.
    const SamplerVoice::ChannelPair pair{mixLeft, mixRight};
    bool written = false;
    for (size_t i = 0; i < regionVoices.size();) {
        SamplerVoice* r = regionVoices[i];
        const bool playing = written ? r->render(pair, 0, n) : r->renderReplacing(pair, n);
        written = true;
        if (!playing && r->stop(false)) {
            regionVoices[i] = regionVoices.back();
            regionVoices.pop_back();
            continue;
        }
        ++i;
    }
    if (settled) {
        // A held note at its level: both channels in one pass.
        addScaledPair(outputs[0] + offset, mixLeft, currentLeft, outputs[1] + offset, mixRight, currentRight, n);
        currentLeft = (currentLeft + 1.0f) - 1.0f;
        currentRight = (currentRight + 1.0f) - 1.0f;
    } else {
        currentLeft = (addSmoothed(outputs[0] + offset, mixLeft, n, currentLeft, targetLeft, c) + 1.0f) - 1.0f;
        currentRight = (addSmoothed(outputs[1] + offset, mixRight, n, currentRight, targetRight, c) + 1.0f) - 1.0f;
    }
    return !regionVoices.empty();
}

void Voice::blockTargetGains(float compensation, float& left, float& right) noexcept {
    const std::pair<float, float>& factors = panMemo.gains(value(DvkOsc::kPan), compensation);
    const float level = value(DvkOsc::kLevel) * getOsc().getOscSettings().gainBoostFactor;
    left = factors.first * level;
    right = factors.second * level;
}

void Voice::releaseStart() noexcept {
    if (!owner.hasReleaseTriggerRegions() || owner.isLayerInAllNotesOff())
        return;
    // The sounding regions first take a compensation change the release regions start with.
    followRegionCompensation(panCompensation());
    startRegions(Engine::kRelease);
    pitchDirty = true;
}

void Voice::noteOff(int32_t channel_, int32_t note_, int32_t velocity_) noexcept {
    OscVoice::noteOff(channel_, note_, velocity_);
    note = static_cast<uint8_t>(note_);
    velocity = static_cast<uint8_t>(velocity_);
    releaseStart();
}

void Voice::deferNoteOff(int32_t velocity_) noexcept {
    OscVoice::deferNoteOff(velocity_);
    releaseStart();
}

void Voice::onFreed() noexcept {
    OscVoice::onFreed();
    for (SamplerVoice* r : regionVoices)
        r->stop(true);
    regionVoices.clear();
}

} // namespace Dvk::Sampler
