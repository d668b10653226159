#pragma once
// Dvk::Sampler::Voice: one note of the sampler module. At the note start it selects the regions
// of the installed multisample (SamplerEngine::selectRegions) for its key — the played key, or
// the module's single-key override, plus "Midi Octave Shift" octaves and the "Formant Shift"
// offset — takes one region voice per region from the module's pool, prepares it (data,
// play range, loop, direction, root key, gains, exclusive group), chokes the sounding region
// voices of the same exclusive group and starts it. The pitch hook re-pitches every region
// voice to the played key plus the octave shift before the first block, so the formant offset
// changes which samples play, not the pitch. A note that is the only held key selects
// first-note regions (trigger 2), others legato regions (trigger 3); note-off (and a note-off
// held back by the sustain pedal) starts release regions (trigger 1).
//
// The region voices of a note mix into the module's scratch pair; the note adds the pair into
// the output with its level and pan gains, smoothed per sample ("levelDezipperTime"). Both the
// note's gains and the region voices' pan gains follow the module's gain boost and the project's
// pan compensation while the note plays.
//
// Threading: constructed with the voice manager on the main thread; everything else on the
// audio thread, noexcept, without allocation: the region-voice list has room for every voice
// of the pool (further regions are skipped), and the multisample is read inside the module's
// reader hand-over for the whole note start and every render; a note start also stays inside
// the multisample's own region reader (MultiSample::RegionReader) until its last region voice
// is set up, as the selected regions are plain pointers into the region array.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/model/DvkOsc.h"
#include "engine/model/ModuleValueHelpers.h"
#include "engine/modules/sampler/SamplerEngine.h"

namespace Dvk::Sampler {

class Voice : public DvkOsc::OscVoice {
public:
    explicit Voice(Engine* module);

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void deferNoteOff(int32_t velocity) noexcept override;
    void onFreed() noexcept override;
    void onSettingsChanged() noexcept override { levelCoefficient = computeLevelCoefficient(); }
    void applyInitialModulation() noexcept override;
    void applyAllParameters() noexcept override;
    void setTrackedNote(float note) noexcept override;

    // The voice's "Sample Start" value (0 before the module's values arrive).
    float getSampleStartValue() const noexcept { return value(Engine::kSampleStart); }
    const std::vector<SamplerVoice*>& getRegionVoices() const noexcept { return regionVoices; }
    int32_t getOctaveShift() const noexcept { return octaveShift; }

    float currentLeft = 0.0f;
    float currentRight = 0.0f;
    float levelCoefficient = 0.0f;

private:
    float computeLevelCoefficient() const noexcept;
    // Selects and starts the regions of a mode (Engine::Mode) for the voice's note and velocity.
    void startRegions(int32_t mode) noexcept;
    void startRegion(const Region& region, float gain) noexcept;
    void chokeGroup(int32_t group) noexcept;
    void releaseStart() noexcept;
    // The block's target gains, as computeLevelAndPan gives them for the centre compensation
    // given, with the pan law's two sines computed only when the pan value or the compensation
    // moves (nearly every block of a held note has the same pan).
    void blockTargetGains(float compensation, float& left, float& right) noexcept;
    // The project's pan compensation (1 without a project).
    float panCompensation() const noexcept;
    // A region voice's gains from its region's pan and level at the current compensation.
    void applyRegionGains(SamplerVoice& r) const noexcept;
    // The region voices' pan gains carry the project's pan compensation too: when it differs
    // (bit for bit) from the one they were worked out with, they are worked out again, and the
    // note's current levels are scaled by the inverse step so that the note's level smoothing
    // glides the output to the new level rather than stepping (a note keeping the compensation
    // it started with would sound at a level no new note has).
    void followRegionCompensation(float compensation) noexcept;

    Engine& owner;
    // The pan gains of the last pan value and centre compensation.
    ModuleValueHelpers::PanGainMemo panMemo;
    // The compensation the region voices' gains were worked out with, by its bits.
    uint32_t regionCompensation = 0x3f800000u;  // 1.0f
    std::vector<SamplerVoice*> regionVoices;
    int32_t octaveShift = 0;
};

} // namespace Dvk::Sampler
