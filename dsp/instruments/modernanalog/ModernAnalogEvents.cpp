// ModernAnalogV2's controller, pressure and pitch-bend events.
#include "dsp/instruments/midi/MidiEventRecord.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

namespace Vantor::Q6Z {

bool ModernAnalogV2::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const MidiEventRecord e = MidiEventRecord::fromBytes(event, MidiEventRecord::kCommonSize);
    switch (e.kind()) {
    case 0x30: {
        const float a = e.bendAmount();
        controllerTarget[kPitchBend] = a;
        pitchBendSemitones = a * static_cast<float>(a > 0.0f ? e.data1 : e.data2);
        pitchBendFactor = pitchBendSemitones * 0.057762265f;
        controllersMoving = true;
        return true;
    }
    case 0x40:
    case 0xB0: controllerEvent(e.data1, e.data2); return true;
    case 0x50:
    case 0xD0:
        controllerTarget[kAftertouch] = static_cast<float>(e.data1) / 127.0f;
        controllersMoving = true;
        return true;
    case 0x60:
    case 0xA0:
        // Notes 0..127; a larger number has no entry and is ignored.
        if (e.data1 < polyPressure.size())
            polyPressure[e.data1] = static_cast<float>(e.data2) / 127.0f;
        return true;
    default:
        // Notes are not handled yet (no voices).
        return false;
    }
}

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
        controllerTarget[kExpression] = v * v;
        controllersMoving = true;
        break;
    case 64:
        sustainValue = v;
        sustainDown = v >= 0.5f;
        break;
    case 65: portamentoValue = v; break;
    case 67:
        controllerTarget[kSoftPedal] = v;
        controllersMoving = true;
        break;
    case 121:
        controllerTarget[kWheel] = controllerTarget[kAftertouch] = controllerTarget[kPitchBend] = 0.0f;
        pitchBendSemitones = pitchBendFactor = 0.0f;
        controllerTarget[kExpression] = 1.0f;
        controllerTarget[kSoftPedal] = 0.0f;
        sustainValue = 0.0f;
        sustainDown = false;
        controllersMoving = true;
        break;
    default: break;
    }
}

} // namespace Vantor::Q6Z
