/*
 * Checks the random generator for repeatable and evenly spread output, and the log for its line
 * format and replaceable sink. The generator tests use fixed seeds, so their statistical limits
 * give the same verdict on each run. The log test captures standard error and then diverts
 * messages to a callback.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Random.h"

using namespace engine;

namespace {

// Takes the generator by reference, so each call continues the sequence where the last one
// stopped.
std::vector<uint32_t> draw(Random& r, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(r.next());
    return out;
}

TEST(BaseRandom, SameSeedSameSequenceOnEveryMachine) {
    // Replays depend on these exact numbers: the generator is fully specified in our code.
    Random r(42);
    EXPECT_EQ(draw(r, 4), (std::vector<uint32_t>{1776835382u, 1002646612u, 1043717732u, 275659776u}));
    Random zero(0);
    EXPECT_EQ(zero.next(), 3737718098u) << "seed 0 is a seed like any other";

    Random a(7), b(7), c(8);
    const auto first = draw(a, 100);
    EXPECT_EQ(first, draw(b, 100));
    EXPECT_NE(first, draw(c, 100));
    a.reseed(7);
    EXPECT_EQ(draw(a, 100), first) << "reseeding starts the sequence over";
}

TEST(BaseRandom, UniformOverAllThirtyTwoBits) {
    Random r(20240229);
    constexpr int kDraws = 1 << 16;
    constexpr int kBuckets = 64;
    std::array<int, kBuckets> high{}, low{};
    std::array<int, 32> ones{};
    for (int i = 0; i < kDraws; ++i) {
        const uint32_t v = r.next();
        // Shifting by 26 keeps the top six bits, and the remainder by 64 keeps the bottom six, so
        // both index 64 buckets with 1024 draws expected in each.
        ++high[v >> 26];
        ++low[v % kBuckets];
        for (int bit = 0; bit < 32; ++bit) ones[bit] += (v >> bit) & 1u;
    }
    auto chiSquare = [](const std::array<int, kBuckets>& counts) {
        const double expected = static_cast<double>(kDraws) / kBuckets;
        double sum = 0;
        for (int c : counts) sum += (c - expected) * (c - expected) / expected;
        return sum;
    };
    // 63 degrees of freedom: above 110 happens by chance far less than once in 10,000.
    EXPECT_LT(chiSquare(high), 110.0) << "top bits";
    EXPECT_LT(chiSquare(low), 110.0) << "bottom bits";
    // Each bit should be set in half of the 65536 draws. The standard deviation is 128, so the
    // count may stray 640 from 32768.
    for (int bit = 0; bit < 32; ++bit)
        EXPECT_NEAR(ones[bit], kDraws / 2, 5 * std::sqrt(kDraws / 4.0)) << "bit " << bit;
}

TEST(BaseRandom, UnitAndSignedStayInRange) {
    Random r(3);
    // Each extreme starts at the opposite end of its range, so the draws have to pull it across.
    float lowest = 1, highest = 0, lowestSigned = 1, highestSigned = -1;
    for (int i = 0; i < 100000; ++i) {
        const float u = r.nextUnit();
        const float s = r.nextSigned();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        ASSERT_GE(s, -1.0f);
        ASSERT_LE(s, 1.0f);
        lowest = std::min(lowest, u);
        highest = std::max(highest, u);
        lowestSigned = std::min(lowestSigned, s);
        highestSigned = std::max(highestSigned, s);
    }
    EXPECT_LT(lowest, 0.001f);
    EXPECT_GT(highest, 0.999f);
    EXPECT_LT(lowestSigned, -0.998f);
    EXPECT_GT(highestSigned, 0.998f);
}

TEST(BaseLog, OneLinePerEventWithItsTag) {
    testing::internal::CaptureStderr();
    logLine("settings", "first");
    logLine("image", "\"a\nb.png\": missing\r");
    // Line breaks inside a message come out as escapes, which keeps one event on one line; quotes
    // pass unchanged.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[settings] first\n[image] \"a\\nb.png\": missing\\r\n");

    std::vector<std::string> seen;
    setLogSink([&](std::string_view tag, std::string_view message) {
        seen.push_back(std::string(tag) + "|" + std::string(message));
    });
    testing::internal::CaptureStderr();
    logLine("ads", "show \"home\"");
    // An empty sink brings back standard error. It must be set before the test ends, because the
    // sink refers to the local list.
    setLogSink({});
    logLine("ads", "back on standard error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ads] back on standard error\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"ads|show \"home\""}));
}

}  // namespace
