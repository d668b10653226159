/*
 * Decides whether a path named by a script falls inside the permitted places, by comparing
 * canonical forms obtained from the file system. The allow methods fill two lists, and the order
 * of the folder list matters because its first entry anchors relative paths. resolve checks the
 * text, makes a full path, and then treats existing locations and new entries separately. A
 * refusal, a path that cannot be resolved and a caught exception all give the same empty result.
 */
#include "engine/script/ScriptPathConfinement.h"

#include <cstdlib>
#include <sys/stat.h>

#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"

namespace Dvk {

namespace {

// The canonical form of an existing path (every link resolved), or none.
std::optional<std::string> canonicalOf(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    // Given a null buffer, realpath allocates the result with malloc, so it is copied and released
    // with free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// `inner` is `outer` or lies below it (both canonical).
bool isWithin(const std::string& inner, const std::string& outer) {
    if (inner == outer) {
        return true;
    }
    // The trailing slash makes the prefix end at a component boundary: "/data/packs" is not within
    // "/data/pack", though the text starts the same. The root already ends in a slash; adding
    // another would give "//", which no canonical path below it starts with.
    const std::string base = outer.back() == '/' ? outer : outer + "/";
    return inner.compare(0, base.size(), base) == 0;
}

// Compares whole components, so "a/../b" is caught at its second component while "a..b" passes.
// The loop also accepts start equal to the size, which covers the empty component after a trailing
// slash.
bool hasParentComponent(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void ScriptPathConfinement::allowFolder(const std::string& folder) {
    if (!folder.empty()) {
        folders.push_back(folder);
    }
}

void ScriptPathConfinement::allowFile(const std::string& file) {
    if (!file.empty()) {
        files.push_back(file);
    }
}

void ScriptPathConfinement::allowProjectContent(const DvkProject& project) {
    const DvkExpansionList& content = project.getContent();
    const std::string& packPath = content.getDataPackPath();
    const size_t slash = packPath.find_last_of('/');
    if (slash != std::string::npos) {
        // "/game/main.dat" gives "/game". For "/main.dat" the text before the slash is empty and
        // allowFolder would ignore it, so the root is passed explicitly. Without a slash nothing
        // is added here.
        allowFolder(slash == 0 ? std::string("/") : packPath.substr(0, slash));
    }
    allowFolder(project.getDataFolder());
    for (int i = 0; i < content.numExpansions(); ++i) {
        const DvkExpansion* expansion = content.getExpansion(i);
        if (expansion == nullptr) {
            continue;
        }
        // The kind is decided once, now. A path that does not exist yet counts as a file, so only
        // that exact path is permitted if it appears later.
        if (isFolder(expansion->getPath())) {
            allowFolder(expansion->getPath());
        } else {
            allowFile(expansion->getPath());
        }
    }
}

void ScriptPathConfinement::clear() {
    folders.clear();
    files.clear();
}

std::optional<ScriptPathConfinement::Resolved> ScriptPathConfinement::resolve(const std::string& path) const {
    try {
        if (path.empty() || hasParentComponent(path)) {
            return std::nullopt;
        }
        std::string full;
        if (path[0] == '/') {
            full = path;
        } else {
            // Without an allowed folder a relative path has no base, even when single files are
            // allowed. With "/data" first, "mods/a" becomes "/data/mods/a".
            if (folders.empty()) {
                return std::nullopt;
            }
            full = folders.front();
            if (full.back() != '/') {
                full += '/';
            }
            full += path;
        }
        // Trailing slashes would leave an empty last component and make lstat follow a final link
        // instead of reporting it. A lone "/" is kept.
        while (full.size() > 1 && full.back() == '/') {
            full.pop_back();
        }

        // A folder that cannot be resolved at this moment drops out and permits nothing in this
        // call.
        std::vector<std::string> allowedFolders;
        for (const std::string& folder : folders) {
            if (auto canonical = canonicalOf(folder)) {
                allowedFolders.push_back(*canonical);
            }
        }
        const auto inAllowedFolder = [&](const std::string& canonical) {
            for (const std::string& folder : allowedFolders) {
                if (isWithin(canonical, folder)) {
                    return true;
                }
            }
            return false;
        };

        struct stat info {};
        // stat follows links, so the file type reported below belongs to the target, and a
        // dangling link fails here and is left to the lstat test.
        if (::stat(full.c_str(), &info) == 0) {
            const auto canonical = canonicalOf(full);
            if (!canonical) {
                return std::nullopt;
            }
            bool allowed = inAllowedFolder(*canonical);
            // Single files are consulted only when no folder matched. Both sides are resolved, so
            // a link to an allowed file matches it.
            for (size_t i = 0; !allowed && i < files.size(); ++i) {
                const auto file = canonicalOf(files[i]);
                allowed = file && *file == *canonical;
            }
            if (!allowed) {
                return std::nullopt;
            }
            return Resolved{*canonical, true, S_ISREG(info.st_mode)};
        }

        // Nothing there (or a dangling link, which is refused): a new entry of an allowed folder.
        if (::lstat(full.c_str(), &info) == 0) {
            return std::nullopt;
        }
        // "/data/new/save" splits into the parent "/data/new" and the name "save". A slash is
        // always found: an absolute path starts with one, and a relative path was joined to its
        // base with one.
        const size_t slash = full.find_last_of('/');
        const std::string name = full.substr(slash + 1);
        const std::string parent = slash == 0 ? std::string("/") : full.substr(0, slash);
        if (name.empty() || name == ".") {
            return std::nullopt;
        }
        // Resolving the parent puts links in the middle of the path to the test at their real
        // target. Only one missing level is accepted, since the parent itself must be an existing
        // folder.
        const auto canonicalParent = canonicalOf(parent);
        if (!canonicalParent || !isFolder(*canonicalParent) || !inAllowedFolder(*canonicalParent)) {
            return std::nullopt;
        }
        const std::string joined = canonicalParent->back() == '/' ? *canonicalParent + name : *canonicalParent + "/" + name;
        return Resolved{joined, false, false};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Dvk
