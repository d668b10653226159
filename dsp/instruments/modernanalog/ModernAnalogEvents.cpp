// ModernAnalogV2's controllers: wheel, breath, expression, pedals, all sound and notes off, reset.
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

namespace Vantor::Q6Z::ModernAnalog {

// Scales a controller value by 1/127 and files it by number. Wheel, expression and soft pedal
// become targets and raise controllersMoving, while breath, foot, portamento and controller 3 are
// stored directly. The sustain pedal and the two off messages walk the voice list and release
// voices, and the reset calls back into the pedal's case.
void ModernAnalogV2::controllerEvent(int number, int value) noexcept {
    const float v = static_cast<float>(value) / 127.0f;
    switch (number) {
    case 1:
        controllerTarget[kWheel] = v;
        controllersMoving = true;
        break;
    case 2: breath = v; break;
    case 3: controller3 = v; break;
    case 4: footController = v; break;
    case 11:
        // Squared, so the middle is lower than linear: 64 gives about 0.25.
        controllerTarget[kExpression] = v * v;
        controllersMoving = true;
        break;
    case SustainPedal::kController:
        sustainValue = v;
        sustainPedal.take(value, [this] {
            for (Q6Voice* voice = getVoices(); voice != nullptr; voice = voice->nextInUser)
                if (voice->state == 2) {
                    // Only a velocity still at 0 or above is replaced by the negative mark; one
                    // already negative stays.
                    if (ModernAnalogV2Voice* state = voiceState(voice);
                        state != nullptr && state->releaseVelocity >= 0.0f)
                        state->releaseVelocity = -2.0f / 126.0f;
                    releaseVoice(voice, false, 0);
                }
        });
        break;
    case 120:
    case 123:
        // All sound off releases fast, all notes off normally (marked); both past the pedal.
        for (Q6Voice* voice = getVoices(); voice != nullptr; voice = voice->nextInUser) {
            if (ModernAnalogV2Voice* state = voiceState(voice);
                number == 123 && state != nullptr && state->releaseVelocity >= 0.0f)
                state->releaseVelocity = -2.0f / 126.0f;
            // The loop reads nextInUser after this call, so releaseVoice must leave the voice's
            // link usable.
            releaseVoice(voice, number == 120, 0);
        }
        break;
    case 65: portamentoValue = v; break;
    case 67:
        controllerTarget[kSoftPedal] = v;
        controllersMoving = true;
        break;
    case 121:
        controllerTarget[kWheel] = controllerTarget[kAftertouch] = controllerTarget[kPitchBend] = 0.0f;
        pitchBendSemitones = pitchBendFactor = 0.0f;
        // Expression rests at full, not at 0 like the others.
        controllerTarget[kExpression] = 1.0f;
        controllerEvent(64, 0);
        controllerTarget[kSoftPedal] = 0.0f;
        controllersMoving = true;
        break;
    default: break;
    }
}

} // namespace Vantor::Q6Z::ModernAnalog
