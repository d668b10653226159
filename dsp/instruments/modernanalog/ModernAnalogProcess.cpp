// ModernAnalogV2's block path: controller smoothing, the shared modulators, direct or resampled
// rendering, the declick tails and the metronome click.
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "dsp/parts/midi/StepSequencerV2.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::ModernAnalog {

// Adds to what the slot still holds, so a second cut on the same voice does not discard the first
// one's fade. At 0.99 per sample, a level of 0.5 falls below the 1e-8 cutoff of addTails after
// about 1764 samples.
void ModernAnalogV2::feedTail(int index, float left, float right) noexcept {
    if (index < 0 || index >= static_cast<int>(tails.size()))
        return;
    Tail& tail = tails[static_cast<std::size_t>(index)];
    tail.left += left;
    tail.right += right;
    tail.decay = 0.99f;
    tail.silent = false;
}

void ModernAnalogV2::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    (void)inputs;
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr)
        return;
    // The stream says how many outputs the caller passes; the click needs a third one and is
    // left out (not written past the array) without it.
    const int outputCount = stream != nullptr && stream->numOutputs >= 3 && outputs[2] != nullptr ? 3 : 2;
    // With nothing to render, the timeline still runs so that kept events are handled, and a slice
    // of 0 frames keeps the controllers and status up to date. It also keeps a blockLength of 0
    // out of the loop below, which would not advance.
    if (frames <= 0 || blockLength <= 0) {
        timeline.run(
            0, [&](int, int) { processSlice(outputs, outputCount, 0, status, offset); },
            [this](const void* event) { processEvent(event); });
        return;
    }
    // Control slices run from each kept event on, so that a note starts on its sample.
    timeline.run(
        frames,
        [&](int at, int n) {
            // Cuts the span into pieces of at most blockLength: 100 frames at a length of 32
            // become 32, 32, 32 and 4.
            for (int done = 0; done < n; done += blockLength)
                processSlice(outputs, outputCount, std::min(blockLength, n - done), status, offset + at + done);
        },
        [this](const void* event) { processEvent(event); });
}

void ModernAnalogV2::processSlice(float** outputs, int outputCount, int frames, uint64_t* status, int offset) noexcept {
    // Each slice moves every controller a tenth of the way to its target, whatever the slice's
    // length. Once the summed distance is 0.01 or less the values snap to their targets and the
    // work stops: a single jump of 1 settles on the 45th slice.
    if (controllersMoving) {
        controllersMoving = false;
        float moved = 0.0f;
        for (int c = 0; c < kControllerCount; ++c) {
            const float d = controllerTarget[c] - controllerValue[c];
            moved += std::fabs(d);
            controllerValue[c] += d * 0.1f;
        }
        if (moved > 0.01f)
            controllersMoving = true;
        else
            std::copy(std::begin(controllerTarget), std::end(controllerTarget), std::begin(controllerValue));
    }
    // Applied here, before the slice renders, so voices and held notes from the old configuration
    // are dropped together and no later note-off returns to one of them.
    if (voiceConfigChanged) {
        releaseAllVoices();
        noteStack.clear();
        voiceConfigChanged = false;
    }
    watchScope(frames);
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    blockPosition = sequencer != nullptr && sequencer->isRunning() ? static_cast<double>(sequencer->getPosition())
                    : stream != nullptr                            ? stream->songPosition
                                                                   : 0.0;
    if (resampled)
        renderResampled(left, right, frames);
    else
        renderDirect(left, right, frames);
    updateDisplayVoice();
    // Asked after rendering, because voices can end during it.
    const bool voicesActive = getVoices() != nullptr;
    displayActive.store(voicesActive, std::memory_order_release);
    if (voicesActive && status != nullptr)
        *status &= ~uint64_t{2};
    // Without a third output the click still runs with a null buffer, so its timing and status
    // bits stay the same.
    float* clickOut = outputCount > 2 ? outputs[2] + offset : nullptr;
    const bool clicked = renderClick(clickOut, frames);
    if (status != nullptr) {
        if (clicked)
            *status |= uint64_t{0x40};
        // On the click's last slice renderClick returns true but has already set the amplitude to
        // 0, so these bits are then cleared only if voices are active.
        if ((clicked && clickAmplitude > 0.0f) || voicesActive)
            *status &= ~uint64_t{0x05};
    }
}

// Ticks the shared LFOs and random curves once per kControlPeriod samples. The countdown carries
// over between calls, so the spacing of ticks does not depend on slice length. It runs before the
// voices render.
void ModernAnalogV2::runSharedModulators(int frames) noexcept {
    const double position = stream != nullptr ? stream->songPosition : 0.0;
    const double perSample = stream != nullptr ? stream->beatsPerSample : 0.0;
    for (int j = 0; j < frames; ++j) {
        if (--sharedCountdown <= 0) {
            sharedCountdown = kControlPeriod;
            const double t = position + j * perSample;
            for (SyncLfoVoice& l : globalLfo)
                l.next(static_cast<float>(t), tempo);
            for (ModLfo& m : globalMod)
                m.next(tempo);
            for (CurveModulatorVoice& r : globalRandom)
                r.next(t, tempo);
        }
        // The random values are written for every sample and hold between ticks; samples past the
        // end of the buffer are skipped.
        for (int m = 0; m < 2; ++m)
            if (static_cast<std::size_t>(j) < randomOutput[m].size())
                randomOutput[m][static_cast<std::size_t>(j)] = globalRandom[m].getValue();
    }
}

void ModernAnalogV2::addTails(float* left, float* right, int frames) noexcept {
    for (Tail& t : tails) {
        if (t.silent)
            continue;
        // Tails that have faded out are reset to silent, which saves the loop and avoids
        // multiplying ever smaller numbers.
        if (std::fabs(t.left) < 1e-8f && std::fabs(t.right) < 1e-8f) {
            t = Tail{};
            continue;
        }
        for (int i = 0; i < frames; ++i) {
            t.left *= t.decay;
            t.right *= t.decay;
            left[i] += t.left;
            right[i] += t.right;
        }
        if (std::fabs(t.left) < 1e-8f && std::fabs(t.right) < 1e-8f)
            t = Tail{};
    }
}

void ModernAnalogV2::smoothSequencerControls(int frames) noexcept {
    for (int i = 0; i < frames; ++i) {
        // The countdown persists between calls, so the controls step every 32 samples even across
        // short slices.
        if (--seqCountdown > 0)
            continue;
        seqCountdown = 32;
        for (int c = 0; c < 2; ++c)
            seqControlValue[c] += (static_cast<float>(seqControl[c]) - seqControlValue[c]) * seqSmoothCoef[c];
    }
}

void ModernAnalogV2::renderVoicesInto(float* left, float* right, int frames) noexcept {
    float* pair[2] = {left, right};
    renderVoices(pair, frames, nullptr, 0, [this](Q6Voice* voice, float* l, float* r, int n) noexcept {
        ModernAnalogV2Voice* state = voiceState(voice);
        return state != nullptr && state->render(*voice, l, r, n);
    });
}

void ModernAnalogV2::updateDisplayVoice() noexcept {
    // The shown voice is kept while its state is above 3. Otherwise the voice with the highest
    // positive serial replaces it, and with no such voice the old pointer stays.
    if (getVoices() == nullptr || (displayVoice != nullptr && displayVoice->state > 3))
        return;
    Q6Voice* best = nullptr;
    int32_t serial = 0;
    for (Q6Voice* v = getVoices(); v != nullptr; v = v->nextInUser) {
        const ModernAnalogV2Voice* state = voiceState(v);
        if (state != nullptr && state->serial > serial) {
            serial = state->serial;
            best = v;
        }
    }
    if (best != nullptr)
        displayVoice = best;
}

void ModernAnalogV2::renderDirect(float* left, float* right, int frames) noexcept {
    runSharedModulators(frames);
    if (frames > 0)
        renderVoicesInto(left, right, frames);
    addTails(left, right, frames);
    smoothSequencerControls(frames);
}

void ModernAnalogV2::renderResampled(float* left, float* right, int frames) noexcept {
    // Engine samples per host sample. Both loops below advance by at most one engine sample per
    // host frame, so they rely on an engine rate no higher than the host's.
    const double r = static_cast<double>(engineRate) / static_cast<double>(hostRate);
    int n = 0;
    double q = resamplePhase;
    for (int i = 0; i < frames; ++i) {
        q += r;
        // The first loop counts the engine samples this block needs. A step on the last frame is
        // carried into the next block: at r = 0.5 and phase 0, 4 frames step on the second and the
        // fourth, and the fourth's sample is rendered next time.
        if (i == frames - 1) {
            n = resampleCarried;
            resampleCarried = q >= 1.0 ? 1 : 0;
        } else if (q >= 1.0) {
            ++resampleCarried;
            q -= 1.0;
        }
    }
    float* bufL = resampleBuffer[0].get();
    float* bufR = resampleBuffer[1].get();
    // Leaves room for the 5 samples of history in front of the new ones.
    n = std::clamp(n, 0, kResampleBufferSize - 7);
    if (n > 0) {
        // Indices 0 to 4 hold the end of the previous block and new samples start at 5. They are
        // cleared first because addTails adds to what is there.
        std::fill(bufL + 5, bufL + 5 + n, 0.0f);
        std::fill(bufR + 5, bufR + 5 + n, 0.0f);
        runSharedModulators(n);
        renderVoicesInto(bufL + 5, bufR + 5, n);
        addTails(bufL + 5, bufR + 5, n);
        smoothSequencerControls(n);
    }
    double p = resamplePhase;
    int k = resampleRead;
    for (int i = 0; i < frames; ++i) {
        const float t = static_cast<float>(p);
        for (int c = 0; c < 2; ++c) {
            const float* b = c == 0 ? bufL : bufR;
            const int at = std::clamp(k, -2, kResampleBufferSize - 6);
            const float x0 = b[at + 2], x1 = b[at + 3], x2 = b[at + 4], x3 = b[at + 5];
            // A cubic through four neighbours that gives x1 at t = 0 and x2 at t = 1, so the curve
            // stays continuous when the read position steps on.
            const float y =
                ((((x1 - x2) * 1.5f + (x3 - x0) * 0.5f) * t + (2.0f * x2 + x0 - 2.5f * x1 - 0.5f * x3)) * t +
                 (x2 - x0) * 0.5f) *
                    t +
                x1;
            (c == 0 ? left : right)[i] = y;
        }
        const bool last = i == frames - 1;
        // After the last frame the index is restated for the shifted buffer. With 0 the next read
        // reaches index 5, the first new sample, which was carried over; with -1 it needs only the
        // history.
        if (p + r >= 1.0) {
            p = p + r - 1.0;
            if (!last)
                ++k;
            else
                k = 0;
        } else {
            p += r;
            if (last)
                k = -1;
        }
    }
    if (n > 0) {
        // The last 5 samples become the next block's history. For n below 5 the ranges overlap,
        // which a forward copy to a lower address handles.
        std::copy(bufL + n, bufL + n + 5, bufL);
        std::copy(bufR + n, bufR + n + 5, bufR);
    }
    resamplePhase = p;
    resampleRead = k;
}

bool ModernAnalogV2::renderClick(float* out, int frames) noexcept {
    // A pending click restarts even a running one, at full level and from phase 0.
    if (clickPending) {
        clickPending = false;
        clickAmplitude = clickTarget = clickLevel;
        clickPhase = 0.0f;
        clickCount = 0;
    }
    if (!(clickAmplitude > 0.0f) || frames <= 0)
        return false;
    const float step = clickHigh ? 2.0f * clickPhaseStep : clickPhaseStep;
    for (int i = 0; i < frames; ++i) {
        if (out != nullptr)
            out[i] = clickPhase > 0.5f ? clickAmplitude : -clickAmplitude;
        clickPhase += step;
        if (clickPhase > 1.0f)
            clickPhase -= 1.0f;
        // Counted per sample, so the fade begins at clickLength even in the middle of a slice.
        if (clickCount + i + 1 >= clickLength)
            clickTarget = 0.0f;
        clickAmplitude += (clickTarget - clickAmplitude) * 0.01f;
    }
    clickCount += frames;
    // The fade only approaches 0, so below 0.5% of the level it is cut off; this is checked once
    // per slice.
    if (clickAmplitude < 0.005f * clickLevel)
        clickAmplitude = 0.0f;
    return true;
}

} // namespace Vantor::Q6Z::ModernAnalog
