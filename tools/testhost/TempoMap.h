#pragma once
// The tempo a render reports to the plug-in: a starting tempo and changes at given times, each
// holding until the next. It answers the tempo at a time and the musical position (quarter notes
// from the start) reached by then, summed over the stretches of each tempo.
#include <vector>

namespace zorv::testhost {

class TempoMap {
public:
    static constexpr double kDefaultBpm = 120.0;
    static constexpr double kMinBpm = 1.0;
    static constexpr double kMaxBpm = 999.0;

    struct Change {
        double seconds = 0.0;
        double bpm = kDefaultBpm;
    };

    // Throws std::invalid_argument for a tempo outside kMinBpm .. kMaxBpm (or not finite).
    void setInitialBpm(double bpm);
    // Adds a change at `seconds` (>= 0, finite); a later change at the same time replaces it.
    void addChange(double seconds, double bpm);

    double initialBpm() const { return initial; }
    const std::vector<Change>& changes() const { return sorted; }
    double bpmAt(double seconds) const;
    double quartersAt(double seconds) const;
    // The time of the first change after `seconds`, or a negative number when none follows.
    double nextChangeAfter(double seconds) const;

private:
    double initial = kDefaultBpm;
    std::vector<Change> sorted; // by time, one per time
};

} // namespace zorv::testhost
