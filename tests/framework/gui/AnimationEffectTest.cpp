// The animation effect reports the animated value itself, eased, and is done at its duration.
#include <gtest/gtest.h>

#include "framework/gui/AnimationEffect.h"

namespace {

using Halvern::AnimationEffect;

TEST(AnimationEffect, ListEasingCoversAlmostAllTheWayAtHalfTime) {
    AnimationEffect effect(100.0f, 200.0f, &AnimationEffect::easeOutExpo, 400);
    EXPECT_FLOAT_EQ(effect.getPosition(0), 100.0f);
    EXPECT_FLOAT_EQ(effect.getPosition(200), 100.0f + 100.0f * 0.96875f);
    EXPECT_FLOAT_EQ(effect.getPosition(400), 200.0f);  // easing(1) is exactly 1
    EXPECT_FLOAT_EQ(effect.getPosition(5000), 200.0f); // the time fraction stays 1
}

TEST(AnimationEffect, DoneWhenTheElapsedTimeReachesTheDuration) {
    AnimationEffect effect(1.0f, 0.0f, [](float t) { return t; }, 30);
    EXPECT_FALSE(effect.isDone(29));
    EXPECT_TRUE(effect.isDone(30));
    EXPECT_TRUE(effect.isDone(31));
    EXPECT_FLOAT_EQ(effect.getPosition(15), 0.5f);
}

} // namespace
