#pragma once
// Vantor::Q6Z::DrumSynth::DrumSynth: the library's single-drum synthesizer ("DrumSynth"). An instrument
// family ("Instrument") and a model of it ("Model") select two text files (DrumModelFiles) that
// switch on and set up to ten synthesis engines through 265 engine parameters and bind the
// eight macro knobs to them. Every new hit releases the sounding one; identical hits replay a
// 16-bit render cache of the first hit after a change; a held kick can glide (DrumSynthVoice).
//
// Files: DrumSynth.cpp (parameters, properties, idle, prepare, hand-over), DrumSynthEvents.cpp
// (notes, controllers, chokes, glide), DrumSynthRender.cpp (voices, cache, tail voice).
//
// Threading: setParameter, processEvent and process run on the audio thread; idle,
// setProperty and getProperty on the main thread; prepare while not processing. A model is
// read from its files in idle into a staged load that the audio thread applies as one change
// at the start of its next block; recordings loaded by the content-folder property are handed
// over the same way (sounding voices are removed with a declick). The flags both sides see are
// atomics, and so are the inputs of the pitch text, which the main thread builds from what the
// audio thread last published; nothing locks and the audio thread allocates nothing.
// getParameterInfo runs on any thread (display code): the rows whose description follows a
// setting (the model list, the tonal frequency ranges) are chosen among constant forms through
// atomic pointers (ShownParameterRow).

#include "dsp/parts/common/ShownParameterRow.h"
#include "dsp/instruments/drumsynth/DrumEngineSettings.h"
#include "dsp/instruments/drumsynth/DrumModelFiles.h"
#include "dsp/instruments/drumsynth/DrumSynthRows.h"
#include "dsp/instruments/drumsynth/DrumSynthVoice.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/synth/KRXVoiceManagedDSP.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vantor::Q6Z {
class content;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::DrumSynth {

class DrumRecordings;

class DrumSynth : public KRXVoiceManagedDSP {
public:
    static constexpr int kVoiceLimit = 2;
    // State slots for pooled voices: two sounding plus those still fading out.
    static constexpr int kVoiceSlots = 8;
    static constexpr int kReplayCost = 8;
    enum Property : int64_t {
        kChangedProperty = 283,
        kContentFolderProperty = 284,
        kRestoreFollowsProperty = 285,
        kAlwaysLoadProperty = 286,
        // Read only: why the recordings loaded by the content folder are incomplete (the first
        // recording at fault), empty when they are complete; null before a folder is set.
        kRecordingsProblemProperty = 287,
        kFirstMacroNameProperty = 1040,
        kPitchTextProperty = 1050,
    };

    DrumSynth(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DrumSynth() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    bool processEvent(const void* event) override;
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    void render(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void handleVoiceRecord(VoiceRecord* record) noexcept override;
    // A voice stolen by the owner or stopped by the voice limit: the fast fade.
    void stopVoiceForSteal(Q6Voice* voice, float* declickPair) noexcept override;
    // Removal at once: a recording voice stops recording first.
    void stopVoiceImmediately(Q6Voice* voice, float* declickPair) noexcept override;
    void freeVoice(Q6Voice* voice) noexcept override;

    // Drives the targets of macro 0..7 from knob value x.
    void applyMacro(int macro, float x) noexcept;
    // Adds one target to macro 0..7 as an accepted macro map line does: appended while the macro
    // has fewer than seven (the first also names the knob), then the knob is set again, to its
    // stored value with keepCurrent or else to defaultValue, which drives every target it has;
    // the owner is told of the changed rows (event 3) either way. A macro outside 0..7 or a
    // target outside the engine rows changes nothing (a knob driving a knob would set itself
    // without end). Answers whether the target was stored.
    // Threading: while not processing (between blocks, like prepare): it also writes what the
    // main thread shows of the macros.
    bool addMacroTarget(int macro, int parameter, int mode, const char* name, bool keepCurrent, float minimum,
                        float maximum, float defaultValue) noexcept;

    int32_t getVoiceCost() const noexcept { return voiceCost; }
    const DrumEngineSettings& getSettings() const noexcept { return settings; }
    const DrumMacro& getMacro(int macro) const noexcept { return macros[macro & 7]; }
    int32_t getPitchParameter() const noexcept { return pitchParameter; }
    bool isCacheValid() const noexcept { return cacheValid; }
    int32_t getCacheLength() const noexcept { return cacheLength; }
    bool hasTailVoice() const noexcept { return tailActive; }
    bool samplesLoaded() const noexcept;
    // The drum state of a voice this synth holds.
    DrumSynthVoice* drumVoice(Q6Voice* voice) noexcept;

private:
    struct StartRecord {
        int32_t mode;
        int32_t offset;
        int32_t note;
        int32_t velocity;
        float gain;
        float pitch;
    };

    // DrumSynth.cpp
    void applyMainParameter(int index, float x) noexcept;
    void selectInstrument(float x) noexcept;
    void recomputeVoiceCost() noexcept;
    void requestModelLoad(int model) noexcept;
    void takeStagedChanges() noexcept;
    void applyModelLoad(const DrumModelLoad& load) noexcept;
    void notifyObserver(int event, int64_t index) noexcept;
    // Publishes the pitch text's inputs; `announce` also tells the owner (in the next idle).
    void publishPitch(bool announce) noexcept;
    float sampleRate() const noexcept;

    // DrumSynthEvents.cpp
    void noteOn(const MidiEventRecord& record) noexcept;
    void noteOff(const LibraryEvent& event) noexcept;
    void controller(const LibraryEvent& event) noexcept;
    void chokeEvent(int sequence) noexcept;
    bool mayGlide(const DrumSynthVoice& voice) const noexcept;
    bool glideReady() const noexcept;
    void handOverRecording(Q6Voice* voice, bool newNote) noexcept;
    void abandonRecording() noexcept;
    bool requestVoice(int cost, int mode, const MidiEventRecord& record, float pitch) noexcept;
    bool askForVoice(int cost) noexcept;

    // DrumSynthRender.cpp
    DrumVoiceContext voiceContext() noexcept;
    void removeAllVoices() noexcept;

    std::atomic<bool> restoring{false};
    std::atomic<bool> alwaysLoad{false};
    DrumMacro macros[DrumSynthTable::kMacroCount];
    char contentFolder[DrumModelFiles::kMaxFolderLength + 1] = {};
    char noiseFolder[DrumModelFiles::kMaxFolderLength + 1] = {};
    // The forms the model row and the two tonal frequency rows show now (DrumSynthTable's row
    // forms): chosen by setParameter, read by getParameterInfo on any thread.
    ShownParameterRow modelRow;
    ShownParameterRow toneFrequencyRows[2];

    float samplePeriod = 1.0f / 44100.0f;
    std::atomic<bool> changed{false};
    bool reportedChanged = false;
    bool engineOn[kDrumEngineCount] = {};
    float finishFactor = 1.0f;
    float releaseFactor = 1.0f;
    DrumEngineSettings settings;

    int32_t velocity2Target = 0;
    float velocitySensitivity = 1.0f;
    float velocity2Amount = 0.0f;
    float volume = 0.0f;
    bool oneShot = true;
    float glideCoefficient = 1.0f;
    bool glideOff = false;
    bool chromatic = true;
    int32_t pitchParameter = 0;
    std::atomic<bool> pitchTextChanged{false};
    // The pitch text's inputs as the audio thread last set them (the parameter, its value and
    // the value after it, a tonal frequency's ×10 switch): the main thread builds the text from
    // these, never from the values the audio thread is writing.
    std::atomic<int32_t> shownPitchParameter{0};
    std::atomic<float> shownPitchValue{0.0f};
    std::atomic<float> shownPitchNext{0.0f};
    char shownPitchText[64] = {};
    int32_t instrument = -1;
    int32_t model = -1;
    bool forceReload = false;
    bool loadedOnce = false;
    int32_t voiceCost = 1;

    // Model loads: requested on the audio thread, read in idle, applied at a block start.
    std::atomic<bool> loadPending{false};
    std::atomic<int32_t> requestedInstrument{0};
    std::atomic<int32_t> requestedModel{0};
    std::unique_ptr<DrumModelLoad> stagedLoad;
    std::atomic<bool> stagedReady{false};
    std::atomic<bool> stagedApplied{false};
    std::atomic<bool> rowsChanged{false};
    // What the main thread shows of the macros (names, whether a knob has targets).
    char shownMacroNames[DrumSynthTable::kMacroCount][32] = {};
    std::atomic<int32_t> shownMacroTargets[DrumSynthTable::kMacroCount] = {};

    // Recordings: loaded on the main thread, taken over at a block start, retired back.
    std::unique_ptr<content> ownCache;
    // The patch's content cache, or the synth's own without a patch (main thread).
    content& contentCache();
    std::unique_ptr<DrumRecordings> recordings;
    std::atomic<DrumRecordings*> incomingRecordings{nullptr};
    std::atomic<DrumRecordings*> retiredRecordings{nullptr};
    // The last load's problem text (main thread only: written by setProperty, read by getProperty).
    char recordingsProblem[192] = {};
    bool recordingsLoaded = false;

    // Render cache.
    std::unique_ptr<int16_t[]> cacheLeft;
    std::unique_ptr<int16_t[]> cacheRight;
    std::unique_ptr<float[]> blockBuffer;
    int32_t cacheLength = 0;
    int32_t cacheSize = 0;
    int32_t blockSize = 0;
    bool parametersChanged = true;
    bool cacheValid = false;
    bool recordingInProgress = false;
    bool recordingVoiceInList = false;

    int32_t lastTransposition = 0;
    int32_t lastVelocity = 0;
    int32_t glideNote = -1;
    uint8_t sequenceCounter = 0;
    uint8_t latestSequence = 0;

    std::unique_ptr<DrumSynthVoice[]> slots;
    bool slotUsed[kVoiceSlots] = {};
    std::unique_ptr<DrumSynthVoice> tailVoice;
    bool tailActive = false;
    int32_t tailCost = 0;
};

} // namespace Vantor::Q6Z::DrumSynth
