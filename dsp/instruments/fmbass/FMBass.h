#pragma once
// Vantor::Q6Z::FMBass::FMBass ("FMBass"): a twelve-voice bass synthesizer on the voice-managed synth
// template with unison groups of up to six voices (Q6KrxSynth<12, 6>). Each note sounds a sine
// fundamental with sub and octave sines, a harmonic pair of sines restarted every fundamental
// cycle and sliding from "Freq 1" toward "Freq 2", an optional kick-in sweep, coloured noise and
// a ladder filter (FMBassVoice). This class owns the 94-row parameter table, converts every row
// into the settings its voices read (FMBassSettings), runs the synth-wide LFO, maps "Polyphony"
// and "Unison" onto the template's voice limit and group size, and handles the controllers it
// keeps (mod wheel, expression, pitch bend).
//
// Decisions of this implementation:
// - Finished groups are retired at the end of every processed block (the template does so), so
//   notes keep sounding however long the owner goes without calling updateVoices.
// - The rate rows 54 ("LFO Rate") and 66 ("Rand Rate") answer, per instance, the type the LFO
//   sync and the random mode currently read them with; the shared table keeps the division list.
// - The audio side counts the keys it holds itself (the template's held-note stack belongs to the
//   event side): the glide and the LFO start read that count.
// - prepare runs the template's preparation (voices and queues dropped) before its own.
//
// Threading: as Q6KrxSynth: processEvent on the event thread; process, setParameter and the
// voices on the audio thread; getParameterInfo on the main thread (it writes only this
// instance's copies of rows 54 and 66); the properties 'opbs'/'opas' from any thread.

#include "dsp/instruments/fmbass/FMBassSettings.h"
#include "dsp/instruments/fmbass/FMBassVoice.h"
#include "dsp/parts/synth/Q6KrxSynth.h"

#include <bitset>

namespace Vantor::Q6Z {
class Q6Patch;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::FMBass {

class FMBass : public Q6KrxSynth<12, 6> {
public:
    static constexpr int kVoiceCost = 41;
    static constexpr int kVoiceCount = 12;
    using Voice = FMBassVoice;

    FMBass(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~FMBass() override;

    bool prepare(xrStreamInfo* stream) override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    const FMBassSettings& getSettings() const noexcept { return settings; }
    const FMBassVoice& getVoice(int index) const noexcept { return fmVoices[index]; }
    std::size_t getGroupSize() const noexcept;

protected:
    void onParameterChanged(int index, float value) noexcept override;
    bool renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept override;
    void allocateVoice(const Q6NoteOn& event) noexcept override;
    void releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept override;
    void onController(const Q6MIDICC& event) noexcept override;
    void onResetControllers() noexcept override;
    void onAllNotesOff() noexcept override;
    void onAllSoundOff() noexcept override;
    void onPitchBend(const Q6Pitch& event) noexcept override;
    void onTempoChanged() noexcept override;

private:
    void applyPolyphony() noexcept;
    void applyUnison() noexcept;
    void copyTempo() noexcept;

    FMBassSettings settings;
    FMBassVoice fmVoices[kVoiceCount];
    Q6Patch* owningPatch = nullptr;
    std::bitset<128> heldKeys;
    // "LFO Rate" and "Rand Rate" as this instance shows them: copies of the two rows whose type
    // getParameterInfo sets from this instance's own sync and mode, rather than rewriting the
    // shared static rows, which would show one instance's choice in another and be written
    // from several instances' threads at once.
    mutable xrParameterEntry rateRows[2];
};

} // namespace Vantor::Q6Z::FMBass
