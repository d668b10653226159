/*
 * Loads PNG data into ARGB software images, writes them back out, and gives access to single
 * pixels. Loading is one chain, from file to bytes to decoded image to bitmap, and a failed step
 * ends it with an empty pointer. The pixel accessor holds a reference on its bitmap and asks it
 * for the image at each call, so it follows a `setImage` made in between.
 */
#include "framework/gui/toolkit/CBitmap.h"

#include "framework/core/RegularFile.h"

#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/PngCodec.h"

namespace zorv::gui {

// The `true` clears the pixels; a size of 0 x 20 becomes 1 x 20.
CBitmap::CBitmap(int width, int height)
    : image(juce::Image::ARGB, width > 0 ? width : 1, height > 0 ? height : 1, true, juce::SoftwareImageType()) {}

CBitmap::CBitmap(juce::Image image) : image(std::move(image)) {
    // An invalid image is kept as it is, which is why `CBitmapPixelAccess::create` checks for one.
    if (this->image.isValid() && this->image.getFormat() != juce::Image::ARGB)
        this->image = this->image.convertedToFormat(juce::Image::ARGB);
}

SharedPointer<CBitmap> CBitmap::fromBytes(const void* data, size_t size) {
    juce::Image decoded = decodePng(data, size);
    if (!decoded.isValid())
        return nullptr;
    return makeOwned<CBitmap>(decoded);
}

SharedPointer<CBitmap> CBitmap::fromFile(const std::string& path) {
    std::string bytes;
    if (!Halvern::readRegularFile(path, bytes))
        return nullptr;
    return fromBytes(bytes.data(), bytes.size());
}

void CBitmap::draw(CDrawContext* context, const CRect& destination, const CPoint& offset, float alpha) {
    if (context != nullptr)
        context->drawBitmap(this, destination, offset, alpha);
}

std::vector<uint8_t> CBitmap::toPngBytes() const {
    return encodePng(image);
}

bool CBitmap::writePng(const std::string& path) const {
    const auto bytes = toPngBytes();
    // Must come before the write: JUCE's `replaceWithData` deletes the file when it is given zero
    // bytes.
    if (bytes.empty())
        return false;
    juce::File file(juce::String::fromUTF8(path.c_str()));
    file.getParentDirectory().createDirectory();
    return file.replaceWithData(bytes.data(), bytes.size());
}

SharedPointer<CBitmapPixelAccess> CBitmapPixelAccess::create(CBitmap* bitmap) {
    if (bitmap == nullptr || !bitmap->getImage().isValid())
        return nullptr;
    return SharedPointer<CBitmapPixelAccess>(new CBitmapPixelAccess(bitmap), true);
}

CBitmapPixelAccess::CBitmapPixelAccess(CBitmap* bitmap) : bitmap(bitmap) {}

bool CBitmapPixelAccess::setPosition(int newX, int newY) {
    if (newX < 0 || newY < 0 || newX >= getBitmapWidth() || newY >= getBitmapHeight())
        return false;
    x = newX;
    y = newY;
    return true;
}

void CBitmapPixelAccess::getColor(CColor& color) const {
    const juce::Colour c = bitmap->getImage().getPixelAt(x, y);
    color = CColor(c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
}

void CBitmapPixelAccess::setColor(const CColor& color) {
    // The image stores premultiplied colours, so a low alpha loses precision: a colour written
    // with alpha 0 reads back as (0, 0, 0, 0).
    bitmap->getImage().setPixelAt(x, y, juce::Colour(color.red, color.green, color.blue, color.alpha));
}

int CBitmapPixelAccess::getBitmapWidth() const {
    return bitmap->getImage().getWidth();
}

int CBitmapPixelAccess::getBitmapHeight() const {
    return bitmap->getImage().getHeight();
}

} // namespace zorv::gui
