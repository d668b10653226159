#pragma once
// Vantor::Q6Z::Granular::GranularSynth ("GranularSynth"): the library's polyphonic granular
// synthesizer on the voice-managed synth template (Q6KrxSynth<64, 0>, at most 32 voices
// sounding). Each voice plays a cloud of windowed grains from one sample file (or, in
// "Oscillator" mode, one grain restarting every window cycle), adds a self-modulating sine and
// noise, and passes the sum through a morphing state-variable filter and its amplitude envelope
// (GranularVoice). This class owns the 194-row table, applies the rows, loads the sample list
// and the sample through the owning patch's content cache, and builds the grain window.
//
// Decisions of this implementation:
// - A sample name (property 'smpl' or a "Sample" option) that holds "/", "\", ".." or a NUL
//   byte is refused: it would leave the content folder it is joined to.
// - "Sample" set on the audio thread only records the option; idle turns it into the file name
//   and loads it (building the name allocates).
// - Voices hold a reference to the sample they started with and drop it when they end, so idle
//   releases the synth's own reference to a replaced sample as soon as no render reads it.
// - Blocks longer than the buffers prepared for the stream's block size render in slices.
// - The pitch-bend ratio transposes the grains and the VA oscillator.
// - The expression value stays 1 (no controller sets it).
//
// Threading: as Q6KrxSynth: processEvent on the event thread; process, setParameter and the
// voices on the audio thread; setProperty, getProperty and idle on the main thread. idle
// exchanges the sample and the grain window through atomic pointers and waits (spinning) until
// no render reads the old one before releasing it; renders count themselves in and out of the
// two reader counts and never wait. getParameterInfo runs on any thread (display code): the
// rows whose description follows a sync switch are chosen among the table's constant forms
// through atomic pointers.

#include "dsp/parts/common/ShownParameterRow.h"
#include "dsp/instruments/granular/GranularParameters.h"
#include "dsp/instruments/granular/GranularVoice.h"
#include "dsp/parts/synth/Q6KrxSynth.h"

#include <atomic>
#include <bitset>
#include <string>
#include <vector>

namespace Vantor::Q6Z {
class Q6Patch;
class Sample;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::Granular {

class GranularSynth : public Q6KrxSynth<64, 0> {
public:
    using Voice = GranularVoice;
    static constexpr int kVoiceCost = 20;
    static constexpr int kVoiceCount = 64;
    static constexpr int kPolyVoices = 32;
    static constexpr auto kSampleProperty = static_cast<uint64_t>(fourCharCode("smpl"));
    static constexpr auto kContentFolderProperty = static_cast<uint64_t>(fourCharCode("cntf"));
    static constexpr int kRowChangedEvent = 3;

    GranularSynth(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~GranularSynth() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void idle() override;
    bool isDependentParameter(int64_t index) const noexcept override;
    bool isParameterUnused(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // State for owners and tests.
    const GranularVoice& getVoice(int i) const noexcept { return granularVoices[i]; }
    const GranularVoiceShared& getShared() const noexcept { return shared; }
    const Sample* getSample() const noexcept { return currentSample.load(); }
    const float* getWindow() const noexcept { return window.load(); }
    float getMeasuredGain() const noexcept { return measuredGain.load(); }
    const std::string& getSampleName() const noexcept { return sampleName; }
    int getLoadCount() const noexcept { return loadCount; }
    Q6Patch* getPatch() const noexcept { return owningPatch; }
    // Whether `name` may be joined to the content folder.
    static bool isPlainSampleName(const std::string& name) noexcept;

protected:
    void onParameterChanged(int index, float value) noexcept override;
    bool renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept override;
    void allocateVoice(const Q6NoteOn& event) noexcept override;
    void releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept override;
    void onController(const Q6MIDICC& event) noexcept override;
    void onResetControllers() noexcept override;
    void onAllNotesOff() noexcept override;
    void onAllSoundOff() noexcept override;
    void onKeyPressure(const Q6KeyPressure& event) noexcept override;
    void onAftertouch(const Q6Aftertouch& event) noexcept override;
    void onPitchBend(const Q6Pitch& event) noexcept override;

private:
    void applyPolyphony(int option) noexcept;
    void applyVaPitch() noexcept;
    void applyLfoRow(int index, float value) noexcept;
    void applySlotRow(int index, float value) noexcept;
    // Shows `form` for row `index` and tells the observer the row changed.
    void showRowForm(ShownParameterRow& shown, const xrParameterEntry* form, int index) noexcept;
    void fillSampleList();
    void loadSample();
    void rebuildWindow();
    void dropVoiceSamples() noexcept;

    GranularTable table;
    // The forms "Grain Interval" and the two LFO "Speed" rows show now (entries of `table`).
    ShownParameterRow intervalShown;
    ShownParameterRow lfoSpeedShown[2];
    std::string sampleName;
    std::string contentFolder;
    std::atomic<bool> reloadSample{false};
    // The "Sample" option chosen on the audio thread (−1: none), resolved by idle.
    std::atomic<int> requestedOption{-1};
    Q6Patch* owningPatch = nullptr;
    GranularVoiceShared shared;
    std::vector<float> blockBuffer, scratchBuffer;
    std::atomic<Sample*> currentSample{nullptr};
    std::atomic<int64_t> sampleReaders{0};
    std::atomic<float*> window{nullptr};
    std::atomic<int64_t> windowReaders{0};
    std::atomic<bool> rebuildWindowFlag{true};
    int sampleTranspose = 0;
    int sampleBaseNote = 0;
    float sampleFineTune = 0.0f;
    // Written by idle, read by the audio thread's "Normalize" row.
    std::atomic<float> measuredGain{1.0f};
    float pitchBendSemitones = 0.0f;
    int loadCount = 0;
    std::bitset<128> heldKeys;
    GranularVoice granularVoices[kVoiceCount];
};

} // namespace Vantor::Q6Z::Granular
