/*
 * Decides which sample paths a content may read and gives them names that stay distinct between
 * contents. `holdsFile` puts `isContainedSamplePath` in front of the file system, and
 * `resolvePath` builds on its answer.
 */
#include "engine/project/SampleFileContent.h"

#include "engine/project/FileSystem.h"

namespace Dvk {

SampleFileContent::~SampleFileContent() = default;

bool SampleFileContent::holdsFile(const std::string& path) const {
    FileSystem* fs = getContentFileSystem();
    return fs != nullptr && isContainedSamplePath(path) && fs->isFile(path);
}

std::string SampleFileContent::resolvePath(const std::string& path) const {
    return holdsFile(path) ? path : "samples/" + path;
}

std::string SampleFileContent::registryKey(const std::string& path) const {
    const std::string name = getContentName();
    return name.empty() ? path : "<" + name + ">:" + path;
}

std::string SampleFileContent::registryKey(const SampleFileContent* content, const std::string& path) {
    return content != nullptr ? content->registryKey(path) : path;
}

SampleFileContent* SampleFileContent::findByName(const std::vector<SampleFileContent*>& contents,
                                                 const std::string& name) {
    // Null entries are skipped, and among equal names the first in list order wins.
    for (SampleFileContent* content : contents)
        if (content != nullptr && content->getContentName() == name)
            return content;
    return nullptr;
}

bool isContainedSamplePath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    if (path.size() >= 2 && path[1] == ':')
        return false; // drive letter
    size_t begin = 0;
    // The `<=` allows a last pass at the end of the text, so "a/" also yields an empty element,
    // which is accepted.
    while (begin <= path.size()) {
        size_t end = path.find_first_of("/\\", begin);
        if (end == std::string::npos)
            end = path.size();
        // Only an element of exactly two dots is refused: "a/../b" fails although it stays inside,
        // while "a..b" and "..." pass.
        if (path.compare(begin, end - begin, "..") == 0 && end - begin == 2)
            return false;
        begin = end + 1;
    }
    return true;
}

} // namespace Dvk
