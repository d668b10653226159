#pragma once
// What the plate reverbs' parameter tables share: their parameter types, the rows every plate
// has and their roles, and how a row's value reaches the PlateTank.
//
// Threading: the types and common rows are immutable once built (on first use); apply runs on the thread that
// sets the effect's parameters (the processing thread, or before processing starts).

#include <array>
#include <cstddef>
#include <initializer_list>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Processor.h"
#include "dsp/effects/reverbs/PlateTank.h"

namespace Vantor::Q6Z::PlateRows {

enum class Role {
    PreDelay,
    PreLowCut,
    PreHighCut,
    Diffusion,
    DampingLowCut,
    DampingHighCut,
    ModulationSpeed,
    ModulationAmount,
    Mix,
    Stored, // read by process at each block start
};

const xrParameterTypeSquared& preDelayType() noexcept;        // 0..250 ms
const xrParameterTypeSquared& modulationSpeedType() noexcept; // 0.01..10 Hz
const xrParameterTypePercent& percentType() noexcept;
const xrParameterTypeBiPercent& biPercentType() noexcept;
const xrParameterTypeString& onceInfiniteType() noexcept;

// The rows every plate's table carries, the same in id, name, type and default.
enum class CommonRow {
    PreDelay,
    PreLowCut,
    PreHighCut,
    Diffusion,
    Decay,
    DampingLowCut,
    DampingHighCut,
    ModulationSpeed,
    ModulationAmount,
    StereoWidth,
    Mix,
    Count
};
const xrParameterEntry& commonRow(CommonRow row) noexcept;

// A plate's table of N rows: the common leading rows (Pre-Delay .. Damping (High)), then
// `middle`, the common trailing rows (Modulation Speed .. Dry/Wet Mix), then `after`.
template <std::size_t N>
std::array<xrParameterEntry, N> plateTable(std::initializer_list<xrParameterEntry> middle,
                                           std::initializer_list<xrParameterEntry> after = {}) {
    std::array<xrParameterEntry, N> rows{};
    std::size_t k = 0;
    const auto put = [&](const xrParameterEntry& row) {
        if (k < N)
            rows[k++] = row;
    };
    for (int r = 0; r <= static_cast<int>(CommonRow::DampingHighCut); ++r)
        put(commonRow(static_cast<CommonRow>(r)));
    for (const xrParameterEntry& row : middle)
        put(row);
    for (int r = static_cast<int>(CommonRow::ModulationSpeed); r < static_cast<int>(CommonRow::Count); ++r)
        put(commonRow(static_cast<CommonRow>(r)));
    for (const xrParameterEntry& row : after)
        put(row);
    return rows;
}

// The roles of plateTable's rows, `middle` being the count of rows between the common ones; the
// rows of the plate's own (middle and after) are Stored.
template <std::size_t N>
constexpr std::array<Role, N> plateRoles(std::size_t middle) noexcept {
    std::array<Role, N> roles{};
    for (Role& role : roles)
        role = Role::Stored;
    constexpr Role leading[] = {Role::PreDelay, Role::PreLowCut,     Role::PreHighCut,    Role::Diffusion,
                                Role::Stored,   Role::DampingLowCut, Role::DampingHighCut};
    constexpr Role trailing[] = {Role::ModulationSpeed, Role::ModulationAmount, Role::Stored, Role::Mix};
    std::size_t k = 0;
    for (const Role role : leading)
        if (k < N)
            roles[k++] = role;
    k += middle;
    for (const Role role : trailing)
        if (k < N)
            roles[k++] = role;
    return roles;
}

// Applies normalised x of a row with this role to the tank.
void apply(PlateTank& tank, Role role, float x) noexcept;

// The tank's gain h for a normalised decay: 0.1 at 0, 0.999 at 1.
inline float decayGain(float decay) noexcept {
    return (2.0f - decay) * 0.899f * decay + 0.1f;
}

} // namespace Vantor::Q6Z::PlateRows
