#pragma once
// One entry of an option menu: a title, flag bits (kDisabled 1, kTitle 2, kChecked 4,
// kSeparator 8), a tag and, for a sub-menu entry, the sub-menu (one reference held).
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>

#include "framework/gui/toolkit/CBaseObject.h"

namespace zorv::gui {

class COptionMenu;

class CMenuItem : public CBaseObject {
public:
    enum Flags : int32_t { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };

    explicit CMenuItem(std::string title, int32_t flags = kNoFlags, int32_t tag = -1);
    CMenuItem(std::string title, COptionMenu* submenu);
    ~CMenuItem() override;

    const std::string& getTitle() const { return title; }
    int32_t getFlags() const { return flags; }
    void setChecked(bool state = true);
    bool isChecked() const { return (flags & kChecked) != 0; }
    bool isEnabled() const { return (flags & kDisabled) == 0; }
    bool isTitle() const { return (flags & kTitle) != 0; }
    bool isSeparator() const { return (flags & kSeparator) != 0; }
    void setTag(int32_t value) { tag = value; }
    int32_t getTag() const { return tag; }
    COptionMenu* getSubmenu() const;

private:
    std::string title;
    int32_t flags;
    int32_t tag;
    COptionMenu* submenu = nullptr;
};

} // namespace zorv::gui
