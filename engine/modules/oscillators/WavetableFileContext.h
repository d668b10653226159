#pragma once
// Dvk::Osc::WavetableFileContext: what loading wavetable files needs of the oscillator module
// that loads them and of its project and instrument. The wavetable oscillator implements it
// (forwarding to its project, instrument and settings); tests use doubles.
//
// Threading: main thread only, like all wavetable loading.

#include <string>
#include <vector>

#include "engine/modules/oscillators/WavetableSet.h"

namespace Dvk {
class SampleFileContent;
}

namespace Dvk::Osc {

class WavetableFileContext {
public:
    virtual ~WavetableFileContext();

    // The project's loaded contents in order, the data pack first; empty when none is loaded.
    virtual std::vector<SampleFileContent*> getContents() const = 0;
    // The content the project built for the engine's data folder; WAV and FLAC names are read
    // through it. May be none.
    virtual const SampleFileContent* getDataFolderContent() const = 0;
    // Whether the module belongs to an instrument.
    virtual bool hasInstrument() const = 0;
    // The content the instrument's current preset was loaded from; may be none.
    virtual SampleFileContent* getPresetContent() const = 0;
    // The module's settings that shape a set, as they are at the moment of the call.
    virtual WavetableSetOptions getSetOptions() const = 0;
    // Told after a set was published (the module bumps its waveformVersion so that waveform
    // displays redraw).
    virtual void onWavetableSetPublished() {}

    // The content a path belongs to, as the project's content lookup answers it: an empty
    // path gives none; a path beginning with "<" names a content by the four characters after
    // it and loses its first seven characters ("<", the name, ">", ":"), giving that content
    // or none; any other path gives the first content (the data pack), or none without one.
    // The default answers from getContents().
    virtual SampleFileContent* getContentForPath(std::string& path) const;
};

} // namespace Dvk::Osc
