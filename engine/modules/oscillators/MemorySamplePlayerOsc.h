#pragma once
// Dvk::Osc::MemorySamplePlayerOsc ("@MSAMP", "Memory Sampler"): the oscillator that plays one
// sample held entirely in memory, with octave-shifted versions for high notes, loops (forward,
// ping-pong, crossfaded), reverse play and a sub-octave factor.
//
// Parameters 0 to 10 are the oscillator base's; the module's own (normalised 0 .. 1):
//   11 "Sub" ("0" .. "-3", pitch factor 1 .. 0.125), 12 "Play Start Range", 13 "Play Start",
//   14 "Loop Start" / 15 "Loop End" (frame numbers), 16 "Loop Locked" (shown only),
//   17 "Loop Mode" ("Forward", "PingPong", "OFF"), 18 "Reverse", 19 "Zero Crossing" (shown
//   only), 20 "Loop Crossfade" (fraction of half the loop), 21 "Sample" (selects from the main
//   content's samples when "sampleParameterSelection" is on).
// State keys beside the base's: "sample" (qualified path), "basekey", "finetune". Reading a
// state does not load; the sample loads in the post-load phase 0.
//
// Loading (MemorySampleLoading.cpp): synchronous, on the main thread: samples of a content
// (".dvks"), and, from scripts only, files on disk (imported into the user content, or read
// through it). The pitch reference is kept, detected (WaveletPitchDetector over a bounded
// window) or copied from the previous sample; the set of versions is published to the voices
// through a MemorySampleSetSlot. Samples named by a preset or chunk load only from contents:
// a state never makes the engine import or read a file on disk.
//
// Threading:
// - main thread: construction, state, settings, loading, reloadData (the engine idle, every
//   50 ms), script members, the waveform provider and play position.
// - any thread: setParameter; a "Sample" change there only raises `pendingSampleSelection`
//   (under the writer count) and reloadData loads it later.
// - audio thread: the voices (MemorySamplePlayerVoice.h) read the published set under its
//   reader count and the settings' atomics; they publish their play position as an atomic.
// Implementation files: MemorySamplePlayerOsc.cpp, MemorySampleLoading.cpp.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/core/kernels/WaveletPitchDetector.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/oscillators/MemorySampleSet.h"
#include "engine/modules/oscillators/MemorySamplePlayerSettings.h"
#include "framework/core/SampleDataProviderInterface.h"
#include "engine/modules/sampledata/InMemorySampleData.h"

namespace Dvk {
class SampleFileContent;
class SampleMetaData;
} // namespace Dvk

namespace Dvk::Osc {

class MemorySamplePlayerOsc : public DvkOsc, public Halvern::ISampleDataProviderInterface {
public:
    class Voice;

    enum Parameter : int32_t {
        kSub = 11,
        kPlayStartRange = 12,
        kPlayStart = 13,
        kLoopStart = 14,
        kLoopEnd = 15,
        kLoopLocked = 16,
        kLoopMode = 17,
        kReverse = 18,
        kZeroCrossing = 19,
        kLoopCrossfade = 20,
        kSample = 21,
        kNumParameters = 22
    };
    // Pitch modes of the load operations.
    enum PitchMode : int64_t { kDetectPitch = 0, kKeepPitch = 1, kCopyPitch = 2 };
    // Where a path may be read from: states and the "Sample" parameter name samples of the
    // contents only; scripts may also name files on disk.
    enum class PathSource { content, script };

    static constexpr std::string_view kTypeId = "@MSAMP";
    static constexpr int32_t kMaxVersions = 128;
    static constexpr int32_t kMinOctaveFrames = 1025;
    static constexpr int32_t kMaxOctaveRoot = 114;
    // Samples shorter than this play one-shot (a loop needs 9 frames).
    static constexpr int32_t kMinLoopFrames = 9;
    static const ParameterTable kParameterTable;

    MemorySamplePlayerOsc(InstrumentServices* instrument, const std::string& uid);
    ~MemorySamplePlayerOsc() override;
    MemorySamplePlayerOsc(const MemorySamplePlayerOsc&) = delete;
    MemorySamplePlayerOsc& operator=(const MemorySamplePlayerOsc&) = delete;

    // ---- module -----------------------------------------------------------------------------
    const DvkPluginInfo& getPluginInfo() const override { return registeredInfo<MemorySamplePlayerOsc>(); }
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    void setParameter(int32_t index, float value) noexcept override;
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void reloadData() override;
    // Phase 0 (keepVoices false) loads the sample the state named.
    void syncModulatedValues(bool keepVoices) override;
    bool isSampleBased() const override { return true; }

    // ---- waveform display (main thread) -----------------------------------------------------
    int32_t getNumWaveforms() override { return 1; }
    // The loaded sample's frames (interleaved), or an empty provider without a sample.
    std::unique_ptr<Halvern::SampleProvider> getWaveformProvider(int32_t index, int32_t width,
                                                                 int32_t cycles) override;
    std::string getWaveformName(int32_t /*index*/) override { return getPresetName(); }
    bool hasPlayPosition() override { return true; }
    // The first active voice's position in its version, 0 .. 1; 0 without an active voice.
    float getPlayPosition() override;

    // ---- loading (main thread; MemorySampleLoading.cpp) -------------------------------------
    void loadSample(const std::string& path, int64_t pitchMode, bool applyLoopPoints,
                    PathSource source = PathSource::content);
    void loadSampleFromMetadata(const SampleMetaData* metaData, int64_t pitchMode, bool applyLoopPoints);
    void installSample(InMemorySampleData::Ptr data, int64_t pitchMode, bool applyLoopPoints);
    void applyPitchMode(InMemorySampleData& data, int64_t pitchMode);
    // Builds the set for `data` (none: an empty set) with the current keys and publishes it.
    void rebuildSampleSet(const InMemorySampleData::Ptr& data);
    // Republishes the current versions with the current base key and fine tune.
    void republishKeys();
    void detectSamplePitch();
    // The "Sample" selection: loads the main content's sample that parameter 21 picks.
    void applySampleSelection();
    // The main content's samples (".dvks" paths under "samples/"), read on first use and again
    // at each selection.
    const std::vector<std::string>& getSampleList();

    // ---- script members (main thread) -------------------------------------------------------
    std::string getSamplePath() const;
    void setSamplePath(std::string path);
    std::string getExpectedSample() const { return requestedPath; }

    // ---- what voices and tests read ---------------------------------------------------------
    const MemorySampleSetSlot& getSampleSet() const noexcept { return sampleSet; }
    MemorySamplePlayerSettings& getSettings() noexcept { return *settings; }
    const MemorySamplePlayerSettings& getSettings() const noexcept { return *settings; }
    // The frames of entry 0 (0 without a sample). Main thread.
    int32_t getLoadedFrames() const noexcept;
    bool isSelectionPending() const noexcept { return pendingSampleSelection.load(); }

    int32_t sampleLoopStart = 0;
    int32_t sampleLoopEnd = 0;
    int32_t sampleFrames = 0;
    std::string requestedPath;
    int64_t baseKey = 64;
    int64_t fineTune = 0;

private:
    // The content of a path (a "<name>:" prefix names it and is removed), as the project's
    // lookup answers it.
    SampleFileContent* contentForPath(std::string& path) const;
    std::vector<SampleFileContent*> contents() const;
    void loadContentSample(const std::string& path, int64_t pitchMode, bool applyLoopPoints);
    void loadDiskFile(const std::string& path, int64_t pitchMode, bool applyLoopPoints);
    void applyLoopPointsOf(const SampleMetaData& metaData);
    // Sets a parameter through the module's own setter, clamped to 0 .. 1.
    void setOwnParameter(int32_t index, float value) noexcept;

    std::unique_ptr<MemorySamplePlayerSettings> settings;
    MemorySampleSetSlot sampleSet;
    // Entry 0 and the versions as published (main thread's copy, to rebuild sets with new keys).
    std::vector<MemorySampleVersion> versions;
    uint64_t sampleGeneration = 0;
    std::atomic<bool> pendingSampleSelection{false};
    std::atomic<int64_t> pendingSampleSelectionWriters{0};
    std::vector<std::string> sampleList;
    bool sampleListRead = false;
    std::unique_ptr<Halvern::Dsp::WaveletPitchDetector> detector;  // made on first detection
};

} // namespace Dvk::Osc
