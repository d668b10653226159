#pragma once
// A hosted plug-in's editor in a window of its own on the X display, as a host shows it: the
// window opens at the top left of the screen at the editor's size, and can be waited on until
// the plug-in has painted it, then read back from the X server (the screenshot of the test
// host's --screenshot).
//
// Threading: the thread that owns JUCE's MessageManager (see HostSession), which the waits
// pump; the plug-in's own painting may run on a thread of its own.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace zorv::testhost {

class PluginEditorWindow {
public:
    // Opens the plug-in's editor on the display. Throws HostError when there is no display, the
    // plug-in has no editor or its editor does not fit on the screen.
    explicit PluginEditorWindow(juce::AudioPluginInstance& plugin);
    ~PluginEditorWindow();
    PluginEditorWindow(const PluginEditorWindow&) = delete;
    PluginEditorWindow& operator=(const PluginEditorWindow&) = delete;

    // The host's window that holds the plug-in's view (an X11 window id; 0 once closed).
    unsigned long nativeWindow() const;
    juce::AudioProcessorEditor* editor() const { return view.get(); }
    // Closes the editor as a host does (the plug-in is told first); the destructor does it too.
    void close();

    // Pumps the message loop until the window shows a finished picture: the same pixels in
    // every capture over `settleMilliseconds` (a paint still under way changes them), and not a
    // single colour (the host's empty window before the plug-in paints). Returns that picture.
    // Throws HostError when that does not happen within `timeoutSeconds`.
    juce::Image waitUntilPainted(double timeoutSeconds, int settleMilliseconds = 500);

private:
    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> view;
};

// Throws HostError saying why (DISPLAY not set, or the display it names cannot be opened, and
// what to run instead) when no X display can be opened; nothing otherwise.
void requireXDisplay();

// True when both images have the same size and the same RGB values at every pixel.
bool samePixels(const juce::Image& a, const juce::Image& b);

// Writes the image as a PNG file (replacing a file there). Throws HostError.
void writePng(const juce::Image& image, const std::string& path);

} // namespace zorv::testhost
