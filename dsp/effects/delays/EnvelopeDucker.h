#pragma once
// Vantor::Q6Z::EnvelopeDucker: the dynamic delay's ducker (see EchoLine). An envelope follower
// on the input (instant attack of a peak that then follows the level with the rate's
// coefficient, smoothed once more) drives two scales, clamp(e × slope + offset, 0, 1): one on
// the wet signal ("Env > Mix") and one on the feedback ("Env > Fbk").
//
// Threading: owned by one effect and used on its processing thread.

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

class EnvelopeDucker {
public:
    struct Scale {
        float slope = 0.0f;
        float offset = 1.0f;
        // From a bipolar control x (0.5 = no effect): d = x − 0.5, slope 40 d |d|, offset
        // 1 − 2.2 d above the centre, else 1.
        void set(float x) noexcept {
            const float d = x - 0.5f;
            slope = 40.0f * d * std::fabs(d);
            offset = d > 0.0f ? 1.0f - 2.2f * d : 1.0f;
        }
        float at(float e) const noexcept { return std::clamp(e * slope + offset, 0.0f, 1.0f); }
    };

    void track(float inL, float inR) noexcept {
        const float level = std::max(std::fabs(inR), std::fabs(inL) + 1e-8f);
        peak = peak < level ? level : peak + (level - peak) * coefficient;
        envelope += (peak - envelope) * coefficient;
        mix = mixControl.at(envelope);
        feedback = feedbackControl.at(envelope);
    }
    float mixScale() const noexcept { return mix; }
    float feedbackScale() const noexcept { return feedback; }
    void clear() noexcept { peak = envelope = 0.0f; }
    float level() const noexcept { return envelope; }

    Scale mixControl;
    Scale feedbackControl;
    float coefficient = 0.0f;

private:
    float peak = 0.0f;
    float envelope = 0.0f;
    float mix = 1.0f;
    float feedback = 1.0f;
};

} // namespace Vantor::Q6Z
