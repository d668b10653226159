/*
 * Gives the sample player its parameters, saved state, voices and waveform display, while the
 * loading functions fill the data these use. There are two views of the loaded sample: display
 * texts, state and waveform read the versions list, whereas voices get the published sampleSet. A
 * change of the sample parameter loads at once while a state is being read; at other times it only
 * raises a flag that reloadData acts on. Restoring a state happens in two steps: setProgramState
 * stores the path and keys, and syncModulatedValues then loads the sample.
 */
#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/model/InstrumentServices.h"
#include "engine/modules/oscillators/MemorySamplePlayerVoice.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "framework/core/IVoiceOwner.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/SampleProvider.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Osc {

namespace {

using Module = MemorySamplePlayerOsc;

// An unchecked downcast. It holds because the functions using it are only entered in this module's
// own parameter table.
const Module& moduleOf(const Halvern::InternalPlugin& owner) {
    return static_cast<const Module&>(owner);
}

float memorySamplePlayerOscUnit(float v) noexcept {
    if (!(v >= 0.0f))  // NaN takes 0
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Frame numbers of the loop bounds, as the voices compute them for entry 0.
std::string loopStartText(const Halvern::InternalPlugin& owner, float v) {
    const Module& m = moduleOf(owner);
    const int32_t frames = m.getLoadedFrames();
    if (frames <= 0)
        return {};
    // While loop points come from the file, the text shows its frame number and ignores the
    // parameter.
    if (m.getSettings().applyLoopPointsFromSample.load(std::memory_order_relaxed))
        return fmt::format("{}", m.sampleLoopStart);
    // With 1064 loaded frames, 0.25 shows 250 and 1 shows 1000, the upper end of loopStartRange.
    return fmt::format("{}", static_cast<int64_t>(static_cast<float>(frames - 64) * memorySamplePlayerOscUnit(v)));
}

std::string loopEndText(const Halvern::InternalPlugin& owner, float v) {
    const Module& m = moduleOf(owner);
    const int32_t frames = m.getLoadedFrames();
    if (frames <= 0)
        return {};
    if (m.getSettings().applyLoopPointsFromSample.load(std::memory_order_relaxed))
        return fmt::format("{}", m.sampleLoopEnd);
    // The same scale moved up by 62 frames: with 1064 frames, 0.25 shows 312 and 1 shows 1062, the
    // upper end of loopEndRange. Equal start and end values therefore still leave a loop of 62
    // frames.
    return fmt::format("{}",
                       static_cast<int64_t>(static_cast<float>(frames - 64) * memorySamplePlayerOscUnit(v) + 62.0f));
}

std::pair<float, float> loopStartRange(const Halvern::InternalPlugin& owner) {
    const auto frames = static_cast<float>(moduleOf(owner).getLoadedFrames());
    return {0.0f, std::trunc(frames - 64.0f)};
}

std::pair<float, float> loopEndRange(const Halvern::InternalPlugin& owner) {
    const auto frames = static_cast<float>(moduleOf(owner).getLoadedFrames());
    return {62.0f, std::trunc(frames - 2.0f)};
}

// rint: halves go to the even neighbour (0.125 shows 12%).
std::string crossfadeText(const Halvern::InternalPlugin& /*owner*/, float v) {
    return fmt::format("{}%", static_cast<int64_t>(std::nearbyint(v * 100.0f)));
}

std::string sampleText(const Halvern::InternalPlugin& owner, float v) {
    // The const is cast away because getSampleList fills its cache on first use.
    auto& m = const_cast<Module&>(moduleOf(owner));
    if (!m.getSettings().sampleParameterSelection.load(std::memory_order_relaxed))
        return {};
    const std::vector<std::string>& list = m.getSampleList();
    if (list.empty())
        return {};
    // The same rounding as in applySampleSelection, so for an unchanged list the name shown is
    // that of the file which gets loaded.
    const auto index = static_cast<size_t>(static_cast<float>(list.size() - 1) * memorySamplePlayerOscUnit(v) + 0.5f);
    return pathStem(list[std::min(index, list.size() - 1)]);
}

constexpr std::string_view kMemorySamplePlayerOscSubTexts[] = {"0", "-1", "-2", "-3"};
constexpr std::string_view kLoopModeTexts[] = {"Forward", "PingPong", "OFF"};

// Entries are matched to the parameter indices by position, starting at kSub, so a new entry must
// go in at the place of its index.
constexpr ParameterSpec kMemorySamplePlayerOscSpecs[] = {
    ParameterSpec::choice("Sub", 0.0f, kMemorySamplePlayerOscSubTexts),
    ParameterSpec::percent("Play Start Range", 0.5f),
    ParameterSpec::percent("Play Start", 0.0f),
    ParameterSpec::custom("Loop Start", 0.0f, &loopStartText).shownRange(&loopStartRange),
    ParameterSpec::custom("Loop End", 1.0f, &loopEndText).shownRange(&loopEndRange),
    ParameterSpec::onOff("Loop Locked"),
    ParameterSpec::choice("Loop Mode", 1.0f, kLoopModeTexts),
    ParameterSpec::onOff("Reverse"),
    ParameterSpec::onOff("Zero Crossing"),
    ParameterSpec::custom("Loop Crossfade", 0.0f, &crossfadeText),
    ParameterSpec::custom("Sample", 0.0f, &sampleText),
};

// A display source over a copy of the loaded sample's interleaved frames: the frames the module
// already decoded, instead of a provider that reads and decodes the sample's file once more on
// the main thread (the same values, without the second read).
class HeldSampleProvider : public Halvern::SampleProvider {
public:
    explicit HeldSampleProvider(std::vector<float> values) : samples(std::move(values)) {}
    // Counts single values, not frames: a stereo sample is twice as long here as its frame count.
    uint64_t getLength() override { return samples.size(); }
    float getSample(uint64_t index) override { return index < samples.size() ? samples[index] : 0.0f; }

private:
    std::vector<float> samples;
};

} // namespace

// Catches a missing or extra entry, but not two entries in the wrong order.
static_assert(Module::kSub + std::size(kMemorySamplePlayerOscSpecs) == Module::kNumParameters);
const ParameterTable Module::kParameterTable =
    ParameterTable::of(Module::kSub, kMemorySamplePlayerOscSpecs, &DvkOsc::kParameterTable);

Module::MemorySamplePlayerOsc(InstrumentServices* instrument, const std::string& uid)
    : DvkOsc(instrument, uid), settings(std::make_unique<MemorySamplePlayerSettings>()) {
    // The base gets a plain pointer; ownership stays with this class.
    getOscSettings().extraSettings = settings.get();
}

Module::~MemorySamplePlayerOsc() {
    // No voice may read the set any more (waits for readers); the voices go with the base.
    sampleSet.publish(nullptr);
    versions.clear();
    // Members of this class are destroyed before the base destructor runs, so the base must not be
    // left with a pointer to the settings.
    getOscSettings().extraSettings = nullptr;
}

// ---- parameters and state -------------------------------------------------------------------

void Module::setParameter(int32_t index, float value) noexcept {
    // Comes first because applySampleSelection reads the new value back through getParameter.
    DvkOsc::setParameter(index, value);
    if (index != kSample || !settings->sampleParameterSelection.load(std::memory_order_relaxed))
        return;
    InstrumentServices* services = getInstrument();
    if (services != nullptr && services->isLoadingState()) {
        // A state being read (main thread) loads at once.
        try {
            // This function is noexcept, so an exception leaving the load would end the program.
            applySampleSelection();
        } catch (const std::exception&) {
            // Out of memory while decoding: the current sample stays.
        }
        return;
    }
    // Only atomics are touched here and the load is left to reloadData. The count covers the
    // moment in which the flag is being raised, so that reloadData can wait for a writer caught
    // halfway.
    pendingSampleSelectionWriters.fetch_add(1);
    pendingSampleSelection.store(true);
    pendingSampleSelectionWriters.fetch_sub(1);
}

void Module::reloadData() {
    // The flag is lowered before the value is read. A change that arrives during the load raises
    // it again and is picked up by the next call; lowering it afterwards would lose that change.
    if (!pendingSampleSelection.exchange(false))
        return;
    while (pendingSampleSelectionWriters.load() != 0)
        std::this_thread::yield();
    applySampleSelection();
}

void Module::getProgramState(picojson::value& object, bool forState) {
    DvkOsc::getProgramState(object, forState);
    if (!object.is<picojson::object>())
        return;
    picojson::object& members = object.get<picojson::object>();
    // Saves the path of the sample actually loaded, not requestedPath, so a path that failed to
    // load is not written.
    members["sample"] = picojson::value(getSamplePath());
    members["basekey"] = picojson::value(baseKey);
    members["finetune"] = picojson::value(fineTune);
}

bool Module::setProgramState(const picojson::value& value, bool fullState) {
    const bool result = DvkOsc::setProgramState(value, fullState);
    // Cleared first, so a state without a sample entry does not reload the path of the previous
    // one. The keys below fall back to 60 and 0 in the same way.
    requestedPath.clear();
    Halvern::jsonGetString(value, "sample", requestedPath);
    baseKey = 60;
    Halvern::jsonGetInteger(value, "basekey", baseKey);
    fineTune = 0;
    Halvern::jsonGetInteger(value, "finetune", fineTune);
    // Keys travel with the published set: voices see the new ones at their next note.
    if (!versions.empty())
        republishKeys();
    return result;
}

void Module::syncModulatedValues(bool keepVoices) {
    // Loop points are not applied from the file here, so the loop parameters keep the values they
    // already have.
    if (!keepVoices)
        loadSample(requestedPath, kKeepPitch, false, PathSource::content);
    DvkOsc::syncModulatedValues(keepVoices);
}

// ---- voices ---------------------------------------------------------------------------------

bool Module::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    return processVoicesAccumulating(inputs, outputs, offset, count);
}

std::unique_ptr<Halvern::IVoiceManager> Module::createVoiceManager() {
    // Any processing level other than 0 runs with a single voice, whatever the voice count is.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

float Module::getPlayPosition() {
    // Held until the function returns, as the manager and the voice are both used under it.
    Halvern::ScopedVoiceReader reader(*this);
    Halvern::IVoiceManager* manager = reader.manager();
    if (manager == nullptr || manager->getNumActiveVoices() == 0)
        return 0.0f;
    // The cast relies on createVoiceManager, which makes a manager of Voice objects.
    const auto* voice = static_cast<const Voice*>(manager->getActiveVoice(0));
    return voice != nullptr ? voice->getPlayPosition() : 0.0f;
}

std::unique_ptr<Halvern::SampleProvider> Module::getWaveformProvider(int32_t /*index*/, int32_t /*width*/,
                                                                    int32_t /*cycles*/) {
    // Without a sample the caller gets an empty provider, not null.
    if (versions.empty() || !versions.front().data)
        return std::make_unique<HeldSampleProvider>(std::vector<float>{});
    const MemorySampleVersion& entry = versions.front();
    // Covers the real frames of all channels but not the guard frames. The values are copied, so
    // the provider stays valid after another sample is loaded.
    const auto count = static_cast<size_t>(entry.frames) * static_cast<size_t>(entry.channels);
    return std::make_unique<HeldSampleProvider>(std::vector<float>(entry.samples, entry.samples + count));
}

int32_t Module::getLoadedFrames() const noexcept {
    return versions.empty() ? 0 : versions.front().frames;
}

// ---- script members -------------------------------------------------------------------------

std::string Module::getSamplePath() const {
    if (versions.empty() || !versions.front().data || versions.front().data->getMetaData() == nullptr)
        return {};
    return versions.front().data->getMetaData()->getQualifiedPath(true);
}

void Module::setSamplePath(std::string path) {
    // As a script source, this path may be imported from disk when dragToImportSamples is on.
    loadSample(path, kKeepPitch, settings->applyLoopPointsFromSample.load(std::memory_order_relaxed),
               PathSource::script);
}

void Module::setOwnParameter(int32_t index, float value) noexcept {
    // Loop values worked out from a file can fall outside 0 .. 1 for short samples or early loop
    // ends, so they are limited here before being stored like any other parameter change.
    setParameter(index, memorySamplePlayerOscUnit(value));
}

} // namespace Dvk::Osc
