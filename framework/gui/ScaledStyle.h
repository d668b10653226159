#pragma once
// Style records made at one editor scale. A widget class's shared record (its fonts, bitmaps,
// sizes) holds what the style sheet gave at the scale current when it was read, so a scale
// chosen while the process runs needs records of its own: `scaledStyle<T>()` answers the record
// of type T made at the current scale and bitmap folder from the current style sheet, reading a
// new one the first time that scale (or a sheet built anew) is asked for: a record never hands
// out a bitmap borrowed from a sheet that is gone. Records left behind stay until the cleanup
// list runs (Cleanup.h): at most one per scale the editor has shown (and per sheet), and a view
// of a closing editor that draws once more with one never reads freed memory.
//
// Threading: main (editor) thread only, like the style sheet it reads.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/core/Cleanup.h"
#include "framework/gui/GuiProperties.h"

namespace Halvern {

template <typename T>
class ScaledStyles {
public:
    // The record made at the current scale (made now when there is none yet).
    T* current() {
        const float scale = GuiProperties::getScale();
        const std::string& folder = GuiProperties::getScalingFolder();
        const uint64_t sheet = GuiProperties::instance()->getGeneration();
        if (last != nullptr && scale == lastScale && folder == lastFolder && sheet == lastSheet)
            return last;
        std::unique_ptr<T>& slot = made[GuiProperties::scaleTag() + "#" + std::to_string(sheet)];
        if (!slot)
            slot = std::make_unique<T>();
        last = slot.get();
        lastScale = scale;
        lastFolder = folder;
        lastSheet = sheet;
        return last;
    }

private:
    std::map<std::string, std::unique_ptr<T>> made;
    T* last = nullptr;
    float lastScale = 0.0f;
    std::string lastFolder;
    uint64_t lastSheet = 0;
};

// The process-wide record of T at the current scale (see above).
template <typename T>
T* scaledStyle() {
    return singleton<ScaledStyles<T>>()->current();
}

} // namespace Halvern
