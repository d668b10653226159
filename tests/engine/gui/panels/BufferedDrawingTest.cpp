// Buffered drawing: paints from the cached rendering until it is dropped, and persistence that
// shows the previous rendering at its opacity under the new content.
#include <gtest/gtest.h>

#include "engine/gui/panels/BufferedDrawing.h"
#include "framework/gui/TextVectorBox.h"
#include "framework/gui/toolkit/CViewContainer.h"
#include "tests/framework/gui/BoxStyleFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;
using zorv::test::pixelAt;

constexpr CColor kRed(255, 0, 0, 255);
constexpr char BufferedBox[] = "BufferedBox";

// Content: a red 10 x 10 square at `x` in the view; counts its renderings.
class Trail : public Halvern::BufferedDrawing<Halvern::TextVectorBox<BufferedBox>> {
public:
    // The view covers x 10..50 and y 10..30, so the 10 x 10 square fits inside it at the offsets
    // 0, 10 and 20 that the tests use. Buffering is switched on here because both tests depend on
    // draw() going through the cached rendering.
    Trail() : BufferedDrawing(CRect(10, 10, 50, 30), nullptr, 0) { setBuffered(true); }
    void drawContent(CDrawContext* context) override {
        ++renderings;
        context->setFillColor(kRed);
        const CRect& r = getViewSize();
        // The square is placed relative to the view's own rectangle, so offset 0 covers x 10..20
        // in the picture and offset 20 covers 30..40.
        context->drawRect(CRect(r.left + x, r.top, r.left + x + 10, r.top + 10), kDrawFilled);
    }
    // Assigning this does not mark the view dirty, so a new offset shows up only after
    // dropCachedImage().
    int x = 0;
    int renderings = 0;
};

using Buffered = zorv::test::BoxStyleFixture;

TEST_F(Buffered, PaintsFromTheCacheUntilDropped) {
    useStyle("");
    auto trail = makeOwned<Trail>();
    auto first = render(60, 40, [&](CDrawContext* c) { trail->draw(c); });
    EXPECT_EQ(pixelAt(*first, 15, 15), kRed) << "drawn at the view's place";
    trail->x = 20;
    // The square has moved but the cache was kept, so the old place must still be red and
    // drawContent must not have run again.
    auto cached = render(60, 40, [&](CDrawContext* c) { trail->draw(c); });
    EXPECT_EQ(pixelAt(*cached, 15, 15), kRed);
    EXPECT_EQ(trail->renderings, 1);
    EXPECT_FALSE(trail->isDirty());
    trail->dropCachedImage();
    EXPECT_TRUE(trail->isDirty());
    auto again = render(60, 40, [&](CDrawContext* c) { trail->draw(c); });
    EXPECT_EQ(pixelAt(*again, 15, 15), kWhiteCColor);
    EXPECT_EQ(pixelAt(*again, 35, 15), kRed);
    EXPECT_EQ(trail->renderings, 2);
}

TEST_F(Buffered, PersistenceShowsThePreviousFrameAtItsOpacity) {
    useStyle("");
    auto parent = makeOwned<CViewContainer>(CRect(0, 0, 60, 40));
    auto trail = makeOwned<Trail>();
    trail->setPersistenceAmount(0.5f);
    trail->attached(parent.get());
    render(60, 40, [&](CDrawContext* c) { trail->draw(c); });
    trail->x = 20;
    trail->dropCachedImage();
    auto second = render(60, 40, [&](CDrawContext* c) { trail->draw(c); });
    EXPECT_EQ(pixelAt(*second, 35, 15), kRed) << "the new content";
    const CColor faded = pixelAt(*second, 15, 15);
    // Red at half strength over white keeps red at 255 and brings green to about 255 * 0.5 = 128,
    // hence the tolerance of 2.
    EXPECT_EQ(faded.red, 255);
    EXPECT_NEAR(faded.green, 128, 2) << "the previous frame at half opacity";
    // Offset 10 puts the square at x 20..30, clear of both probes, so they show only what
    // persisted. At 35 the second frame was full red and halves to green 128; at 15 it was already
    // half and drops to a quarter, 255 * 0.75 = 191.
    trail->x = 10;
    trail->dropCachedImage();
    auto third = render(60, 40, [&](CDrawContext* c) { trail->draw(c); });
    EXPECT_NEAR(pixelAt(*third, 35, 15).green, 128, 2) << "the previous frame at half opacity";
    EXPECT_NEAR(pixelAt(*third, 15, 15).green, 191, 3) << "two rebuilds ago: a quarter";
    // The view was attached by hand and is not a child of the container, so the test has to undo
    // the attachment itself before both owners go out of scope.
    trail->removed(parent.get());
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
