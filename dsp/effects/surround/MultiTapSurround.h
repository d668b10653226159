#pragma once
// Vantor::Q6Z::MultiTapSurround: a five-tap delay for 5.1 material (factory name
// "MultiTapSurround"). The main input channels (L, R, Ls, Rs, C; the LFE is not touched) are
// summed into one filtered line of up to 4 s (or 16 sixteenths when synced); each tap sits at a
// fraction of the main delay and is panned left–right and front–rear into the five outputs, and
// one tap ("From") is fed back into the line at the input or at another tap ("To"). Property 34
// publishes the tap preset table, 36 whether the loop feeds forward, 37 whether the synced delay
// fits the line.
//
// Two lines of 4 s plus one block: the feedback line (the loop writes into it) and the clean line
// (taps at or before the To point read it, so they never hear the feedback). A new delay never
// jumps: reads and writes crossfade over about 31 ms (the smoothing coefficient per sample).
//
// Centre output: the tap's fifth gain. A tap sends level × "Center Output" × (1 − |2 pan − 1|)
// into C: all of it for a centred tap, nothing for a tap panned hard left or right. The L and R
// gains keep the constant-power pan law unchanged (the centre is added, not taken from them), so
// "Center Output" 0 gives the plain stereo taps.
//
// Channels: the call carries as many pointers as the stream has channels; inputs beyond them read
// as silence, outputs beyond them are never written. With flags bits 20 and 21 both clear (a
// stereo source) only L and R feed the line and carry the dry signal.
//
// The delay rows show seconds or sixteenths up to a maximum that follows Sync and Delay; each
// instance has its own rows and delay types for them, so one instance's settings never change the
// texts of another's.
//
// Threading: prepare (which sizes the lines) runs while the effect is not processing; process,
// setParameter and update run on the audio thread and allocate nothing. The rows may be read on
// another thread (texts): the delay types' settings are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SurroundStreamChannels.h"

namespace Vantor::Q6Z {

class MultiTapSurround : public Q6Effect {
public:
    enum Parameter {
        kSync,
        kDelay,
        kFeedback,
        kFrom,
        kTo,
        kLowCut,
        kHighCut,
        kCentreOutput,
        kMix,
        kFirstTap,
        kPreset = 34,
        kNumValues
    };
    static constexpr int kVisibleEntries = 34;
    static constexpr int kTaps = 5;
    static constexpr int kTapRows = 5;
    // Offsets of a tap's rows from kFirstTap + 5 × tap.
    enum TapRow { kTapOn, kTapDelay, kTapLevel, kTapPan, kTapRear };
    static constexpr int kOutputs = 5; // L, R, Ls, Rs, C (stream order)
    static constexpr uint64_t kPresetProperty = 34;
    static constexpr uint64_t kForwardLoopProperty = 36;
    static constexpr uint64_t kDelayFitsProperty = 37;

    // The delay rows' type: seconds (free) or sixteenths (synced), up to `maximum`. Relative: the
    // plain value is maximum × x² (the free main delay), else maximum × x.
    class xrParameterTypeDelay : public xrParameterTypeFloat {
    public:
        xrParameterTypeDelay() noexcept;
        void set(bool syncOn, bool relative, float maxValue) noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
        float textToNormalised(const char* text, float current) const override;
        float normalisedToPlain(float x) const noexcept override;

    private:
        std::atomic<bool> sync{true};
        std::atomic<bool> relativeScale{true};
        std::atomic<float> maximum{16.0f};
    };

    MultiTapSurround(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~MultiTapSurround() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;

    // ---- state, for tests ---------------------------------------------------------------------
    double getMainDelay() const noexcept { return mainDelay; }
    int32_t getTapDelay(int tap) const noexcept { return taps[static_cast<size_t>(tap)].current; }
    // The gains a tap moves to: L, R, Ls, Rs, C.
    const std::array<float, kOutputs>& getTapGains(int tap) const noexcept {
        return taps[static_cast<size_t>(tap)].target;
    }
    int32_t getFromDelay() const noexcept { return fromTarget; }
    int32_t getToDelay() const noexcept { return toTarget; }
    float getDryTarget() const noexcept { return dry.target; }
    float getWetLevel() const noexcept { return wetLevel; }
    float getFeedbackTarget() const noexcept { return feedback.target; }
    float getHighCutCoefficient() const noexcept { return highCutCoefficient; }
    int32_t getLineLength() const noexcept { return lineLength; }

private:
    struct Glide {
        float target = 0.0f;
        float value = 0.0f;
    };
    struct Tap {
        int32_t current = 0;
        int32_t previous = 0;
        int32_t pending = -1;
        std::array<float, kOutputs> old{};
        std::array<float, kOutputs> target{};
        std::array<float, kOutputs> pendingGains{};
        float fade = 1.0f;
        bool fading = false;
    };
    struct CutFilter {
        float high = 0.0f;
        float low = 0.0f;
    };

    float value(int64_t index) const noexcept { return values[index]; }
    float tapValue(int tap, TapRow row) const noexcept { return values[kFirstTap + kTapRows * tap + row]; }
    void computeMainDelay(bool notify) noexcept;
    void applyLoop() noexcept;
    void recomputeTap(int tap) noexcept;
    void updateDelayTypes() noexcept;
    void snap() noexcept;
    float cut(CutFilter& filter, float x) const noexcept;
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void renderLine(float** inputs, float** outputs, int frames, int offset, bool stereoSource,
                    SurroundStreamChannels io) noexcept;
    void renderTaps(float** outputs, int frames, int offset, SurroundStreamChannels io) noexcept;
    int32_t wrap(int64_t position) const noexcept;

    std::vector<float> feedbackLine;
    std::vector<float> cleanLine;
    int64_t writePosition = 0;
    int32_t lineLength = 0;
    int32_t fromCurrent = 0;
    int32_t fromTarget = 0;
    int32_t fromNext = 0;
    int32_t toCurrent = 0;
    int32_t toTarget = 0;
    int32_t toNext = 0;
    Glide dry;
    float wetLevel = 0.0f;
    Glide feedback;
    float crossfade = 0.0f;
    float crossfadeStep = 0.0f;
    bool loopCrossfading = false;
    float fadeIn = 0.0f;
    CutFilter inputCut;
    CutFilter feedbackCut;
    float lowCutCoefficient = 0.0f;
    float highCutCoefficient = 1.0f;
    float centreOutput = 0.0f;
    bool synced = true;
    bool silentState = false;
    bool delayFits = true;
    double mainDelay = 0.0;
    std::array<Tap, kTaps> taps{};
    // This instance's rows: the delay rows point at its own types.
    std::array<xrParameterEntry, kNumValues> rows{};
    xrParameterTypeDelay mainDelayType;
    xrParameterTypeDelay tapDelayType;
};

} // namespace Vantor::Q6Z
