#pragma once
// Dvk::Midi::MidiStringArticulationSettings: the strings of the string articulation player:
// "notes" (the open note of each string, JSON integers), "articulation" (the name of each
// string, JSON strings, same order) and "resetMs" (the time without a note-on after which
// the hand position is forgotten; counted as that many seconds, see StringArticulation.h).
// Defaults: a four-string bass, E A D G on 28 33 38 43, 750.
//
// Reading takes each key that is present and well formed: an array with an element of another
// type, or a "resetMs" that is no number, keeps the default. Names are kept whole (the group
// value published while playing holds their first MidiLayerGroupSource::kMaxValueBytes bytes);
// a reset time of 0 or below forgets the position at every block.
//
// Threading: the fields are the main thread's. Every change (reset, setState) publishes an
// immutable copy (`Strings`) that the audio thread reads inside a reader scope (`Reader`); the
// previous copy is freed once its readers have left (ReaderHandOver.h).

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkPlugin.h"
#include "framework/core/ReaderHandOver.h"

namespace Dvk::Midi {

class MidiStringArticulationSettings : public DvkPlugin::Settings {
public:
    struct Strings {
        std::vector<int64_t> notes;
        std::vector<std::string> names;
        int64_t resetMs = 750;
    };

    // The audio thread's view of the published strings for one scope.
    class Reader {
    public:
        explicit Reader(const MidiStringArticulationSettings& settings) noexcept
            : scope(settings.readers), strings(settings.published.load(std::memory_order_acquire)) {}
        const Strings& operator*() const noexcept { return *strings; }
        const Strings* operator->() const noexcept { return strings; }

    private:
        Halvern::ReaderHandOver::Scope scope;
        const Strings* strings;
    };

    MidiStringArticulationSettings();
    ~MidiStringArticulationSettings() override;

    void reset() override;
    using DvkPlugin::Settings::setState;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;

    // The main thread's fields.
    Strings strings;

private:
    void publish();

    std::atomic<const Strings*> published{nullptr};
    mutable Halvern::ReaderHandOver readers;
};

} // namespace Dvk::Midi
