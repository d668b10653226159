#pragma once
// Style records made at one editor scale. A widget class's shared record (its fonts, bitmaps,
// sizes) holds what the style sheet gave at the scale current when it was read. The scale can
// change while the process runs: an editor opened on a screen too small for the kept scale takes
// a smaller one (EditorScale.h), and a plug-in made later takes the "scaling" the configuration
// holds by then. Records of the first scale would then give that editor wrong sizes, fonts and
// bitmaps, so each scale gets records of its own: `scaledStyle<T>()` answers the record
// of type T made at the current scale and bitmap folder from the current style sheet, reading a
// new one the first time that scale (or a sheet built anew) is asked for: a record never hands
// out a bitmap borrowed from a sheet that is gone. Records left behind stay until the cleanup
// list runs (Cleanup.h): at most one per scale the editor has shown (and per sheet), and a view
// of a closing editor that draws once more with one never reads freed memory.
//
// The bookkeeping is written once for every record type (ScaledStyleRecords, over records it
// knows only by the two functions that make and delete them): one map type and one lookup for
// the editor's some hundred widget record types, each a class template's instance per style
// class name, instead of one of each per type.
//
// Threading: main (editor) thread only, like the style sheet it reads.

#include <cstdint>
#include <map>
#include <string>

#include "framework/core/Cleanup.h"

namespace Halvern {

// The records of one type, one per scale, bitmap folder and style sheet; they are deleted with it.
class ScaledStyleRecords {
public:
    using Make = void* (*)();
    using Delete = void (*)(void*);

    ScaledStyleRecords(Make make, Delete erase) : make(make), erase(erase) {}
    ~ScaledStyleRecords();
    ScaledStyleRecords(const ScaledStyleRecords&) = delete;
    ScaledStyleRecords& operator=(const ScaledStyleRecords&) = delete;

    // The record made at the current scale (made now when there is none yet).
    void* current();

private:
    Make make;
    Delete erase;
    std::map<std::string, void*> made;
    void* last = nullptr;
    float lastScale = 0.0f;
    std::string lastFolder;
    uint64_t lastSheet = 0;
};

template <typename T>
class ScaledStyles : public ScaledStyleRecords {
public:
    ScaledStyles()
        : ScaledStyleRecords([]() -> void* { return new T(); }, [](void* record) { delete static_cast<T*>(record); }) {}

    T* current() { return static_cast<T*>(ScaledStyleRecords::current()); }
};

// The process-wide record of T at the current scale (see above).
template <typename T>
T* scaledStyle() {
    return singleton<ScaledStyles<T>>()->current();
}

} // namespace Halvern
