#pragma once
// Vantor::Q6Z::Organ::TonewheelOrgan: an organ played from a recorded set of 96 tonewheels (12 pitch
// classes × 8 octaves, looped 16-bit frames; see TonewheelFile). Every block mixes all wheels
// with integer gains at the file's rate into a ring and resamples that stream to the output
// rate, the speed set by pitch bend (bending down slows the wheels toward a stop). Held notes and
// the nine drawbars decide the gains (see TonewheelDrawbars); "Leakage" lets every wheel be
// heard a little, "Key Click" adds a short noise burst at each key press.
//
// Threading: construction, destruction and setProperty (which loads a file through the content
// cache) run off the audio thread, never during process; prepare runs while the organ is not
// processing; setParameter, processEvent and process run on the audio thread and allocate
// nothing.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/midi/EventTimeline.h"
#include "dsp/parts/midi/HeldNotes.h"
#include "dsp/instruments/organ/TonewheelFile.h"

#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {
class Q6ContentItem;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::Organ {

class TonewheelOrgan : public xrDSP {
public:
    static constexpr int kDrawbars = 9;
    static constexpr int kLeakageRow = 9;
    static constexpr int kKeyClickRow = 10;
    static constexpr int kContentProperty = 11;
    static constexpr int kEntries = 11;
    static constexpr int kValues = 12;
    // The wheels' step per output sample (rate ratio × speed) is held to kMaxStep, and the ring
    // holds one slice (at most the prepared block) at that step, so no step overruns it. Pitch
    // bend's speed factor is bounded to kMaxSpeed.
    static constexpr float kMaxStep = 8.0f;
    static constexpr float kMaxSpeed = 4.0f;

    TonewheelOrgan(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~TonewheelOrgan() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void setParameter(int64_t index, float value) noexcept override;
    bool processEvent(const void* event) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;

    bool hasWheels() const noexcept { return item != nullptr; }
    float getSpeed() const noexcept { return speed; }
    float getRateRatio() const noexcept { return rateRatio; }
    int getLeakage() const noexcept { return leakage; }
    int getDrawbarLevel(int drawbar) const noexcept { return drawbarLevels[drawbar]; }
    int getWheelGain(int pitchClass, int octave) const noexcept { return gains[pitchClass][octave]; }
    int getWheelPosition(int pitchClass) const noexcept { return positions[pitchClass]; }
    int getRingCapacity() const noexcept { return static_cast<int>(ring.size()); }
    const HeldNotes& getHeldNotes() const noexcept { return held; }

private:
    void processSlice(float* left, float* right, int frames, uint64_t* status) noexcept;
    // The wheels mixed into `outputs` from `offset` for `frames`, in slices.
    void renderSpan(float** outputs, int frames, uint64_t* status, int offset) noexcept;
    // Adds `count` samples of the wheel mix into the ring from `slot`; true when a wheel sounded.
    bool mixWheels(int slot, int count) noexcept;
    void updateGains() noexcept;
    void resetPlayback() noexcept;
    float sampleRate() const noexcept;

    HeldNotes held;
    int32_t drawbarLevels[kDrawbars] = {};
    int32_t gains[TonewheelFile::kPitchClasses][TonewheelFile::kOctaves] = {};
    int32_t positions[TonewheelFile::kPitchClasses] = {};
    bool gainsDirty = false;
    int32_t leakage = 0;
    float keyClick = 0.0f;
    float clickLevel = 0.0f;
    float clickDecay = 0.0f;
    std::vector<float> ring;
    int32_t sliceFrames = 0;
    int32_t writePosition = 0;
    int32_t readPosition = 0;
    float readFraction = 0.0f;
    float previousValue = 0.0f;
    TonewheelFile wheels;
    Q6ContentItem* item = nullptr;
    float rateRatio = 1.0f;
    float speed = 1.0f;
    // Notes and controllers kept for their sample in the block.
    EventTimeline timeline;
};

} // namespace Vantor::Q6Z::Organ
