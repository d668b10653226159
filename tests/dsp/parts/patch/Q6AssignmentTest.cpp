/*
 * Checks how an assignment turns a source value into a parameter value, and who owns a chain of
 * them. A mode and a range are set first, then map() returns the result and may update the stored
 * source value, which the bipolar value and the next toggle press depend on. An input of -1 acts
 * as a release in the note-like modes, and a result of -1 also comes back from an inactive
 * assignment. Chains are linked through next, and deleting the head deletes the whole chain.
 */
#include "dsp/parts/patch/Q6Assignment.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(Q6Assignments, EveryModeMapsSourceValues) {
    struct Case {
        int32_t mode;
        float minimum;
        float maximum;
        float x;
        float result;
        float sourceValue; // after the call
    };
    // Direct computes minimum + x * (maximum - minimum): 0.2 + 0.5 * 0.4 = 0.4, and x = -1 gives
    // 0.2 - 0.4 = -0.2. Switch turns on at exactly 0.5. On release most note-like modes return -1,
    // but Held returns its minimum. An unknown mode such as 42 returns x as it came.
    const Case cases[] = {
        {Q6Assignment::Direct, 0.0f, 1.0f, 0.25f, 0.25f, 0.25f},
        {Q6Assignment::Direct, 0.2f, 0.6f, 0.5f, 0.4f, 0.5f},
        {Q6Assignment::Direct, 0.2f, 0.6f, -1.0f, -0.2f, -1.0f}, // no clamping
        {Q6Assignment::Switch, 0.0f, 1.0f, 0.49f, 0.0f, 0.49f},
        {Q6Assignment::Switch, 0.0f, 1.0f, 0.5f, 1.0f, 0.5f},
        {Q6Assignment::Relative, 0.2f, 0.6f, 0.7f, 0.7f, 0.7f},
        {Q6Assignment::Proportional, 0.2f, 0.6f, 0.7f, 0.7f, 0.5f},
        {Q6Assignment::Current, 0.2f, 0.6f, 0.3f, 0.6f, 1.0f},
        {Q6Assignment::Current, 0.2f, 0.6f, -1.0f, -1.0f, 0.5f},
        {Q6Assignment::Trigger, 0.2f, 0.6f, 0.0f, 0.6f, 1.0f},
        {Q6Assignment::Trigger, 0.2f, 0.6f, -1.0f, -1.0f, 0.0f},
        {Q6Assignment::Toggle, 0.2f, 0.6f, 1.0f, 0.6f, 1.0f},
        {Q6Assignment::Toggle, 0.2f, 0.6f, -1.0f, -1.0f, 0.5f},
        {Q6Assignment::Held, 0.2f, 0.6f, 1.0f, 0.6f, 1.0f},
        {Q6Assignment::Held, 0.2f, 0.6f, -1.0f, 0.2f, 0.0f},
        {Q6Assignment::Velocity, 0.0f, 1.0f, 0.8f, 0.8f, 1.0f},
        {Q6Assignment::Velocity, 0.0f, 1.0f, -1.0f, -1.0f, 0.0f},
        {Q6Assignment::Glide, 0.2f, 0.6f, 0.3f, 0.3f, 0.5f},
        {Q6Assignment::DrumPad, 0.2f, 0.6f, -0.3f, -0.3f, 0.5f},
        {42, 0.2f, 0.6f, 0.9f, 0.9f, 0.5f},
    };
    for (const Case& c : cases) {
        // A fresh assignment holds a source value of 0.5, so 0.5 in the last column can also mean
        // that the mode left it alone.
        Q6Assignment assignment;
        assignment.setMode(c.mode);
        assignment.setMinimum(c.minimum);
        assignment.setMaximum(c.maximum);
        const std::string label = "mode " + std::to_string(c.mode) + " x " + std::to_string(c.x);
        EXPECT_FLOAT_EQ(c.result, assignment.map(c.x)) << label;
        EXPECT_FLOAT_EQ(c.sourceValue, assignment.getSourceValue()) << label;
    }
}

TEST(Q6Assignments, NoteLikeModesKeepTheirStateBetweenCalls) {
    Q6Assignment toggle;
    toggle.setMode(Q6Assignment::Toggle);
    toggle.setMinimum(0.1f);
    toggle.setMaximum(0.9f);
    // Only presses flip a toggle. The releases between them return -1 and keep the state, so the
    // third press gives the maximum again.
    const float presses[] = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    const float expected[] = {0.9f, -1.0f, 0.1f, -1.0f, 0.9f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(expected[i], toggle.map(presses[i])) << i;

    // No range is set here, so Held moves between the default ends 0 and 1.
    Q6Assignment held;
    held.setMode(Q6Assignment::Held);
    EXPECT_EQ(1.0f, held.map(1.0f));
    EXPECT_EQ(1.0f, held.getSourceValue());
    EXPECT_EQ(0.0f, held.map(-1.0f));
    EXPECT_EQ(0.0f, held.getSourceValue());
}

TEST(Q6Assignments, InactiveReleaseAndBipolarValue) {
    Q6Assignment assignment;
    EXPECT_FLOAT_EQ(0.0f, assignment.getBipolarValue());
    assignment.setMinimum(0.25f);
    // Releasing returns the minimum and puts the source value at 0.
    EXPECT_FLOAT_EQ(0.25f, assignment.release());
    EXPECT_EQ(0.0f, assignment.getSourceValue());
    // With the source at 0 the mapped value is the minimum, 0.25, and 2 * 0.25 - 1 = -0.5.
    EXPECT_FLOAT_EQ(-0.5f, assignment.getBipolarValue());
    assignment.setActive(false);
    for (const float x : {0.0f, 0.5f, 1.0f, -1.0f})
        EXPECT_EQ(-1.0f, assignment.map(x)) << x;
    EXPECT_EQ(-1.0f, assignment.release());
    EXPECT_EQ(0x6D757465, Q6Assignment::kMuteRow);
    EXPECT_EQ(0x736F6C6F, Q6Assignment::kSoloRow);
    EXPECT_STREQ("Trigger", assignmentModeName(5));
    EXPECT_EQ(nullptr, assignmentModeName(0));
    EXPECT_EQ(nullptr, assignmentModeName(11));
}

// Counts its deletions.
struct CountedQ6Assignment : Q6Assignment {
    explicit CountedQ6Assignment(int& deletions_) : deletions(deletions_) {}
    ~CountedQ6Assignment() override { ++deletions; }
    int& deletions;
};

TEST(Q6Assignments, ChainsAreOwnedByTheirHead) {
    int deletions = 0;
    auto* head = new CountedQ6Assignment(deletions);
    auto* second = new CountedQ6Assignment(deletions);
    head->append(second);
    EXPECT_EQ(second, head->next);
    head->append(new CountedQ6Assignment(deletions));
    EXPECT_NE(nullptr, second->next);
    // Linking the head behind its own tail would close the chain into a ring, which could not be
    // deleted node by node.
    head->append(head);               // ignored
    head->nextOnDestination = second; // not owning
    delete head;
    // Three nodes, three deletions: second is reachable through next and through
    // nextOnDestination, but only next deletes.
    EXPECT_EQ(3, deletions);

    // A chain as long as an outside document can make is destroyed without deep recursion.
    auto* longChain = new Q6Assignment();
    Q6Assignment* last = longChain;
    for (int i = 0; i < 200000; ++i) {
        last->next = new Q6Assignment();
        last = last->next;
    }
    delete longChain;
}

} // namespace ZORV_TEST_FILE
