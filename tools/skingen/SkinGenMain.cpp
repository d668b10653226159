// zorv-skingen: writes the bitmaps of the factory skin (SkinBitmaps.h), drawn from code.
//
//   zorv-skingen list
//       One line per bitmap: file name and what it shows.
//   zorv-skingen write <name> <file.png>
//       One bitmap (named as "list" names it) into a file.
//   zorv-skingen all <folder> [<scale>]
//       Every bitmap as <folder>/<name>; the folder is created when missing. With a scale (the
//       editor's, 0.25 to 8) every bitmap is that many times larger, drawn from the same shapes.
//
// Exit status: 0 success, 1 a file could not be written, 2 wrong arguments.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/skingen/SkinBitmaps.h"

namespace {

using zorv::skingen::SkinBitmap;
using zorv::skingen::skinBitmaps;

int usage() {
    std::fprintf(stderr,
                 "usage: zorv-skingen list\n"
                 "       zorv-skingen write <name> <file.png>\n"
                 "       zorv-skingen all <folder> [<scale>]\n");
    return 2;
}

bool writeBitmap(const SkinBitmap& bitmap, const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = bitmap.draw().encodePng();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (bytes.empty() || !out) {
        std::fprintf(stderr, "zorv-skingen: cannot write %s\n", file.string().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "list") {
        for (const SkinBitmap& bitmap : skinBitmaps())
            std::printf("%-20s %s\n", bitmap.name.c_str(), bitmap.what.c_str());
        return 0;
    }
    if (args.size() == 3 && args[0] == "write") {
        for (const SkinBitmap& bitmap : skinBitmaps())
            if (bitmap.name == args[1])
                return writeBitmap(bitmap, args[2]) ? 0 : 1;
        std::fprintf(stderr, "zorv-skingen: no bitmap named %s (see \"list\")\n", args[1].c_str());
        return 2;
    }
    if ((args.size() == 2 || args.size() == 3) && args[0] == "all") {
        if (args.size() == 3) {
            char* end = nullptr;
            const float scale = std::strtof(args[2].c_str(), &end);
            if (end == args[2].c_str() || *end != '\0' || !(scale >= 0.25f && scale <= 8.0f))
                return usage();
            zorv::skingen::SkinCanvas::setScale(scale);
        }
        std::error_code error;
        std::filesystem::create_directories(args[1], error);
        for (const SkinBitmap& bitmap : skinBitmaps())
            if (!writeBitmap(bitmap, std::filesystem::path(args[1]) / bitmap.name))
                return 1;
        return 0;
    }
    return usage();
}
