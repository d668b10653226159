/*
 * Reads a package's first item and copies it by its stated size, so text needs no terminator and
 * may hold zero bytes.
 */
#include "framework/gui/toolkit/IDataPackage.h"

namespace zorv::gui {

std::string firstText(const IDataPackage* package) {
    if (package == nullptr || package->getCount() == 0)
        return {};
    const void* buffer = nullptr;
    IDataPackage::Type type = IDataPackage::kError;
    const uint32_t size = package->getData(0, buffer, type);
    if (type != IDataPackage::kText || buffer == nullptr)
        return {};
    return {static_cast<const char*>(buffer), size};
}

} // namespace zorv::gui
