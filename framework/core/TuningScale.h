#pragma once
// Tuning scales: the map from MIDI notes to frequencies.
//
// A scale is a list of frequency ratios within one period (`intervals`, starting with the
// unison 1 and ending with the period ratio, 2 for octave scales), a base note that sounds at a
// base frequency, and a table of the 128 MIDI note frequencies derived from them, each kept
// within 0.0001..22050 Hz. Equal temperament at A = 440 Hz is the default.
//
// Scale files use the Scala scale format: lines starting with "!" are comments; the first
// other line is the description; the next is the note count; every further line is one pitch,
// in cents when it contains ".", as a ratio "a/b" (both above 0) when it contains "/", else as
// a whole number ratio. Numbers are read without regard to the process locale; a trailing
// carriage return (Windows line ends) is ignored. A file is refused (the scale is unchanged)
// when it cannot be opened, its count is unreadable or negative, a pitch line is empty or
// unreadable, the number of pitches differs from the count, or the result is not a usable
// scale: at least one degree, every ratio finite and above 0, and a period ratio above 1.
//
// Threading: loads and state changes run on the main thread and are not synchronised with
// voices that read the table on the audio thread; the table is rewritten in place and never
// resized, so readers always see 128 valid entries.

#include <picojson.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/JsonSerializable.h"

namespace Halvern {

class TuningScale : public Serializable {
public:
    using Serializable::setState;

    static constexpr int numNotes = 128;
    static constexpr float minFrequency = 0.0001f;
    static constexpr float maxFrequency = 22050.0f;

    TuningScale();

    // Twelve steps of 2^(1/12) per octave, note 69 = 440 Hz, "Equal Temperament" / "A440".
    void setEqualTemperament();
    // Loads a scale file (see the file comment); with `rebuildTable` the table is rebuilt with
    // the current base at once. False leaves the scale as it was.
    bool loadScaleFile(const std::string& path, bool rebuildTable = true);

    void setBaseNote(int32_t note);
    void setBaseFrequency(float hz);
    void setBase(int32_t note, float hz);

    // Frequency of a fractional note: linear in frequency between neighbouring notes of the
    // table, whole periods up or down outside 0..127. NaN gives 0.
    float getFrequency(float note) const;
    // Fractional note of a frequency; -512 below 0.0001 Hz.
    float getNote(float hz) const;
    // Frequency ratio of a step of `semitones` scale steps measured from note 0 (1 for 0).
    float getPitchRatio(float semitones) const;
    // note + cents/100, times `ratio`, back to a note: integer part into `note`, rest x 100 into
    // `cents`.
    void transposeNote(int32_t& note, float& cents, float ratio) const;

    // "name", "description", "baseNote", "baseFrequency", "tunings".
    void getState(picojson::value& value) override;
    // Applies the members present; a "tunings" member must hold at least 3 numbers forming a
    // usable scale, otherwise nothing is applied and the answer is false.
    bool setState(const picojson::value& value) override;

    const std::string& getName() const { return name; }
    const std::string& getDescription() const { return description; }
    const std::vector<float>& getIntervals() const { return intervals; }
    int32_t getBaseNote() const { return baseNote; }
    float getBaseFrequency() const { return baseFrequency; }
    float getPeriodRatio() const { return periodRatio; }
    int32_t getDegreesPerPeriod() const { return degreesPerPeriod; }
    float getNoteFrequency(int note) const {
        return note < 0 ? noteFrequencies[0] : note >= numNotes ? noteFrequencies[numNotes - 1] : noteFrequencies[note];
    }

    // The process-wide equal-tempered scale of the engine's fixed conversions; never changed.
    static const TuningScale& getDefault();

    // True when `intervals` form a usable scale (see the file comment).
    static bool isUsable(const std::vector<float>& intervals);

private:
    void rebuild();

    std::string name;
    std::string description;
    std::vector<float> intervals;
    int32_t baseNote = 69;
    float baseFrequency = 440.0f;
    float periodRatio = 2.0f;
    float inversePeriodRatio = 0.5f;
    int32_t degreesPerPeriod = 12;
    float inverseDegrees = 1.0f / 12.0f;
    std::array<float, numNotes> noteFrequencies{};
};

} // namespace Halvern
