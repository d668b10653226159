#pragma once
// Dvk::ProjectServices: the project values modules read (project settings and the plug-in
// description), as the narrow interface the module model builds on; `Dvk::DvkProject`
// implements it, tests implement it with small doubles. It lives with the project so that the
// project never includes the module model (see InstrumentServices.h for the model's side).
//
// Threading: main thread, except where an operation says otherwise (the values marked "Read on
// the audio thread" are plain values read there too).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/project/TempoSyncDivisions.h"

namespace picojson {
class value;
}

namespace Dvk {

class FileSystem;
class SampleFileContent;

// The project values modules read (project settings and the plug-in description).
class ProjectServices : public TempoSyncProjectView {
public:
    ~ProjectServices() override = default;

    // "controlBlockSize" and its reciprocal. Read on the audio thread.
    virtual int32_t getControlBlockSize() const noexcept = 0;
    virtual float getInverseControlBlockSize() const noexcept = 0;
    // "maxPolyphony", "maxLinuxPolyphony", "voiceManagerPolyphonyScaling".
    virtual int32_t getMaxPolyphony() const noexcept = 0;
    virtual int32_t getMaxLinuxPolyphony() const noexcept = 0;
    virtual int32_t getVoiceManagerPolyphonyScaling() const noexcept = 0;
    // "panCenterGainCompensation". Read on the audio thread.
    virtual float getPanCenterGainCompensation() const noexcept = 0;
    // The plug-in description's "midiNoteDisplayOffset" (0 when absent).
    virtual int32_t getMidiNoteDisplayOffset() const noexcept = 0;
    // The project's default tempo-sync division list: the short list of its table.
    virtual const TempoSyncDivisionsManager& getDefaultTimeDivisions() const noexcept = 0;
    // The member named by the type id inside the description's "overrideSettings", or null.
    virtual const picojson::value* getOverrideSettings(const std::string& typeId) const = 0;

    // ---- sample contents (defaults: a project without packs) ----
    // Every pack as a sample content, in the project's order (the user content last).
    virtual const std::vector<SampleFileContent*>& getSampleContents() const {
        static const std::vector<SampleFileContent*> none;
        return none;
    }
    // The content of the engine's data folder (the user content), through which WAV and FLAC
    // names are read; null when the project has none.
    virtual const SampleFileContent* getDataFolderContent() const { return nullptr; }
    // The description's "loadSamplesInBackground": sampler engines then have their in-memory
    // samples decoded by the background loader thread instead of at once.
    virtual bool getLoadSamplesInBackground() const { return false; }
    // The description's "samplerVoiceStreamingBufferBits" (18; held to 12..22): the ring size
    // of streaming sampler voices, 2^bits floats.
    virtual int32_t getSamplerStreamingBufferBits() const { return 18; }
    // The main data pack's file system (data such as "modulationMatrixConfig.json"); none when
    // the project has no pack. Main thread.
    virtual FileSystem* getMainPackFileSystem() { return nullptr; }
};

} // namespace Dvk
