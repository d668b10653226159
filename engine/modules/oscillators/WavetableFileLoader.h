#pragma once
// Dvk::Osc::WavetableFileLoader: the wavetable-file side of one wavetable oscillator module:
// the list of the data pack's system wavetables, loading a named wavetable file into a set
// (sharing sets between modules through WavetableDataRegistry) and publishing it to the
// module's voices through the module's WavetableSetHolder.
//
// Names: a ".dvks" sample description (a system wavetable "wavetables/..." of the data pack, or
// "<NAME>:path" in the content NAME), whose metadata names the file that holds the frames; or a
// ".wav", ".WAV", ".flac", ".FLAC" file read through the project's data-folder content. A
// wavetable file holds exactly 1 channel and numWavetables x wavetableLength frames (the
// module's settings when it is loaded); nothing else in it is used. Names that lie outside the
// content ("../", absolute paths) are refused before any file is opened.
//
// What changes the current set: only loadWavetable. The same name again does nothing, an empty
// name keeps the current set, a name that yields nothing keeps the current set (but is
// remembered, so asking for it again does nothing until another name was asked for). A WAV or
// FLAC file of another layout shows the alert "Error" / "This file is not a wavetable"; every
// other failure (a missing or unreadable description, sizes that are no wavetable of the
// module's layout, missing frames) leaves one log line naming the wavetable and the problem. Until the first successful load the set is empty (voices are silent).
//
// Threading: every operation runs on the main thread, synchronously (files are decoded and sets
// built before loadWavetable returns). The audio thread only reads the holder (see
// WavetableSetHolder).

#include <string>
#include <vector>

#include "engine/modules/oscillators/WavetableFileContext.h"
#include "engine/modules/oscillators/WavetableSetHolder.h"
#include "engine/modules/sampledata/InMemorySampleData.h"

namespace Dvk {
class SampleMetaData;
}

namespace Dvk::Osc {

class WavetableFileLoader {
public:
    // The folder of the data pack that holds the system wavetables.
    static constexpr const char* kSystemFolder = "wavetables/";
    static constexpr const char* kAlertTitle = "Error";
    static constexpr const char* kNotAWavetable = "This file is not a wavetable";
    // Root key written into the metadata of loaded wavetable data (a row is one cycle).
    static constexpr int32_t kWavetableRootNote = 24;

    // The context must outlive the loader. Lists nothing yet (see reloadSystemWavetables).
    explicit WavetableFileLoader(WavetableFileContext& context);
    WavetableFileLoader(const WavetableFileLoader&) = delete;
    WavetableFileLoader& operator=(const WavetableFileLoader&) = delete;

    // Fills the system list: every ".dvks" file under "wavetables/" of the data pack (any
    // depth), relative to that folder, sorted byte-wise. Empty without a data pack or folder.
    void reloadSystemWavetables();

    // Makes the named wavetable current (see the file comment).
    void loadWavetable(const std::string& name);

    // The sample metadata of a ".dvks" name ("\" read as "/"), owned by the sample metadata
    // registry; null when its content is not loaded. When the content holds no file at the
    // path and the module belongs to an instrument, the content of the instrument's current
    // preset is used instead (when there is one).
    const SampleMetaData* openWavetableFile(const std::string& name);
    // Loads and installs the frames of a wavetable description; silent when the metadata is
    // null, does not describe a wavetable or its frames cannot be had.
    void loadWavetableFromMetaData(const SampleMetaData* metaData);
    // Builds a set from the data, registers it under the data's metadata path and publishes
    // it. Nothing for empty data or data that cannot give the set (wrong layout, no memory).
    void installWavetableData(const InMemorySampleData::Ptr& data);
    // A set from the data's first channel with the module's current settings; empty when the
    // data does not hold numWavetables x wavetableLength mono frames. The set comes from the
    // process-wide WavetableSetCache: one built earlier from the same file, frames and options,
    // by any module of any instance, is shared instead of built again.
    WavetableSet::Ptr buildWavetableSet(const InMemorySampleData::Ptr& data) const;
    // Publishes the set (may be empty) to the voices and tells the context.
    void setWavetableSet(WavetableSet::Ptr set);
    // True when the metadata describes 1 channel of numWavetables x wavetableLength frames.
    bool isWavetableSampleData(const SampleMetaData* metaData) const;

    const std::string& getWavetableName() const noexcept { return wavetableName; }
    const std::vector<std::string>& getSystemWavetables() const noexcept { return systemWavetables; }
    // The module's set, read by its voices.
    WavetableSetHolder& getHolder() noexcept { return holder; }
    const WavetableSetHolder& getHolder() const noexcept { return holder; }
    const WavetableSet::Ptr& getWavetableSet() const noexcept { return holder.getWavetableSet(); }

private:
    WavetableFileContext& context;
    WavetableSetHolder holder;
    std::string wavetableName;
    std::vector<std::string> systemWavetables;
};

} // namespace Dvk::Osc
