#pragma once
// Vantor::Q6Z::EchoDelayEffect: what the stereo delay and the dynamic delay share. Both run the
// echo engine (EchoLine) and open with the same eight rows: "Mono|Stereo|Cross", Sync, Time
// (free 1 ms .. 4 s, square law, or one of the delays' 17 note lengths), Feedback, L/R ratio,
// Width, Low Cut and High Cut. This class answers those rows, the free-time row "Time" shows
// while Sync is off, and the tempo update; each delay adds its own rows after them.
//
// Row 2 ("Time") follows row 1 ("Sync"): getParameterInfo answers the division row while this
// instance is synced and the millisecond row while it is not; both rows are constant.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread; getParameterInfo may run on the main thread meanwhile (it reads the
// sync flag, an atomic).

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/delays/EchoLine.h"

namespace Vantor::Q6Z {

class EchoDelayEffect : public Q6Effect {
public:
    // The shared rows, at the same indices in both delays.
    enum EchoRow { kEchoMode, kEchoSync, kEchoTime, kEchoFeedback, kEchoRatio, kEchoWidth, kEchoLowCut, kEchoHighCut };
    static constexpr float kMaxSeconds = 4.0f;

    void update(int flags, double value) override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // The millisecond type of "Time" (1 + 3999 x² ms).
    static const xrParameterTypeDelayTime& delayTimeType() noexcept;
    // "Mono|Stereo|Cross".
    static const xrParameterTypeString& modeType() noexcept;
    const EchoLine& echoLine() const noexcept { return echo; }
    // The steady blocks eight values a vector (the processor's choice; false: four), for tests.
    void setWideBlocks(bool on) noexcept { echo.setWideBlocks(on); }

protected:
    EchoDelayEffect(xrDSP_Parent* parent, xrStreamInfo* stream) : Q6Effect(parent, stream) {}

    // Applies a shared row's value to the echo engine; false for any other index. A change of
    // mode or ratio re-applies the feedback through setParameter, as a host change would.
    bool applyEchoRow(int64_t index, float value) noexcept;
    // Sizes the line for 4 s at the stream's rate and clears the loop filters; the caller then
    // applies every row and settles the engine.
    void prepareEcho();
    // The mix law of both delays: wet 2x − x², dry 1 − x² (equal loudness through the middle).
    void setEchoMix(float x) noexcept {
        echo.target.wet = 2.0f * x - x * x;
        echo.target.dry = 1.0f - x * x;
    }

    EchoLine echo;
    std::atomic<bool> synced{true};

private:
    void updateDelayTime() noexcept;
};

} // namespace Vantor::Q6Z
