/*
 * Audio arrives in slices: processSlice writes each stereo frame into the ring, feeds a filtered
 * mono mix to the period detector, and then lets every voice on the list add its grains to the
 * outputs. Events only change voice state, the bend and the gain targets; renderVoice turns these
 * into sound. The voices share the ring, the write position and the detected period, while their
 * own taps and gains sit in the pooled voice's payload. prepare has to size the ring first: until
 * then process passes the input through and notes start no voice.
 */
#include "dsp/effects/pitch/Harmonizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypedB kHarmonizerThruType("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypeOnOff kHarmonizerOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeFloat kHarmonizerFormantType("%+.2f", nullptr, 0, 0, true, -12.0f, 12.0f);
const xrParameterTypePercent kHarmonizerPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

// Built on the first call and kept for the program's lifetime, because the parameter table stores
// its address.
const xrParameterTypeString& harmonizerModeType() {
    static const xrParameterTypeString type("Relative|Absolute", -1);
    return type;
}

// Row order must match the Parameter enum, since setParameter and the table lookup for kMode use
// the same index. The 0.5 in the Formant row corresponds to no shift: 24 × 0.5 − 12 = 0.
const xrParameterEntry* harmonizerTable() {
    static const xrParameterEntry rows[Harmonizer::kNumParameters] = {
        {"Thru", "Thru", &kHarmonizerThruType, nullptr, 0, 0, 0.0f, 0},
        {"Mode", "Mode", &harmonizerModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Poly", "Polyphonic", &kHarmonizerOnOffType, nullptr, 0, 0, 0.0f, 0},
        {"Formant", "Formant", &kHarmonizerFormantType, nullptr, 0, 0, 0.5f, 0},
        {"KeyFormant", "Key>Formant", &kHarmonizerPercentType, nullptr, 0, 0, 1.0f, 0},
        {"Test", "Test", &kHarmonizerPercentType, nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}

constexpr float kHarmonizerSilence = 0.0001f;
// Added to the filter inputs so that, over digital silence, their states settle near this value
// instead of decaying into slow denormal numbers.
constexpr float kHarmonizerOffset = 1e-8f;
// States are compared with >= kSounding, so values from 2 upwards hold their gain and anything
// lower fades out.
constexpr int kReleasing = 1;
constexpr int kSounding = 2;

} // namespace

std::size_t Harmonizer::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(VoiceState);
}

Harmonizer::Harmonizer(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(harmonizerTable(), kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // A nonzero starting period, 24.5 frames at 44100 Hz, because renderVoice divides by it before
    // the detector has reported anything.
    detectedPeriod = (stream_ != nullptr ? stream_->sampleRate : 44100.0f) / 1800.0f;
    attach(getOwningPatch(parent_));
}

Harmonizer::~Harmonizer() = default;

// Valid only for a voice that startVoice has set up, since the VoiceState is constructed there by
// placement new in the raw payload bytes.
Harmonizer::VoiceState& Harmonizer::stateOf(Q6Voice* voice) noexcept {
    return *std::launder(reinterpret_cast<VoiceState*>(voice->payload()));
}

void Harmonizer::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    switch (index) {
    case kThru: thruTarget = value * value; break;
    case kMode: mode = table[kMode].type->normalisedToIndex(value) == kAbsolute ? kAbsolute : kRelative; break;
    case kPoly: polyphonic = value > 0.5f; break;
    // The result is a natural-log exponent, ready to be added inside exp in renderVoice. A value
    // of 0.75 means 24 × 0.75 − 12 = 6 semitones up.
    case kFormant: formantShift = (24.0f * value - 12.0f) * kSemitone; break;
    case kKeyFormant: keyFormant = value; break;
    // Cycles per sample with a squared control: a value of 0.5 gives 1000 Hz. It depends on the
    // sample rate, so prepare must run the parameters through here again.
    default: testIncrement = sampleRate > 0.0f ? 4000.0f * value * value / sampleRate : 0.0f; break;
    }
}

bool Harmonizer::prepare(xrStreamInfo* stream_) {
    // Voices go first because their taps are positions in the ring that is about to be resized and
    // cleared.
    releaseAllVoices();
    Q6Effect::prepare(stream_);
    const int frames = std::max(static_cast<int>(sampleRate), 2);
    if (ring.size() != static_cast<size_t>(2 * frames + 2))
        ring.assign(static_cast<size_t>(2 * frames + 2), 0.0f);
    std::fill(ring.begin(), ring.end(), 0.0f);
    ringFrames = frames;
    // One past the last frame: the first write decrements before storing and so lands on frames −
    // 1.
    writeFrame = frames;
    detector.prepare(sampleRate);
    antiAlias.reset();
    antiAlias.setFrequency(1.0 / static_cast<double>(detector.decimation()));
    detectedPeriod = sampleRate / 1800.0f;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // Starts at the target gain, so playback does not open with a fade from an old value.
    currentThru = thruTarget;
    return true;
}

int Harmonizer::getSoundingVoices() const noexcept {
    int n = 0;
    for (const Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser)
        n += v->state >= kSounding ? 1 : 0;
    return n;
}

// Only marks the voice. It stays on the list until processSlice finds it silent, which is why
// releaseNote and releaseAll can call this while walking that list.
void Harmonizer::releaseVoice(Q6Voice* voice) noexcept {
    if (voice == nullptr || !holds(voice))
        return;
    voice->state = kReleasing;
    stateOf(voice).targetGain = 0.0f;
}

void Harmonizer::stopVoice(Q6Voice* voice, float*) noexcept {
    releaseVoice(voice);
}

void Harmonizer::releaseNote(int note) noexcept {
    for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser)
        if (v->note == note)
            releaseVoice(v);
}

void Harmonizer::releaseAll() noexcept {
    for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser)
        releaseVoice(v);
}

void Harmonizer::startVoice(int note, int velocity, float offset) noexcept {
    // One voice unless polyphonic: the new note takes over, the others fade out.
    if (!polyphonic)
        releaseAll();
    // Voices keep their state in the pool's payload: a pool too small for it plays no notes.
    if (voiceManager == nullptr || voiceManager->getVoiceSize() < Q6Voice::kHeaderSize + sizeof(VoiceState) ||
        ring.empty())
        return;
    Q6Voice* voice = allocateVoice(0, nullptr);
    if (voice == nullptr)
        return;
    voice->note = note;
    VoiceState& s = *new (voice->payload()) VoiceState();
    s.pitch = static_cast<float>(note) + offset;
    // Half the pitch ratio: 0.5 at note 60 and 1.0 an octave above.
    s.ratio = 0.5f * std::exp((s.pitch - 60.0f) * kSemitone);
    // Right after prepare the write position equals ringFrames, which is not a frame a tap may
    // start on, hence the clamp.
    const RingTap start{std::min(writeFrame, ringFrames - 1), 0.0f};
    s.tapA = s.tapB = s.grainStart = start;
    // Velocity 127 gives 0.5, which balances readTap adding two sub-samples without halving the
    // sum.
    s.targetGain = static_cast<float>(velocity) * 0.5f / 127.0f;
    // One-pole smoothing with a time constant of about 2 ms (1/500 s) at usual rates, used for
    // both attack and release.
    s.gainCoefficient = 500.0f * inverseSampleRate;
    voice->level = static_cast<float>(voice->state) + voice->priority;
}

bool Harmonizer::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent e = LibraryEvent::decode(event);
    // The harmonizer listens to the first channel only.
    if (e.channel() != 0)
        return false;
    switch (e.kind) {
    case LibraryEvent::NoteOn:
        // A fine offset that is NaN or infinite counts as 0; otherwise it would spread through the
        // pitch into the ratio and the crossfade.
        startVoice(e.note(), e.velocity(),
                   static_cast<float>(e.record.transposition) + (std::isfinite(e.record.fine) ? e.record.fine : 0.0f));
        return true;
    // One bend for all voices. It scales only the grain rate in renderVoice, so it moves the pitch
    // and leaves the formant step alone.
    case LibraryEvent::PitchBend: bendRatio = std::exp(e.bendSemitones() * kSemitone); return true;
    case LibraryEvent::NoteOff: releaseNote(e.note()); return true;
    case LibraryEvent::Controller:
        if (e.endsAllNotes())
            releaseAll();
        return true;
    default: return false;
    }
}

void Harmonizer::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || inputs == nullptr || outputs == nullptr)
        return;
    if (ring.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    uint64_t ignored = 0;
    uint64_t* flags = status != nullptr ? status : &ignored;
    forEachSlice(frames, offset, [&](int n, int at) { processSlice(inputs, outputs, n, flags, at); });
}

void Harmonizer::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const bool testTone = testIncrement > 0.0f;
    if (testTone)
        *status &= ~kInputSilent;

    // The gain moves linearly within a slice and covers a fraction of the remaining gap. The snap
    // below 0.0001 lets it reach the target exactly, so a closed thru becomes a true 0 for the
    // silence test at the end.
    float thruStep = 0.0f;
    if (std::fabs(thruTarget - currentThru) < 0.0001f)
        currentThru = thruTarget;
    else
        thruStep = (thruTarget - currentThru) * smoothingCoefficient;

    // Voices render after the whole slice is in the ring, so they need the earlier position to
    // work out where writing stood at each frame.
    const int writeBefore = writeFrame;
    const auto decimation = static_cast<float>(detector.decimation());
    for (int i = 0; i < frames; ++i) {
        // Both channels are read before either output is written, so the input and output buffers
        // may be the same.
        float x = inL[i], y = inR[i];
        if (testTone) {
            x = y = 0.25f * std::sin(6.2831855f * testPhase);
            testPhase += testIncrement;
            if (testPhase >= 1.0f)
                testPhase -= 1.0f;
        }
        // Newest frame at the lowest position; the guard frame behind the end repeats frame 0 so
        // a reader at the last frame interpolates towards it.
        if (--writeFrame < 0) {
            ring[static_cast<size_t>(2 * ringFrames)] = ring[0];
            ring[static_cast<size_t>(2 * ringFrames + 1)] = ring[1];
            writeFrame = ringFrames - 1;
        }
        ring[static_cast<size_t>(2 * writeFrame)] = x;
        ring[static_cast<size_t>(2 * writeFrame + 1)] = y;
        outL[i] = currentThru * x;
        outR[i] = currentThru * y;
        currentThru += thruStep;

        double low = 0.0, high = 0.0;
        // The unequal weights keep something to track when the channels are opposite: y = −x
        // leaves 0.1x instead of nothing.
        antiAlias.process((0.8f * y + x + kHarmonizerOffset) * 0.5f, low, high);
        // The lag counts decimated samples, so it is scaled back to input frames: a lag of 10 at
        // decimation 6 is 60 frames.
        if (detector.push(static_cast<float>(low)))
            detectedPeriod = decimation * detector.lag();
    }

    for (Q6Voice* v = getVoices(); v != nullptr;) {
        // Read before the voice can be handed back, as that may change its link.
        Q6Voice* next = v->nextInUser;
        // The qualified call is essential: this class's own stopVoice would merely start the fade
        // again.
        if (!renderVoice(v, outL, outR, frames, writeBefore))
            Q6VoiceUser::stopVoice(v, nullptr); // hands the silent voice back
        v = next;
    }
    if (getVoices() != nullptr)
        *status &= ~kOutputSilent;
    if ((*status & kInputSilent) == 0 && thruTarget + currentThru > 0.0f)
        *status &= ~kOutputSilent;
}

// Taps move up the ring, towards older frames. A fraction of exactly 1 is left as it is; readTap
// then returns the next frame in full, which at the last position is the guard frame.
void Harmonizer::advance(RingTap& tap, float step) const noexcept {
    tap.fraction += step;
    while (tap.fraction > 1.0f) {
        tap.fraction -= 1.0f;
        if (++tap.position >= ringFrames)
            tap.position = 0;
    }
}

// Two sub-samples, each interpolated between the tap's frame and the next older one, the tap
// moving on by `step` frames after each.
void Harmonizer::readTap(RingTap& tap, float step, float& left, float& right) const noexcept {
    left = right = 0.0f;
    for (int k = 0; k < 2; ++k) {
        const float* frame = ring.data() + 2 * tap.position;
        left += frame[0] + (frame[2] - frame[0]) * tap.fraction;
        right += frame[1] + (frame[3] - frame[1]) * tap.fraction;
        advance(tap, step);
    }
}

bool Harmonizer::renderVoice(Q6Voice* voice, float* left, float* right, int frames, int writeBefore) noexcept {
    VoiceState& s = stateOf(voice);
    const float target = voice->state >= kSounding ? s.targetGain : 0.0f;
    // Absolute mode measures the interval from the detected input note: the grains then repeat
    // at the note's own frequency whatever the input's pitch.
    float interval = s.pitch - 60.0f;
    float ratio = s.ratio;
    if (mode == kAbsolute) {
        // Converts the period to a note number: 440 Hz gives 69. With note 81 played over it the
        // interval is 12 and the ratio 1.0, so grains restart twice per input period, at 880 Hz.
        const float inputNote = 69.0f + 12.0f * std::log2(sampleRate / (detectedPeriod * 440.0f));
        interval = s.pitch - inputNote;
        ratio = 0.5f * std::exp(interval * kSemitone);
    }
    // A step per half sample. For an interval of 12 without shift, keyFormant 1 gives 1.0, so
    // formants follow the note; keyFormant 0 gives 0.5, the input's own speed.
    const float formantStep = 0.5f * std::exp(interval * keyFormant * kSemitone + formantShift);
    // At most one new grain per sample: a faster rate (an extreme note or bend over a high input)
    // would leave the crossfade phase above 1 and the mix would grow without bound.
    const float crossfadeStep = std::min(2.0f * ratio * bendRatio / detectedPeriod, 1.0f);
    const float period = detectedPeriod;

    float gainNow = s.currentGain;
    float fl = s.filterLeft, fr = s.filterRight;
    for (int i = 0; i < frames; ++i) {
        float aL = 0.0f, aR = 0.0f, bL = 0.0f, bR = 0.0f;
        readTap(s.tapA, formantStep, aL, aR);
        readTap(s.tapB, formantStep, bL, bR);
        const float mixL = aL + (bL - aL) * s.crossfade;
        const float mixR = aR + (bR - aR) * s.crossfade;
        s.crossfade += crossfadeStep;
        if (s.crossfade >= 1.0f) {
            // Keeping the remainder, rather than resetting to 0, holds the average grain rate
            // exact.
            s.crossfade -= 1.0f;
            // At this point the mix has practically reached tap B, so B carries on as the outgoing
            // grain and a fresh one fades in without a jump.
            s.tapA = s.tapB;
            // The write position after frame i of this block.
            int write = (writeBefore - 1 - i) % ringFrames;
            if (write < 0)
                write += ringFrames;
            // How many frames older than the newest input the last grain start is, taken around
            // the ring.
            int distance = (s.grainStart.position - write) % ringFrames;
            if (distance < 0)
                distance += ringFrames;
            const float d = static_cast<float>(distance);
            // The next grain starts a whole number of periods nearer the newest input, within one
            // period of it.
            const float z = d <= period ? 0.0f : (std::ceil(d / period) - 1.0f) * period;
            const float whole = std::floor(z);
            int position = s.grainStart.position - static_cast<int>(whole);
            // Borrows a frame when the fraction goes negative: 500.25 minus 200.4 becomes 300 and
            // −0.15, then 299 and 0.85.
            float fraction = s.grainStart.fraction - (z - whole);
            if (fraction < 0.0f) {
                fraction += 1.0f;
                --position;
            }
            position %= ringFrames;
            if (position < 0)
                position += ringFrames;
            // Kept apart from tapB, which moves with every read, so the next start is again
            // measured from a grain boundary.
            s.grainStart = {position, fraction};
            s.tapB = s.grainStart;
        }
        gainNow += (target - gainNow) * s.gainCoefficient;
        // A coefficient above 1 overshoots and so lifts the highs: gain 1 at DC, about 2.1 at half
        // the sample rate. It has to stay below 2 or the filter diverges.
        fl += 1.35f * (mixL + kHarmonizerOffset - fl);
        fr += 1.35f * (mixR + kHarmonizerOffset - fr);
        left[i] += fl * gainNow;
        right[i] += fr * gainNow;
    }
    s.currentGain = gainNow;
    s.filterLeft = fl;
    s.filterRight = fr;
    voice->level = static_cast<float>(voice->state) + voice->priority + gainNow;
    voice->lastOutputLeft = fl * gainNow;
    voice->lastOutputRight = fr * gainNow;
    // Judged by gain, not signal, so a held note over silent input keeps its voice.
    return gainNow > kHarmonizerSilence;
}

} // namespace Vantor::Q6Z
