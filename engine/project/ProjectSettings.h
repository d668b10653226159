#pragma once
// The project settings: product-wide tuning values that the plug-in description
// ("pluginDescription.json") may set, read once when the project loads and only read
// afterwards (by modules, layers and the instrument, the audio thread included).
//
// Keys, defaults (used when a key is missing; a key of another JSON type is read as the
// description's typed getters read it) and what they drive:
//   "modulatorsRate", else "controlRate"  128   control block size (inverse: 1/size, 1 for 0)
//   "voiceManagerPolyphonyScaling"        4     voices per module voice manager = maxPolyphony x this
//   "maxPolyphony"                        64    layer voice limit
//   "maxLinuxPolyphony"                   16    the layer's second voice limit
//   "flipTempoSyncTimes"                  false tempo-sync selection direction
//   "savePresetsAsParameters"             false presets carry "params"; silence after changes
//   "flipTempoSyncDelays"                 false tempo-synced delays inverted
//   "reloadInitialTemplateWhenReceivingPreset"   false
//   "ignoreSampleLoadsWhenLoadingTemplatePreset" false
//   "silentDelayMsAfterPresetChanges"     0     ms of silence after a preset change
//   "loadSamplesInBackground"             false starts the background sample loader
//   "backgroundSampleLoaderQueueSize"     1024  its queue (read only when loading in background)
//   "samplerVoiceStreamingBufferBits"     18    ring size (2^bits floats) of streaming sampler
//                                               voices, held to 12..22
//   "instrumentOutputGain"                1.0   factor of the instrument's output level
//   "panCenterGainCompensation"           1.0   sine pan law factor
//   "linearPanCenterGainCompensation"     1.0   linear pan law factor
//   (the three factors pass the settings check, SettingsCheck.h: 0 .. 15.85, +24 dB; anything
//   else reads as 1.0 with a log line)
//   "vuMetersFps"                         0     when not 0: VU meter interval 1000 / fps ms
//
// Before `read` runs (a project whose loading stopped early) every setting holds the default
// of this table: the construction values of the control rate and the three gains are these
// defaults too, and for the others the defaults are the sound choice (a project without
// description behaves like one whose description names none of the keys).
//
// Reading also starts the services some keys ask for (`ProjectSettingsServices`) and loads
// the tempo-sync divisions from "tempoDivisions.json" of the main pack (the built-in table when
// that is missing or empty).
//
// `writeKeys` writes the settings back as description keys, so description -> settings ->
// description keeps every value (the pack tool and tests build descriptions with it).
//
// Threading: `read` runs on the main thread during project loading; afterwards the fields
// never change and any thread may read them without locks.

#include <picojson.h>

#include <cstdint>

namespace Halvern {
class PluginDescription;
}

namespace Dvk {

class FileSystem;
class ProjectTempoSyncDivisionsManagers;

// The process-wide services that settings switch on: the background sample loader (its
// sample registries and loader thread) and the VU meter updater. The project implements it
// over the sample subsystem and the editor's updater.
class ProjectSettingsServices {
public:
    virtual ~ProjectSettingsServices() = default;
    // Makes sure the sample metadata registry, the in-memory sample data registry and the
    // loader thread exist (in that order) and starts the loader with `queueSize` entries (a
    // loader keeps the queue it made first).
    virtual void startBackgroundSampleLoader(int64_t queueSize) = 0;
    // Gets the VU meter updater (creating it) and sets its timer interval.
    virtual void setVuMetersInterval(int32_t milliseconds) = 0;
};

struct ProjectSettings {
    static constexpr int32_t kDefaultControlBlockSize = 128;
    static constexpr int64_t kDefaultBackgroundLoaderQueueSize = 1024;

    int32_t controlBlockSize = kDefaultControlBlockSize;
    float inverseControlBlockSize = 1.0f / kDefaultControlBlockSize;
    float instrumentOutputGain = 1.0f;
    float panCenterGainCompensation = 1.0f;
    float linearPanCenterGainCompensation = 1.0f;
    int64_t maxPolyphony = 64;
    int64_t maxLinuxPolyphony = 16;
    int64_t voiceManagerPolyphonyScaling = 4;
    bool flipTempoSyncTimes = false;
    bool flipTempoSyncDelays = false;
    bool savePresetsAsParameters = false;
    bool reloadInitialTemplateWhenReceivingPreset = false;
    bool ignoreSampleLoadsWhenLoadingTemplatePreset = false;
    int64_t silentDelayMsAfterPresetChanges = 0;
    bool loadSamplesInBackground = false;
    // Read along with the stored settings so that they round-trip; not used after loading.
    int64_t backgroundSampleLoaderQueueSize = kDefaultBackgroundLoaderQueueSize;
    static constexpr int64_t kDefaultStreamingBufferBits = 18;
    static constexpr int64_t kMinStreamingBufferBits = 12;
    static constexpr int64_t kMaxStreamingBufferBits = 22;
    int64_t samplerVoiceStreamingBufferBits = kDefaultStreamingBufferBits;
    int64_t vuMetersFps = 0;

    // Reads every key from `description`, in the order of the table, then, when asked for,
    // starts the background loader and sets the VU meter interval through `services` (none:
    // the values are only stored), then loads the tempo divisions from `mainPack` (none: the
    // built-in table) into `tempoDivisions` (none: not loaded).
    void read(const Halvern::PluginDescription& description, ProjectSettingsServices* services,
              FileSystem* mainPack, ProjectTempoSyncDivisionsManagers* tempoDivisions);

    // Number of voices a module's voice manager allocates.
    int64_t voicesPerModule() const { return maxPolyphony * voiceManagerPolyphonyScaling; }
    // The VU meter interval that "vuMetersFps" asks for (1000 / fps, integer division), or 0
    // when it asks for none.
    int32_t vuMetersIntervalMs() const;

    // Writes each setting as its description key ("modulatorsRate" for the control rate)
    // into `keys`, keeping other members.
    void writeKeys(picojson::object& keys) const;
};

} // namespace Dvk
