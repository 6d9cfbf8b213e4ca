// The ads stand-in on the frame clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sim/StandInAds.h"

using namespace engine::sim;

TEST(StandInAds, DeliveriesQueuedByARemovedPluginComeToNothing) {
    FrameClock clock;
    std::vector<std::string> said;
    auto ads = std::make_unique<StandInAds>(clock, [&](const std::string& text) { said.push_back(text); });
    ads->cache("home");
    ads->show("gameover");
    ads.reset();  // a front end uninstalling its services while answers are still due
    for (int f = 0; f < 90; ++f) clock.advance();
    EXPECT_EQ(said, (std::vector<std::string>{"ads cache \"home\"", "ads show \"gameover\"",
                                              "ads event will-present \"gameover\""}));
}
