#pragma once
// What a skin can make the editor read, and the one reader of skin files on disk.
//
// A skin is outside input: the style sheet's skin folder, the folders merged into the sheet
// later, a zipped skin's unpacked folder, and the skin pieces (style sheets, bitmaps, fonts)
// that content packs hand over through their own file systems. A file it names is read only
// when
// - it lies inside one of the skin's folders (`addFolder`) once ".." parts and symbolic links
//   are resolved: an absolute path elsewhere, a "../" escape or a link out of the folder is
//   refused;
// - it is a regular file: devices (/dev/urandom never ends), FIFOs (opening one would wait for
//   a writer; it is opened without blocking), sockets and folders are refused;
// - it keeps within the limits below, checked before it is read, and for an image before it is
//   decoded (from the size its header declares).
// Each refusal shows the alert of a damaged skin (title "Dravik Engine", text "The skin is
// damaged: <file> <reason>; it is left out."), once per file for the reader's life, and the
// value stays absent (no bitmap, no font, the style file not merged). A missing file inside the
// skin is no damage: it stays absent without an alert.
//
// Limits (a skin is a few MiB; the factory skin is well under one):
// - a style sheet file: kMaxSkinStyleSheetBytes (1 MiB). Sheets are parsed whole into a table
//   that lives as long as the process, so a large one costs memory for good.
// - any other file (bitmap, font): kMaxSkinFileBytes (32 MiB), room for a large CJK font.
// - a bitmap: its header's width and height within the decoder's limits (kMaxPngSide a side,
//   kMaxPngPixels in all, PngCodec.h): a 30,000 x 30,000 picture is refused unread.
// - one skin (the reader's life, i.e. the style sheet's): kMaxSkinBytes (256 MiB) of files
//   read, and kMaxSkinPixels (128 megapixels, 512 MiB of pixel memory) of decoded bitmaps,
//   which the sheet keeps until it goes.
//
// Threading: main (editor) thread only, like the style sheet that owns it.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Halvern {

inline constexpr uint64_t kMaxSkinStyleSheetBytes = uint64_t(1) << 20;
inline constexpr uint64_t kMaxSkinFileBytes = uint64_t(32) << 20;
inline constexpr uint64_t kMaxSkinBytes = uint64_t(256) << 20;
inline constexpr uint64_t kMaxSkinPixels = uint64_t(128) << 20;

// The alert of a damaged skin, for `file` and the reason it was refused.
void reportDamagedSkin(const std::string& file, const std::string& reason);

class SkinReader {
public:
    enum class Place { Inside, Missing, Outside };

    // Adds a folder whose files belong to the skin (kept canonical; a missing folder adds
    // nothing; adding one twice changes nothing).
    void addFolder(const std::string& folder);
    bool hasFolders() const { return !folders.empty(); }
    // Where `path` (absolute, or relative to the current folder) leads: inside a folder of the
    // skin and existing, inside but missing, or outside every folder.
    Place locate(const std::string& path) const;

    // Reads a file of the skin (at most `maxBytes`, and within the skin's budget) into `bytes`.
    // False when the file is missing (quietly) or refused (with the alert).
    bool readFile(const std::string& path, uint64_t maxBytes, std::string& bytes);
    // Bytes of `size` that a content pack hands over for the skin under `name`: false, with
    // the alert, when they exceed `maxBytes` or the skin's budget; otherwise they are counted.
    bool admitBytes(const std::string& name, uint64_t size, uint64_t maxBytes);
    // An image about to be decoded: false, with the alert, when its header declares a size
    // beyond a bitmap's limits or the skin's pixel budget; otherwise its pixels are counted.
    // Bytes that are no PNG pass (the decoder refuses them quietly).
    bool admitImage(const std::string& name, const void* data, size_t size);
    // Shows the alert for `file` unless it was shown for that file already.
    void refuse(const std::string& file, const std::string& reason);

    uint64_t bytesRead() const { return bytes; }
    uint64_t pixelsAdmitted() const { return pixels; }

private:
    std::vector<std::string> folders;  // canonical, without a trailing "/"
    uint64_t bytes = 0;
    uint64_t pixels = 0;
    std::set<std::string> refused;
};

} // namespace Halvern
