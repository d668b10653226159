/*
 * Adds decaying square-wave clicks to the output or to a chosen bus, timed from the song position.
 * For each slice, processSlice finds the next half-beat, lets render finish the click still
 * sounding up to that point, starts the new one and renders the rest. The click's state (value,
 * counter, currentHalfPeriod) lives across slices, so a click may span many of them. setParameter
 * prepares amplitude, decay and pitch in advance, and prepare recomputes them for the sample rate.
 */
#include "dsp/effects/utility/Metronome.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6StreamManager.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kMetronomeOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypedB kMetronomeLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypePercent kMetronomePercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOff123 kMetronomeBusType("Patch", nullptr, 0, 16, true, 1);

const xrParameterTypeExp& metronomePitchType() {
    static const xrParameterTypeExp type("Hz", nullptr, 250.0f, 4000.0f);
    return type;
}

const xrParameterEntry* metronomeRows() {
    static const xrParameterEntry rows[Metronome::kNumParameters] = {
        {"On", "On", &kMetronomeOnOffType, nullptr, 0, 0, 0.0f, 0},
        {"Level", "Level", &kMetronomeLevelType, nullptr, 0, 0, 0.5f, 0},
        {"Decay", "Decay", &kMetronomePercentType, nullptr, 0, 0, 0.5f, 0},
        {"Pitch", "Pitch", &metronomePitchType(), nullptr, 0, 0, 0.5f, 0},
        {"Accent", "Accent Level", &kMetronomePercentType, nullptr, 0, 0, 0.2f, 0},
        {"AccentPitch", "Accent Pitch", &kMetronomePercentType, nullptr, 0, 0, 0.5f, 0},
        {"OutputBus", "Output Bus", &kMetronomeBusType, nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}

// About -80 dB. It ends a fading click and also marks a level too low to start one.
constexpr float kMetronomeSilence = 1e-4f;

} // namespace

Metronome::Metronome(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(metronomeRows(), kNumParameters, kNumParameters);
    // Without a patch there is no bus to write to and no owner to inform; processSlice checks both
    // pointers before using them.
    if (Q6Patch* patch = getOwningPatch(parent_)) {
        streams = patch->getStreamContext();
        owner = patch->getOwner();
    }
}

Metronome::~Metronome() = default;

void Metronome::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const float x = value;
    switch (index) {
    case kOn:
        on = x >= 0.5f;
        // Level is squared, so 0.5 gives 0.25. Switching on reads the stored level, which keeps a
        // change made while off.
        amplitude = on ? values[kLevel] * values[kLevel] : 0.0f;
        break;
    case kLevel: amplitude = on ? x * x : 0.0f; break;
    // The inner exponential is a decay rate per second: the time constant is about 0.9 ms at 0,
    // 8.7 ms at 0.5 and 82 ms at 1.
    case kDecay: decay = std::exp(-std::exp(7.0f - 4.5f * x) * inverseSampleRate); break;
    case kPitch:
        halfPeriod = sampleRate / metronomePitchType().normalisedToPlain(x);
        // The accent's flip interval derives from the normal one, so a pitch change must update
        // both. The factor is 1 at 0, a half at 0.5 and a quarter at 1, up to two octaves higher.
        accentHalfPeriod = std::exp(-1.3863f * values[kAccentPitch]) * halfPeriod;
        break;
    case kAccent: accent = 0.7f * x; break;
    case kAccentPitch: accentHalfPeriod = std::exp(-1.3863f * x) * halfPeriod; break;
    default: outputBus = kMetronomeBusType.normalisedToIndex(x); break;
    }
}

bool Metronome::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    // Makes a metronome that is on report itself again in the next slice.
    reportedOn = false;
    value = 0.0f;
    return true;
}

void Metronome::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(outputs, n, status, at); });
}

// Mixes the click into from..to and answers whether it added anything. It stops early once the
// click has faded; with Decay at 0.5, a click starting at 1 lasts about 80 ms.
bool Metronome::render(float* left, float* right, int from, int to) noexcept {
    bool wrote = false;
    for (int i = from; i < to && std::fabs(value) > kMetronomeSilence; ++i) {
        counter -= 1.0f;
        if (counter < 0.0f) {
            value = -value;
            // Adding the interval instead of resetting to it keeps the fractional remainder, so
            // the pitch stays exact for intervals that are not whole samples.
            counter += currentHalfPeriod;
        }
        value *= decay;
        left[i] += value;
        right[i] += value;
        wrote = true;
    }
    return wrote;
}

void Metronome::processSlice(float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Stands before the early return below, so that switching off is reported as well.
    if (on != reportedOn && parent != nullptr) {
        reportedOn = on;
        if (owner != nullptr)
            owner->setProperty(static_cast<uint64_t>(fourCharCode("play")), &reportedOn, 1);
    }
    if (amplitude < kMetronomeSilence || stream == nullptr) {
        value = 0.0f;
        return;
    }
    float** target = outputs;
    // Bus 0 means the effect's own outputs and 1 the first bus. If the bus has no buffers, the
    // click falls back to the own outputs.
    if (outputBus > 0 && streams != nullptr)
        if (float** bus = streams->getBusBuffers(outputBus - 1, 2))
            target = bus;
    float* left = target[0] + offset;
    float* right = target[1] + offset;

    // A tempo that is not a positive number counts as 120 bpm.
    double samplesPerBeat = stream->samplesPerBeat;
    double beatsPerSample = stream->beatsPerSample;
    if (!(stream->tempo > 0.0) || !std::isfinite(stream->tempo) || !(samplesPerBeat > 0.0) ||
        !std::isfinite(samplesPerBeat)) {
        samplesPerBeat = static_cast<double>(sampleRate) * 60.0 / 120.0;
        beatsPerSample = 1.0 / samplesPerBeat;
    }
    // At least one half-beat per bar, so that the bar position is defined.
    const double barBeats = std::isfinite(stream->beatsPerBar) ? std::clamp(stream->beatsPerBar, 0.0, 65536.0) : 4.0;
    // Bar length in half-beats: 4 beats give 8, and 3.5 beats give 7.
    const int u = std::max(1, static_cast<int>(2.0 * barBeats + 0.5));
    const double position = stream->songPosition + static_cast<double>(offset) * beatsPerSample;
    // Position in half-beats, taken one sample early so that a beat exactly on the slice's start
    // still counts as ahead. At beat 2 with 24000 samples per beat, p is 3.99992, t becomes 4 and
    // n about 1.
    const double p = (position - stream->positionOffset - beatsPerSample) * 2.0;
    bool wrote = false;
    int start = 0;
    if (std::isfinite(p) && std::fabs(p) < 1e15) {
        // The cast truncates towards 0, so negative positions need their own case: 2.3 gives t = 3
        // and f = 0.3, while -2.3 gives t = -2 and f = 0.7. The range check above keeps the cast
        // defined.
        const auto whole = static_cast<int64_t>(p);
        const double fraction = p - static_cast<double>(whole);
        const int64_t t = fraction >= 0.0 ? whole + 1 : whole;
        const double f = fraction >= 0.0 ? fraction : fraction + 1.0;
        const auto n = static_cast<int>((1.0 - f) * 0.5 * samplesPerBeat);
        // Even half-beats are whole beats. A bar with an odd count, such as 7, clicks on every
        // half-beat. Only one half-beat is examined per slice, so a slice has to be shorter than
        // that.
        const bool due = (t % 2 == 0) || (u % 2 == 1);
        // A click due just past the slice's last sample (n = frames) starts now and sounds from
        // the next slice on: that slice reckons from the next half-beat and would not start it.
        if (due && n >= 0 && n <= frames) {
            if (n > 0)
                wrote = render(left, right, 0, n);
            // Positions before 0 count bars backwards from there too.
            const int64_t inBar = ((t % u) + u) % u;
            // With accent at 0.14, the bar's first click plays at 1.14 and the others at 0.86 of
            // the amplitude.
            const float level = inBar == 0 ? 1.0f + accent : 1.0f - accent;
            currentHalfPeriod = counter = inBar == 0 ? accentHalfPeriod : halfPeriod;
            value = level * amplitude;
            start = n;
        }
    }
    // render stands first in the expression because a true wrote would otherwise skip the call.
    wrote = render(left, right, start, frames) || wrote;
    // Clicks sent to a bus leave the silent flag alone, since the effect's own outputs received
    // nothing.
    if (wrote && target == outputs && status != nullptr)
        *status &= ~kOutputSilent;
}

} // namespace Vantor::Q6Z
