#pragma once
// Value and display helpers of modules: rate multipliers, the sine pan law, MIDI note names and
// display names from file paths. Dvk::DvkPlugin offers them (with the module's project values:
// pan compensation, note display offset, tempo-sync divisions) as its value helpers; the pure
// parts live here so that they can be used and tested without a module.
//
// Threading: the numeric helpers neither allocate nor lock and may run on the audio thread; the
// text helpers allocate (main thread, displays).

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Dvk::ModuleValueHelpers {

// i = int(x * 8 + 0.5), held to 0..8 (NaN gives 0): 1/16, 1/8, 1/4, 1/2, 1, 2, 4, 8, 16.
int32_t rateMultiplierIndex(float x) noexcept;
float rateMultiplierValue(float x) noexcept;
// "/16", "/8", "/4", "/2", "x1", "x2", "x4", "x8", "x16".
std::string rateMultiplierName(float x);

// The polynomial for sin(pi x / 2) of the pan law, with s(0) = 0 and s(1) = 1; arguments are
// folded into 0..1 first (negative: the negated value of the opposite; above 2: minus 2; above
// 1: 2 - x). A NaN gives 0.
float panSine(float x) noexcept;
// (left, right) = (s(1 - pan) x c, s(pan) x c), c being the centre gain compensation.
std::pair<float, float> panGains(float pan, float compensation) noexcept;

// panGains of the last pan value and centre compensation, worked out again only when either
// changes (a voice or layer asks at every block or span with nearly always the same pan: the pan
// law's two sines are computed when it moves). Compared by their bits: -0 and +0 give zero gains
// of different signs. The NaN bits it starts with stand for none yet (a NaN pan's gains are 0,
// as the memo's first factors).
struct PanGainMemo {
    uint32_t pan = 0xFFFFFFFFu;
    uint32_t compensation = 0xFFFFFFFFu;
    std::pair<float, float> factors{0.0f, 0.0f};

    const std::pair<float, float>& gains(float panValue, float compensationValue) noexcept {
        uint32_t panBits = 0;
        uint32_t compensationBits = 0;
        std::memcpy(&panBits, &panValue, sizeof panBits);
        std::memcpy(&compensationBits, &compensationValue, sizeof compensationBits);
        if (panBits != pan || compensationBits != compensation) {
            factors = panGains(panValue, compensationValue);
            pan = panBits;
            compensation = compensationBits;
        }
        return factors;
    }
};

// "C", "C#", ... "B" by note mod 12, followed by note / 12 + offset ("C4" for 60 with -1).
std::string midiNoteName(int32_t note, int32_t octaveOffset);

// A display name from a path: the extension removed, and from each component a leading
// "<digits>-" removed ("12-Strings/03-Warm Pad.wav" -> "Strings/Warm Pad").
std::string nameFromPath(const std::string& path);

} // namespace Dvk::ModuleValueHelpers
