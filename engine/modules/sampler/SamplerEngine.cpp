/*
 * Plays multisamples as an oscillator module on top of DvkOsc, and owns the installed multisample,
 * the pool of region voices and the parameters that choose between samples. The multisample and
 * the pool are both replaced the same way: the new object is exchanged into an atomic pointer, the
 * readers of the old one are waited for, and only then may the old one go. Work that doesn't
 * belong on the audio thread is left behind as a raised flag or a queued reference, and reloadData
 * picks it up later, which is also where loading progress is reported. A change of the sample
 * selection therefore travels from setParameter through reloadData and applySampleSelect to
 * loadMultisample and installMultisample.
 */
#include "engine/modules/sampler/SamplerEngine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/model/InstrumentServices.h"
#include "engine/modules/sampledata/SampleLoaderThread.h"
#include "engine/modules/sampler/SampleStreamer.h"
#include "engine/modules/sampler/SamplerNoteVoice.h"
#include "engine/modules/sampler/SamplerVoiceStreamingMode.h"
#include "engine/modules/sampler/SamplerWaveformProvider.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"
#include "framework/core/EventHub.h"
#include "framework/core/PluginInstance.h"
#include "framework/core/SampleProvider.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Sampler {

namespace {

const Engine& engineOf(const Halvern::InternalPlugin& owner) {
    return static_cast<const Engine&>(owner);
}

// The negated comparison also catches NaN, which fails every comparison and so becomes 0. Without
// that, sampleSelectName would convert a NaN to an index.
float samplerEngineUnit(float v) noexcept {
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Maps 0..1 onto 48 whole steps centred on zero: 0.5 gives 24 - 24 = 0, 0.75 gives 36 - 24 = 12,
// and 1 gives 24.
std::string formantText(const Halvern::InternalPlugin& /*owner*/, float v) {
    return fmt::format("{}", static_cast<int64_t>(std::rint(v * 48.0f)) - 24);
}

std::string sampleStartText(const Halvern::InternalPlugin& owner, float v) {
    // The range is a setting, so the same stored value reads differently when it changes: with
    // 5000 ms, 0.1 is shown as "500 ms" and 0.5 as "2.50 s".
    const float seconds = v * engineOf(owner).getSettings().sampleStartRangeMs.load() * 0.001f;
    if (seconds < 0.02f)
        return fmt::format("{:.1f} ms", seconds * 1000.0f);
    if (seconds < 1.0f)
        return fmt::format("{:.0f} ms", seconds * 1000.0f);
    return fmt::format("{:.2f} s", seconds);
}

std::pair<float, float> sampleStartRange(const Halvern::InternalPlugin& owner) {
    return {0.0f, engineOf(owner).getSettings().sampleStartRangeMs.load()};
}

std::string sampleSelectText(const Halvern::InternalPlugin& owner, float v) {
    const Engine& engine = engineOf(owner);
    if (!engine.getSettings().sampleParameterSelection.load())
        return {};
    return DvkPlugin::nameFromPath(engine.sampleSelectName(v));
}

std::string octaveShiftText(const Halvern::InternalPlugin& owner, float v) {
    const int64_t range = engineOf(owner).getSettings().midiOctaveShiftRange.load();
    // One step per octave over twice the range: with a range of 3, 0.5 gives rint(3) - 3 = 0 and 1
    // gives 6 - 3 = 3.
    return fmt::format("{}", static_cast<int64_t>(std::rint(static_cast<float>(2 * range) * v)) - range);
}

std::pair<float, float> octaveShiftRange(const Halvern::InternalPlugin& owner) {
    const auto range = static_cast<float>(engineOf(owner).getSettings().midiOctaveShiftRange.load());
    return {-range, range};
}

// The position in this list is the parameter's index counted from kReverse, so the unused entries
// have to stay to keep the later parameters at their indices.
constexpr ParameterSpec kSamplerEngineSpecs[] = {
    ParameterSpec::onOff("Reverse"),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::percent("Unused", 0.0f),
    ParameterSpec::custom("Formant Shift", 0.5f, &formantText).bipolarValue().shownRange(-24.0f, 24.0f),
    ParameterSpec::custom("Sample Start", 0.0f, &sampleStartText).shownRange(&sampleStartRange),
    ParameterSpec::custom("Sample Select", 0.0f, &sampleSelectText),
    ParameterSpec::custom("Midi Octave Shift", 0.5f, &octaveShiftText).shownRange(&octaveShiftRange),
};

} // namespace

// Stops the build when an entry is added to or removed from the list without the matching change
// of the parameter indices.
static_assert(Engine::kReverse + std::size(kSamplerEngineSpecs) == Engine::kNumParameters);
const ParameterTable Engine::kParameterTable =
    ParameterTable::of(Engine::kReverse, kSamplerEngineSpecs, &DvkOsc::kParameterTable);

Engine::Engine(InstrumentServices* instrument, const std::string& uid)
    : DvkOsc(instrument, uid), settings(std::make_unique<SamplerSettings>()) {
    waveformVersion = 1;
    // The base settings get a plain pointer while this object keeps the ownership, so the
    // destructor clears it before the settings go.
    getOscSettings().extraSettings = settings.get();
    // Room for every region voice the pool may hold (not just a usual 32), so that a note start
    // never grows the selection on the audio thread.
    regionRoom = static_cast<size_t>(SamplerSettings::kMaxVoices);
    regionSelection.reserve(regionRoom);
    // A null argument installs an empty multisample, so from here until the destructor the
    // installed pointer is never null.
    installMultisample(nullptr);
    // The empty multisample a new module starts with is its first content, not a change of it:
    // the version counts from 1 here and grows with each later install.
    waveformVersion = 1;
    settings->onChange = [this] { rebuildSampleSelectNames(); };
    // The hook runs only on later changes, so the first list of names is built by hand.
    rebuildSampleSelectNames();
    buildRegionVoicePool();
}

Engine::~Engine() {
    // Null means no region is kept: each script region loses its owner pointer before this engine
    // is gone.
    forgetScriptRegions(nullptr);
    // The note voices give their region voices back while the pools still exist.
    replaceVoiceManager(nullptr);
    drainReleaseQueue();
    stopSampleLoading();
    // Same order as in installMultisample: unpublish, wait until no reader holds the old pointer,
    // then delete.
    Installed* last = installed.exchange(nullptr);
    multisampleReaders.waitForReaders();
    delete last;
    ++waveformVersion;
    // The hook captures this engine, so it is removed along with the pointer handed to the base
    // settings.
    settings->onChange = nullptr;
    getOscSettings().extraSettings = nullptr;
    // The pools come last because the voices released above return to them, whether to the current
    // pool or to a retired one.
    delete pool.exchange(nullptr);
    retiredPools.clear();
}

// ---- parameters -------------------------------------------------------------------------------

void Engine::setParameter(int32_t index, float value) noexcept {
    // The base class goes first, because applySampleSelect reads the value back through
    // getParameter rather than taking it as an argument.
    DvkOsc::setParameter(index, value);
    if (index != kSampleSelect || !settings->sampleParameterSelection.load(std::memory_order_relaxed))
        return;
    InstrumentServices* services = getInstrument();
    // While a state is being loaded the selection is applied at once, on the calling thread;
    // otherwise it's only flagged for the next reloadData.
    if (services != nullptr && services->isLoadingState()) {
        try {
            applySampleSelect();
        } catch (const std::exception&) {
            // A multisample that cannot be read leaves the current one in place.
        }
        return;
    }
    // The counter brackets the raising of the flag, so that reloadData can wait until no setter is
    // still between these lines. It must go up before the flag is raised and come down after.
    sampleSelectWriters.fetch_add(1);
    pendingSampleSelect.exchange(true);
    sampleSelectWriters.fetch_sub(1);
}

// ---- voices -------------------------------------------------------------------------------------

void Engine::start() {
    // The scratch buffers get the control block size before the base class starts.
    scratchBuffers.setBlockSize(getControlBlockSize());
    DvkOsc::start();
    if (MultiSample* multisample = getMultisample())
        multisample->loadSamples(this, !settings->streaming.load());
}

void Engine::stop() {
    // Stopping lets go of the preloaded heads a streaming multisample holds (the next start
    // loads them again); a module outside an instance has none to drop.
    if (events() != nullptr)
        if (MultiSample* multisample = getMultisample())
            multisample->releasePreloaded();
    DvkOsc::stop();
}

bool Engine::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    return processVoicesAccumulating(inputs, outputs, offset, count);
}

std::unique_ptr<Halvern::IVoiceManager> Engine::createVoiceManager() {
    // Any processing level other than zero needs a single voice; only level zero follows the voice
    // count.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

// Builds a complete pool before publishing it, so takeRegionVoice sees either the old pool or the
// finished new one. Streaming voices also need the ring size, which is read here once per build.
void Engine::buildRegionVoicePool() {
    auto next = std::make_unique<RegionVoicePool>();
    if (settings->streaming.load())
        next->addStreamingVoices(settings->getMaxSamplerVoices(), this, getStreamingBufferBits());
    else
        next->addMemoryVoices(settings->getMaxSamplerVoices(), this);
    RegionVoicePool* previous = pool.exchange(next.release());
    // No note can take from the previous pool once its readers left; its voices still in use
    // come back to it, and it is deleted when all are back.
    poolReaders.waitForReaders();
    if (previous != nullptr)
        retiredPools.emplace_back(previous);
    freeRetiredPools();
}

void Engine::freeRetiredPools() {
    // A pool counts as finished only when none of its voices is in use. One that still has
    // sounding voices stays in the list and is looked at again on the next reloadData or pool
    // build.
    retiredPools.erase(std::remove_if(retiredPools.begin(), retiredPools.end(),
                                      [](const std::unique_ptr<RegionVoicePool>& p) { return p->getInUse() == 0; }),
                       retiredPools.end());
}

SamplerVoice* Engine::takeRegionVoice() noexcept {
    // The scope spans both the load of the pointer and the taking of the voice. Once a voice is
    // taken, the pool's in-use count keeps the pool alive, so the scope can end. A null result
    // means the caller gets no voice for this region.
    Halvern::ReaderHandOver::Scope scope(poolReaders);
    RegionVoicePool* current = pool.load(std::memory_order_acquire);
    if (current == nullptr)
        return nullptr;
    SamplerVoice* voice = current->takeVoice();
    // Free streaming voices refuse while the streaming thread is inside one of their commands. In
    // real time the note then does without the region; an offline render waits for a voice, so
    // that the thread's timing never decides whether a region sounds.
    if (voice == nullptr && current->hasFreeVoices() && rendersOffline())
        SamplerVoiceStreamingMode::waitForStreamingThread(
            [&voice, current]() noexcept { return (voice = current->takeVoice()) != nullptr; });
    return voice;
}

// Returns false when nothing was stored, and the caller then still has to deal with its reference.
// One slot is held back: with a capacity of 8, a push is accepted at size 6 and refused at size 7.
bool Engine::queueRelease(const InMemorySampleData::Ptr& data) noexcept {
    // One producer (the audio thread): room now means the push stores without dropping.
    if (releaseQueue.size() + 1 >= releaseQueue.getCapacity())
        return false;
    return releaseQueue.push(data).stored;
}

void Engine::queueHeadRelease(SamplePreloader::Ptr head) noexcept {
    if (!head)
        return;
    // One producer (the audio thread): room now means the push stores without dropping.
    if (headReleaseQueue.size() + 1 < headReleaseQueue.getCapacity())
        headReleaseQueue.push(head);
    head.reset();
}

int32_t Engine::getStreamingBufferBits() const noexcept {
    // Without an instrument or a project the default size applies. The clamp below covers both
    // cases, so a project value of 30 comes back as 22.
    const ProjectServices* project = getInstrument() != nullptr ? getInstrument()->getProject() : nullptr;
    const int32_t bits = project != nullptr ? project->getSamplerStreamingBufferBits() : SampleStreamer::kDefaultBits;
    // Held to 12 .. 22: a damaged description must not ask for rings of 2^40 floats per voice,
    // nor for rings too small to hold the frames a pitched-up read keeps behind its position.
    return std::clamp(bits, SampleStreamer::kMinBits, SampleStreamer::kMaxBits);
}

// Drops the queued references on the calling thread. Each is reset before the next pop, so the
// last one is let go inside this function as well.
void Engine::drainReleaseQueue() noexcept {
    InMemorySampleData::Ptr entry;
    while (releaseQueue.pop(entry))
        entry.reset();
    SamplePreloader::Ptr head;
    while (headReleaseQueue.pop(head))
        head.reset();
}

bool Engine::hasReleaseTriggerRegions() const noexcept {
    // The scope keeps installMultisample from deleting the multisample while its flag is read.
    Halvern::ReaderHandOver::Scope scope(multisampleReaders);
    const Installed* current = installed.load(std::memory_order_acquire);
    return current != nullptr && current->multisample && current->multisample->hasReleaseRegions;
}

bool Engine::isLayerInAllNotesOff() const noexcept {
    const LayerServices* layer = getLayer();
    return layer != nullptr && layer->isAllNotesOffInProgress();
}

void Engine::reloadData() {
    // Returned references and idle pools go first, so their memory can be given back before a new
    // selection loads more.
    drainReleaseQueue();
    freeRetiredPools();
    // A plain load is enough for the usual case where nothing is pending.
    if (pendingSampleSelect.load()) {
        const bool taken = pendingSampleSelect.exchange(false);
        // The flag is taken before the wait, so a setter that raises it meanwhile leaves it
        // standing for the next call. The value was stored before the flag was raised, so the
        // selection applied here is at least as new as the flag that was taken.
        while (sampleSelectWriters.load() != 0)
            std::this_thread::yield();
        if (taken)
            applySampleSelect();
    }
    reportLoadingProgress();
}

void Engine::reportLoadingProgress() {
    MultiSample* current = getMultisample();
    // samplesPending acts as a switch: once everything is loaded it becomes 0, and later calls end
    // here without raising an event.
    if (current == nullptr || current->samplesPending == 0)
        return;
    size_t total = 0;
    size_t loaded = 0;
    {
        // The inner block ends the region reader before the event is raised, so listeners don't
        // run while it is held.
        const MultiSample::RegionReader reader(*current);
        for (const std::shared_ptr<Region>& region : reader.regions()) {
            ++total;
            const InMemorySampleData::Ptr data = region->getSampleData();
            if (data && data->isLoaded())
                ++loaded;
        }
    }
    if (total == 0)
        return;
    // With 3 of 4 regions loaded the flag stays 1 and 0.75 is raised; with 4 of 4 it drops to 0
    // and a last 1.0 still goes out.
    current->samplesPending = loaded < total ? 1 : 0;
    if (Halvern::LocalEvents* hub = events())
        hub->taskProgress.raise(getUid(), static_cast<float>(loaded) / static_cast<float>(total));
}

void Engine::stopSampleLoading() {
    // Requests are cancelled before the pending mark is cleared, and the finished event is raised
    // even when nothing was loading.
    SampleLoaderThread::getInstance().cancelRequests(this);
    if (MultiSample* current = getMultisample())
        current->samplesPending = 0;
    if (Halvern::LocalEvents* hub = events())
        hub->taskFinished.raise(getUid());
}

Halvern::LocalEvents* Engine::events() const noexcept {
    InstrumentServices* services = getInstrument();
    return services != nullptr ? services->getEvents() : nullptr;
}

// A missing link anywhere in the chain counts as real time, so takeRegionVoice doesn't wait in
// that case.
bool Engine::rendersOffline() const noexcept {
    const Halvern::LocalEvents* hub = events();
    const Halvern::IPluginInstance* instance = hub != nullptr ? hub->getInstance() : nullptr;
    return instance != nullptr && instance->isOfflineRender();
}

std::unique_ptr<Halvern::SampleProvider> Engine::getWaveformProvider(int32_t /*index*/, int32_t /*width*/,
                                                                    int32_t /*cycles*/) {
    return std::make_unique<SamplerWaveformProvider>(*this);
}

std::string Engine::getWaveformName(int32_t /*index*/) {
    const MultiSample* multisample = getMultisample();
    if (contents().empty() || multisample == nullptr || multisample->getNumRegions() == 0)
        return {};
    const std::shared_ptr<Region> first = multisample->getRegion(0);
    const std::string& path = first->samplePath;
    // Only the text from the last dot on is cut and the folders stay: "kits/a.kick.wav" becomes
    // "kits/a.kick".
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// Detaches the script regions that `keep` doesn't contain, both from their owner and from the
// script context; a null `keep` detaches all of them. Regions still listed stay registered, so a
// later install can check them again.
void Engine::forgetScriptRegions(const MultiSample* keep) {
    if (scriptRegions.empty())
        return;
    InstrumentServices* services = getInstrument();
    ModuleScriptContext* context = services != nullptr ? services->getScriptContext() : nullptr;
    std::vector<std::shared_ptr<Region>> kept;
    for (std::shared_ptr<Region>& region : scriptRegions) {
        bool listed = false;
        for (size_t i = 0; keep != nullptr && !listed && i < keep->getNumRegions(); ++i)
            listed = keep->getRegion(i) == region;
        if (listed) {
            kept.push_back(std::move(region));
            continue;
        }
        region->scriptOwner = nullptr;
        if (context != nullptr)
            context->forgetObject(region.get());
    }
    scriptRegions = std::move(kept);
}

// ---- multisamples ---------------------------------------------------------------------------------

MultiSample* Engine::getMultisample() const noexcept {
    // No reader scope is taken here, so the returned pointer is good only until the next install
    // deletes the multisample behind it.
    const Installed* current = installed.load(std::memory_order_acquire);
    return current != nullptr ? current->multisample.get() : nullptr;
}

std::string Engine::getMultisampleName() const {
    const MultiSample* multisample = getMultisample();
    return multisample != nullptr ? multisample->getPath() : std::string();
}

void Engine::installMultisample(std::unique_ptr<MultiSample> multisample) {
    auto next = std::make_unique<Installed>();
    next->multisample = multisample ? std::move(multisample) : std::make_unique<MultiSample>(getProject());
    // The round robin groups are counted before the exchange, because readers may use the new
    // object from that moment on.
    RoundRobinState::countGroups(next->roundRobins, *next->multisample);
    Installed* previous = installed.exchange(next.release());
    multisampleReaders.waitForReaders();
    delete previous;
    ++waveformVersion;
    // Runs after the exchange so that it compares with the new multisample, whose own script
    // regions must keep their owner.
    forgetScriptRegions(getMultisample());
}

// Returns true without loading anything while the instrument ignores sample loads. On false the
// installed multisample stays as it was, though its outstanding requests have already been
// cancelled.
bool Engine::loadMultisample(const SampleFileContent* content, const std::string& name) {
    const InstrumentServices* services = getInstrument();
    if (services != nullptr && services->isIgnoringSampleLoads())
        return true;
    stopSampleLoading();
    auto next = std::make_unique<MultiSample>(getProject());
    if (!next->loadFromExpansion(content, name, this, !settings->streaming.load()))
        return false;
    // Read before the move, since `next` is empty afterwards.
    const bool loading = next->samplesPending != 0;
    installMultisample(std::move(next));
    if (Halvern::LocalEvents* hub = events(); loading && hub != nullptr)
        hub->taskText.raise(getUid(), getMultisampleName());
    return true;
}

std::vector<SampleFileContent*> Engine::contents() const {
    const ProjectServices* project = getProject();
    return project != nullptr ? project->getSampleContents() : std::vector<SampleFileContent*>{};
}

// Picks the content for a path and strips a leading tag from `name` in place. For "<Ab12>/Kit" the
// id is "Ab12" and seven characters go, leaving "Kit". An unknown id falls through to the first
// content, with the tag already removed; an empty name gives null.
const SampleFileContent* Engine::contentForPath(std::string& name) const {
    if (name.empty())
        return nullptr;
    const std::vector<SampleFileContent*> all = contents();
    if (name.front() == '<') {
        const std::string id = name.substr(1, 4);
        // Limited to the length, so a name shorter than the tag becomes empty.
        name.erase(0, std::min<size_t>(7, name.size()));
        if (const SampleFileContent* named = SampleFileContent::findByName(all, id))
            return named;
    }
    return all.empty() ? nullptr : all.front();
}

// Collects the names of the first content that begin with the chosen folder. Without a folder or a
// content the list stays empty, and sampleSelectName then chooses among all names.
void Engine::rebuildSampleSelectNames() {
    sampleSelectNames.clear();
    const std::string& folder = settings->sampleParameterFolder;
    if (folder.empty())
        return;
    const std::vector<SampleFileContent*> all = contents();
    if (all.empty())
        return;
    for (const std::string& name : all.front()->getMultisampleNames())
        if (name.compare(0, folder.size(), folder) == 0)
            sampleSelectNames.push_back(name);
}

std::string Engine::sampleSelectName(float value) const {
    const float v = samplerEngineUnit(value);
    if (!sampleSelectNames.empty()) {
        // Rounds to the nearest name, with the first and last at the ends of the range: for 5
        // names, 0.4 gives 1.6 + 0.5 = 2.1 and so index 2. The list isn't empty here, so size() -
        // 1 can't wrap around.
        const auto index = static_cast<size_t>(v * static_cast<float>(sampleSelectNames.size() - 1) + 0.5f);
        return sampleSelectNames[std::min(index, sampleSelectNames.size() - 1)];
    }
    const std::vector<SampleFileContent*> all = contents();
    if (all.empty())
        return {};
    const std::vector<std::string> names = all.front()->getMultisampleNames();
    if (names.empty())
        return {};
    const auto index = static_cast<size_t>(static_cast<float>(names.size() - 1) * v + 0.5f);
    return names[std::min(index, names.size() - 1)];
}

void Engine::applySampleSelect() {
    const float value = getNumParameters() > kSampleSelect ? getParameter(kSampleSelect) : 0.0f;
    const std::string name = sampleSelectName(value);
    const std::vector<SampleFileContent*> all = contents();
    // The result is dropped on purpose of the selection's rule: a load that returns false leaves
    // the current multisample playing.
    loadMultisample(all.empty() ? nullptr : all.front(), name);
}

} // namespace Dvk::Sampler
