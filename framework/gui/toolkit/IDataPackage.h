#pragma once
// Data handed between views and the platform: drag and drop and the clipboard. A package holds
// items, each text (UTF-8), a file path (UTF-8) or binary bytes. `DataPackage` is the plain
// package the toolkit builds; others may implement the interface.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/gui/toolkit/CBaseObject.h"

namespace zorv::gui {

class IDataPackage : public CBaseObject {
public:
    enum Type : int32_t { kFilePath = 0, kText, kBinary, kError = -1 };

    virtual uint32_t getCount() const = 0;
    // Size in bytes of item `index` (0 outside).
    virtual uint32_t getDataSize(uint32_t index) const = 0;
    // Type of item `index` (kError outside).
    virtual Type getDataType(uint32_t index) const = 0;
    // Points `buffer` at item `index` and tells its type; answers its size (0 and kError outside).
    virtual uint32_t getData(uint32_t index, const void*& buffer, Type& type) const = 0;
};

class DataPackage final : public IDataPackage {
public:
    void addText(const std::string& text) { items.push_back({kText, {text.begin(), text.end()}}); }
    void addFilePath(const std::string& path) { items.push_back({kFilePath, {path.begin(), path.end()}}); }
    void addBinary(const void* data, uint32_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        items.push_back({kBinary, {bytes, bytes + size}});
    }

    uint32_t getCount() const override { return static_cast<uint32_t>(items.size()); }
    uint32_t getDataSize(uint32_t index) const override {
        return index < items.size() ? static_cast<uint32_t>(items[index].bytes.size()) : 0;
    }
    Type getDataType(uint32_t index) const override { return index < items.size() ? items[index].type : kError; }
    uint32_t getData(uint32_t index, const void*& buffer, Type& type) const override {
        if (index >= items.size()) {
            buffer = nullptr;
            type = kError;
            return 0;
        }
        buffer = items[index].bytes.data();
        type = items[index].type;
        return static_cast<uint32_t>(items[index].bytes.size());
    }

private:
    struct Item {
        Type type;
        std::vector<uint8_t> bytes;
    };
    std::vector<Item> items;
};

// The text of a package's first item when that is text; else "".
std::string firstText(const IDataPackage* package);

} // namespace zorv::gui
