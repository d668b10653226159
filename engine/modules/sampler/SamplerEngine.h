#pragma once
// Dvk::Sampler::Engine ("@Sampler", "Sampler"): the multisample sampler, an oscillator module
// that plays the regions of its current multisample (MultiSample.h). Each note gets a note
// voice (SamplerNoteVoice.h) that selects the regions answering its key and velocity and plays
// each through a region voice (SamplerVoice.h) taken from the module's pool.
//
// Parameters 0 to 10 are the oscillator base's; the module's own (normalised 0 .. 1):
//   11 "Reverse" (flips each region's direction above 0.5), 12-15 "Unused",
//   16 "Formant Shift" (-24 .. 24 semitones: key offset of the selection, undone in pitch),
//   17 "Sample Start" (0 .. "sampleStartRangeMs" skipped at each region's start),
//   18 "Sample Select" (with "sampleParameterSelection": picks the multisample by name),
//   19 "Midi Octave Shift" (-R .. R octaves added to the key, R = "midiOctaveShiftRange").
// The idle hook (`reloadData`) drops released sample data, loads a deferred "Sample Select" and,
// while the installed multisample still loads in the background, reports the loaded share of
// its regions as the module's task progress (task name: the module's uid).
// Settings: SamplerSettings.h. State keys beside the base's: "multisample" (name),
// "automapScript", "automappingType", "multisampleState" (only after a region edit; it wins
// over "multisample"), "playAtBaseKey", "singleKeyOverride".
//
// The installed multisample travels together with its round-robin records in one published
// object, so the records are never rebuilt while notes use them; note starts and renders read
// it inside the reader hand-over, and the installer frees the previous one only after those
// readers left. Region voices come from a pool built up front; a rebuilt pool replaces the old
// one for new notes while the old one is kept until every voice taken from it is back
// (`reloadData` and the next rebuild delete it). Sample data let go by region voices on the
// audio thread goes through `releaseQueue` (512 entries) and is dropped at the next idle.
// With "streaming" on, the pool holds streaming region voices (SamplerVoiceStreamingMode.h)
// whose rings have 2^getStreamingBufferBits() floats; the regions then load preloaded heads
// instead of their whole samples. Heads let go on the audio thread go through
// `headReleaseQueue` like sample data. `start` loads the installed multisample's samples (or
// heads); `stop` lets go of its heads.
//
// Threading:
// - main thread: construction, settings, state, loading and installing multisamples, pool
//   rebuilds, reloadData (the idle hook; it runs with or without an editor).
// - any thread: setParameter; a "Sample Select" change outside state reading only raises
//   `pendingSampleSelect` (under `sampleSelectWriters`), loaded at the next idle.
// - audio thread: the note voices (selectRegions, takeRegionVoice, queueRelease, scratch
//   buffers) — noexcept, without allocation or locks.
// Implementation files: SamplerEngine.cpp, SamplerEngineState.cpp, SamplerRegionSelection.cpp,
// SamplerEngineScript.cpp.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model/DvkOsc.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SamplePreloader.h"
#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampler/RoundRobinState.h"
#include "engine/modules/sampler/SamplerSettings.h"
#include "engine/modules/sampler/SamplerVoice.h"
#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/ReaderHandOver.h"
#include "framework/core/RunnableQueue.h"
#include "framework/core/SampleDataProviderInterface.h"

namespace Halvern {
class LocalEvents;
}

namespace Dvk {
class SampleFileContent;
}

namespace Dvk::Sampler {

class Voice;

class Engine : public DvkOsc, public Halvern::ISampleDataProviderInterface {
public:
    enum Parameter : int32_t {
        kReverse = 11,
        kFormantShift = 16,
        kSampleStart = 17,
        kSampleSelect = 18,
        kMidiOctaveShift = 19,
        kNumParameters = 20
    };
    // Region-selection modes: release regions, first notes, legato notes.
    enum Mode : int32_t { kRelease = 1, kFirst = 2, kLegato = 3 };

    static constexpr std::string_view kTypeId = "@Sampler";
    static constexpr uint32_t kReleaseQueueEntries = 512;
    static constexpr size_t kSelectionRoom = 32;
    static const ParameterTable kParameterTable;

    using Selection = std::vector<std::pair<Region*, float>>;

    // The multisample the audio thread sees, with the round-robin records of its groups.
    struct Installed {
        std::unique_ptr<MultiSample> multisample;
        mutable RoundRobinState::Records roundRobins;  // advanced by note starts (audio thread)
    };

    Engine(InstrumentServices* instrument, const std::string& uid);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- module -------------------------------------------------------------------------------
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<Engine>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void setParameter(int32_t index, float value) noexcept override;
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void start() override;
    void stop() override;
    void reloadData() override;
    bool isSampleBased() const override { return true; }
    bool hasReleaseTriggerRegions() const noexcept;

    // ---- waveform display (main thread; SamplerWaveformProvider.h) ------------------------------
    // One waveform: the sample of the first region. The provider is new, owned by the caller,
    // and reads the sample again whenever `waveformVersion` moves (each install). The name is
    // the first region's sample path without its extension, empty without a content or region.
    int32_t getNumWaveforms() override { return 1; }
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width,
                                                                 int32_t cycles) override;
    std::string getWaveformName(int32_t index) override;

    // ---- script members (main thread; SamplerEngineScript.cpp) ----------------------------------
    // Region indexes are positions in the installed multisample's region list. Edits never
    // touch a region a note start may be reading: `editRegion` does them race-free.
    // "multisample": the file stem of the multisample's name; set: the content the text names
    // (a "<" + id + ">:" prefix picks the pack and is removed, else the main pack) loads it.
    std::string getScriptMultisample() const;
    void setScriptMultisample(const std::string& text);
    int32_t getNumRegions() const;
    // The region's play range (slices of a sliced sample; end clamped); 0 outside the list or
    // without sample metadata.
    int32_t getSampleStart(int32_t index) const;
    int32_t getSampleEnd(int32_t index) const;
    // The play range (start, end) of region `index`; (0, 0) without such a region or its data.
    std::pair<int32_t, int32_t> getPlayRange(int32_t index) const;
    // A sliced sample takes the nearest slice (the earlier on a tie), any other the frame;
    // a changed start of a forward region (end of a reversed one) reloads the region. Nothing
    // outside the list or without sample metadata.
    void setSampleStart(int32_t index, int32_t value);
    void setSampleEnd(int32_t index, int32_t value);
    // The region at the index; throws std::out_of_range outside the list (scripts see an
    // Error). A region handed to scripts stays valid there while its multisample is installed.
    Region* getScriptRegion(int32_t index);
    // Adds a default region (keys and velocities 0..127) and answers it; throws
    // std::out_of_range when the list did not grow.
    Region* addScriptRegion();
    // Resets the region's loop, transpose, fine tune, start and end and sends one note-on at the
    // sample's root key with the region's upper velocity into the layer's MIDI input (no
    // note-off). Nothing outside the list, without sample metadata or without a layer.
    void audition(int32_t index);
    // Applies `edit` to the region at the index while no note start can read it: a stand-in copy
    // takes its place in the installed multisample until the edit (and a reload the edit asks
    // for) is done. Nothing outside the list.
    void editRegion(size_t index, const std::function<void(Region&)>& edit);
    // The same for a region found by address; a region outside the installed multisample (no
    // note start can find it) is edited at once.
    void editRegion(Region& region, const std::function<void(Region&)>& edit);
    // Publishes the installed multisample again with recounted round-robin records (after its
    // region list changed), waiting for the note starts that use the old records.
    void recountRoundRobins();

    // ---- multisamples (main thread) -------------------------------------------------------------
    // Loads the named multisample of the content (also under "multisamples/") and installs it;
    // false (the current one stays) when it cannot be loaded. Loads nothing (and answers true)
    // while the instrument ignores sample loads. Stops the loads still running for the previous
    // multisample first; a multisample whose data still loads in the background is announced
    // as the module's task (task text: its name).
    bool loadMultisample(const SampleFileContent* content, const std::string& name);
    // Drops this module's queued background loads, clears the installed multisample's
    // background-loading flag and reports the module's task as finished.
    void stopSampleLoading();
    // Publishes the multisample (none: an empty one) with fresh round-robin records and frees
    // the previous one after the audio thread's readers left.
    void installMultisample(std::unique_ptr<MultiSample> multisample);
    void rebuildSampleSelectNames();
    // The multisample name "Sample Select" points at for the value ("" when there is none).
    std::string sampleSelectName(float value) const;
    void applySampleSelect();
    void buildRegionVoicePool();
    std::string getMultisampleName() const;
    // The installed multisample (main thread; valid until the next install).
    MultiSample* getMultisample() const noexcept;

    // ---- what the note voices use (audio thread) ------------------------------------------------
    // Selects the regions of the installed multisample for a key, velocity and mode into the
    // reusable selection; advances the round-robin records. Call inside the module's reader
    // scope; `regions` is a reader of installed.multisample's region list. The selection holds
    // plain pointers into that list: a region the main thread removes meanwhile is freed once
    // its array's readers left, so the caller keeps `regions` for as long as it uses the
    // selection.
    const Selection& selectRegions(const Installed& installed, const MultiSample::RegionReader& regions, int32_t key,
                                   int32_t velocity, int32_t mode) noexcept;
    const Halvern::ReaderHandOver& getMultisampleReaders() const noexcept { return multisampleReaders; }
    Installed* getInstalled() const noexcept { return installed.load(std::memory_order_acquire); }
    SamplerVoice* takeRegionVoice() noexcept;
    // Queues a reference to sample data for the idle hook to drop; false when the queue is full.
    bool queueRelease(const InMemorySampleData::Ptr& data) noexcept;
    // The same for a preloaded head a streaming voice lets go (a full queue drops it here).
    void queueHeadRelease(SamplePreloader::Ptr head) noexcept;
    // Whether the instance's host renders the current block offline (streaming voices then
    // wait for the disk thread); false outside a plug-in instance.
    bool rendersOffline() const noexcept;
    // Ring bits of the streaming voices: the project's "samplerVoiceStreamingBufferBits" (18
    // without a project), held to 12..22.
    int32_t getStreamingBufferBits() const noexcept;
    float* getMixScratch(int32_t channel) const noexcept { return scratchBuffers.getChannel(channel); }
    float* getFadeScratch(int32_t channel) const noexcept { return scratchBuffers.getChannel(2 + channel); }
    int32_t getScratchSize() const noexcept { return scratchBuffers.getBlockSize(); }
    float getSampleStartMs(float value) const noexcept {
        return value * settings->sampleStartRangeMs.load(std::memory_order_relaxed);
    }
    int32_t getSingleKeyOverride() const noexcept { return singleKeyOverride.load(std::memory_order_relaxed); }
    bool getPlayAtBaseKey() const noexcept { return playAtBaseKey.load(std::memory_order_relaxed); }
    bool isLayerInAllNotesOff() const noexcept;

    SamplerSettings& getSettings() noexcept { return *settings; }
    const SamplerSettings& getSettings() const noexcept { return *settings; }
    const std::vector<std::string>& getSampleSelectNames() const { return sampleSelectNames; }
    bool isSampleSelectPending() const noexcept { return pendingSampleSelect.load(); }
    RegionVoicePool* getRegionVoicePool() const noexcept { return pool.load(std::memory_order_acquire); }
    size_t getReleaseQueueSize() const noexcept { return releaseQueue.size(); }
    // Drops the references the region voices let go (main thread).
    void drainReleaseQueue() noexcept;
    // Region voices a note may hold (the selection and the note's list never grow past this).
    size_t getRegionRoom() const noexcept { return regionRoom; }

    void setSingleKeyOverride(int32_t key) noexcept { singleKeyOverride.store(key); }
    void setPlayAtBaseKey(bool on) noexcept { playAtBaseKey.store(on); }

    std::string automapScript = "Default";
    int64_t automappingType = 0;

    // The content a multisample name points at, resolved as the project resolves content paths:
    // a name beginning with "<" loses its first seven characters ("<" + four-character id +
    // ">:") and names the pack with that id, or the main pack when no pack has it; any other
    // name is the main pack's. None for an empty name or a project without packs.
    const SampleFileContent* contentForPath(std::string& name) const;

private:
    std::vector<SampleFileContent*> contents() const;
    // Reports the loaded share of the installed multisample's regions while it loads.
    void reportLoadingProgress();
    // The instance's event hub, or none.
    Halvern::LocalEvents* events() const noexcept;
    // Deletes replaced pools whose voices are all back.
    void freeRetiredPools();
    // Cuts the regions handed to scripts that `keep` (may be null) does not list off from the
    // module and from their script objects (their later script uses fail).
    void forgetScriptRegions(const MultiSample* keep);

    std::unique_ptr<SamplerSettings> settings;
    Halvern::LockFreeQueue<InMemorySampleData::Ptr> releaseQueue{kReleaseQueueEntries + 1};
    Halvern::LockFreeQueue<SamplePreloader::Ptr> headReleaseQueue{kReleaseQueueEntries + 1};
    std::atomic<bool> pendingSampleSelect{false};
    std::atomic<int64_t> sampleSelectWriters{0};
    std::atomic<Installed*> installed{nullptr};
    mutable Halvern::ReaderHandOver multisampleReaders;
    std::atomic<int32_t> singleKeyOverride{-1};
    std::atomic<bool> playAtBaseKey{false};
    Selection regionSelection;
    size_t regionRoom = kSelectionRoom;
    std::vector<std::string> sampleSelectNames;
    Halvern::IBlockSizeBuffers scratchBuffers{4, 0};
    std::atomic<RegionVoicePool*> pool{nullptr};
    mutable Halvern::ReaderHandOver poolReaders;
    std::vector<std::unique_ptr<RegionVoicePool>> retiredPools;
    // Regions handed to scripts, kept alive for their script objects; forgotten by the script
    // context when another multisample is installed or the module goes.
    std::vector<std::shared_ptr<Region>> scriptRegions;
};

} // namespace Dvk::Sampler
