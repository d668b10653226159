#pragma once
// Vantor::Q6Z::Harmonizer: a MIDI-played harmonizer. The input passes at the "Thru" gain (x², so
// −100 dB, the default, passes nothing); every note starts a voice from the owning patch's voice
// pool that resynthesizes the input at an interval: grains one detected input period long are
// cut from a one-second ring of the input and restarted 2r times per period (r = half the pitch
// ratio), crossfading between the old and the new grain, each read at a formant rate f (half the
// note's ratio by "Key>Formant", times the "Formant" shift). The pitch detector runs on the
// input low-passed and decimated to about 7.2 kHz (DecimatedPeriodDetector).
//
// "Mode": Relative plays each note relative to note 60 (note 60 = unison); Absolute sounds each
// note at its own pitch (the interval is the note minus the detected input note, so the grain
// rate is the note's frequency). "Polyphonic" off keeps one voice: a new note releases the
// others. "Test" replaces the input by a 4000 Hz sine of amplitude 0.25 (at 100 %).
//
// Events (processEvent, the library's 20-byte record, by the kind in its first byte): 0x10 note-on
// (byte 1 note, byte 2 velocity, int32 transposition at byte 8, float fine offset at byte 12);
// 0x30 pitch bend (float bend −1..1 at byte 8, up and down ranges in bytes 1 and 2, float offset
// at byte 12); 0x20 and 0x80 note-offs release the voices of note byte 1; controllers 120 and
// 123 (0x40 or 0xB0) release every voice. The MIDI forms decode as the library's (LibraryEvent):
// 0x90 is a note-on, and a note-on of velocity 0 a note-off: the patch sends its note-offs and
// controllers as 0x20 and 0x40, which would otherwise leave its notes sounding for good. Records
// on another channel than the first, and other records, answer false.
//
// Threading: prepare while not processing (it sizes the rings and hands every voice back);
// process, processEvent, setParameter and the voice-user calls on the audio thread that
// processes the patch. No locks, no allocation after prepare.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/core/helpers/DecimatedPeriodDetector.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

namespace Vantor::Q6Z {

class Harmonizer : public Q6Effect, public Q6VoiceUser {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    enum Parameter { kThru, kMode, kPoly, kFormant, kKeyFormant, kTest, kNumParameters };
    enum Mode { kRelative, kAbsolute };

    // A read position in the input ring: a frame and the fraction towards the next (older) one.
    struct RingTap {
        int32_t position = 0;
        float fraction = 0.0f;
    };
    // A voice's own state, kept in its pooled voice's payload.
    struct VoiceState {
        float pitch = 60.0f; // note + transposition + fine offset
        float ratio = 0.5f;  // half the pitch ratio (relative mode)
        float crossfade = 0.0f;
        RingTap tapA, tapB, grainStart;
        float targetGain = 0.0f;
        float currentGain = 0.0f;
        float gainCoefficient = 0.0f;
        float filterLeft = 0.0f;
        float filterRight = 0.0f;
    };

    Harmonizer(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Harmonizer() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;
    // Releases the voice: it fades out and is handed back once silent.
    void stopVoice(Q6Voice* voice, float* declick) noexcept override;
    void releaseVoice(Q6Voice* voice) noexcept;

    float getDetectedPeriod() const noexcept { return detectedPeriod; }
    float getThruGain() const noexcept { return currentThru; }
    int getSoundingVoices() const noexcept;

private:
    static VoiceState& stateOf(Q6Voice* voice) noexcept;
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept;
    void startVoice(int note, int velocity, float offset) noexcept;
    void releaseNote(int note) noexcept;
    void releaseAll() noexcept;
    // Renders one voice into the outputs; false once it is silent.
    bool renderVoice(Q6Voice* voice, float* left, float* right, int frames, int writeBefore) noexcept;
    void readTap(RingTap& tap, float step, float& left, float& right) const noexcept;
    void advance(RingTap& tap, float step) const noexcept;

    float thruTarget = 0.0f;
    float currentThru = 0.0f;
    float formantShift = 0.0f;
    float keyFormant = 1.0f;
    float bendRatio = 1.0f;
    int mode = kRelative;
    bool polyphonic = false;
    std::vector<float> ring; // 2N + 2 values: N stereo frames, newest at the lowest position, and a guard
    int ringFrames = 0;
    int writeFrame = 0;
    DecimatedPeriodDetector detector;
    AllpassCrossover antiAlias;
    float detectedPeriod = 0.0f;
    float testIncrement = 0.0f;
    float testPhase = 0.0f;
};

} // namespace Vantor::Q6Z
