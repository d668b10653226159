#pragma once
// What the sample data needs of a content: the data pack, an expansion pack or the content of
// the engine's data folder. The project's content class implements it; tests use doubles.
//
// Sample paths that come from metadata (".dvks" "P"/"p"), presets or multisample maps are
// always read through a content's file system, never opened as disk paths, and a path that is
// absolute or climbs out of its root ("..") is refused before the file system sees it
// (`isContainedSamplePath`). A file the user picks on disk is read through a content whose file
// system is a folder file system made with `PathAccess::TrustedAbsolute`.
//
// Threading: the getters are read from the main thread and from the sample loader thread; a
// content must outlive the metadata lookups and sample files that use it.

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk {

class FileSystem;

class SampleFileContent {
public:
    virtual ~SampleFileContent();

    // The content's four-character name ("<" + name + ">:" prefixes its qualified paths).
    virtual std::string getContentName() const = 0;
    // The content's file system; may be none.
    virtual FileSystem* getContentFileSystem() const = 0;
    // The integer "masterKey" of the content's description (0 when absent).
    virtual uint32_t getMasterKey() const = 0;
    // The plug-in description's boolean "addPathToDvkr" (default false).
    virtual bool getAddPathToDvkr() const = 0;
    // Re-reads the content's lists of multisamples, presets and samples after an import.
    virtual void rescanContent() = 0;
    // The content's multisample names, in its list order (none by default).
    virtual std::vector<std::string> getMultisampleNames() const { return {}; }

    // The path itself when the file system holds it, else "samples/" followed by the path.
    std::string resolvePath(const std::string& path) const;
    // True when the file system holds a regular file at the path and the path is contained.
    bool holdsFile(const std::string& path) const;

    // The registry key of a path of this content: "<name>:" + path, so that the same path in two
    // contents names two samples. Without a name the path itself.
    std::string registryKey(const std::string& path) const;
    static std::string registryKey(const SampleFileContent* content, const std::string& path);

    // The content named `name` in the list, or none (linear search).
    static SampleFileContent* findByName(const std::vector<SampleFileContent*>& contents,
                                         const std::string& name);
};

// True for a path that stays inside a content: not empty, not absolute ("/" or "\" first, or a
// drive letter), and without a ".." element (separators "/" and "\").
bool isContainedSamplePath(const std::string& path);

} // namespace Dvk
