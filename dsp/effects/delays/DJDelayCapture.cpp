/*
 * Runs the modes that play from a delay line whose recording stops, using player objects that
 * related modes share. startCapture hands the write position and beat grid to the player of the
 * active mode; from then on runCapture renders one frame and lets recordCapture decide whether the
 * input still enters the line. Writing has to end once a capture is held, since later input would
 * in time run over the audio being replayed. The three switches on the active mode group the modes
 * alike, so a new mode belongs in each of them and in isCaptureMode.
 */
#include "dsp/effects/delays/DJDelay.h"

#include <algorithm>

#include "dsp/effects/delays/DjDelayTables.h"

namespace Vantor::Q6Z {

bool DJDelay::isCaptureMode(int mode) noexcept {
    switch (mode) {
    case kFillOut:
    case kDuckDown:
    case kScaleDown:
    case kScaleRide:
    case kHelixOut:
    case kRoll:
    case kTrDuckDown:
    case kTrHelix: return true;
    default: return false;
    }
}

// The shared capture settings are refreshed first because the players' start calls receive them.
// Roll is only latched here, as the audio it needs may not have been recorded yet.
void DJDelay::startCapture() noexcept {
    syncCapture();
    const int32_t write = line.writeIndex();
    switch (active) {
    case kFillOut:
    case kTrHelix:
        patternFill.latch(write, samplesPerBeat, time);
        patternFill.start(line, capture);
        break;
    case kDuckDown:
    case kScaleDown:
    case kScaleRide:
    case kTrDuckDown:
        steps.latch(write, samplesPerBeat, time);
        steps.start(line, capture);
        break;
    case kHelixOut:
        // Recording goes on for 80 ms: the crossfades read a little past the start.
        countdown = static_cast<int32_t>(0.005f * sampleRate * 16.0f);
        helixOut.latch(write, samplesPerBeat, time);
        helixOut.start(line, capture);
        break;
    case kRoll:
        roll.latch(write, samplesPerBeat, time); // captures later, in the render
        break;
    default: return;
    }
    const float c = smoothingCoefficient;
    dry.aim(helixOutDucksDry ? dry.target * helixOut.loopLevelNow() : dry.target, c);
    wet.aim(wet.target, c);
}

void DJDelay::captureRoll() noexcept {
    const float d = depth;
    send.target = send.current = 0.0f;
    send.step = 0.0f;
    // The capture modes' crossfade: up to Depth 50 % the repeat rises while the input falls,
    // above it the repeat alone (applyModeSettings keeps the same while the roll plays).
    dry.target = d > 0.5f ? 0.0f : 2.0f * (0.5f - d);
    wet.target = (d > 0.5f ? 1.0f : 2.0f * d) * fader.target;
    const float c = smoothingCoefficient;
    dry.aim(dry.target, c);
    wet.aim(wet.target, c);
    roll.capture(line, capture);
}

void DJDelay::runCapture(float inL, float inR, double position, float& yL, float& yR) noexcept {
    // Stays true after release until the wet gain has reached 0, so the fade-out still has audio
    // to play.
    const bool playing = engaged || wet.current > 0.0f;
    switch (active) {
    case kFillOut:
    case kTrHelix: patternFill.render(line, capture, playing, yL, yR); break;
    case kDuckDown:
    case kScaleDown:
    case kScaleRide:
    case kTrDuckDown: steps.render(line, capture, playing, yL, yR); break;
    case kHelixOut: helixOut.render(line, capture, playing, yL, yR); break;
    case kRoll:
        // Roll captures once the song holds the roll length before this point.
        if (engaged && !roll.isCaptured() && position > static_cast<double>(time))
            captureRoll();
        roll.render(line, capture, playing, yL, yR);
        break;
    default: break;
    }
    // Recording follows rendering, so this frame's input is not yet in the line when the player
    // reads it.
    recordCapture(inL, inR);
}

void DJDelay::recordCapture(float xL, float xR) noexcept {
    const float s = send.current;
    switch (active) {
    case kFillOut:
    case kTrHelix:
        // Engaged, the input goes on feeding the line for the countdown (5 ms), then freezes.
        if (!engaged) {
            line.record(xL * s, xR * s);
        } else if (countdown > 0) {
            line.record(xL * s, xR * s);
            if (--countdown == 0)
                send.target = 0.0f;
        }
        break;
    case kDuckDown:
    case kScaleDown:
    case kScaleRide:
    case kTrDuckDown:
        // These modes have no countdown: the line freezes on the first engaged frame.
        if (!engaged)
            line.record(xL * s, xR * s);
        break;
    case kHelixOut:
        if (!engaged) {
            line.record(xL, xR);
        } else if (countdown > 0) {
            --countdown;
            line.record(xL, xR);
        }
        break;
    case kRoll:
        // Until the roll is captured the input must keep flowing, because the capture waits for
        // enough recorded material.
        if (!engaged || !roll.isCaptured()) {
            line.record(xL, xR);
        } else if (countdown > 0) {
            --countdown;
            line.record(xL, xR);
        }
        break;
    default: break;
    }
}

// The scale pointer refers straight into the constant tables, with the index clamped to their
// rows; it is cleared in other modes so that no scale from an earlier mode lingers.
void DJDelay::syncCapture() noexcept {
    capture.samplesPerBeat = samplesPerBeat;
    capture.time = time;
    if (active == kScaleDown)
        capture.scale = &DjDelayTables::kScaleDown[static_cast<size_t>(std::clamp(scaleDownIndex, 0, 3))];
    else if (active == kScaleRide)
        capture.scale = &DjDelayTables::kScaleRide[static_cast<size_t>(std::clamp(scaleRideIndex, 0, 4))];
    else
        capture.scale = nullptr;
}

} // namespace Vantor::Q6Z
