#pragma once
// Zipped skins. `resolveFolder` answers the folder to load a skin from: a folder as it is, a
// ".zip" archive unpacked into a fresh private temporary folder (mode 0700), or empty text
// when there is nothing to load (a missing path, another kind of file, an archive that cannot
// be opened).
//
// Confinement: an entry is written only when its target stays inside the temporary folder.
// Entries with absolute names, with ".." components, symbolic-link entries and any entry whose
// canonical target does not lie below the folder's canonical path are skipped. Failures of
// single entries are ignored.
//
// Limits (SkinReader.h): an entry that inflates to more than kMaxSkinFileBytes is left out, and
// unpacking stops once kMaxSkinBytes have been written, each with the alert of a damaged skin.
//
// Each archive (by canonical path) is unpacked once per process; the folders are removed, with
// their contents, when the cleanup list deletes this registry (Cleanup.h). A later request
// unpacks again.
//
// Threading: main (editor) thread only.

#include <map>
#include <string>

namespace Halvern {

class SkinArchive {
public:
    SkinArchive() = default;
    SkinArchive(const SkinArchive&) = delete;
    SkinArchive& operator=(const SkinArchive&) = delete;
    // Removes every folder unpacked so far.
    ~SkinArchive();

    static std::string resolveFolder(const std::string& path);

private:
    std::string unpack(const std::string& archivePath);

    std::map<std::string, std::string> unpacked;  // canonical archive path -> folder
};

} // namespace Halvern
