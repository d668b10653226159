/*
 * Loads impulse files into two slots, shapes them by the parameters and hands them to the
 * convolver voices. Parameter changes on the main thread act directly or through a delayed changer
 * per slot; on other threads they set atomic flags that serveRequests drains from the main timer.
 * Changes to shaping parameters only mark the envelope dirty, and the reload follows when the edit
 * ends. The loads made here end in publish, which moves the registered voices to the new impulse
 * before the slot drops the old one.
 */
#include "engine/modules/effects/convolution/ConvolverEffect.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <iterator>

#include "engine/model/Decibels.h"
#include "engine/modules/effects/convolution/BackgroundTwoStageConvolver.h"
#include "engine/modules/effects/convolution/ConvolverVoice.h"
#include "engine/modules/effects/convolution/ImpulseProcessing.h"
#include "engine/project/FileSystem.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/EventHub.h"
#include "framework/core/MainThread.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Conv {

namespace {

// The cast is unchecked: it relies on the text functions below being used just in this effect's
// own parameter table.
const ConvolverEffect& convolverOf(const Halvern::InternalPlugin& owner) {
    return static_cast<const ConvolverEffect&>(owner);
}

// Rounds to the nearest choice: 0.4 gives trunc(0.9) = 0 and 0.6 gives trunc(1.1) = 1.
float formatIndex(float v) noexcept {
    return std::trunc(v + 0.5f);
}

std::string gainText(const Halvern::InternalPlugin&, float v) {
    // The gain runs from 2^-1 at 0 through 1 at the default 0.5 to 2^1 at 1, about -6 to +6 dB.
    return gainToDbText(std::exp2(2.0f * v - 1.0f));
}

std::string stretchText(const Halvern::InternalPlugin& owner, float v) {
    const ConvolverSettings& settings = convolverOf(owner).getConvolverSettings();
    const float percent = 100.0f * stretchFactor(v, static_cast<float>(settings.maxStretch), settings.linearStretch);
    // Values far outside 0 .. 1 (typed or scripted) give factors beyond any integer: held.
    const float shown = std::isfinite(percent) ? std::clamp(percent, -1.0e15f, 1.0e15f) : 0.0f;
    // The conversion cuts the fraction, so 149.9 shows as 149 %. A float beyond the range of
    // int64_t would make the cast undefined, hence the clamp before it.
    return fmt::format("{} %", static_cast<int64_t>(shown));
}

template <ConvolverSettings::Time T>
std::string timeText(const Halvern::InternalPlugin& owner, float v) {
    // Reads the maximum at display time, because loadImpulse may replace maxTimes and the same
    // parameter value then stands for another time.
    return Halvern::formatTime(static_cast<float>(v * convolverOf(owner).getConvolverSettings().maxTimes[T]));
}

std::string impulseText(const Halvern::InternalPlugin& owner, float v) {
    const ConvolverEffect& effect = convolverOf(owner);
    if (effect.getImpulseNames().empty())
        return ConvolverEffect::kNoImpulse;
    return DvkPlugin::nameFromPath(effect.impulseNameFor(v));
}

constexpr std::string_view kFormats[] = {"Single", "Dual"};

// The position of a row is its parameter index after the base's parameters, so the rows must stay
// in the order of the class's index constants. The "Unused" rows hold their places; removing one
// would shift every parameter behind it.
constexpr ParameterSpec kConvolverSpecs[] = {
    ParameterSpec::choice("Format", 0.0f, kFormats, &formatIndex),
    ParameterSpec::custom("Gain", 0.5f, &gainText),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Curve1", 0.0f),
    ParameterSpec::percent("Curve2", 0.0f),
    ParameterSpec::percent("Reload Impulse", 0.0f),
    ParameterSpec::custom("Stretch", 0.5f, &stretchText).bipolarValue(),
    ParameterSpec::custom("Hold Time", 0.0f, &timeText<ConvolverSettings::kHoldTime>),
    ParameterSpec::custom("Attack Time", 0.0f, &timeText<ConvolverSettings::kAttackTime>),
    ParameterSpec::custom("Decay Time", 0.0f, &timeText<ConvolverSettings::kDecayTime>),
    ParameterSpec::custom("Sustain Time", 1.0f, &timeText<ConvolverSettings::kSustainTime>),
    ParameterSpec::percent("Sustain", 1.0f),
    ParameterSpec::custom("Release Time", 1.0f, &timeText<ConvolverSettings::kReleaseTime>),
    ParameterSpec::percent("VoicesReset", 0.0f),
    ParameterSpec::custom("Impulse1", 0.0f, &impulseText),
    ParameterSpec::custom("Impulse2", 0.0f, &impulseText),
};

// Parameters that are baked into the impulse by makeRecipe, so a change needs a reload to be
// heard. The range test relies on Stretch to Release Time being consecutive indices.
bool isShapingParameter(int32_t index) noexcept {
    return index == ConvolverEffect::kCurve1 || index == ConvolverEffect::kCurve2 ||
           (index >= ConvolverEffect::kStretch && index <= ConvolverEffect::kReleaseTime);
}

// Slots count from 1, which leaves 0 to mean "not an impulse parameter"; arrays are therefore
// indexed with slot - 1.
int32_t slotOfParameter(int32_t index) noexcept {
    return index == ConvolverEffect::kImpulse1 ? 1 : index == ConvolverEffect::kImpulse2 ? 2 : 0;
}

template <class E>
std::unique_ptr<Halvern::IVoiceManager> managerOf(ConvolverEffect* effect, int32_t voices) {
    return std::make_unique<Halvern::VoiceManager<ConvolverVoice<E>>>(effect, 2, voices);
}

} // namespace

// Checks the number of rows only; swapped rows would still compile.
static_assert(DvkEffect::kNumEffectParameters + std::size(kConvolverSpecs) == ConvolverEffect::kNumParameters);
const ParameterTable ConvolverEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kConvolverSpecs, &DvkEffect::kParameterTable);

// ---- construction ---------------------------------------------------------------------------

ConvolverEffect::ConvolverEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), convolverSettings(std::make_unique<ConvolverSettings>()) {
    setNumParameters(kNumParameters);
    setSettings(convolverSettings.get());
    waveformVersion = 1;
    // Changers come before the poll is scheduled, since serveRequests uses them. Without a main
    // timer neither exists.
    createChangers();
    if (Halvern::MainTimer* timer = mainTimer())
        requestPoll = timer->scheduleCall(this, &ConvolverEffect::serveRequests, 0, "ConvolverRequests");
    reloadSystemImpulses();
}

ConvolverEffect::~ConvolverEffect() {
    // The voices unregister from this effect as they go: delete them while its list of voices is
    // still whole (the base's destructor would delete them after this class's members).
    replaceVoiceManager(nullptr);
    // The poll stops before the changers go, because serveRequests reaches into them.
    requestPoll.cancel();
    for (auto& changer : changers)
        changer.reset();
    // The base must drop its pointer while convolverSettings is still alive.
    setSettings(nullptr);
}

Halvern::MainTimer* ConvolverEffect::mainTimer() const noexcept {
    return getEvents() != nullptr ? getEvents()->getMainTimer() : nullptr;
}

void ConvolverEffect::createChangers() {
    Halvern::MainTimer* timer = mainTimer();
    if (timer == nullptr)
        return;
    for (int32_t slot = 1; slot <= 2; ++slot)
        changers[slot - 1] = std::make_unique<ImpulseChanger>(timer, *this, slot);
}

// Each combination of settings is its own voice type, so the engine is fixed when the manager is
// built; a later change of these flags needs a new manager to take effect. useBackgroundThread
// counts only together with useTwoStagesConvolver.
std::unique_ptr<Halvern::IVoiceManager> ConvolverEffect::createVoiceManager() {
    const int32_t count = getProcessingLevel() != 0 ? 1 : getNumVoices();
    const ConvolverSettings& s = *convolverSettings;
    if (s.useTwoStagesConvolver && s.useBackgroundThread)
        return s.useDirectConvolver ? managerOf<BackgroundTwoStageConvolver<DirectConvolver>>(this, count)
                                    : managerOf<BackgroundTwoStageConvolver<FftConvolver>>(this, count);
    if (s.useTwoStagesConvolver)
        return s.useDirectConvolver ? managerOf<TwoStageConvolver<DirectConvolver>>(this, count)
                                    : managerOf<TwoStageConvolver<FftConvolver>>(this, count);
    return s.useDirectConvolver ? managerOf<DirectConvolver>(this, count) : managerOf<FftConvolver>(this, count);
}

void ConvolverEffect::registerVoice(VoiceWithChangeableImpulse* voice) {
    // publish holds this same mutex while it calls the voices, so a voice must not register or
    // unregister from within changeImpulse: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(voicesMutex);
    voices.push_back(voice);
}

void ConvolverEffect::unregisterVoice(VoiceWithChangeableImpulse* voice) noexcept {
    std::lock_guard<std::mutex> lock(voicesMutex);
    voices.erase(std::remove(voices.begin(), voices.end(), voice), voices.end());
}

// ---- parameters -----------------------------------------------------------------------------

int32_t ConvolverEffect::getParameterValueCount(int32_t index) const {
    if (slotOfParameter(index) == 0)
        return DvkEffect::getParameterValueCount(index);
    // A list of one name offers nothing to step through and reports 0, like an empty one.
    return impulseNames.size() > 1 ? static_cast<int32_t>(impulseNames.size()) : 0;
}

void ConvolverEffect::setParameter(int32_t index, float value) noexcept {
    // The base stores the value first, because the handlers below read it back with getParameter.
    DvkEffect::setParameter(index, value);
    if (isShapingParameter(index)) {
        if (impulses[0] != nullptr)
            envelopeDirty.store(true);
        return;
    }
    const bool onMainThread = Halvern::isMainThread();
    // Only the change to Single acts, by emptying slot 2; a change to Dual loads nothing here.
    if (index == kFormat && value <= 0.5f) {
        if (onMainThread)
            onFormatChanged(value);
        else
            formatSingleRequested.store(true);
    } else if (index == kReloadImpulse && value == 1.0f) {
        // Loading allocates and reads files, so another thread leaves a flag for the main timer
        // instead.
        if (onMainThread) {
            try {
                reloadImpulses();
            } catch (...) {
                // A reload that fails keeps the slots; setParameter never throws.
            }
        } else {
            reloadRequested.store(true);
        }
    } else if (const int32_t slot = slotOfParameter(index); slot != 0) {
        if (onMainThread)
            onImpulseParameterChanged(slot);
        else
            impulseRequested[slot - 1].store(true);
    }
}

void ConvolverEffect::onFormatChanged(float value) {
    // Tested again because serveRequests passes the current value: Format may have returned to
    // Dual since the request was set, and slot 2 must then stay.
    if (value > 0.5f)
        return;
    try {
        setImpulse(2, std::string());
    } catch (...) {
    }
}

// Asks for a delayed load of the slot. While a state is being read the request is dropped, as the
// state brings its own paths and the load would replace them with the selected library name.
void ConvolverEffect::onImpulseParameterChanged(int32_t slot) {
    ImpulseChanger* changer = changers[slot - 1].get();
    const InstrumentServices* instrument = getInstrument();
    if (changer == nullptr || (instrument != nullptr && instrument->isLoadingState()) || isLoadingState())
        return;
    try {
        changer->trigger(kChangeDelayMs);
    } catch (...) {
    }
}

bool ConvolverEffect::serveRequests(void*& /*userData*/) {
    // exchange clears a flag before its work starts, so a request arriving meanwhile is kept for
    // the next pass; several requests before one pass collapse into one.
    if (formatSingleRequested.exchange(false))
        onFormatChanged(getParameter(kFormat));
    for (int32_t slot = 1; slot <= 2; ++slot)
        if (impulseRequested[slot - 1].exchange(false))
            onImpulseParameterChanged(slot);
    if (reloadRequested.exchange(false)) {
        try {
            reloadImpulses();
        } catch (...) {
        }
    }
    // Unlike the impulse requests above, this runs the changers at once, finishing a resetVoices
    // that came from another thread.
    if (changersRequested.exchange(false))
        runChangers();
    return true;
}

void ConvolverEffect::beginEdit(int32_t index) {
    // Forgets earlier marks, so that endEdit reloads only for changes made during this edit.
    if (isShapingParameter(index))
        envelopeDirty.store(false);
}

void ConvolverEffect::endEdit(int32_t index) {
    // exchange takes the mark away with the test, so one edit causes at most one reload however
    // many values it passed through.
    if (!isShapingParameter(index) || !envelopeDirty.exchange(false))
        return;
    // On the main thread the reload runs at once; from another thread at the main timer's next
    // pass.
    if (!Halvern::isMainThread()) {
        reloadRequested.store(true);
        return;
    }
    try {
        reloadImpulses();
    } catch (...) {
        // A reload that fails keeps the slots.
    }
}

// ---- impulses -------------------------------------------------------------------------------

const SampleFileContent* ConvolverEffect::packContent() const {
    const ProjectServices* project = getProject();
    if (project == nullptr)
        return nullptr;
    // Only the project's first sample content serves as the source of impulses; the pointer stays
    // owned by the project.
    const std::vector<SampleFileContent*>& contents = project->getSampleContents();
    return contents.empty() ? nullptr : contents.front();
}

void ConvolverEffect::reloadSystemImpulses() {
    // Cleared before the look-ups, so that without a content or its file system the list is empty
    // and names fall back to kNoImpulse.
    impulseNames.clear();
    const SampleFileContent* content = packContent();
    FileSystem* fs = content != nullptr ? content->getContentFileSystem() : nullptr;
    if (fs == nullptr)
        return;
    // Relative to the folder, exact ".dvks", sorted byte-wise.
    impulseNames = fs->collectFilesOfType("dvks", kLibraryFolder, -1);
}

std::string ConvolverEffect::impulseNameFor(float value) const {
    if (impulseNames.empty())
        return kNoImpulse;
    // clamp would pass NaN through, and converting that to an index is undefined, so values that
    // are not finite select the first name.
    const float v = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    // Spreads 0 to 1 over the list: with five names, 0.3 * 4 = 1.2 rounds to index 1.
    const auto at = static_cast<size_t>(std::nearbyint(v * static_cast<float>(impulseNames.size() - 1)));
    return impulseNames[std::min(at, impulseNames.size() - 1)];
}

const ImpulseSettings* ConvolverEffect::getImpulse(int32_t slot) const noexcept {
    return slot == 1 || slot == 2 ? impulses[slot - 1].get() : nullptr;
}

bool ConvolverEffect::isChangePending(int32_t slot) const noexcept {
    return (slot == 1 || slot == 2) && changers[slot - 1] != nullptr && changers[slot - 1]->isPending();
}

// Accepts relative paths with forward slashes that never step up a folder. Only a whole segment
// ".." is refused: "a/../b" fails, while "a..b/c" passes.
bool ConvolverEffect::isPackPath(const std::string& path) noexcept {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos)
        return false;
    size_t begin = 0;
    while (begin <= path.size()) {
        // Without a further slash find returns npos, which min turns into the path's end; begin
        // then becomes size + 1 and the loop stops after the last segment.
        const size_t end = std::min(path.find('/', begin), path.size());
        if (path.compare(begin, end - begin, "..") == 0)
            return false;
        begin = end + 1;
    }
    return true;
}

// Gathers the parameters and settings into one value, so a load works from a fixed set. Must run
// after the new values are stored; the recipe does not follow later changes.
ImpulseRecipe ConvolverEffect::makeRecipe() const {
    const ConvolverSettings& s = *convolverSettings;
    ImpulseRecipe recipe;
    recipe.processingRate = getSampleRate();
    recipe.stretch = getParameter(kStretch);
    recipe.curve1 = getParameter(kCurve1);
    recipe.curve2 = getParameter(kCurve2);
    recipe.holdTime = getParameter(kHoldTime);
    recipe.attackTime = getParameter(kAttackTime);
    recipe.decayTime = getParameter(kDecayTime);
    recipe.sustainTime = getParameter(kSustainTime);
    recipe.sustainLevel = getParameter(kSustain);
    recipe.releaseTime = getParameter(kReleaseTime);
    recipe.maxStretch = s.maxStretch;
    recipe.linearStretch = s.linearStretch;
    recipe.pitchPreservingStretch = s.pitchPreservingStretch;
    recipe.useEnvelope = s.useEnvelope;
    recipe.autofitEnvelope = s.autofitEnvelope;
    recipe.normalizeMode = s.normalizeMode;
    recipe.rmsNormalization = s.rmsNormalization;
    recipe.trimValueDB = s.trimValueDB;
    std::copy(std::begin(s.maxTimes), std::end(s.maxTimes), recipe.maxTimes);
    if (!s.alsoDelayDrySignal) {
        // The voices' latency block, as they hold it (ConvolverVoice::applySizes).
        int64_t shortSize = s.shortFFtSize, longSize = s.longFFtSize;
        // Works on local copies, so the configured sizes in the settings stay as they were.
        ConvolverSettings::holdBlockSizes(shortSize, longSize);
        recipe.leadFrames = wetLeadFrames(ConvolverSettings::latencyBlockFor(shortSize), recipe.processingRate);
    }
    return recipe;
}

// Never returns null: an unusable path yields an impulse that merely remembers it. A load that
// throws leaves the slot alone, as publishing is the caller's next step.
std::unique_ptr<ImpulseSettings> ConvolverEffect::loadImpulse(const std::string& path) {
    auto impulse = std::make_unique<ImpulseSettings>();
    if (!isPackPath(path)) {
        impulse->keepPath(path); // an empty impulse: the path is kept, never read
        return impulse;
    }
    ImpulseRecipe recipe = makeRecipe();
    impulse->load(packContent(), path, recipe);
    // The load may have changed the time maxima in its recipe. Copying them back keeps the
    // displayed times in step and gives the next load, such as slot 2 of the same reload, the same
    // maxima.
    if (recipe.timesRescaled)
        std::copy(std::begin(recipe.maxTimes), std::end(recipe.maxTimes), convolverSettings->maxTimes);
    return impulse;
}

void ConvolverEffect::publish(int32_t slot, std::unique_ptr<ImpulseSettings> impulse) {
    {
        // Also keeps the list whole while it is walked, since voices add and remove themselves
        // under this mutex.
        std::lock_guard<std::mutex> lock(voicesMutex);
        for (VoiceWithChangeableImpulse* voice : voices)
            voice->changeImpulse(slot, impulse.get());
    }
    // This assignment destroys the old impulse, so it must follow the loop: the voices have been
    // given raw pointers and might otherwise still be using it.
    impulses[slot - 1] = std::move(impulse);
    ++waveformVersion;
}

void ConvolverEffect::publishImpulse(int32_t slot, std::unique_ptr<ImpulseSettings> impulse) {
    if (slot == 1 || slot == 2)
        publish(slot, std::move(impulse));
}

void ConvolverEffect::setImpulse(int32_t slot, const std::string& path) {
    if (slot != 1 && slot != 2)
        return;
    // An empty path publishes null, which empties the slot for the voices too.
    publish(slot, path.empty() ? nullptr : loadImpulse(path));
}

void ConvolverEffect::reloadImpulses() {
    for (int32_t slot = 1; slot <= 2; ++slot) {
        if (impulses[slot - 1] == nullptr)
            continue;
        // A copy, because publish destroys the impulse that the path came from.
        const std::string path = impulses[slot - 1]->getPath();
        publish(slot, loadImpulse(path));
    }
}

void ConvolverEffect::loadSelectedImpulse(int32_t slot) {
    const float value = getParameter(slot == 1 ? kImpulse1 : kImpulse2);
    // List names are relative to the library folder; the prefix makes a full pack path, the form
    // in which setProgramState looks for it.
    setImpulse(slot, std::string(kLibraryFolder) + impulseNameFor(value));
}

// ---- lifecycle and state --------------------------------------------------------------------

int64_t ConvolverEffect::getTailFrames() const noexcept {
    int64_t shortSize = convolverSettings->shortFFtSize;
    int64_t longSize = convolverSettings->longFFtSize;
    // The same adjustment as in makeRecipe, so both derive the latency block from equal sizes; a
    // latency block of 256 gives a tail of 512 frames.
    ConvolverSettings::holdBlockSizes(shortSize, longSize);
    return 2 * ConvolverSettings::latencyBlockFor(shortSize);
}

void ConvolverEffect::resetVoices() noexcept {
    DvkEffect::resetVoices();
    // The changers reload from the current parameters, so a mark left by an unfinished edit is
    // dropped.
    envelopeDirty.store(false);
    if (Halvern::isMainThread())
        runChangers();
    else
        changersRequested.store(true);
    ++waveformVersion;
}

void ConvolverEffect::runChangers() noexcept {
    for (int32_t slot = 1; slot <= 2; ++slot) {
        ImpulseChanger* changer = changers[slot - 1].get();
        // Slot 2 is loaded only in Dual, matching onFormatChanged, which empties it in Single.
        if (changer == nullptr || (slot == 2 && !(getParameter(kFormat) > 0.5f)))
            continue;
        // The try sits inside the loop, so a failure in slot 1 does not keep slot 2 from loading.
        try {
            // At once, in place of a throttled load still waiting.
            changer->cancel(false);
            changer->runNow();
        } catch (...) {
            // A load that fails keeps the slot.
        }
    }
}

void ConvolverEffect::start() {
    DvkEffect::start();
    // Occupied slots are processed again with the current sample rate and parameters; empty ones
    // stay empty.
    reloadImpulses();
}

void ConvolverEffect::setSampleRate(float rate) {
    // The plug-in instance holds the new rate already: the impulses are processed for it.
    reloadImpulses();
    DvkEffect::setSampleRate(rate);
}

void ConvolverEffect::getProgramState(picojson::value& object, bool forState) {
    DvkEffect::getProgramState(object, forState);
    picojson::object& members = object.get<picojson::object>();
    // An empty slot is written as "", which setProgramState reads back as an empty slot.
    members["impulse1"] = picojson::value(impulses[0] != nullptr ? impulses[0]->getPath() : std::string());
    members["impulse2"] = picojson::value(impulses[1] != nullptr ? impulses[1]->getPath() : std::string());
}

bool ConvolverEffect::setProgramState(const picojson::value& value, bool fullState) {
    // Pending throttled loads are dropped, and none may start from the values the state sets.
    for (auto& changer : changers)
        changer.reset();
    // Its destructor brings the changers back on every way out, including the early return and an
    // exception. It catches everything because an exception leaving a destructor would end the
    // program.
    struct Resume {
        ConvolverEffect& effect;
        ~Resume() {
            try {
                effect.createChangers();
            } catch (...) {
            }
        }
    } resume{*this};

    // The base's state ends with resetVoices, which clears envelopeDirty and runs no changer
    // (there is none while the state is applied).
    if (!DvkEffect::setProgramState(value, fullState))
        return false;
    const auto pathOf = [&value](const char* key) {
        const picojson::value* member = Halvern::jsonMember(value, key);
        // A missing member or one that is not a string counts as "", so it empties the slot
        // instead of failing the state.
        return member != nullptr && member->is<std::string>() ? member->get<std::string>() : std::string();
    };
    // Read after the base has applied the state, so Format is the new value; in Single a stored
    // second path is ignored.
    const std::string paths[2] = {pathOf("impulse1"), getParameter(kFormat) > 0.5f ? pathOf("impulse2") : std::string()};
    const std::string prefix = kLibraryFolder;
    for (int32_t slot = 1; slot <= 2; ++slot) {
        const std::string& path = paths[slot - 1];
        // A path that is not a pack path is kept as the slot's (saved again) but reads nothing.
        publish(slot, path.empty() ? nullptr : loadImpulse(path));
        // A path outside the library folder has no place in the list, so the slot's parameter
        // keeps the value the base gave it.
        if (path.compare(0, prefix.size(), prefix) != 0)
            continue;
        const auto found = std::find(impulseNames.begin(), impulseNames.end(), path.substr(prefix.size()));
        if (found == impulseNames.end())
            continue;
        // The inverse of impulseNameFor: index 2 of five names gives 2 / 4 = 0.5, and 0.5 * 4
        // leads back to 2. A single name would divide by zero, hence the fixed 0.
        const float position = impulseNames.size() > 1 ? static_cast<float>(found - impulseNames.begin()) /
                                                             static_cast<float>(impulseNames.size() - 1)
                                                       : 0.0f;
        // Calls the base directly, since this class's override would treat the new position as a
        // request to load the slot just published.
        DvkEffect::setParameter(slot == 1 ? kImpulse1 : kImpulse2, position);
    }
    return true;
}

} // namespace Dvk::Conv
