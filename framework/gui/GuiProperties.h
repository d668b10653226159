#pragma once
// The style sheet: one process-wide table of style keys ("Class.key") and text values merged
// from the skin's ".properties" files, a table of colour names (the skin's "colors.properties"),
// and caches of the bitmaps and fonts that values name. Widgets ask it for a typed value under
// a key, or under a class name and a key name joined by a dot, and get the parsed value or the
// default they pass.
//
// Set-up: the editor scale and its bitmap folder (`setScaling`, EditorScale.h) and the skin
// folder (`setSkinFolder`) are set before the first `instance()`, which builds the sheet from
// the skin folder current then: colour names, the fonts of "fonts/", and every other
// ".properties" file of the folder tree (the colour file feeds only the colour table). Later
// merges (`mergeProperties`, `addProperties`) add and replace pairs; nothing removes them.
//
// Values: a key counts as present when its text is not empty (`getString` also answers an
// empty text that is present); an absent key gives the caller's default, a present one its
// parse result (below), except that `getBool` falls back to the default for text other than
// "true", "TRUE", "false", "FALSE".
// - int: "0x" and hexadecimal digits, else a decimal (a number followed by other text reads as
//   the number); unreadable text 0; numbers beyond the 32-bit range saturate.
// - float: a decimal; unreadable 0; beyond the float range saturated.
// - colour: "#" and up to 6 hexadecimal characters (RRGGBB, alpha 255) or more (RRGGBBAA);
//   "none" in any case (transparent); or an upper-case name of the colour table whose value is
//   such a "#" text. Anything else is magenta (255, 0, 255, 255).
// - point: "10x20", "(10, 20)" or "10*20" scaled by the GUI scale; "[10, 20]" as written;
//   anything else (0, 0). A rectangle is the points key + ".position" and key + ".size".
// - alignment: "left" 0, "center" 1, "right" 2, else 0.
// - font: a name and "-" parts: a number (size, scaled; 12 unscaled when none), "bold" (+2),
//   "italic" (+4), "underline" (+8), "strikeout" (+16). A font is handed out with a reference
//   for the caller, who releases it (`forget`).
// - bitmap: "none" in any case (none), a name in the bitmap cache, an absolute path, or a path
//   relative to the skin folder and the scaling folder. Bitmaps are borrowed: they live as long
//   as the sheet.
//
// Reading: every file the sheet reads from disk (style files, the colour file, fonts, bitmaps)
// goes through its `SkinReader` (SkinReader.h): only inside the skin's folders (the skin folder
// current at the time of the request, and every folder merged), only regular files, within the
// size limits per file and per skin, images checked against their declared size before they
// are decoded; anything else is refused with the alert of a damaged skin and stays absent. A
// relative bitmap name without a skin folder loads nothing. Folders are walked once each, so
// linked folders that lead back into themselves end.
//
// Lifetime: created on first use, deleted by the process-wide cleanup list (Cleanup.h); a use
// after that builds a new sheet from the settings as they are then.
//
// Threading: main (editor) thread only, like the process-wide settings; no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "framework/gui/CBitmapEx.h"
#include "framework/gui/CFontDescEx.h"
#include "framework/gui/PropertiesLoader.h"
#include "framework/gui/SkinReader.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CRect.h"

namespace Halvern {

using zorv::gui::CColor;
using zorv::gui::CPoint;
using zorv::gui::CRect;

inline constexpr CColor kMagentaColor{255, 0, 255, 255};

class GuiProperties : public PropertiesLoader {
public:
    using Filter = std::function<bool(const std::string& stem)>;

    // The properties text of the file at `path` with its ".png" values rewritten into full
    // paths: the scaling folder is put in front of the value, and a relative result is taken
    // relative to the file's folder.
    class BitmapFixupProperties : public PropertiesLoader {
    public:
        BitmapFixupProperties(const std::string& path, const std::string& text);
    };

    // Builds the sheet from the skin folder (empty folder: an empty sheet).
    GuiProperties();
    ~GuiProperties() override;

    // The singleton, built on first use and registered for cleanup.
    static GuiProperties* instance();

    // ---- Process-wide settings ----------------------------------------------------------------
    static void setScaling(const std::string& scalingFolder, float scale);
    // Stores the folder with a trailing "/" (the folder must not be empty).
    static void setSkinFolder(const std::string& folder);
    static const std::string& getSkinFolder();
    static const std::string& getScalingFolder();
    static float getScale();
    // What caches of scaled things (fonts, bitmaps, style records) add to their keys: nothing at
    // scale 1 without a bitmap folder, else "@<scale>/<folder>".
    static std::string scaleTag();

    // ---- Loading ------------------------------------------------------------------------------
    // Merges one properties file, or every one of a folder tree, whose stem the filter accepts.
    // The folder (a file's folder) becomes one of the skin's folders.
    void mergeProperties(const std::string& path, bool bitmapFixup, const Filter& filter);
    void addProperties(const PropertiesLoader& loader);
    // The folder to load a skin from: the folder itself, or a ".zip" unpacked into a private
    // temporary folder (SkinArchive.h); empty when there is nothing to load.
    static std::string resolveSkinFolder(const std::string& path);
    // Registers each ".ttf" file of `folder`/fonts/ (not its sub-folders) with the toolkit,
    // read through the sheet's reader (`folder` becomes one of the skin's folders).
    static void registerFonts(const std::string& folder);
    // Registers font bytes with the toolkit under `name`; the font is used from then on, whatever
    // fonts were made before (they find their typeface by name when they draw).
    void registerFontData(const std::string& name, const void* bytes, size_t size);

    // ---- Values (key forms and class forms: class + "." + key) ---------------------------------
    std::string getString(const std::string& key, const std::string& def = {}) const;
    bool getBool(const std::string& key, bool def = true) const;
    int32_t getInt(const std::string& key, int32_t def) const;
    float getFloat(const std::string& key, float def) const;
    CColor getColor(const std::string& key, const CColor& def) const;
    CPoint getPoint(const std::string& key, const CPoint& def) const;
    CRect getRect(const std::string& key, const CRect& def = defaultRect()) const;
    int32_t getAlign(const std::string& key, int32_t def) const;
    CBitmapEx* getBitmap(const std::string& key, CBitmapEx* def);
    CFontDescEx* getFont(const std::string& key, CFontDescEx* def);

    std::string getString(const std::string& cls, const std::string& key, const std::string& def) const;
    bool getBool(const std::string& cls, const std::string& key, bool def) const;
    int32_t getInt(const std::string& cls, const std::string& key, int32_t def) const;
    float getFloat(const std::string& cls, const std::string& key, float def) const;
    CColor getColor(const std::string& cls, const std::string& key, const CColor& def) const;
    CPoint getPoint(const std::string& cls, const std::string& key, const CPoint& def) const;
    CRect getRect(const std::string& cls, const std::string& key, const CRect& def) const;
    int32_t getAlign(const std::string& cls, const std::string& key, int32_t def) const;
    CBitmapEx* getBitmap(const std::string& cls, const std::string& key, CBitmapEx* def);
    CFontDescEx* getFont(const std::string& cls, const std::string& key, CFontDescEx* def);

    static CColor defaultColor() { return kMagentaColor; }
    // The font "arial-12", with a reference for the caller.
    CFontDescEx* defaultFont() { return fontFromSpec("arial-12"); }
    static CBitmapEx* defaultBitmap() { return nullptr; }
    static CPoint defaultPoint() { return {0, 0}; }
    static CRect defaultRect() { return {0, 0, 1, 1}; }
    static std::string defaultString() { return {}; }
    static int32_t defaultInt() { return 0; }

    // ---- Parsers ------------------------------------------------------------------------------
    CColor parseColor(const std::string& text) const;
    static int32_t parseInt(const std::string& text);
    static float parseFloat(const std::string& text);
    static CPoint parsePoint(const std::string& text);
    static int32_t parseAlign(const std::string& text);
    // A font with a reference for the caller, or none. Fonts are cached per font description and scale.
    CFontDescEx* fontFromSpec(const std::string& spec);
    // A borrowed bitmap, or none. Names are cached lower-cased, relative ones per scale (the
    // scale's bitmap folder holds them); a failed load is retried.
    CBitmapEx* loadBitmap(const std::string& name);
    CBitmapEx* loadBitmapFromMemory(const std::string& name, const void* bytes, size_t count);

    bool hasColorTable() const { return colors != nullptr; }
    // Counts the sheets built in the process (the first is 1): what was read from an earlier
    // sheet (borrowed bitmaps included) belongs to that sheet alone.
    uint64_t getGeneration() const { return generation; }
    // The reader of the skin's files, its limits and its alert.
    SkinReader& getSkinReader() { return skinReader; }

private:
    void registerSkinFonts(const std::string& folder);
    void mergeTree(const std::string& path, bool bitmapFixup, const Filter& filter, std::set<std::string>& walked);
    // The entry under `key` when present with a non-empty text.
    const std::string* present(const std::string& key) const;
    CBitmapEx* storeBitmap(const std::string& key, CBitmapEx* bitmap);
    // `name` as the caches key it at the current scale and bitmap folder.
    static std::string scaledKey(const std::string& name) { return name + scaleTag(); }

    SkinReader skinReader;
    uint64_t generation;
    std::unique_ptr<PropertiesLoader> colors;
    std::unordered_map<std::string, CBitmapEx*> bitmaps;
    std::unordered_map<std::string, CFontDescEx*> fonts;
};

} // namespace Halvern
