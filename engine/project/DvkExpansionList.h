#pragma once
// The content of a project: the main data pack, the expansion packs found beside it and the
// user content of the data folder, and the resolution of content paths. The project owns one
// list and forwards its content operations to it; the list reaches the project only through
// `ExpansionHost` (DvkExpansion.h).
//
// Loading (`loadContent`, in this order):
// 1. every expansion is deleted; the path is kept as the data pack path;
// 2. the main pack is appended as element 0, whether or not it opens;
// 3. the user content is opened on the host's data folder; when that folder does not open the
//    alert "Error" / "<data folder> is missing" is shown and loading stops;
// 4. without a "vstid" in the plug-in description loading stops;
// 5. every file at the top of the data folder whose extension is ".dvkz" and whose name is not
//    "data.dvkz" is added, in the order the folder lists them, when it opens and its
//    content description carries the same "vstid" (exact); others are skipped silently;
// 6. each string of the description's "extraExpansionFolders" array is added the same way as
//    the data pack path + "/" + the string (other elements are skipped);
// 7. the user content's presets are listed again.
// `loadContent` answers true when all steps ran (the project then reads its settings).
//
// Content paths: "<" + four-character expansion id + ">:" + path names a file of that
// expansion ("HOME" the user content); a path without prefix names the main pack.
//
// Threading: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "engine/project/DvkExpansion.h"

namespace Dvk {

class DvkExpansionList {
public:
    static constexpr const char* kDataPackName = "data.dvkz";
    static constexpr const char* kPackExtension = ".dvkz";

    explicit DvkExpansionList(ExpansionHost& host) : host(&host) {}
    DvkExpansionList(const DvkExpansionList&) = delete;
    DvkExpansionList& operator=(const DvkExpansionList&) = delete;

    // See the file comment.
    bool loadContent(const std::string& dataPackPath);

    // The steps of `loadContent`.
    // A new expansion on `path`; with a non-empty `expectedVstId` it is dropped (none
    // answered) when it has no file system or another "vstid". Appended otherwise.
    DvkExpansion* addExpansion(const std::string& path, const std::string& expectedVstId);
    // Replaces the user content; false (after the alert) when the data folder does not open.
    bool openUserContent();
    void loadExtraExpansionFolders();

    // --- access ---
    int numExpansions() const { return static_cast<int>(expansions.size()); }
    // None outside 0..numExpansions()-1.
    DvkExpansion* getExpansion(int index) const;
    // "HOME" gives the user content; else the first expansion with that id; none otherwise.
    DvkExpansion* getExpansionById(const std::string& id) const;
    // The same without the "HOME" case.
    DvkExpansion* findExpansion(const std::string& id) const;
    // The first expansion whose file system has a file at `path`.
    DvkExpansion* findExpansionWithFile(const std::string& path) const;
    // Resolve a content path and remove a recognised prefix ("<" + 4 characters + ">:") from
    // it. The lenient form falls back to the main pack for an id that names nothing (the
    // prefix is still removed); the strict form looks ids up without "HOME" and answers none
    // then. Without prefix both answer the main pack; an empty path gives none.
    DvkExpansion* getExpansionForPath(std::string& path) const;
    DvkExpansion* getExpansionForPathStrict(std::string& path) const;
    // The strict form that leaves the path as it is.
    DvkExpansion* findExpansionForPath(const std::string& path) const;
    // "" for the main pack (or none while the list is empty), else "<" + id + ">:".
    std::string getPathPrefix(const DvkExpansion* expansion) const;

    DvkExpansion* getUserContent() const { return userContent.get(); }
    const std::string& getDataFolder() const { return dataFolder; }
    const std::string& getDataPackPath() const { return dataPackPath; }

    // The user content's presets.
    int numUserInstruments() const;
    // "" outside the list.
    std::string getUserInstrument(int index) const;
    // Lists the user content's presets again.
    void rescanUserContent();
    // The user content, then every expansion in list order.
    void rescanAllContent();

private:
    ExpansionHost* host;
    std::string dataPackPath;
    std::vector<std::unique_ptr<DvkExpansion>> expansions;
    std::unique_ptr<DvkExpansion> userContent;
    std::string dataFolder;
};

} // namespace Dvk
