#pragma once
// Where scripts may open file systems (`plugin.createFilesystem`).
//
// Scripts are confined to the places the engine gives them: folders (the data folder, the
// user content folder, expansion packs that are folders), everything below them included, and
// single files (expansion packs and archives the project opened). A script path is resolved
// before anything is created or opened:
// - an empty path, or one with a ".." component, is refused;
// - a relative path is taken inside the base folder (the first allowed folder, normally the
//   data folder); an absolute path is taken as it stands;
// - the location is resolved through every symbolic link (the last component included); an
//   existing location must lie inside an allowed folder or be an allowed file;
// - a location that does not exist yet may only be a new entry of an existing folder that
//   lies inside an allowed folder (its name is not a link: a dangling link is refused).
// The allowed places themselves are trusted as given; they are compared in their resolved
// (canonical) forms, so a link to an allowed place is followed, and a link out of one is not.
//
// Confinement is checked when a file system is made; a link swapped in by another process
// between the check and the open is not guarded against (the same rule as the folder file
// system's own confinement).
//
// Threading: main thread (with the scripts); no locks.

#include <optional>
#include <string>
#include <vector>

namespace Dvk {

class DvkProject;

class ScriptPathConfinement {
public:
    struct Resolved {
        std::string path;       // canonical, absolute, no trailing "/"
        bool exists = false;    // something exists there (links followed)
        bool isRegularFile = false;
    };

    // Everything below `folder` (and the folder itself) may be opened. The first folder allowed
    // is the base of relative paths. An empty text is ignored.
    void allowFolder(const std::string& folder);
    // Exactly this file may be opened.
    void allowFile(const std::string& file);
    // The data folder, the user content folder and every expansion of the project: a pack that
    // is a folder as a folder, a pack file as a file. The data folder (the folder of the main
    // data pack) is allowed first and so becomes the base of relative paths.
    void allowProjectContent(const DvkProject& project);
    void clear();
    bool isEmpty() const { return folders.empty() && files.empty(); }

    // The place `path` names when scripts may open or create it, else none. Never throws.
    std::optional<Resolved> resolve(const std::string& path) const;

private:
    std::vector<std::string> folders; // as given; resolved at each check (they may appear later)
    std::vector<std::string> files;
};

} // namespace Dvk
