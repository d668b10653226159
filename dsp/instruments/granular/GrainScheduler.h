#pragma once
// Vantor::Q6Z::Granular::GrainScheduler: the grains of one granular voice. It starts a grain
// whenever its countdown reaches zero, draws each grain's start, pan, level, length and rate
// from the voice's (modulated) grain settings and the library's random generator, and adds the
// live grains, windowed by the synth's 1024-point grain window, into the voice's two buffers.
// In "Classic" mode a grain ends after its length; in "Oscillator" mode one grain restarts
// itself at every window wrap with fresh draws, so the voice plays a 1024-frame stretch of the
// sample as a pitched cycle.
//
// The scheduler holds a reference to the sample that was current at note start (taken in
// start, dropped in stop) so the synth may replace its sample while the voice plays on.
//
// Decisions of this implementation:
// - A grain's bounds are checked before the sample is read, and a start is never below frame 0
//   (files under two frames, or under 1042 frames in Oscillator mode, would otherwise be read
//   outside their data): such files play nothing, or only what lies inside them.
// - The interval until the next grain is at least one sample (a synced interval at tempo 0 is
//   otherwise 0, on which "Steady State" would divide).
// - A playback increment below 1/1024 in magnitude is taken as 1/1024 for the window step, so
//   a file of rate 0 cannot make an Oscillator grain endless.
//
// Threading: part of a voice, touched only on the synth's audio thread; start and stop only
// count references (the content cache frees items on its own thread).

#include <cstdint>

namespace Vantor::Q6Z {
class Sample;
}

namespace Vantor::Q6Z::Granular {

inline constexpr int kGrainWindowSize = 1024;
// The window's table: its 1024 values and a copy of the first (so an entry and the one after it,
// wrapping at the end, can be read as a pair).
inline constexpr int kGrainWindowTableSize = kGrainWindowSize + 1;
inline constexpr int kMaxGrains = 127;

// What a grain spawn reads of its voice: the modulated rows as of the voice's last control tick
// (clamped to 0..1 unless noted), the synth's settings and the voice's smoothed position.
struct GrainSettings {
    float positionStart = 0.0f;
    float positionEnd = 1.0f;
    float skew = 0.5f; // not clamped below
    float slope = 0.5f;
    float spread = 0.1f;
    float stereoSpread = 0.5f;
    float reverse = 0.0f;
    float level = 1.0f;
    float transpose = 0.5f; // row 9
    float tune = 0.5f;      // row 10, not clamped below
    float lengthRow = 0.75f;
    float intervalRow = 0.5f;
    bool oscillator = false;
    bool synced = false;
    float samplesPerBeat = 0.0f; // 0 at tempo 0 or below
    float outputRate = 44100.0f;
    float normalisationGain = 1.0f;
    float sampleSemitones = 0.0f; // sample transpose − base note + sample fine tune (rows 76–78)
    int32_t note = 60;
    float pitchRatio = 1.0f; // glide ratio × pitch-bend ratio
    float position = 0.1f;   // the voice's smoothed grain position
};

struct Grain {
    float windowPhase = 0.0f;
    float windowStep = 0.0f;
    float readPosition = 0.0f;
    float increment = 0.0f;
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    int32_t length = 0;
    // Samples the grain surely plays from here without reaching its sample's bounds or its
    // window's end, and without leaving the window's flat part (the scheduler's group test
    // finds them once and counts them down as the grain plays in a group; 0: not known).
    int32_t sureRun = 0;
    int32_t sureFlat = 0;
    bool oscillator = false;
};

// A grain window's table (kGrainWindowTableSize values, buildGrainWindow) and its flat part:
// phases in flatBegin..flatEnd (end excluded) read two entries of exactly 1 (none when both
// are 0). `of` finds the flat part; a caller that hands the same table to many schedulers finds
// it once.
struct GrainWindow {
    const float* table = nullptr;
    float flatBegin = 0.0f;
    float flatEnd = 0.0f;

    static GrainWindow of(const float* table) noexcept;
};

// Fills `table` (kGrainWindowTableSize values) from the normalised rows "Grain Envelope Attack", "Decay" and
// "Curve".
void buildGrainWindow(float* table, float attackRow, float decayRow, float curveRow) noexcept;

class GrainScheduler {
public:
    GrainScheduler() noexcept = default;
    ~GrainScheduler();
    GrainScheduler(const GrainScheduler&) = delete;
    GrainScheduler& operator=(const GrainScheduler&) = delete;

    void attach(const GrainSettings* settings_) noexcept { settings = settings_; }
    // Note start with the synth's current sample (null: no grains for this note); takes a
    // reference to it and drops the one held before.
    void start(Sample* sample, bool steadyState) noexcept;
    // Drops the sample reference and every grain.
    void stop() noexcept;
    // Adds `frames` samples of the live grains into left and right; `window` holds
    // kGrainWindowTableSize values (buildGrainWindow).
    void render(const float* window, float* left, float* right, int frames) noexcept {
        render(GrainWindow::of(window), left, right, frames);
    }
    void render(const GrainWindow& window, float* left, float* right, int frames) noexcept;

    // Draws grain `g` anew; answers the interval until the next spawn (−1 in Oscillator mode).
    int32_t spawn(Grain& g) noexcept;
    float grainIncrement() noexcept;

    // Whether grains play four side by side where they can (on by default); off, each plays
    // alone (the same samples: tests compare the two).
    void setSideBySide(bool on) noexcept { sideBySide = on; }
    // Whether groups of eight play in eight-float vectors where the processor has them (on by
    // default); off, side by side means four at a time (the same samples: tests compare them).
    void setEightWide(bool on) noexcept { eightWide = on; }

    bool hasSample() const noexcept { return sample != nullptr; }
    const Sample* getSample() const noexcept { return sample; }
    int64_t grainCount() const noexcept { return count; }
    const Grain& grain(int i) const noexcept { return grains[i]; }
    int32_t getCountdown() const noexcept { return countdown; }

private:
    // Plays grain `g` for `frames` samples; false once it has ended.
    bool play(Grain& g, const float* window, float* left, float* right, int frames) noexcept;
    void removeGrain(int64_t index) noexcept;
    // Takes the window's flat part; a part other than the last one's makes every grain's sure
    // counts unknown.
    void useFlatWindow(const GrainWindow& window) noexcept;
    // 2 when grain `g` surely plays `frames` samples inside its sample and in the window's flat
    // part and outlives them; 1 when it does so but may leave the flat part; 0 otherwise. Finds
    // the grain's sure counts when they are too short.
    int groupKind(Grain& g, int frames) noexcept {
        // Most grains, most chunks: sure counts that still hold (a grain outside the flat part
        // keeps its flat count until it comes into it).
        if (!g.oscillator && g.length > frames && g.sureRun >= frames) {
            if (g.sureFlat >= frames)
                return 2;
            if (!(flatEnd > flatBegin && g.windowPhase >= flatBegin && g.windowPhase < flatEnd))
                return 1;
        }
        return findGroupKind(g, frames);
    }
    int findGroupKind(Grain& g, int frames) noexcept;
    // Plays grains first..first + size - 1 (a group: 4, or 5 to 8 in eight-float vectors) for
    // `frames` samples; `kind` from groupKind (the least of the group's).
    void playGroup(int64_t first, int size, int kind, const float* window, float* left, float* right,
                   int frames) noexcept;

    Sample* sample = nullptr;
    const GrainSettings* settings = nullptr;
    Grain grains[kMaxGrains];
    int64_t count = 0;
    int32_t countdown = -1;
    float rateFactor = 1.0f;
    float flatBegin = 0.0f;
    float flatEnd = 0.0f;
    bool sideBySide = true;
    bool eightWide = true;
};

} // namespace Vantor::Q6Z::Granular
