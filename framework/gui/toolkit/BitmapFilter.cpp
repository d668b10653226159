/*
 * Blurs a bitmap by averaging along rows and then along columns, which together give the mean of
 * the square box. The setProperty overloads store the radius and input that run reads, and run
 * hands two separate images to each blurPass. A running sum keeps the work per pixel independent
 * of the radius.
 */
#include "framework/gui/toolkit/BitmapFilter.h"

#include <algorithm>
#include <vector>

namespace zorv::gui {

namespace {

// One pass of the box along rows (horizontal) or columns; premultiplied channels, so colours of
// transparent pixels do not bleed.
void blurPass(const juce::Image& source, juce::Image& target, int radius, bool horizontal) {
    const int w = source.getWidth(), h = source.getHeight();
    const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(target, juce::Image::BitmapData::writeOnly);
    const int length = horizontal ? w : h, lines = horizontal ? h : w;
    const int span = 2 * radius + 1;
    std::vector<uint32_t> sums(4);
    for (int line = 0; line < lines; ++line) {
        const auto pixel = [&](int i) {
            // Positions past an end repeat the border pixel, so the window always holds span
            // samples. In a line of 5, index -2 reads pixel 0 and index 7 reads pixel 4.
            const int at = std::clamp(i, 0, length - 1);
            return reinterpret_cast<const juce::PixelARGB*>(horizontal ? in.getPixelPointer(at, line)
                                                                        : in.getPixelPointer(line, at));
        };
        uint32_t a = 0, r = 0, g = 0, b = 0;
        for (int i = -radius; i <= radius; ++i) {
            const auto* p = pixel(i);
            a += p->getAlpha();
            r += p->getRed();
            g += p->getGreen();
            b += p->getBlue();
        }
        for (int i = 0; i < length; ++i) {
            auto* target = reinterpret_cast<juce::PixelARGB*>(horizontal ? out.getPixelPointer(i, line)
                                                                         : out.getPixelPointer(line, i));
            // Adding half the span rounds to the nearest value: with span 3, a sum of 100 gives 33
            // and 101 gives 34.
            const auto mean = [span](uint32_t sum) { return static_cast<juce::uint8>((sum + span / 2) / span); };
            target->setARGB(mean(a), mean(r), mean(g), mean(b));
            // Slides the window one pixel on. Pixels behind i are read again here, so target must
            // not share its pixels with source. A negative difference wraps in unsigned arithmetic
            // and still leaves the right sum: 300 with 10 entering and 50 leaving becomes 260.
            const auto* leaving = pixel(i - radius);
            const auto* entering = pixel(i + radius + 1);
            a += entering->getAlpha() - leaving->getAlpha();
            r += entering->getRed() - leaving->getRed();
            g += entering->getGreen() - leaving->getGreen();
            b += entering->getBlue() - leaving->getBlue();
        }
    }
}

} // namespace

SharedPointer<BitmapFilter> BitmapFilter::create(const std::string& name) {
    if (name != "Box Blur")
        return nullptr;
    return SharedPointer<BitmapFilter>(new BitmapFilter(), true);
}

bool BitmapFilter::setProperty(const std::string& name, int32_t value) {
    if (name != "Radius")
        return false;
    // A negative radius is stored as 0, which makes run skip both passes.
    radius = std::max<int32_t>(0, value);
    return true;
}

// A null bitmap is accepted with true, but run then answers false.
bool BitmapFilter::setProperty(const std::string& name, CBitmap* bitmap) {
    if (name != "InputBitmap")
        return false;
    input = SharedPointer<CBitmap>(bitmap);
    return true;
}

bool BitmapFilter::run(bool replaceInput) {
    if (!input || !input->getImage().isValid())
        return false;
    const juce::Image source = input->getImage().convertedToFormat(juce::Image::ARGB);
    // A JUCE image is a shared handle, so a real copy is needed to keep the result's pixels apart
    // from the input's; at radius 0 this copy is the result.
    juce::Image result = source.createCopy();
    if (radius > 0) {
        // Left uncleared, since the first pass writes every pixel.
        juce::Image between(juce::Image::ARGB, source.getWidth(), source.getHeight(), false, juce::SoftwareImageType());
        blurPass(source, between, radius, true);
        blurPass(between, result, radius, false);
    }
    if (replaceInput) {
        input->setImage(result);
        // Input and output are now the same bitmap object, so another run without a new input
        // blurs the blurred image again.
        output = input;
    } else {
        output = makeOwned<CBitmap>(result);
    }
    return true;
}

} // namespace zorv::gui
