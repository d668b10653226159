/*
 * Picks the content that serves a path, cutting a content prefix off the caller's string in place.
 */
#include "engine/modules/oscillators/WavetableFileContext.h"

#include "engine/project/SampleFileContent.h"

namespace Dvk::Osc {

WavetableFileContext::~WavetableFileContext() = default;

SampleFileContent* WavetableFileContext::getContentForPath(std::string& path) const {
    if (path.empty())
        return nullptr;
    const std::vector<SampleFileContent*> contents = getContents();
    if (path.front() == '<') {
        const std::string name = path.substr(1, 4);
        // "<ABCD>:a/b.dvks" gives the name "ABCD" and leaves "a/b.dvks"; a string shorter than
        // seven characters becomes empty.
        path.erase(0, 7);
        return SampleFileContent::findByName(contents, name);
    }
    return contents.empty() ? nullptr : contents.front();
}

} // namespace Dvk::Osc
