// zorv-pack: builds, lists and extracts packed data files (the format of "data.dvkz").
//
//   zorv-pack pack <folder> <pack-file> [--encoding plain|xor|table]
//       Writes a new pack holding every readable file below <folder> (names relative to it,
//       "/" separators). Files and folders whose name begins with "." are left out, and so is
//       the pack file itself when it lies inside <folder>. Default encoding: table.
//       Order: "pluginDescription.json", then "parameters.json", then the other files of the top
//       folder, then everything below it, each group in name order. A reader of a pack cut
//       short keeps every entry before the cut, so a damaged copy loses samples and presets,
//       never the description or the parameters a host maps its session by.
//   zorv-pack list <pack-file>
//       One line per entry: flags, size in bytes, name (in name order).
//   zorv-pack extract <pack-file> <folder>
//       Writes every entry below <folder> (created when missing). Names that would leave the
//       folder ("..", absolute names, links out of it) are refused and reported.
//
// Exit status: 0 success, 1 something failed, 2 wrong arguments.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/project/FolderFileSystem.h"
#include "engine/project/PackedFile.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: zorv-pack pack <folder> <pack-file> [--encoding plain|xor|table]\n"
                 "       zorv-pack list <pack-file>\n"
                 "       zorv-pack extract <pack-file> <folder>\n");
    return 2;
}

bool hasDotComponent(const std::string& path) {
    size_t start = 0;
    while (start < path.size()) {
        if (path[start] == '.')
            return true;
        const size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return false;
}

// Where a file goes in the pack: the plug-in description, the parameter list, the other files
// of the top folder, everything in sub folders.
int packRank(const std::string& path) {
    if (path == "pluginDescription.json")
        return 0;
    if (path == "parameters.json")
        return 1;
    return path.find('/') == std::string::npos ? 2 : 3;
}

void sortForPack(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        const int ra = packRank(a);
        const int rb = packRank(b);
        return ra != rb ? ra < rb : a < b;
    });
}

int pack(const std::string& folder, const std::string& packPath, uint8_t flags) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "zorv-pack: %s is not a folder\n", folder.c_str());
        return 1;
    }
    // Leave the pack itself out when it is written inside the folder.
    const fs::path packCanonical = fs::weakly_canonical(fs::path(packPath), ec);
    const fs::path folderCanonical = fs::weakly_canonical(fs::path(folder), ec);
    std::string selfName;
    const std::string rel = packCanonical.lexically_relative(folderCanonical).string();
    if (!rel.empty() && rel.rfind("..", 0) != 0)
        selfName = rel;

    if (!Dvk::VirtualFileSystem::createEmpty(packPath)) {
        std::fprintf(stderr, "zorv-pack: cannot create %s\n", packPath.c_str());
        return 1;
    }
    Dvk::PhysicalFileSystem source(folder);
    Dvk::VirtualFileSystem target(packPath);
    std::vector<std::string> paths;
    source.enumerateFiles([&](const std::string& p) { paths.push_back(p); }, "", -1);
    sortForPack(paths);
    int failures = 0, written = 0;
    for (const std::string& path : paths) {
        if (hasDotComponent(path) || path == selfName)
            continue;
        if (!target.copyFile(source, path, path, flags)) {
            std::fprintf(stderr, "zorv-pack: could not add %s\n", path.c_str());
            ++failures;
            continue;
        }
        ++written;
    }
    std::printf("%d entries written to %s\n", written, packPath.c_str());
    return failures ? 1 : 0;
}

int list(const std::string& packPath) {
    Dvk::VirtualFileSystem packed(packPath);
    if (packed.entries().empty()) {
        std::fprintf(stderr, "zorv-pack: %s holds no entries (missing, empty or not a pack)\n", packPath.c_str());
        return 1;
    }
    for (const auto& [name, entry] : packed.entries())
        std::printf("%u %10u %s\n", unsigned(entry.flags), unsigned(entry.size), name.c_str());
    return 0;
}

int extract(const std::string& packPath, const std::string& folder) {
    Dvk::VirtualFileSystem packed(packPath);
    if (packed.entries().empty()) {
        std::fprintf(stderr, "zorv-pack: %s holds no entries (missing, empty or not a pack)\n", packPath.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    Dvk::PhysicalFileSystem out(folder); // confined: names from the pack stay inside
    int failures = 0;
    for (const auto& item : packed.entries()) {
        const std::string& name = item.first;
        bool ok = false;
        try {
            ok = out.copyFile(packed, name, name, 0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zorv-pack: %s: %s\n", name.c_str(), e.what());
        }
        if (!ok) {
            std::fprintf(stderr, "zorv-pack: refused or failed: %s\n", name.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    const std::string& command = args[0];
    if (command == "pack" && (args.size() == 3 || (args.size() == 5 && args[3] == "--encoding"))) {
        uint8_t flags = Dvk::VirtualFileSystem::kFlagSubstitution;
        if (args.size() == 5) {
            if (args[4] == "plain")
                flags = 0;
            else if (args[4] == "xor")
                flags = Dvk::VirtualFileSystem::kFlagXor;
            else if (args[4] != "table")
                return usage();
        }
        return pack(args[1], args[2], flags);
    }
    if (command == "list" && args.size() == 2)
        return list(args[1]);
    if (command == "extract" && args.size() == 3)
        return extract(args[1], args[2]);
    return usage();
}
