/*
 * Decides whether a rendering matches its stored PNG and leaves evidence when it does not. The
 * rendering is first passed through PNG, then either written as the new golden, which ends the
 * check, or compared with the golden read from disk. compareImages only gathers numbers and
 * withinTolerance judges them; a failed check writes the actual and the difference image before it
 * builds its message. No state is kept between checks apart from the two folders.
 */
#include "tests/support/gui/GoldenImage.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "framework/gui/toolkit/CBitmap.h"
#include "framework/gui/toolkit/PngCodec.h"

namespace zorv::test {

namespace {

// Gives the fresh rendering the same trip through PNG as the golden. Without it, rounding between
// premultiplied and plain colour in translucent pixels could show up as differences.
juce::Image throughPng(const juce::Image& image) {
    const auto bytes = zorv::gui::encodePng(image);
    return zorv::gui::decodePng(bytes.data(), bytes.size());
}

// A missing file gives a null image, which compareImages counts as a size mismatch and matches
// later reports as a missing golden.
juce::Image readPng(const juce::File& file) {
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return {};
    return zorv::gui::decodePng(bytes.getData(), bytes.getSize());
}

// Only the exact text "1" counts, so "0", "true" or an empty value leave the goldens alone.
bool updateRequested() {
    const char* value = std::getenv("UPDATE_GOLDEN");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool writePng(const juce::Image& image, const juce::File& file) {
    file.getParentDirectory().createDirectory();
    // A JUCE output stream opens an existing file at its end, so without the delete the new PNG
    // would be appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

juce::Image differenceImage(const juce::Image& actual, const juce::Image& expected) {
    const int w = std::max(actual.getWidth(), expected.getWidth());
    const int h = std::max(actual.getHeight(), expected.getHeight());
    // At least 1 by 1, since JUCE images cannot have a zero side. The canvas takes the larger
    // width and height, so both images fit.
    juce::Image diff(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inA = x < actual.getWidth() && y < actual.getHeight();
            const bool inE = x < expected.getWidth() && y < expected.getHeight();
            // Pixels that only one image has are red. With a missing golden, whose size is 0 by 0,
            // that is the whole picture.
            if (!inA || !inE) {
                diff.setPixelAt(x, y, juce::Colours::red);
                continue;
            }
            const auto a = actual.getPixelAt(x, y), e = expected.getPixelAt(x, y);
            const int delta = std::max({std::abs(a.getRed() - e.getRed()), std::abs(a.getGreen() - e.getGreen()),
                                        std::abs(a.getBlue() - e.getBlue()), std::abs(a.getAlpha() - e.getAlpha())});
            // The same threshold as in compareImages, so the red pixels are those counted there;
            // keep the two in step.
            if (delta > 1) {
                diff.setPixelAt(x, y, juce::Colours::red);
            } else {
                // Squeezes brightness into the top quarter of the range so that red stands out:
                // black becomes 191, middle grey about 223, and white stays 255.
                const auto grey = static_cast<juce::uint8>(255 - (255 - a.getBrightness() * 255.0f) * 0.25f);
                diff.setPixelAt(x, y, juce::Colour(grey, grey, grey));
            }
        }
    }
    return diff;
}

} // namespace

ImageDifference compareImages(const juce::Image& actual, const juce::Image& expected) {
    ImageDifference d;
    d.sameSize = actual.isValid() && expected.isValid() && actual.getWidth() == expected.getWidth() &&
                 actual.getHeight() == expected.getHeight();
    // Without a common size the counts stay zero, so zero differing pixels means a match only
    // together with `sameSize`.
    if (!d.sameSize)
        return d;
    d.totalPixels = static_cast<size_t>(actual.getWidth()) * static_cast<size_t>(actual.getHeight());
    for (int y = 0; y < actual.getHeight(); ++y) {
        for (int x = 0; x < actual.getWidth(); ++x) {
            const auto a = actual.getPixelAt(x, y), e = expected.getPixelAt(x, y);
            // The largest difference of the four channels decides: a pixel off by 1 in all four
            // still matches, one off by 2 in alpha alone does not.
            const int delta = std::max({std::abs(a.getRed() - e.getRed()), std::abs(a.getGreen() - e.getGreen()),
                                        std::abs(a.getBlue() - e.getBlue()), std::abs(a.getAlpha() - e.getAlpha())});
            d.maxChannelDelta = std::max(d.maxChannelDelta, delta);
            if (delta > 1)
                ++d.differingPixels;
        }
    }
    return d;
}

bool withinTolerance(const ImageDifference& d) {
    // Whole-number form of 0.1 %: an image of 100 x 100 may have 10 differing pixels but not 11,
    // and below 1000 pixels none may differ. The size check is needed because a mismatch has both
    // counts at zero, which would pass.
    return d.sameSize && d.differingPixels * 1000 <= d.totalPixels;
}

GoldenImages::GoldenImages(std::string goldenFolder, std::string outputFolder)
    : goldenFolder(std::move(goldenFolder)), outputFolder(std::move(outputFolder)) {}

::testing::AssertionResult GoldenImages::matches(const zorv::gui::CBitmap& actual, const std::string& name) const {
    return matches(actual.getImage(), name);
}

::testing::AssertionResult GoldenImages::matches(const juce::Image& image, const std::string& name) const {
    const juce::Image actual = throughPng(image);
    if (!actual.isValid())
        return ::testing::AssertionFailure() << "the rendering for golden \"" << name << "\" is no image";
    const juce::File golden(juce::String(goldenFolder) + "/" + juce::String(name) + ".png");
    // Comes before the golden is read, so an update works with no golden there yet and replaces an
    // existing one without comparing.
    if (updateRequested()) {
        if (!writePng(actual, golden))
            return ::testing::AssertionFailure() << "cannot write golden " << golden.getFullPathName();
        return ::testing::AssertionSuccess() << "golden " << golden.getFullPathName() << " written";
    }
    const juce::Image expected = readPng(golden);
    const ImageDifference d = compareImages(actual, expected);
    if (withinTolerance(d))
        return ::testing::AssertionSuccess();
    const juce::File actualFile(juce::String(outputFolder) + "/" + juce::String(name) + ".actual.png");
    const juce::File diffFile(juce::String(outputFolder) + "/" + juce::String(name) + ".diff.png");
    writePng(actual, actualFile);
    writePng(differenceImage(actual, expected), diffFile);
    auto failure = ::testing::AssertionFailure();
    // Tested before the size, because a missing golden also clears `sameSize` and would otherwise
    // be reported as a size of 0 x 0.
    if (!expected.isValid())
        failure << "no golden image " << golden.getFullPathName() << " (run with UPDATE_GOLDEN=1 to write it)";
    else if (!d.sameSize)
        failure << "size " << actual.getWidth() << " x " << actual.getHeight() << " differs from the golden's "
                << expected.getWidth() << " x " << expected.getHeight();
    else
        failure << d.differingPixels << " of " << d.totalPixels << " pixels differ by more than 1 (largest "
                << d.maxChannelDelta << ")";
    failure << "; actual: " << actualFile.getFullPathName() << ", difference: " << diffFile.getFullPathName();
    return failure;
}

} // namespace zorv::test
