#pragma once
// A style class and the one way panel items and widget templates look their style up.
//
// Keys: the value of `key` for a class is the entry "<class>.<key>"; in a variant other than
// "default" the key becomes "<key>.<variant>" (any variant name, forced ones included). A
// class whose entry "<class>.template" names another class takes that class's entries as
// defaults for its own; one level only (the template's own template is never read).
//
// Getter forms (the order in which entries are tried):
// - plain (key, default): <class>.<key>, <template>.<key>, default;
// - variant with default (key, default, variant): <class>.<key>.<variant>,
//   <template>.<key>.<variant>, default (the variant-less entries are not consulted);
// - variant without default (key, variant): <class>.<key>.<variant>, <template>.<key>.<variant>,
//   <class>.<key>, <template>.<key>, the type's built-in default (bitmap: none; colour: opaque
//   magenta; point: (0, 0); text: empty; font: "arial-12").
// An entry that is present is parsed by the style sheet (GuiProperties.h): an unreadable number
// reads 0, a boolean other than true/false gives the default.
//
// The variant "default" is recognised by its text, so a forced variant "default" reads the
// plain keys and shares the cached style object of the default variant (the registry key of
// both is "<class>default"; comparing by identity would let the first item that builds that
// object decide for the whole class).
//
// Style objects: `getCustomProperties<T>(named, variant, suffix)` gathers the values of one
// class and variant into an object of type T (built as T(named, variant)) once, and keeps it in
// the process-wide registry under "<class><variant><suffix>" (no separators: "Knob1hover",
// "Knob1defaulticp"; at a scale other than 1 followed by `scaleSuffix`); one-per-class objects
// (`getClassCustomProperties`) under "<prefix><class>default" ("tBox3default"). A later request returns that object when it is a T; an object of another
// type under the key (another item type of the same class name) is deleted and replaced.
// Objects are never refreshed from the style sheet; the registry lives until the cleanup list
// runs (Cleanup.h). Callers use the object at once and keep no pointer to it.
//
// Threading: main (editor) thread only; nothing is locked.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "framework/gui/CBitmapEx.h"
#include "framework/gui/CFontDescEx.h"
#include "framework/gui/StyleVariants.h"
#include "framework/gui/toolkit/CBaseObject.h"
#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CFontDesc.h"
#include "framework/gui/toolkit/CRect.h"

namespace Halvern {

// "<key>" for the variant "default" (by text), else "<key>.<variant>".
std::string styleKey(std::string_view key, std::string_view variant);

// The variant an item shows: its forced variant when not empty; for a selectable box whose
// value is exactly 1.0 "selected" or "selected.hover"; else "hover" while the mouse is over
// it, "default" otherwise.
std::string chooseVariant(const std::string& forced, bool selectable, float value, bool hovered);

class Named {
public:
    // The base of every per-class style object.
    struct NamedProperties {
        virtual ~NamedProperties() = default;
    };

    // The process-wide cache of style objects (created on first use, in the cleanup list).
    class Registry {
    public:
        static Registry& instance();
        // The object under `key`, or null.
        NamedProperties* find(const std::string& key) const;
        // Stores `object` under `key`, deleting the object it replaces; answers the stored one.
        NamedProperties* insert(const std::string& key, std::unique_ptr<NamedProperties> object);
        size_t size() const { return objects.size(); }

    private:
        std::unordered_map<std::string, std::unique_ptr<NamedProperties>> objects;
    };

    explicit Named(std::string name = {}) : name(std::move(name)) {}
    virtual ~Named() = default;

    const std::string& getName() const { return name; }
    void setName(const std::string& value) { name = value; }

    // ---- Plain form and variant form with a default ------------------------------------------
    CBitmapEx* getBitmapProperty(const std::string& key, CBitmapEx* def) const;
    CBitmapEx* getBitmapProperty(const std::string& key, CBitmapEx* def, std::string_view variant) const;
    zorv::gui::CColor getColorProperty(const std::string& key, const zorv::gui::CColor& def) const;
    zorv::gui::CColor getColorProperty(const std::string& key, const zorv::gui::CColor& def, std::string_view variant) const;
    int32_t getIntProperty(const std::string& key, int32_t def) const;
    int32_t getIntProperty(const std::string& key, int32_t def, std::string_view variant) const;
    bool getBoolProperty(const std::string& key, bool def) const;
    bool getBoolProperty(const std::string& key, bool def, std::string_view variant) const;
    float getFloatProperty(const std::string& key, float def) const;
    float getFloatProperty(const std::string& key, float def, std::string_view variant) const;
    zorv::gui::CPoint getPointProperty(const std::string& key, const zorv::gui::CPoint& def) const;
    zorv::gui::CPoint getPointProperty(const std::string& key, const zorv::gui::CPoint& def, std::string_view variant) const;
    int32_t getAlignProperty(const std::string& key, int32_t def) const;
    int32_t getAlignProperty(const std::string& key, int32_t def, std::string_view variant) const;
    zorv::gui::CRect getRectProperty(const std::string& key, const zorv::gui::CRect& def) const;
    zorv::gui::CRect getRectProperty(const std::string& key, const zorv::gui::CRect& def, std::string_view variant) const;
    std::string getStringProperty(const std::string& key, const std::string& def) const;
    std::string getStringProperty(const std::string& key, const std::string& def, std::string_view variant) const;

    // ---- Variant form without a default (falls back to the variant-less entries) -------------
    CBitmapEx* getBitmapProperty(const std::string& key, std::string_view variant) const;
    zorv::gui::CColor getColorProperty(const std::string& key, std::string_view variant) const;
    zorv::gui::CPoint getPointProperty(const std::string& key, std::string_view variant) const;
    std::string getStringProperty(const std::string& key, std::string_view variant) const;
    // A font holding one reference for the caller; none only when no font can be made at all.
    zorv::gui::SharedPointer<zorv::gui::CFontDesc> getFontProperty(const std::string& key, std::string_view variant) const;

private:
    std::string name;
};

// What style objects made at the editor's current scale add to their registry key: nothing at
// scale 1 without a bitmap folder, "@<scale>/<folder>" otherwise (their sizes, fonts and bitmaps
// are that scale's, so an editor at another scale than the first one of the process, fitted to a
// smaller screen or made after the configuration's "scaling" changed, builds its own objects
// instead of drawing at the first scale's sizes; ScaledStyle.h).
std::string scaleSuffix();

// The registry key of a class, variant and suffix.
inline std::string registryKey(const std::string& cls, std::string_view variant, std::string_view suffix) {
    std::string key = cls;
    key.append(variant).append(suffix);
    return key;
}

// The cached style object of type T under `key` (the scale's suffix appended), built for `named`
// in `variant` when missing or of another type.
template <typename T>
T* getCustomPropertiesUnder(std::string key, const Named& named, std::string_view variant) {
    Named::Registry& registry = Named::Registry::instance();
    key += scaleSuffix();
    Named::NamedProperties* found = registry.find(key);
    if (found != nullptr && typeid(*found) == typeid(T))
        return static_cast<T*>(found);
    return static_cast<T*>(registry.insert(key, std::make_unique<T>(named, std::string(variant))));
}

// The cached style object of type T for `named` in `variant` (see the file comment).
template <typename T>
T* getCustomProperties(const Named& named, std::string_view variant, std::string_view suffix = {}) {
    return getCustomPropertiesUnder<T>(registryKey(named.getName(), variant, suffix), named, variant);
}

// A style object kept once per class (read in the "default" variant) under the key `prefix`,
// the class name and "default" ("tBox3default", "gFader2default").
template <typename T>
T* getClassCustomProperties(const Named& named, std::string_view prefix) {
    std::string key(prefix);
    key.append(named.getName()).append(VARIANT_NONE);
    return getCustomPropertiesUnder<T>(std::move(key), named, VARIANT_NONE);
}

} // namespace Halvern
