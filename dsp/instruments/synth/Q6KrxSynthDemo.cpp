#include "dsp/instruments/synth/Q6KrxSynthDemo.h"

#include "dsp/core/base/Q6ParameterTypeInt.h"

#include <cmath>

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kKrxDemoPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeString kKrxDemoPolyphony("Mono|2|3|4|5|6|7|8", -1);
const xrParameterTypeString kKrxDemoRepeatedNotes("PileUp|Steal|Retrigger", -1);

const xrParameterEntry kKrxDemoParameters[] = {
    {"OutputVolume", "Volume", &kKrxDemoPercent, nullptr, 0, 0, 0.5f, 0},
    {"Polyphony", "Polyphony", &kKrxDemoPolyphony, nullptr, 1, 0, 0.5f, 0},
    {"RepeatedNotes", "Repeated Notes", &kKrxDemoRepeatedNotes, nullptr, 2, 0, 0.0f, 0},
};

// The wave's peak is (1 - p) p (0.5 - p) at p = 0.5 ± sqrt(3)/6: 1 / 10.3923 of full scale.
constexpr float kKrxDemoWaveScale = 10.3923f;

} // namespace

Q6KrxSynthDemo::Q6KrxSynthDemo(xrDSP_Parent* parent_, xrStreamInfo* stream_) noexcept
    : Q6KrxSynth<64, 0>(parent_, stream_, kVoiceCost) {
    for (std::size_t i = 0; i < 64; ++i) {
        demoVoices[i].setSynth(this);
        voices.voices[i] = &demoVoices[i];
    }
    setParameterTable(kKrxDemoParameters, kParameterCount, kParameterCount);
    // The settings follow the defaults the table stored, rather than stay mono and "PileUp"
    // until a value is set: a synth made and played at its defaults plays what its rows show.
    applyPolyphony(getParameter(kPolyphony));
    applyRepeatedNotes(getParameter(kRepeatedNotes));
}

Q6KrxSynthDemo::~Q6KrxSynthDemo() = default;

bool Q6KrxSynthDemo::prepare(xrStreamInfo* stream_) {
    pitchFactor = 1.0f;
    return Q6KrxSynth<64, 0>::prepare(stream_);
}

int64_t Q6KrxSynthDemo::polyphonyOf(float value) noexcept {
    return kKrxDemoPolyphony.normalisedToIndex(value) + 1;
}

void Q6KrxSynthDemo::applyPolyphony(float value) noexcept {
    polyphony = polyphonyOf(value);
}

void Q6KrxSynthDemo::applyRepeatedNotes(float value) noexcept {
    repeatedNoteMode = kKrxDemoRepeatedNotes.normalisedToIndex(value);
}

void Q6KrxSynthDemo::onParameterChanged(int index, float value) noexcept {
    if (index == kPolyphony) {
        // Voices past the new limit: the quietest voices whose keys are up fade out quickly.
        stopVoicesBeyondPolyphony(polyphonyOf(value));
    } else if (index == kRepeatedNotes) {
        applyRepeatedNotes(value);
    }
}

void Q6KrxSynthDemo::onRestoreParameters(std::vector<float>& snapshot) {
    // Values set while suspended: the settings follow them, instead of keeping the old ones
    // while the rows show the new (resume then drops every voice, so no voice needs stopping).
    if (snapshot.size() > kRepeatedNotes) {
        applyPolyphony(snapshot[kPolyphony]);
        applyRepeatedNotes(snapshot[kRepeatedNotes]);
    }
}

void Q6KrxSynthDemo::onController(const Q6MIDICC&) noexcept {}

void Q6KrxSynthDemo::onPitchBend(const Q6Pitch& event) noexcept {
    pitchFactor = std::exp2((2.0f * event.bend) / 12.0f);
}

void Q6KrxSynthDemo::Voice::tune(const Q6NoteOn& event) noexcept {
    const float semitones = static_cast<float>(event.note) + static_cast<float>(event.transposition) - 69.0f;
    increment = 440.0f * std::exp2(semitones / 12.0f) * synth->getStreamCopy().inverseSampleRate;
}

void Q6KrxSynthDemo::Voice::start(const Q6NoteOn& event) noexcept {
    retrigger(event);
    phase = 0.0f;
}

void Q6KrxSynthDemo::Voice::retrigger(const Q6NoteOn& event) noexcept {
    tune(event);
    level = 1.0f;
    slope = 0.0f;
    lastOutputLeft = 0.0f;
    lastOutputRight = 0.0f;
}

void Q6KrxSynthDemo::Voice::glideTo(const Q6NoteOn& event) noexcept {
    tune(event);
}

void Q6KrxSynthDemo::Voice::noteOff(const Q6NoteOn&) noexcept {
    slope = -synth->getStreamCopy().inverseSampleRate;
}

void Q6KrxSynthDemo::Voice::setSustain(bool on) noexcept {
    sustained = on;
    if (on || held)
        return;
    Q6NoteOn off;
    off.status = 0x20;
    off.note = event.note;
    noteOff(off);
}

void Q6KrxSynthDemo::Voice::stopFast() noexcept {
    slope = -100.0f * synth->getStreamCopy().inverseSampleRate;
}

bool Q6KrxSynthDemo::Voice::render(float* left, float* right, int frames) noexcept {
    const float volume = synth->parameterValue(kOutputVolume);
    const float step = increment * synth->getPitchFactor();
    float p = phase;
    float sample = 0.0f;
    for (int i = 0; i < frames; ++i) {
        sample = (1.0f - p) * p * (0.5f - p) * kKrxDemoWaveScale * level * volume;
        left[i] += sample;
        right[i] += sample;
        level += slope;
        if (level <= 0.0f) {
            phase = p;
            lastOutputLeft = sample;
            lastOutputRight = sample;
            return false;
        }
        p += step;
        if (p >= 1.0f)
            p -= 1.0f;
    }
    phase = p;
    lastOutputLeft = sample;
    lastOutputRight = sample;
    return true;
}

} // namespace Vantor::Q6Z
