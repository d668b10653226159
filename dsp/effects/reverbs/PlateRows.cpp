/*
 * Holds the parameter types and table rows that the plate reverbs share, and passes a row's value
 * on to the tank. Types and rows are function-local statics, so each is built when first asked for
 * and can be used by a table that is itself built during static initialisation. The tables keep
 * pointers to the types, which live until the program ends.
 */
#include "dsp/effects/reverbs/PlateRows.h"

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z::PlateRows {

const xrParameterTypeSquared& preDelayType() noexcept {
    static const xrParameterTypeSquared type("%.0f", "ms", 0, 0, true, 0.0f, 250.0f);
    return type;
}

const xrParameterTypeSquared& modulationSpeedType() noexcept {
    static const xrParameterTypeSquared type("%.2f", "Hz", 0, 0, true, 0.01f, 10.0f);
    return type;
}

const xrParameterTypePercent& percentType() noexcept {
    static const xrParameterTypePercent type("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
    return type;
}

const xrParameterTypeBiPercent& biPercentType() noexcept {
    static const xrParameterTypeBiPercent type("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
    return type;
}

const xrParameterTypeString& onceInfiniteType() noexcept {
    static const xrParameterTypeString type("Once|Infinite", -1);
    return type;
}

const xrParameterEntry& commonRow(CommonRow row) noexcept {
    // Indexed by the CommonRow value, so the rows have to keep the order of that enum. plateRoles
    // lists its roles in the same order and has to change with it.
    static const xrParameterEntry rows[static_cast<int>(CommonRow::Count)] = {
        {"PreDelay", "Pre-Delay", &preDelayType(), nullptr, 0, 0, 0.25f, 0},
        {"PreLowCut", "Pre-Low Cut", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"PreHighCut", "Pre-High Cut", &sharedHighCutType(), nullptr, 0, 0, 0.5f, 0},
        {"Diffusion", "Diffusion", &percentType(), nullptr, 0, 0, 0.5f, 0},
        {"Decay", "Decay", &percentType(), nullptr, 0, 0, 0.75f, 0},
        {"DampingLowCut", "Damping (Low)", &sharedLowCutType(), nullptr, 0, 0, 0.5f, 0},
        {"DampingHighCut", "Damping (High)", &sharedHighCutType(), nullptr, 0, 0, 0.5f, 0},
        {"ModulationSpeed", "Modulation Speed", &modulationSpeedType(), nullptr, 0, 0, 0.0f, 0},
        {"ModulationAmount", "Modulation Amount", &percentType(), nullptr, 0, 0, 0.0f, 0},
        {"StereoWidth", "Stereo Width", &percentType(), nullptr, 0, 0, 0.5f, 0},
        {"Mix", "Dry/Wet Mix", &percentType(), nullptr, 0, 0, 0.15f, 0},
    };
    return rows[static_cast<int>(row)];
}

// Cut and speed rows are converted to Hz first, as the tank turns them into coefficients and
// increments for its sample rate. The other rows are passed on as normalised values, which the
// tank scales itself.
void apply(PlateTank& tank, Role role, float x) noexcept {
    switch (role) {
    case Role::PreDelay: tank.setPreDelay(x); break;
    case Role::PreLowCut: tank.setPreLowCut(sharedLowCutType().normalisedToPlain(x)); break;
    case Role::PreHighCut: tank.setPreHighCut(sharedHighCutType().normalisedToPlain(x)); break;
    case Role::Diffusion: tank.setDiffusion(x); break;
    case Role::DampingLowCut: tank.setDampingLowCut(sharedLowCutType().normalisedToPlain(x)); break;
    case Role::DampingHighCut: tank.setDampingHighCut(sharedHighCutType().normalisedToPlain(x)); break;
    case Role::ModulationSpeed: tank.setModulationSpeed(modulationSpeedType().normalisedToPlain(x)); break;
    case Role::ModulationAmount: tank.setModulationAmount(x); break;
    case Role::Mix: tank.setMix(x); break;
    // Decay, Stereo Width and a plate's own rows have no setter here; their value stays in the
    // effect.
    case Role::Stored: break;
    }
}

} // namespace Vantor::Q6Z::PlateRows
