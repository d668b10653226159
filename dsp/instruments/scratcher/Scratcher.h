#pragma once
// Vantor::Q6Z::Scratcher::Scratcher: a DJ scratching a record. A loaded audio sample is the record; each
// note 0..127 may carry a scratch: a position curve (how the record is pushed back and forth over
// beats) and a fade curve (the crossfader). A note-on plays its scratch once, in time with the
// tempo; the record's movement is scaled by the file's rate, the tempo, a velocity-dependent
// pitch and pitch bend. The output passes a speed-dependent two-pole smoothing (slow movement
// sounds dull), a DC blocker and a smoothed level. Notes 60, 62 and 64 carry built-in scratches.
//
// Properties: 5 the sample's path; 6 + 3n, 7 + 3n the position and fade curve texts of note n;
// 8 + 3n its name; 391 (read) the table of the 256 curve buffers; 392 a curve record
// {int32 note, int32 which (0 position, 1 fade), pointer to a curve buffer}: the scratcher takes
// the buffer (made by ScratchCurve::allocate) and frees it when it is replaced or at the end.
//
// Threading: construction, destruction, setProperty and getProperty run off the audio thread and
// never during process (the owner keeps them apart); prepare runs while the instrument is not
// processing; setParameter, update, processEvent and process run on the audio thread and
// allocate nothing.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/midi/EventTimeline.h"
#include "dsp/instruments/scratcher/ScratchCurve.h"
#include "dsp/parts/util/ByteBuffer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {
class Sample;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::Scratcher {

class Scratcher : public xrDSP {
public:
    static constexpr int kNotes = 128;
    static constexpr int kEntries = 5;
    static constexpr int kValues = 390;
    static constexpr int kContentProperty = 5;
    static constexpr int kCurveTableProperty = 391;
    static constexpr int kCurveRecordProperty = 392;
    enum Parameter { kLevel, kStart, kSpeed, kPitch, kVelocityPitch };
    enum Curve { kPosition, kFade };

    // The record of property 392. A taken curve belongs to the scratcher from then on; a refused
    // record's stays the caller's.
    struct CurveRecord {
        int32_t note;
        int32_t which;
        float* curve;
    };

    Scratcher(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Scratcher() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void setParameter(int64_t index, float value) noexcept override;
    bool processEvent(const void* event) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;

    bool hasSample() const noexcept { return sample != nullptr; }
    const float* getCurve(int note, int which) const noexcept {
        return curves[static_cast<std::size_t>(note)][static_cast<std::size_t>(which)];
    }
    double getPosition() const noexcept { return position; }
    float getPlaybackRate() const noexcept { return playbackRate; }
    float getGate() const noexcept { return gate; }
    float getPitchBend() const noexcept { return pitchBend; }
    float getCurveTime() const noexcept { return curveTime; }
    float getBeatsPerSecond() const noexcept { return beatsPerSecond; }

private:
    bool setCurve(int note, int which, float* curve) noexcept;
    // `curve` (owned from now on, or null) takes the slot's place; the old curve is freed.
    void adoptCurve(int note, int which, float* curve) noexcept;
    bool loadSample(const void* data, int64_t size);
    void readSample(double at, float& left, float& right) const noexcept;
    // The record played into `outputs` from `offset` for `frames`; false when nothing sounds.
    bool renderSpan(float** outputs, int frames, int offset) noexcept;
    void startNote(int note, int velocity, float semitones, float gain) noexcept;
    float sampleRate() const noexcept;

    float inverseRate = 1.0f / 44100.0f;
    float level = 0.0f;
    float start = 0.0f;
    float curveSpeed = 0.0f;
    float movementScale = 1.0f;
    float velocityPitch = 0.0f;
    float curveTime = 0.0f;
    float playbackRate = 0.0f;
    float pitchBend = 1.0f;
    float gate = 0.0f;
    float smoothedLevel = 0.0f;
    float levelCoefficient = 0.0f;
    double lastValidTempo = 120.0;
    float beatsPerSecond = 2.0f;
    float secondsPerBeat = 0.5f;
    double position = 0.0;
    float smoothing[2][2] = {};
    float dcCoefficient = 0.0f;
    float dc[2] = {};
    Sample* sample = nullptr;
    float lastPosition = 0.0f;
    std::array<ByteBuffer, kNotes> names;
    std::array<std::array<float*, 2>, kNotes> curves{};
    ScratchCursor positionCursor;
    ScratchCursor fadeCursor;
    char* text = nullptr;
    // The generated rows of values 5..389 and their ids.
    std::vector<xrParameterEntry> rows;
    std::vector<std::array<char, 12>> rowIds;
    // Notes and controllers kept for their sample in the block.
    EventTimeline timeline;
};

} // namespace Vantor::Q6Z::Scratcher
