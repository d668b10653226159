// The keyboard with plain key controls of fixed sizes (white 20 x 80, black 12 x 50): key
// placement, fitting the range to the width, gliding presses, the right button, shown notes,
// the equal-width layout, and a first key too narrow to fit by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gui/MidiKeyboardBase.h"
#include "framework/gui/VectorKeyboard.h"
#include "framework/gui/toolkit/CFrame.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::gui;

using Log = std::vector<std::string>;

// Stands in for a drawn key. The note is its tag, and presses and releases go into the keyboard's
// log, which it holds by reference.
struct Key : CControl {
    Key(const CRect& r, int32_t note, Log& log) : CControl(r, nullptr, note), log(log) {}
    CMouseEventResult onMouseDown(CPoint&, const CButtonState&) override {
        log.push_back(std::to_string(getTag()) + " down");
        return kMouseEventHandled;
    }
    CMouseEventResult onMouseUp(CPoint&, const CButtonState&) override {
        log.push_back(std::to_string(getTag()) + " up");
        return kMouseEventHandled;
    }
    Log& log;
};

template <typename Base>
struct Keyboard : Base {
    // The base constructor cannot reach the two overrides below, nor may it use the members here,
    // which are built after it. The keys therefore have to be created later than construction.
    Keyboard(int32_t first, int32_t count, double whiteWidth = 20) : Base(first, count), whiteWidth(whiteWidth) {}
    CControl* createWhiteKey(int32_t note) override { return new Key(CRect(0, 0, whiteWidth, 80), note, log); }
    CControl* createBlackKey(int32_t note) override { return new Key(CRect(0, 0, 12, 50), note, log); }
    double whiteWidth;
    Log log;
};

using PianoKeyboard = Keyboard<Halvern::MidiKeyboardBase>;

struct Attached {
    SharedPointer<CFrame> frame{new CFrame(CRect(0, 0, 2000, 200), nullptr)};
    PianoKeyboard* keyboard;
    // The spacing is set before the keyboard joins the frame, so the keys are placed with it from
    // the start. The frame owns the keyboard afterwards, and the destructor closes the frame to
    // let both go.
    Attached(int32_t first, int32_t count, int32_t spacing = 0, double whiteWidth = 20)
        : keyboard(new PianoKeyboard(first, count, whiteWidth)) {
        keyboard->setWhiteKeysSpacing(spacing);
        frame->addView(keyboard);
    }
    ~Attached() { frame->close(); }
};

TEST(MidiKeyboard, PlacesEightyEightKeysFromA0) {
    Attached a(21, 88, 2);
    // `getKeys` is in note order, so index i is note 21 + i, whereas the container's own view
    // order puts the white keys below the black ones. The last view is therefore the highest black
    // key, 106, and not the last note.
    const auto& keys = a.keyboard->getKeys();
    ASSERT_EQ(keys.size(), 88u);
    EXPECT_EQ(keys[0]->getViewSize(), CRect(1, 0, 21, 80)) << "A0 white at spacing - 1";
    // The black key is centred on A0's right edge, 21 - 12 / 2 = 15, and then shifted by 1 to 16.
    EXPECT_EQ(keys[1]->getViewSize(), CRect(16, 0, 28, 50)) << "A#0 over A0's right edge, 1 to the right";
    EXPECT_EQ(keys.back()->getTag(), 108);
    EXPECT_FALSE(Halvern::MidiKeyboardBase::isBlackNote(108));
    // White keys first, black keys on top.
    EXPECT_EQ(a.keyboard->getView(0)->getViewSize(), keys[0]->getViewSize());
    EXPECT_EQ(static_cast<CControl*>(a.keyboard->getView(a.keyboard->getNbViews() - 1))->getTag(), 106);
    // 52 white keys 22 apart, the last ending at 52 * 22 - 1.
    EXPECT_EQ(a.keyboard->getViewSize().getWidth(), 52 * 22 - 1);
}

TEST(MidiKeyboard, FitsTheRangeToTheWidth) {
    struct Case {
        int32_t whiteKeys;
        int32_t count, first, last;
    };
    // Each width is a whole number of white keys. The new range begins and ends on a white key,
    // and last = first + count - 1, as in 24 + 61 - 1 = 84. The view keeps exactly the width it
    // was given.
    for (const Case& c : {Case{36, 61, 24, 84}, Case{29, 49, 36, 84}, Case{28, 46, 38, 83}}) {
        Attached a(21, 88);
        a.keyboard->setViewSize(CRect(0, 0, c.whiteKeys * 20, 80));
        EXPECT_EQ(a.keyboard->getNumKeys(), c.count) << c.whiteKeys;
        EXPECT_EQ(a.keyboard->getFirstNote(), c.first) << c.whiteKeys;
        ASSERT_EQ(a.keyboard->getKeys().size(), static_cast<size_t>(c.count));
        EXPECT_EQ(a.keyboard->getKeys().back()->getTag(), c.last);
        EXPECT_EQ(a.keyboard->getViewSize().getWidth(), c.whiteKeys * 20);
    }
}

TEST(MidiKeyboard, AKeyNarrowerThanAPixelOnlyResizes) {
    // A white key of 0.5 would ask for 300 / 0.5 = 600 keys. No range is fitted in this case: the
    // twelve notes stay, and only the view's rectangle changes.
    Attached a(60, 12, 0, 0.5);
    a.keyboard->setViewSize(CRect(0, 0, 300, 80));
    EXPECT_EQ(a.keyboard->getNumKeys(), 12);
    EXPECT_EQ(a.keyboard->getViewSize(), CRect(0, 0, 300, 80));
}

TEST(MidiKeyboard, GlidingReleasesAndPressesInOrder) {
    Attached a(60, 6);  // C D E F white at -1, 19, 39, 59
    // At y = 70 the pointer is below the black keys, which end at 50, so each x hits a white key.
    // When it crosses to the next key, the old one is released before the new one is pressed.
    for (double x : {5.0, 25.0, 45.0, 65.0}) {
        CPoint p(x, 70);
        if (x == 5.0)
            a.frame->onMouseDown(p, kLButton);
        else
            a.frame->onMouseMoved(p, kLButton);
    }
    CPoint up(65, 70);
    a.frame->onMouseUp(up, kLButton);
    EXPECT_EQ(a.keyboard->log, (Log{"60 down", "60 up", "62 down", "62 up", "64 down", "64 up", "65 down", "65 up"}));
    EXPECT_EQ(a.keyboard->getPressedKey(), nullptr);
}

TEST(MidiKeyboard, RightPressesAndShownNotes) {
    Attached a(21, 88);
    CPoint p(5, 70);
    a.frame->onMouseDown(p, kRButton);
    // The keyboard itself tracks no pressed key for the right button, so there is none to glide
    // from, though the key control still received the press.
    EXPECT_EQ(a.keyboard->getPressedKey(), nullptr);
    EXPECT_EQ(a.keyboard->log, (Log{"21 down"})) << "the toolkit still routes the press";

    a.keyboard->setKeyState(60, true);
    // Note 60 is at index 60 - 21 = 39. The notes 200 and -5 below have no key in the range 21 to
    // 108 and must not index the list.
    EXPECT_EQ(a.keyboard->getKeys()[39]->getValue(), 1.0f);
    a.keyboard->setKeyState(200, true);  // ignored
    a.keyboard->setKeyState(-5, true);
    a.keyboard->releaseAllKeys();
    EXPECT_EQ(a.keyboard->getKeys()[39]->getValue(), 0.0f);
}

TEST(MidiKeyboard, VectorLayoutGivesEverySemitoneTheSameWidth) {
    SharedPointer<CFrame> frame(new CFrame(CRect(0, 0, 2000, 200), nullptr));
    auto* keyboard = new Keyboard<Halvern::VectorKeyboard>(60, 5);
    frame->addView(keyboard);
    keyboard->setKeyWidth(10);
    // This is a reference to the keyboard's own list, so the size check after the resize sees the
    // current keys.
    const auto& keys = keyboard->getKeys();
    // A semitone is 10 wide and note n starts at 10 * n. A black key runs from 10 * n - 1 to 10 *
    // n + 10, so 61 covers 609 to 620. White keys meet at the middle of the black key between
    // them, less 1: C ends at 614 and D starts at 615.
    const std::vector<CRect> expected = {CRect(600, 0, 614, 80), CRect(609, 0, 620, 50), CRect(615, 0, 634, 80),
                                         CRect(629, 0, 640, 50), CRect(635, 0, 649, 80)};
    ASSERT_EQ(keys.size(), expected.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i]->getViewSize(), expected[i]) << i;
    // The view starts at 0 although its first key starts at 600: positions come from the note
    // number, not from the first note.
    EXPECT_EQ(keyboard->getViewSize(), CRect(0, 0, 649, 80));
    keyboard->setViewSize(CRect(0, 0, 100, 80));
    EXPECT_EQ(keys.size(), 5u) << "no fitting";
    frame->close();
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
