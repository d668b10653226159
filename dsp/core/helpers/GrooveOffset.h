#pragma once
// Vantor::Q6Z::GrooveOffset: maps a song position in beats to a timing offset from a 16-step groove
// pattern, moving linearly from one sixteenth's entry to the next. Entry 16 repeats entry 0. The
// pattern length comes from the bar length (4 × beats, at least one step); patterns longer than 16
// steps repeat the 16 entries.
//
// Threading: owned by one effect; setLength and offsetAt run on its processing thread, setOffsets
// from its idle work while the effect guarantees no concurrent processing.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

class GrooveOffset {
public:
    struct Position {
        double offset;
        // Completed pattern cycles.
        int cycles;
    };

    GrooveOffset() = default;
    virtual ~GrooveOffset();

    // steps = truncate(4 × beats + 0.1), at least 1.
    void setLength(double beatsPerBar) noexcept;
    // Copies 16 entries (null changes nothing).
    void setOffsets(const float* pattern) noexcept;
    Position offsetAt(double beats) const noexcept;

    int32_t steps() const noexcept { return stepCount; }

private:
    int32_t stepCount = 16;
    std::array<float, 17> offsets{};
};

} // namespace Vantor::Q6Z
