#pragma once
// Vantor::Q6Z::Q6Synth: the base of the library's classic subtractive instruments. It owns the
// 192 common parameters (zones, mono/legato, voice limits, delay, pitch, glide, filter, two
// envelopes, level and pan, one-shot, LFO 3 and 4, a 16-row modulation matrix), the MIDI
// handling (notes, pedals, controllers, bend, pressures) with block-rate controller smoothing,
// and the voice states its voices pass through:
//   4 key down, 3 held by sostenuto, 2 held by sustain, 1 releasing, 0 fast release (muted).
// Subclasses register their table (own rows first, then the common block), start voices in
// startVoice and render them with the engine of Q6SynthVoice.h.
//
// Parameter numbering: own rows 0..numOwn−1, common offset k at numOwn + k (k < 192), own row
// numOwn + j at index j + 192. Entry count numOwn + 186 (the last six common rows are hidden).
//
// Threading: audio thread only. Parameters, events, properties and rendering arrive in
// sequence on the thread that processes the owning patch; nothing here locks or allocates
// after construction (the hidden name texts are copied into fixed buffers).

#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/base/Q6SmallHelpers.h"
#include "dsp/parts/midi/EventTimeline.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/midi/SustainPedal.h"
#include "dsp/parts/mod/EnvelopeParams.h"
#include "dsp/parts/mod/ModMatrixRow.h"
#include "dsp/parts/mod/ModulatorParams.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <bitset>
#include <cstdint>

namespace Vantor::Q6Z {

class Q6Patch;
struct Q6PatchSettings;
struct Q6SynthVoice;

class Q6Synth : public xrDSP, public Q6VoiceUser {
public:
    static constexpr int kCommonRows = 192;
    static constexpr int kVisibleCommonRows = 186;
    static constexpr float kSemitoneLog = 0.057762265f; // ln 2 / 12
    // Common offsets the voice engine and tests name.
    enum Common {
        kMidiMute = 0,
        kKeyLow = 1,
        kMono = 9,
        kMonoMode = 10,
        kLegato = 11,
        kKeyPoly = 12,
        kMaxPoly = 13,
        kDelaySync = 18,
        kDelay = 19,
        kGlideMode = 25,
        kGlideTime = 26,
        kFilterMode = 27,
        kCutoff = 28,
        kResonance = 29,
        kFiltSync = 57,
        kLevel = 58,
        kPan = 59,
        kAmpEnvFirst = 60,
        kAmpEnvKeytrack = 78,
        kAmpSync = 81,
        kOneShot = 84,
        kOneShotAbove = 85,
        kMatrixFirst = 106,
        kMod3Name = 186,
        kMod3Data = 187,
        kMod4Name = 188,
        kMod4Data = 189,
        kFiltEnvName = 190,
        kAmpEnvName = 191
    };
    enum VoiceState { kMuted = 0, kReleasing = 1, kSustained = 2, kSostenuto = 3, kKeyDown = 4 };

    Q6Synth(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Q6Synth() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    // The block part every subclass runs first: smoothing, LFO 3/4 free-running phase.
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    bool processEvent(const void* event) override;
    // Subclasses pass common indices here; the value is stored, then the common reaction runs.
    void setParameter(int64_t index, float value) noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    void loadDefaults() noexcept override;

    virtual const xrParameterType* getModRowType(int field) const noexcept;
    // Destination 19 and above: a subclass value of the voice (null here: discarded).
    virtual float* getExtraDestination(Q6SynthVoice& voice, int destination) noexcept;
    virtual void startVoice(const MidiEventRecord& noteOn, bool glide) noexcept = 0;
    // State 0, normal filter release, forced amplitude release, LFO note-offs.
    virtual void muteVoice(Q6Voice* voice) noexcept;
    // A voice taken by a limit fades out with the mute fade time instead of being cut.
    void stopVoice(Q6Voice* voice, float* declick) noexcept override;

    // The voice engine's view of the synth (read at refresh and tick).
    struct Smoothed {
        float cutoff = 0.0f;
        float envDepth = 0.0f;
        float level = 0.0f;
        float pan = 0.0f;
        float modWheel = 0.0f;
        float pressure = 0.0f;
    };
    const Smoothed& smoothed() const noexcept { return current; }
    int32_t getChangeCount() const noexcept { return changeCount; }
    int32_t getControlInterval() const noexcept { return controlInterval; }
    float getInvSampleRate() const noexcept { return invSampleRate; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getCutoffBase() const noexcept { return cutoffBase; }
    float getPitchExponent() const noexcept { return pitchExponent; }
    float getGlideCoefficient() const noexcept { return glideCoefficient; }
    float getKeytrack() const noexcept { return keytrack; }
    float getResonance() const noexcept { return resonance; }
    float getFilterKeytrack() const noexcept { return filterKeytrack; }
    float getFilterVelocitySens() const noexcept { return filterVelocitySens; }
    float getDelay() const noexcept { return delay; }
    bool isDelaySynced() const noexcept { return delaySync; }
    int getOneShotKey() const noexcept { return oneShotKey; }
    int getFilterMode() const noexcept { return filterMode; }
    float getBendValue() const noexcept { return bendValue; }
    float getController(int number) const noexcept;
    // The synth-wide value a matrix source reads (sources 7..21), or null for a voice source.
    const float* sourcePointer(int source) const noexcept;
    const NoteStack& getHeldNotes() const noexcept { return heldNotes; }
    const ModMatrixRow& getMatrix() const noexcept { return modMatrix; }
    EnvelopeParams& getAmpEnvelope() noexcept { return ampEnvelope; }
    EnvelopeParams& getFilterEnvelope() noexcept { return filterEnvelope; }
    ModulatorParams* getLfo(int i) noexcept { return lfos[i]; }
    const Q6PatchSettings* getPartSettings() const noexcept { return partSettings; }
    float& lastGlideTarget() noexcept { return glideTargetLast; }
    float getFadeSeconds() const noexcept { return fadeSeconds; }
    bool isSustainDown() const noexcept { return sustainPedal.isDown(); }
    bool isSostenutoKey(int note) const noexcept { return note >= 0 && note < 128 && sostenutoKeys.test(note); }

protected:
    // Notes and controllers kept for their sample in the block; the synths render their voices
    // through it.
    EventTimeline timeline;
    // Stores the subclass table (own rows, then the common rows' defaults, then own rows after).
    void setSubclassTable(const xrParameterEntry* ownTable, int numOwn, int numValues);
    int commonIndex(int offset) const noexcept { return numOwnParameters + offset; }
    // The common offset of a value index, or −1.
    int commonOffset(int64_t index) const noexcept;
    float defaultOf(int64_t index) const noexcept;
    // Applies every stored value again (subclass prepare).
    void applyAllParameters() noexcept;
    // A subclass whose matrix destination list (getModRowType) is longer than the common one
    // gives its length here; its own destinations reach the voices through getExtraDestination.
    void setMatrixDestinationCount(int count) noexcept { modMatrix.setDestinationCount(count); }

    int32_t changeCount = 0;
    int32_t numOwnParameters = 0;
    float sampleRate = 44100.0f;
    float invSampleRate = 1.0f / 44100.0f;
    int32_t controlInterval = 32;
    float invControlInterval = 1.0f / 32.0f;
    float cutoffBase = 0.0f;
    Q6Patch* owningPatch = nullptr;
    const Q6PatchSettings* partSettings = nullptr;

private:
    void applyCommon(int offset, float v) noexcept;
    int optionIndex(int offset, float v) const noexcept;
    float commonValue(int offset) const noexcept { return values[numOwnParameters + offset]; }
    void recomputePitch() noexcept;
    void recomputeCutoff() noexcept;
    void recomputeEnvDepth() noexcept;
    bool noteOn(MidiEventRecord record) noexcept;
    bool noteOff(const MidiEventRecord& record, bool fromNoteOnZero) noexcept;
    void controller(int number, int value) noexcept;
    void endForNewNote(Q6Voice* voice) noexcept;
    void releaseVoice(Q6Voice* voice, float offVelocity, bool kill) noexcept;
    void repitch(Q6Voice* voice, const MidiEventRecord& next, bool glide) noexcept;

    const xrParameterEntry* ownRows = nullptr;
    xrParameterEntry infoRow{};
    NoteRangeFade keyZone;
    NoteRangeFade velocityZone;
    int32_t keyPoly = 0;
    int32_t glideMode = 0;
    bool mono = false;
    bool legato = false;
    bool midiMute = false;
    bool delaySync = false;
    bool filterEnvOn = true;
    int32_t filterMode = 0;
    float delay = 0.0f;
    float glideCoefficient = 1.0f;
    float pitchExponent = 0.0f;
    float cutoffLog = 0.0f;
    float resonance = 0.0f;
    float filterKeytrack = 1.0f;
    float filterKeytrackOffset = 0.0f;
    float filterVelocitySens = 0.0f;
    float filterEnvDepth = 0.0f;
    float levelSquared = 0.25f;
    float levelWithExpression = 0.25f;
    float pan = 0.0f;
    int32_t oneShotKey = 999;
    float fadeSeconds = 0.001f;
    EnvelopeParams ampEnvelope;
    EnvelopeParams filterEnvelope;
    ModulatorParams lfo3;
    ModulatorParams lfo4;
    ModulatorParams ownLfo1; // used when no patch owns the synth
    ModulatorParams ownLfo2;
    ModulatorParams* lfos[4] = {};
    static constexpr int kTextBytes = 64;
    char texts[4][kTextBytes] = {};
    ModMatrixRow modMatrix;
    float keytrack = 1.0f;
    float cents = 0.0f;
    float pitchOffset = 0.0f;
    float bendSemitones = 0.0f;
    int32_t semitones = 0;
    bool pitchBendOn = true;
    float glideTargetLast = 0.0f;
    Smoothed current;
    bool smoothingPending = false;
    float modWheel = 0.0f;
    float breath = 0.0f;
    float wheel3 = 0.0f;
    float footControl = 0.0f;
    float expression = 1.0f;
    float sustainValue = 0.0f;
    float softPedal = 0.0f;
    float channelPressure = 0.0f;
    float bendValue = 0.0f;
    SustainPedal sustainPedal;
    bool sostenutoOn = false;
    std::bitset<128> sostenutoKeys;
    NoteStack heldNotes;
};

} // namespace Vantor::Q6Z
