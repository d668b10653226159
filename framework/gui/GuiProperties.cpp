// The style sheet's settings, construction, merging, fonts and bitmap cache (the value getters
// and parsers are in GuiPropertyValues.cpp).
#include "framework/gui/GuiProperties.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/core/Cleanup.h"
#include "framework/gui/SkinArchive.h"
#include "framework/gui/StyleNumbers.h"
#include "framework/gui/toolkit/FontRegistry.h"

namespace fs = std::filesystem;

namespace Halvern {

namespace {

struct Settings {
    std::string skinFolder;
    std::string scalingFolder;
    float scale = 1.0f;
};

Settings& settings() {
    static Settings values;
    return values;
}

uint64_t& sheetsBuilt() {
    static uint64_t count = 0;
    return count;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

void GuiProperties::setScaling(const std::string& scalingFolder, float scale) {
    settings().scalingFolder = scalingFolder;
    settings().scale = scale;
}

void GuiProperties::setSkinFolder(const std::string& folder) {
    settings().skinFolder = folder;
    if (!folder.empty() && folder.back() != '/')
        settings().skinFolder += '/';
}

const std::string& GuiProperties::getSkinFolder() {
    return settings().skinFolder;
}

const std::string& GuiProperties::getScalingFolder() {
    return settings().scalingFolder;
}

float GuiProperties::getScale() {
    return settings().scale;
}

GuiProperties* GuiProperties::instance() {
    return singleton<GuiProperties>();
}

GuiProperties::GuiProperties() : generation(++sheetsBuilt()) {
    const std::string skin = getSkinFolder();
    if (skin.empty())
        return;
    skinReader.addFolder(skin);
    std::string text;
    if (skinReader.readFile(skin + "colors.properties", kMaxSkinStyleSheetBytes, text)) {
        colors = std::make_unique<PropertiesLoader>();
        colors->loadString(text);
    }
    registerSkinFonts(skin);
    mergeProperties(skin, false, [](const std::string& stem) { return stem != "colors"; });
}

GuiProperties::~GuiProperties() {
    // The caches give up their own references rather than deleting outright: a view that still
    // holds a bitmap or a font (a closing editor drawing once more) never reads freed memory.
    for (auto& entry : bitmaps)
        if (entry.second != nullptr)
            entry.second->forget();
    for (auto& entry : fonts)
        entry.second->forget();
}

GuiProperties::BitmapFixupProperties::BitmapFixupProperties(const std::string& path, const std::string& text) {
    loadString(text);
    const std::string folder = fs::path(path).parent_path().string();
    for (auto& entry : properties) {
        std::string& value = entry.second;
        const size_t slash = value.rfind('/');
        const size_t dot = value.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || value.substr(dot) != ".png")
            continue;
        const std::string name = getScalingFolder() + value;
        if (!name.empty() && name.front() == '/')
            value = name;
        else
            value = folder + (folder.empty() ? "" : "/") + name;
    }
}

void GuiProperties::mergeProperties(const std::string& path, bool bitmapFixup, const Filter& filter) {
    std::error_code error;
    skinReader.addFolder(fs::is_directory(path, error) ? path : fs::path(path).parent_path().string());
    std::set<std::string> walked;
    mergeTree(path, bitmapFixup, filter, walked);
}

void GuiProperties::mergeTree(const std::string& path, bool bitmapFixup, const Filter& filter,
                              std::set<std::string>& walked) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        // Each folder once: a link back to a folder above would otherwise walk without end.
        if (!walked.insert(fs::canonical(path, error).string()).second || error)
            return;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            mergeTree(it->path().string(), bitmapFixup, filter, walked);
        return;
    }
    const fs::path file(path);
    if (file.extension() != ".properties" || !filter || !filter(file.stem().string()))
        return;
    std::string text;
    if (!skinReader.readFile(path, kMaxSkinStyleSheetBytes, text))
        return;
    if (bitmapFixup) {
        addProperties(BitmapFixupProperties(path, text));
    } else {
        PropertiesLoader loader;
        loader.loadString(text);
        addProperties(loader);
    }
}

void GuiProperties::addProperties(const PropertiesLoader& loader) {
    for (const auto& entry : loader.properties)
        properties[entry.first] = entry.second;
}

std::string GuiProperties::resolveSkinFolder(const std::string& path) {
    return SkinArchive::resolveFolder(path);
}

void GuiProperties::registerFonts(const std::string& folder) {
    instance()->registerSkinFonts(folder);
}

void GuiProperties::registerSkinFonts(const std::string& folder) {
    skinReader.addFolder(folder);
    const fs::path dir = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + "fonts/";
    std::error_code error;
    if (!fs::is_directory(dir, error))
        return;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".ttf")
            continue;
        std::string bytes;
        if (skinReader.readFile(it->path().string(), kMaxSkinFileBytes, bytes) && !bytes.empty())
            zorv::gui::FontRegistry::instance().registerFont(it->path().stem().string(), bytes.data(), bytes.size());
    }
}

void GuiProperties::registerFontData(const std::string& name, const void* bytes, size_t size) {
    // Fonts are registered with the toolkit from memory: no file is written (so no name from a
    // pack becomes a path), and with no file in use by the font manager there is nothing to
    // protect by refusing a registration once a font was made. A font takes effect whenever it is
    // registered, also after other fonts were made (a second editor, a frame).
    if (bytes == nullptr || size == 0)
        return;
    zorv::gui::FontRegistry::instance().registerFont(name, bytes, size);
}

namespace {

// The largest font size a style sheet gets, in pixels after scaling: a damaged sheet's huge size
// (up to 2^31) would otherwise overflow the whole-pixel conversion. Far above any panel's text.
constexpr float kMaxFontSize = 4096.0f;

// A spec's size times the GUI scale, in whole pixels (rounded toward zero, as sizes always were),
// within 0..kMaxFontSize.
double scaledFontSize(int32_t number, float scale) {
    const float scaled = static_cast<float>(number) * scale;
    if (!(scaled > 0.0f))
        return 0.0;
    return static_cast<double>(static_cast<int32_t>(std::min(scaled, kMaxFontSize)));
}

} // namespace

std::string GuiProperties::scaleTag() {
    // At scale 1 nothing (as the caches always were); at another scale the scale's own entry, so
    // an editor at another scale than the first one of the process (fitted to a smaller screen,
    // or a plug-in made after the configuration's "scaling" changed) never gets fonts and bitmaps
    // made for another (ScaledStyle.h).
    const float scale = getScale();
    return scale == 1.0f && getScalingFolder().empty() ? std::string()
                                                       : "@" + std::to_string(scale) + "/" + getScalingFolder();
}

CFontDescEx* GuiProperties::fontFromSpec(const std::string& spec) {
    const std::string key = scaledKey(spec);
    if (auto found = fonts.find(key); found != fonts.end()) {
        found->second->remember();
        return found->second;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = spec.find('-', 1); at != std::string::npos; at = spec.find('-', at + 1)) {
        parts.push_back(spec.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(spec.substr(start));

    double size = 12.0;
    int32_t style = 0;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        int32_t number = 0;
        if (StyleNumbers::scan(part.c_str(), "%d", &number, 1) == 1)
            size = scaledFontSize(number, getScale());
        else if (part == "bold")
            style += zorv::gui::kBoldFace;
        else if (part == "italic")
            style += zorv::gui::kItalicFace;
        else if (part == "underline")
            style += zorv::gui::kUnderlineFace;
        else if (part == "strikeout")
            style += zorv::gui::kStrikethroughFace;
    }
    auto* font = new CFontDescEx(parts.front(), size, style);
    if (font->getPlatformFont() == nullptr) {
        font->forget();
        return nullptr;
    }
    fonts.emplace(key, font);
    font->remember();
    return font;
}

CBitmapEx* GuiProperties::storeBitmap(const std::string& key, CBitmapEx* bitmap) {
    auto& slot = bitmaps[key];
    if (slot != nullptr)
        slot->forget();
    slot = bitmap;  // the cache keeps the creation reference
    return bitmap;
}

CBitmapEx* GuiProperties::loadBitmap(const std::string& name) {
    if (name.empty() || lowerCase(name) == "none")
        return nullptr;
    // A relative name is read from the scale's bitmap folder: each scale has its own entry.
    const std::string key = lowerCase(name.front() == '/' ? name : scaledKey(name));
    if (auto found = bitmaps.find(key); found != bitmaps.end() && found->second != nullptr)
        return found->second;
    // Only the cache key is lower-cased; an absolute name is read as written, since file names
    // on this system's file systems are case-sensitive. A relative name needs a skin folder to be
    // read from (it is never read from the process's working folder).
    if (name.front() != '/' && getSkinFolder().empty())
        return nullptr;
    const std::string path = name.front() == '/' ? name : getSkinFolder() + getScalingFolder() + name;
    skinReader.addFolder(getSkinFolder());
    std::string bytes;
    if (!skinReader.readFile(path, kMaxSkinFileBytes, bytes) || !skinReader.admitImage(path, bytes.data(), bytes.size()))
        return storeBitmap(key, nullptr);
    return storeBitmap(key, CBitmapEx::fromBytes(bytes.data(), bytes.size()));
}

CBitmapEx* GuiProperties::loadBitmapFromMemory(const std::string& name, const void* bytes, size_t count) {
    if (lowerCase(name) == "none")
        return nullptr;
    // Under the key `loadBitmap` looks the name up with at the current scale.
    const std::string key = lowerCase(!name.empty() && name.front() == '/' ? name : scaledKey(name));
    if (auto found = bitmaps.find(key); found != bitmaps.end() && found->second != nullptr)
        return found->second;
    if (bytes == nullptr || !skinReader.admitImage(name, bytes, count))
        return storeBitmap(key, nullptr);
    return storeBitmap(key, CBitmapEx::fromBytes(bytes, count));
}

} // namespace Halvern
