/*
 * Keeps the tempo ratios of a stream in step with its sample rate and tempo, and moves the song
 * position by them. setSampleRate and a changed setTempo both end in recompute. advance uses the
 * result, so the position stands still until recompute has run once.
 */
#include "dsp/core/base/Q6StreamInfo.h"

namespace Vantor::Q6Z {

// The member defaults set both buffers to null before the assignment runs, so the new copy owns
// none.
xrStreamInfo::xrStreamInfo(const xrStreamInfo& other) noexcept { *this = other; }

xrStreamInfo& xrStreamInfo::operator=(const xrStreamInfo& other) noexcept {
    sampleRate = other.sampleRate;
    inverseSampleRate = other.inverseSampleRate;
    blockSize = other.blockSize;
    numInputs = other.numInputs;
    numOutputs = other.numOutputs;
    songPosition = other.songPosition;
    positionOffset = other.positionOffset;
    beatsPerBar = other.beatsPerBar;
    tempo = other.tempo;
    beatsPerSample = other.beatsPerSample;
    samplesPerBeat = other.samplesPerBeat;
    flagA = other.flagA;
    flagB = other.flagB;
    return *this;
}

xrStreamInfo::~xrStreamInfo() {
    delete[] bufferA;
    delete[] bufferB;
}

void xrStreamInfo::setSampleRate(const float& rate) noexcept {
    sampleRate = rate;
    inverseSampleRate = rate != 0.0f ? 1.0f / rate : 0.0f;
    recompute();
}

bool xrStreamInfo::setTempo(double bpm) noexcept {
    if (bpm == tempo)
        return false;
    tempo = bpm;
    recompute();
    return true;
}

void xrStreamInfo::recompute() noexcept {
    const double rate = static_cast<double>(sampleRate);
    // 120 bpm at 48000 Hz gives 1/24000 beat per sample; a zero rate or tempo gives 0 in both
    // fields instead of a division by zero.
    beatsPerSample = rate != 0.0 ? tempo / (rate * 60.0) : 0.0;
    samplesPerBeat = beatsPerSample != 0.0 ? 1.0 / beatsPerSample : 0.0;
}

double xrStreamInfo::advance(int frames) noexcept {
    songPosition += static_cast<double>(frames) * beatsPerSample;
    return songPosition;
}

} // namespace Vantor::Q6Z
