#include "dsp/parts/midi/StepSequencer.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::Midi {

template <int Steps, int Tracks>
void StepSequencer<Steps, Tracks>::process(int frames) noexcept {
    if (frames <= 0)
        return;
    if (hostSync) {
        const xrStreamInfo* info = owner->getStreamInfo();
        if (info == nullptr || info->flagA == 0) {
            deferred.flush(lastEventTime);
            if (gateOpen || tiePending) {
                gateOpen = false;
                releaseNotes(lastEventTime, true);
                deferred.flush(lastEventTime);
            }
            lastEventTime = 0;
            restartPending = true;
            return;
        }
    }
    // Every step lasts at least one sample, so each pass of the loop below moves on.
    const int length = std::max(1, stepLength);
    if (restartPending) {
        restartPending = false;
        elapsed = length;
        if (hostSync) {
            const xrStreamInfo* info = owner->getStreamInfo();
            const double p = info->songPosition;
            const double spb = info->samplesPerBeat;
            const int intoBeat = static_cast<int>((p - std::floor(p)) * spb);
            const int delay = intoBeat != 0 ? static_cast<int>(spb) - intoBeat : 0;
            startDelay = std::max(0, delay);
            const double beat = std::trunc(p) + (delay != 0 ? 1.0 : 0.0);
            // The step of that beat is worked out in double precision: in single precision the
            // product of beat and samples per beat stops being a whole number after some minutes
            // of song, and its truncation then names the step before the right one.
            const double w = std::trunc(beat * spb / static_cast<double>(length));
            const int64_t step = std::isfinite(w) ? static_cast<int64_t>(std::clamp(w, -1.0e15, 1.0e15)) : 0;
            // Positive modulo: a position before the song start still names a step of the cycle.
            const int64_t n = cycleLength();
            currentStep = static_cast<int>(((step % n) + n) % n);
            swingParity = static_cast<uint8_t>(step & 1);
        }
    }
    int remaining = frames;
    if (startDelay > frames) {
        startDelay -= frames;
        return;
    }
    // The rest of a start delay ends inside this block: the first step starts on that sample,
    // not at the block's start, so the sequence lands on the beat whatever the block size is
    // (from the block's start it came up to a block early, by a different amount per host).
    elapsed -= startDelay;
    startDelay = 0;
    int t = 0;
    while (remaining > 0) {
        const float s = (swingParity != 0) == gateOpen ? -swing : swing;
        float len = (1.0f + s) * static_cast<float>(length);
        if (gateOpen)
            len *= useGlobalGate ? globalGate : stepGates[static_cast<std::size_t>(currentStep)];
        if (!std::isfinite(len))
            len = static_cast<float>(length);
        const int span = gateOpen ? static_cast<int>(std::clamp(len, 0.0f, 1.0e9f))
                                  : std::max(1, static_cast<int>(std::clamp(len, 0.0f, 1.0e9f)));
        int g = span - elapsed;
        if (g >= remaining) {
            elapsed += remaining;
            break;
        }
        g = std::max(g, 0);
        t += g;
        elapsed += g;
        remaining -= g;
        if (gateOpen) {
            gateOpen = false;
            releaseNotes(t, false);
            currentStep = currentStep + 1 >= cycleLength() ? 0 : currentStep + 1;
            swingParity ^= 1;
        } else {
            playStep(t);
            deferred.flush(t);
            gateOpen = true;
            elapsed = 0;
        }
    }
}

template <int Steps, int Tracks>
void StepSequencer<Steps, Tracks>::releaseNotes(int time, bool force) noexcept {
    const int cur = std::clamp(currentStep, 0, Steps - 1);
    const bool deferring = (!useGlobalGate && stepGates[static_cast<std::size_t>(cur)] == 1.0f) || legato;
    tiePending = false;
    const int next = cur + 1 >= cycleLength() ? 0 : cur + 1;
    for (Track& track : tracks) {
        if (track.sounding == -1)
            continue;
        const StepRecord& following = track.steps[static_cast<std::size_t>(next)];
        if (!deferring) {
            if (following.on != 0 && following.note == kTie && !force) {
                tiePending = true;
                continue;
            }
            if (track.sounding >= 0 && track.sounding <= 127)
                owner->noteOff(track.sounding, time);
        } else {
            if (!force) {
                // Only a tie or a key of the next step can continue the note: a rest, an empty
                // step or one that is off never does, whatever the transposes add up to.
                const int v = following.on != 0 ? following.note : 129;
                const bool sameKey = v >= 0 && v <= 127 && v + track.transpose + globalTranspose == track.sounding;
                if (v == kTie || sameKey) {
                    tiePending = true;
                    continue;
                }
            }
            if (track.sounding >= 0 && track.sounding <= 127)
                deferred.noteOff(track.sounding, time);
        }
        --soundingCount;
        lastEventTime = time;
        track.sounding = -1;
    }
}

template <int Steps, int Tracks>
void StepSequencer<Steps, Tracks>::playStep(int time) noexcept {
    const auto cur = static_cast<std::size_t>(std::clamp(currentStep, 0, Steps - 1));
    for (Track& track : tracks) {
        const StepRecord& step = track.steps[cur];
        if (step.on == 0)
            continue;
        if (step.note >= 0 && step.note <= 127) {
            const int m = step.note + globalTranspose + track.transpose;
            if (m >= 0 && m <= 127) {
                track.sounding = m;
                owner->noteOn(m, step.velocity, time, 0.0f);
                ++soundingCount;
                lastEventTime = time;
            } else if (m == 128) {
                lastEventTime = time;
            }
        } else if (step.note == kTie) {
            lastEventTime = time;
        }
    }
}

template <int Steps, int Tracks>
void StepSequencer<Steps, Tracks>::resetTransport() noexcept {
    deferred.clear();
    for (Track& track : tracks)
        track.sounding = -1;
    soundingCount = 0;
    startDelay = 0;
    lastEventTime = 0;
    gateOpen = false;
    tiePending = false;
    elapsed = stepLength;
}

template <int Steps, int Tracks>
void StepSequencer<Steps, Tracks>::releaseSounding(int time) noexcept {
    // A note-off still deferred for a legato step goes out too: once the sequencer stops or its
    // pattern changes, no next step may come to send it, and its note would hang.
    deferred.flush(time);
    for (Track& track : tracks) {
        if (track.sounding >= 0 && track.sounding <= 127)
            owner->noteOff(track.sounding, time);
        track.sounding = -1;
    }
    soundingCount = 0;
}

template class StepSequencer<32, 4>;
template class StepSequencer<128, 1>;

} // namespace Vantor::Q6Z::Midi
