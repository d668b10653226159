#pragma once
// Golden images: a rendering compared with a reviewed PNG kept in the source tree.
//
// A rendering matches its golden when both have the same size and at most 0.1 % of the pixels
// differ by more than 1 in any channel (red, green, blue, alpha; both sides read back from
// PNG). On a mismatch (or a missing golden) the actual image and a difference image (differing
// pixels red, matching ones a faded grey copy) are written to the output folder and the failure
// message names both files. Goldens are written only when the environment variable
// UPDATE_GOLDEN is "1": the rendering then becomes the golden (review the PNG before committing
// it) and the check passes.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

namespace zorv::gui {
class CBitmap;
}

namespace zorv::test {

struct ImageDifference {
    bool sameSize = false;
    int maxChannelDelta = 0;
    size_t differingPixels = 0;  // pixels with a channel off by more than 1
    size_t totalPixels = 0;
};

// Compares two images pixel by pixel (unpremultiplied channels).
ImageDifference compareImages(const juce::Image& actual, const juce::Image& expected);
// True when `difference` is within the tolerance above.
bool withinTolerance(const ImageDifference& difference);

class GoldenImages {
public:
    GoldenImages(std::string goldenFolder, std::string outputFolder);

    // Checks `actual` against "<golden folder>/<name>.png".
    ::testing::AssertionResult matches(const zorv::gui::CBitmap& actual, const std::string& name) const;
    ::testing::AssertionResult matches(const juce::Image& actual, const std::string& name) const;

private:
    std::string goldenFolder;
    std::string outputFolder;
};

} // namespace zorv::test
