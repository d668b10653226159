/*
 * Prepares the X display for windows and copies a window's pixels into a JUCE image. A capture
 * opens its own connection and runs its requests inside withXErrorsCaught, so an X error on that
 * connection ends in an invalid image rather than in the process-wide handling.
 */
#include "tools/testhost/WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace zorv::testhost {

namespace {

// Empty, yet it has to be installed: a null handler would let the error go on to the handler that
// was in place before.
void ignoreError(const XErrorInfo&) {}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

} // namespace

void prepareXDisplayForWindows() {
    // Deliberately left open for the life of the process (see the header).
    if (openDisplayWithWindowManagerAtoms() != nullptr)
        setUncaughtXErrorHandler(&ignoreError);
}

juce::Image captureWindow(unsigned long window) {
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr || window == 0)
        return {};
    juce::Image result;
    // `result` is assigned as the last step, so each early return leaves it invalid.
    withXErrorsCaught(display.get(), [&] {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display.get(), window, &attributes) == 0 || attributes.visual == nullptr ||
            attributes.width <= 0 || attributes.height <= 0)
            return;
        XImage* image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return;
        const Visual* visual = attributes.visual;
        juce::Image pixels(juce::Image::RGB, attributes.width, attributes.height, false);
        {
            // The inner block ends the write access to the pixels before the image is handed over.
            const juce::Image::BitmapData data(pixels, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x) {
                    const uint32_t rgb =
                        rgbOfPixel(XGetPixel(image, x, y), visual->red_mask, visual->green_mask, visual->blue_mask);
                    data.setPixelColour(x, y, juce::Colour(0xff000000u | rgb));
                }
        }
        XDestroyImage(image);
        result = pixels;
    });
    return result;
}

} // namespace zorv::testhost
