// The macro control's voice: linked mode, the control changes and the per-tick glides.

#include <algorithm>
#include <cmath>

#include "engine/modules/modulators/MacroControl.h"

namespace Dvk::Mod {

void DvkMacroControl::Voice::start() noexcept {
    for (int32_t k = 0; k < kNumControls; ++k)
        outputs[static_cast<size_t>(k)] = macro->getIdleOutputValue(k);
    ModulatorVoice::start();
    // Comes last so that the voice begins at its targets instead of gliding towards them.
    resetSmoothers();
}

void DvkMacroControl::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index < kControl1 || index >= kNumParameters)
        return;
    const DvkMacroControlSettings& s = macro->getMacroSettings();
    // When control 1 itself changes, outputs[0] still holds its old value, so the incoming one
    // decides.
    const bool controlOneOn = (index == kControl1 ? value : outputs[0]) > 0.5f;
    if (s.linkedMode && controlOneOn) {
        if (index == kControl3 && s.disconnectKnob2InLinkedMode)
            return;
        // setControl counts from 0, so 2 is control 3. The changed control still gets its own
        // value below.
        if (index == kControl2)
            setControl(2, value);
        else if (index == kControl1)
            setControl(2, outputs[1]);
    }
    setControl(index - kControl1, value);
}

void DvkMacroControl::Voice::setControl(int32_t k, float value) noexcept {
    const auto i = static_cast<size_t>(k);
    Smoother& s = smoothers[i];
    s.target = value;
    // The snap distance is 0.2 % of the jump: 0 to 1 gives 0.002. The floor keeps it above zero
    // for tiny or repeated values.
    s.epsilon = std::max(std::fabs(value - s.current) * 0.002f, 0.000001f);
    s.settled = value == s.current;
    if (s.coefficient == 0.0f)
        outputs[i] = value;
    // Tests the level, not a crossing: a change from 0.6 to 0.7 requests the script again.
    if (value > 0.5f)
        macro->requestControlScript(k);
}

void DvkMacroControl::Voice::computeOutput() noexcept {
    for (size_t i = 0; i < smoothers.size(); ++i) {
        Smoother& s = smoothers[i];
        if (s.settled) {
            outputs[i] = s.target;
            continue;
        }
        // The distance shrinks by the coefficient per tick: with 0.5, a glide from 0 to 1 gives
        // 0.5, 0.75, 0.875.
        const float y = (s.current - s.target) * s.coefficient + s.target;
        s.settled = s.epsilon > std::fabs(s.target - y);
        // Tiny values are flushed so that a long glide never turns denormal.
        s.current = s.settled ? s.target : (1e-24f + y) - 1e-24f;
        outputs[i] = y;
    }
}

void DvkMacroControl::Voice::resetSmoothers() noexcept {
    const DvkMacroControlSettings& settings = macro->getMacroSettings();
    const float ticksPerSecond = macro->getSampleRate() * macro->getControlRate();
    for (size_t i = 0; i < smoothers.size(); ++i) {
        Smoother& s = smoothers[i];
        const float ms = settings.smoothingMs[i];
        const float ticks = ms * 0.001f * ticksPerSecond;
        // Over the smoothing time the distance falls to exp(-2 pi), about 0.0019 of the jump, just
        // under the 0.002 snap, so a glide lasts roughly the time set.
        s.coefficient = ms > 0.0f && ticks > 0.0f ? std::exp(-2.0f * static_cast<float>(M_PI) / ticks) : 0.0f;
        s.current = s.target;
        s.settled = true;
        outputs[i] = s.target;
    }
}

float DvkMacroControl::Voice::getOutput(int32_t output) noexcept {
    return output >= 0 && output < kNumControls ? outputs[static_cast<size_t>(output)] : 0.0f;
}

} // namespace Dvk::Mod
