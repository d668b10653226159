/*
 * Stores sets of eight input values in a grid and blends between them as the position moves.
 * Voices watch for position changes and mark a morph as due, and the next control tick carries it
 * out. The morph writes its result into the module's own parameters, which every voice then reads
 * as its outputs, so the result is shared between voices. Storing works the other way, copying a
 * voice's current values into the nearest cell. After a state is applied, a setting can hold
 * position changes back for some ticks.
 */
#include "engine/modules/modulators/SnapshotModulator.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Mod {

namespace {

using SnapSettings = DvkSnapshotModulatorSettings;

const DvkSnapshotModulator& snapshotsOf(const Halvern::InternalPlugin& owner) {
    return static_cast<const DvkSnapshotModulator&>(owner);
}

// NaN and both infinities become 0; finite values are clamped.
float snapshotModulatorUnit(float v) noexcept { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// The cell nearest to a 0..1 position over `count` cells (halves to even), counted from 0.
int32_t nearestCell(int32_t count, float v) noexcept {
    // With 4 cells a position of 0.5 gives 1.5, which rounds to cell 2; with 2 cells it gives 0.5,
    // which rounds to cell 0.
    return static_cast<int32_t>(std::nearbyint(static_cast<float>(count - 1) * snapshotModulatorUnit(v)));
}

std::string xText(const Halvern::InternalPlugin& owner, float value) {
    // Cells are counted from 0 inside and shown from 1, so the last of 4 columns reads "4".
    return std::to_string(nearestCell(snapshotsOf(owner).getSnapshotSettings().getGridWidth(), value) + 1);
}

std::string yText(const Halvern::InternalPlugin& owner, float value) {
    return std::to_string(nearestCell(snapshotsOf(owner).getSnapshotSettings().getGridHeight(), value) + 1);
}

// The text callback receives no parameter index, so each input has its own instantiation with the
// index built in.
template <int32_t K>
std::string snapshotModulatorInputText(const Halvern::InternalPlugin& owner, float value) {
    return snapshotsOf(owner).inputDisplay(K, value);
}

constexpr ParameterSpec kSnapshotModulatorSpecs[] = {
    ParameterSpec::custom("X", 0.0f, &xText),
    ParameterSpec::custom("Y", 0.0f, &yText),
    ParameterSpec::onOff("Snapshot"),
    ParameterSpec::percent("Select X", 0.0f),
    ParameterSpec::percent("Select Y", 0.0f),
    ParameterSpec::custom("Input1", 0.0f, &snapshotModulatorInputText<0>),
    ParameterSpec::custom("Input2", 0.0f, &snapshotModulatorInputText<1>),
    ParameterSpec::custom("Input3", 0.0f, &snapshotModulatorInputText<2>),
    ParameterSpec::custom("Input4", 0.0f, &snapshotModulatorInputText<3>),
    ParameterSpec::custom("Input5", 0.0f, &snapshotModulatorInputText<4>),
    ParameterSpec::custom("Input6", 0.0f, &snapshotModulatorInputText<5>),
    ParameterSpec::custom("Input7", 0.0f, &snapshotModulatorInputText<6>),
    ParameterSpec::custom("Input8", 0.0f, &snapshotModulatorInputText<7>),
};

} // namespace

static_assert(DvkModulator::kNumModulatorParameters + std::size(kSnapshotModulatorSpecs) ==
              DvkSnapshotModulator::kNumParameters);
const ParameterTable DvkSnapshotModulator::kParameterTable =
    ParameterTable::of(DvkModulator::kNumModulatorParameters, kSnapshotModulatorSpecs, &DvkModulator::kParameterTable);

DvkSnapshotModulator::DvkSnapshotModulator(InstrumentServices* instrument, const std::string& uid)
    : DvkModulator(instrument, uid), settings(std::make_unique<DvkSnapshotModulatorSettings>()) {
    setSettings(settings.get());
}

// Clears the base's pointer while the settings object still exists.
DvkSnapshotModulator::~DvkSnapshotModulator() { setSettings(nullptr); }

void DvkSnapshotModulator::setParameter(int32_t index, float value) noexcept {
    DvkModulator::setParameter(index, value);
    // The position is written through the base's version, after the select parameter itself has
    // been stored.
    if (index == kSelectX)
        DvkModulator::setParameter(kX, value);
    else if (index == kSelectY)
        DvkModulator::setParameter(kY, value);
}

bool DvkSnapshotModulator::processVoices(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                         int32_t /*count*/) noexcept {
    return true;
}

std::unique_ptr<Halvern::IVoiceManager> DvkSnapshotModulator::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, getProcessingLevel() != 0 ? 1 : getNumVoices());
}

std::string DvkSnapshotModulator::getDefaultOutputName(int32_t output) const { return "V" + std::to_string(output + 1); }

// The whole part of the scaled position picks the lower cell and the fraction is the blend weight.
// With 4 columns and x = 0.5, ax is 1.5, so columns 1 and 2 are mixed half and half.
void DvkSnapshotModulator::morphToPosition(float x, float y) noexcept {
    const SnapSettings& s = *settings;
    const int32_t w = s.getGridWidth();
    const int32_t h = s.getGridHeight();
    const float ax = static_cast<float>(w - 1) * snapshotModulatorUnit(x);
    const float ay = static_cast<float>(h - 1) * snapshotModulatorUnit(y);
    const int32_t c0 = std::min(static_cast<int32_t>(ax), w - 1);
    const int32_t r0 = std::min(static_cast<int32_t>(ay), h - 1);
    const float fx = ax - static_cast<float>(c0);
    const float fy = ay - static_cast<float>(r0);
    // On the last column or row the neighbour is the cell itself, which keeps the index inside the
    // grid. At x = 1 with 4 columns, c0 and c1 are both 3 and the fraction is 0.
    const int32_t c1 = c0 == w - 1 ? c0 : c0 + 1;
    const int32_t r1 = r0 == h - 1 ? r0 : r0 + 1;
    for (int32_t k = 0; k < SnapSettings::kInputs; ++k) {
        const float a = s.getCell(c0, r0, k) + fx * (s.getCell(c1, r0, k) - s.getCell(c0, r0, k));
        const float b = s.getCell(c0, r1, k) + fx * (s.getCell(c1, r1, k) - s.getCell(c0, r1, k));
        // Blends the two row results along Y. Voices mark no morph for changes of the input
        // parameters, so this write does not start another one.
        setParameter(kFirstInput + k, a + fy * (b - a));
    }
}

// Input k shows, in this order: the link target's text ("dt" on, when not empty); another
// module's parameter text ("dtu"/"dtp", when that module exists); the label list ("d") entry
// nearest to the value (a whole number as its decimal text, a string as itself); otherwise the
// generic text.
std::string DvkSnapshotModulator::inputDisplay(int32_t k, float value) const {
    const SnapSettings& s = *settings;
    const auto i = static_cast<size_t>(k);
    const int32_t index = kFirstInput + k;
    // When the link text is empty the label list comes next; the other module's parameter is not
    // tried, because that test belongs to the else branch.
    if (s.dt[i]) {
        // The link-target lookup reads the links only; it changes nothing.
        std::string text = const_cast<DvkSnapshotModulator*>(this)->getLinkTargetDisplay(k, value);
        if (!text.empty())
            return text;
    } else if (!s.dtu[i].empty() && s.dtp[i] != -1) {
        if (DvkPlugin* other = resolveModule(s.dtu[i]);
            other != nullptr && s.dtp[i] >= 0 && s.dtp[i] < other->getNumParameters())
            return other->getParameterDisplay(static_cast<int32_t>(s.dtp[i]), value);
    }
    const std::vector<picojson::value>& list = s.displayLists[i];
    if (!list.empty()) {
        // With three labels a value of 0.5 selects the middle one. An entry that is neither a
        // whole number nor a string falls through to the generic text.
        const picojson::value& entry = list[static_cast<size_t>(nearestCell(static_cast<int32_t>(list.size()), value))];
        if (entry.is<int64_t>() && Halvern::jsonKind(entry) == Halvern::JsonKind::Integer)
            return std::to_string(entry.get<int64_t>());
        if (entry.is<std::string>())
            return entry.get<std::string>();
    }
    return Halvern::InternalPlugin::getParameterDisplay(index, value);
}

// ---- voice ----------------------------------------------------------------------------------

float DvkSnapshotModulator::Voice::value(int32_t index) const noexcept {
    // An index beyond the voice's modulation values reads as 0.
    return index < getNumModulationValues() ? getModulationValue(index) : 0.0f;
}

void DvkSnapshotModulator::Voice::start() noexcept {
    // Drops a pending morph, including the initial one of a new voice, so starting a note does not
    // by itself overwrite the inputs. It is cleared before the base start, so a request made
    // during that call would be kept.
    dirty = false;
    ModulatorVoice::start();
}

void DvkSnapshotModulator::Voice::handleParameterChange(int32_t index, float v) noexcept {
    if (index == kX || index == kY) {
        // Changes during the ignore ticks are dropped, not postponed: the position takes effect
        // again with the next change after the count has run out.
        if (ignoreTicks == 0)
            dirty = true;
    } else if (index == kSnapshot && v == 1.0f) {
        // Stored before the morph is requested, so the next tick blends with the new cell
        // contents. Between cells the inputs can still move: with 4 columns and X at 0.4, column 1
        // is stored but the morph mixes in 20 % of column 2.
        storeSnapshot();
        dirty = true;
    }
}

void DvkSnapshotModulator::Voice::resetVoice() noexcept {
    ModulatorVoice::resetVoice();
    // Without the setting, a pending morph stays due and the next tick may replace the restored
    // inputs.
    if (snapshots->getSnapshotSettings().ignoresXYAfterState()) {
        dirty = false;
        ignoreTicks = kIgnoreTicks;
    }
}

void DvkSnapshotModulator::Voice::computeOutput() noexcept {
    if (ignoreTicks > 0)
        --ignoreTicks;
    // The position is read here rather than when it changed, so moves of X and Y between two ticks
    // cost one morph at the latest position. The ignore count does not block a morph already
    // marked by a snapshot or a settings change.
    if (dirty) {
        snapshots->morphToPosition(value(kX), value(kY));
        dirty = false;
    }
}

void DvkSnapshotModulator::Voice::storeSnapshot() noexcept {
    SnapSettings& s = snapshots->getSnapshotSettings();
    // Position and inputs are the voice's modulation values, whereas getOutput reads the module's
    // parameters.
    const int32_t c = nearestCell(s.getGridWidth(), value(kX));
    const int32_t r = nearestCell(s.getGridHeight(), value(kY));
    for (int32_t k = 0; k < SnapSettings::kInputs; ++k)
        s.setCell(c, r, k, value(kFirstInput + k));
}

float DvkSnapshotModulator::Voice::getOutput(int32_t output) noexcept {
    // An output number outside 0..7 gives 0.
    return output >= 0 && output < SnapSettings::kInputs ? snapshots->getParameter(kFirstInput + output) : 0.0f;
}

} // namespace Dvk::Mod
