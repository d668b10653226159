// Which factory presets a factory-wide check plays in this build.
//
// The checks that play every factory preset (sound, tuning, note starts, the robustness matrix)
// grow with the library and run several times slower under AddressSanitizer. The
// RealtimeSanitizer build runs the same engine test program over every preset, so the
// AddressSanitizer build plays a spread of them: each check keeps every sixth preset, starting
// at an offset of its own, and the checks' offsets cover 0 to 5, so that the checks together
// still take every preset through the sanitizer (most presets through two checks). ZORV_FACTORY_FULL=1 plays every preset in every build.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zorv::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kFactorySpreadBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kFactorySpreadBuild = true;
#else
inline constexpr bool kFactorySpreadBuild = false;
#endif
#else
inline constexpr bool kFactorySpreadBuild = false;
#endif

inline constexpr std::size_t kFactorySpread = 6;

// True when this build plays every preset in every factory-wide check.
inline bool factoryChecksPlayEveryPreset() {
    const char* full = std::getenv("ZORV_FACTORY_FULL");
    return !kFactorySpreadBuild || (full != nullptr && full[0] == '1');
}

// True when the check with this offset plays the preset at this index of the sorted list.
inline bool factoryCheckPlays(std::size_t presetIndex, std::size_t checkOffset) {
    return factoryChecksPlayEveryPreset() || presetIndex % kFactorySpread == checkOffset % kFactorySpread;
}

// The presets of the list (in its order) that the check with this offset plays.
inline std::vector<std::string> factoryPresetsToPlay(const std::vector<std::string>& presets,
                                                     std::size_t checkOffset) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (factoryCheckPlays(i, checkOffset))
            kept.push_back(presets[i]);
    return kept;
}

// A parameterised factory check's test name for a preset file: its stem's letters and digits
// ("Soft Mallet.dvkp" gives SoftMallet).
inline std::string presetTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : std::filesystem::path(info.param).stem().string())
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

} // namespace zorv::test
