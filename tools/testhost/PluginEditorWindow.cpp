/*
 * Opens a hosted plug-in's editor as a window on the X display, waits until its picture has
 * settled and writes images as PNG files. The constructor does all the opening or throws
 * HostError; waitUntilPainted then alternates between running the message loop and capturing the
 * window, with samePixels and isUniform deciding when the picture counts as finished. The plug-in
 * must outlive the window, because closing it calls back into the plug-in.
 */
#include "tools/testhost/PluginEditorWindow.h"

#include <fmt/core.h>

#include <chrono>
#include <cstdlib>

#include "tools/testhost/HostSession.h"
#include "tools/testhost/WindowCapture.h"

namespace zorv::testhost {

namespace {

// True when every pixel of the image has the colour of the first.
bool isUniform(const juce::Image& image) {
    // Needs an image with at least one pixel; waitUntilPainted gets here only after samePixels has
    // ruled out a null image.
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    const juce::Colour first = data.getPixelColour(0, 0);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour(x, y) != first)
                return false;
    return true;
}

} // namespace

void requireXDisplay() {
    if (hasXDisplay())
        return;
    const char* name = std::getenv("DISPLAY");
    const std::string why = name == nullptr || *name == '\0'
                                ? std::string("DISPLAY is not set")
                                : fmt::format("the display \"{}\" named by DISPLAY cannot be opened", name);
    throw HostError("the editor needs an X display (" + why +
                    "; where there is none, run under xvfb-run -a -s \"-screen 0 1280x1024x24\")");
}

PluginEditorWindow::PluginEditorWindow(juce::AudioPluginInstance& hosted) : plugin(hosted) {
    requireXDisplay();
    if (!plugin.hasEditor())
        throw HostError("the plug-in has no editor");
    view.reset(plugin.createEditorIfNeeded());
    if (view == nullptr)
        throw HostError("the plug-in did not create its editor");
    int screenWidth = 0, screenHeight = 0;
    // When the screen size cannot be found, the fit is not checked.
    if (xScreenSize(screenWidth, screenHeight) &&
        (view->getWidth() > screenWidth || view->getHeight() > screenHeight)) {
        const std::string why = fmt::format("the editor ({} x {}) does not fit on the screen ({} x {})",
                                            view->getWidth(), view->getHeight(), screenWidth, screenHeight);
        // A constructor that throws gets no destructor call, so the editor is closed by hand here
        // and below. The message is built first because it still reads the view.
        close();
        throw HostError(why);
    }
    view->setTopLeftPosition(0, 0);
    view->addToDesktop(0);
    view->setVisible(true);
    if (view->getPeer() == nullptr) {
        close();
        throw HostError("the editor's window could not be opened on the display");
    }
}

PluginEditorWindow::~PluginEditorWindow() {
    close();
}

unsigned long PluginEditorWindow::nativeWindow() const {
    if (view == nullptr || view->getPeer() == nullptr)
        return 0;
    return reinterpret_cast<unsigned long>(view->getPeer()->getNativeHandle());
}

void PluginEditorWindow::close() {
    if (view == nullptr)
        return;
    // JUCE expects the processor to be told before its editor is deleted, so that it drops its
    // pointer to it. The null check above makes a second close() harmless.
    plugin.editorBeingDeleted(view.get());
    view.reset();
}

// Returns a capture once it has stayed the same for settleMilliseconds and is not a single colour.
// With 200 ms, that takes about four more rounds of 50 ms after the last change.
juce::Image PluginEditorWindow::waitUntilPainted(double timeoutSeconds, int settleMilliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
    const auto settle = std::chrono::milliseconds(settleMilliseconds);
    juce::Image last;
    auto unchangedSince = Clock::now();
    for (;;) {
        HostSession::pumpMessages(50);
        const auto now = Clock::now();
        juce::Image shown = captureWindow(nativeWindow());
        // The first round always lands here, since `last` is still null. A window that stays one
        // colour does not restart the clock; it is simply not accepted until it changes.
        if (shown.isNull() || !samePixels(shown, last)) {
            last = shown;
            unchangedSince = now;
        } else if (now - unchangedSince >= settle && !isUniform(shown)) {
            return shown;
        }
        // Checked after the picture, so one that settles in the last round is still returned.
        if (now > deadline)
            throw HostError(fmt::format("the editor was not painted within {:g} s", timeoutSeconds));
    }
}

// Null images never match, not even each other.
bool samePixels(const juce::Image& a, const juce::Image& b) {
    if (a.isNull() || b.isNull() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    const juce::Image::BitmapData first(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x)
            if (first.getPixelColour(x, y).getARGB() != second.getPixelColour(x, y).getARGB())
                return false;
    return true;
}

void writePng(const juce::Image& image, const std::string& path) {
    // Written beside the target first and moved over it at the end: a failed write leaves a file
    // that was there untouched.
    const juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str())));
    // Deletes its file when it goes out of scope, so the throws below leave no partial file
    // behind.
    const juce::TemporaryFile temporary(file);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (out.failedToOpen())
            throw HostError("cannot write " + path + ": " + out.getStatus().getErrorMessage().toStdString());
        if (!juce::PNGImageFormat().writeImageToStream(image, out))
            throw HostError("cannot write " + path);
        // The stream buffers its writes, so a full disk may not show until the flush; the status
        // is read after it. The inner scope then closes the file before it is moved.
        out.flush();
        if (out.getStatus().failed())
            throw HostError("cannot write " + path + ": " + out.getStatus().getErrorMessage().toStdString());
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        throw HostError("cannot write " + path);
}

} // namespace zorv::testhost
