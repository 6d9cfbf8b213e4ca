// The ads stand-in's timing, the host's alerts and share step, and the alert's buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/platform/Ads.h"
#include "platform/desktop/AlertDialog.h"
#include "platform/desktop/DesktopServices.h"

namespace fs = std::filesystem;
using namespace desktop;

namespace {

// Exercises the ads replacement, the host's alerts, the mapping between alert texts and message
// box buttons, and the copying of shared pictures. The fake listener and opener only write down
// their calls, so a test can compare whole lists, order included. Ads answer as a FrameClock is
// advanced by hand, which lets timing be counted in frames without real waiting. Alerts are shown,
// taken and answered in separate calls, and the answer reaches the dismiss handler with the key
// that showing returned.
struct RecordingListener final : engine::AdsListener {
    std::vector<std::string> heard;
    void onAdReceived(const std::string& n) override { heard.push_back("received " + n); }
    void onAdFailedToLoad(const std::string& n, const std::string&) override { heard.push_back("failed " + n); }
    void onWillPresentScreen(const std::string& n) override { heard.push_back("will-present " + n); }
    void onDidDismissScreen(const std::string& n) override { heard.push_back("did-dismiss " + n); }
    void onWillDismissScreen(const std::string& n) override { heard.push_back("will-dismiss " + n); }
    void onWillLeaveApplication(const std::string& n) override { heard.push_back("will-leave " + n); }
    void onReward(const std::string& n, const std::string&, double) override { heard.push_back("reward " + n); }
};

// Starts no browser. It returns true so that a caller such as openRatePage sees a successful open.
struct NoOpener final : engine::UrlOpener {
    std::vector<std::string> opened;
    bool openUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

}  // namespace

TEST(DesktopAds, AnswersWithThePluginsTiming) {
    FrameClock clock;
    DesktopAds ads(clock, {});
    RecordingListener listener;
    ads.setListener(&listener);
    ads.cache("home");
    // Stops one frame short: at 60 frames a second the answer is due on frame 30, and frame 29
    // must still be silent.
    for (int f = 0; f < 29; ++f) clock.advance();
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_FALSE(ads.isAvailable("home"));
    clock.advance();  // 0.5 s
    EXPECT_EQ(listener.heard, std::vector<std::string>{"received home"});
    EXPECT_TRUE(ads.isAvailable("home"));

    listener.heard.clear();
    // Neither name was cached here. The banner reports nothing, while the full-screen ad reports
    // will-present within the call, before the clock moves.
    ads.show("top_banner");
    ads.show("gameover");
    EXPECT_EQ(listener.heard, std::vector<std::string>{"will-present gameover"});
    for (int f = 0; f < 59; ++f) clock.advance();
    // The single entry is still will-present, as the dismissal is not due until frame 60.
    EXPECT_EQ(listener.heard.size(), 1u);
    clock.advance();  // 1.0 s after the show
    // Both dismissals arrive on the same frame, and their order is part of the check.
    EXPECT_EQ(listener.heard,
              (std::vector<std::string>{"will-present gameover", "will-dismiss gameover", "did-dismiss gameover"}));
}

TEST(DesktopHost, ReturnsAlertKeysAtOnceAndShowsTheNewestFirst) {
    NoOpener opener;
    std::vector<std::string> notes;
    DesktopHost host(opener, [&](const std::string& n) { notes.push_back(n); });
    std::vector<std::pair<std::string, int>> dismissed;
    host.setAlertDismissHandler([&](const std::string& key, int button) { dismissed.emplace_back(key, button); });

    // The five texts are title, message, negative, positive and neutral. The empty last one means
    // that this alert has no neutral button.
    const auto first = host.showNativeAlert({"t1", "m1", "Keep Playing", "Yes", ""});
    const auto second = host.showNativeAlert({"t2", "m2", "Keep Playing", "Back", ""});
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(dismissed.empty());  // nothing is answered inside the call

    auto top = host.takeNewestAlert();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->key, *second);
    host.answer(top->key, engine::kAlertButtonPositive);
    // Taking an alert removes it: the older one comes next, and a third take finds nothing.
    EXPECT_EQ(host.takeNewestAlert()->key, *first);
    EXPECT_FALSE(host.takeNewestAlert());
    // The first alert was taken but never answered, so only the second one's key reached the
    // handler.
    EXPECT_EQ(dismissed, (std::vector<std::pair<std::string, int>>{{*second, -1}}));
    EXPECT_EQ(notes.back(), "alert dismiss key=\"" + *second + "\" button=-1");

    EXPECT_TRUE(host.openRatePage());
    EXPECT_EQ(opener.opened, std::vector<std::string>{kRatePageUrl});
}

TEST(AlertDialog, PutsEachTextOnItsButtonAndLeavesOutEmptyOnes) {
    const auto buttons = alertButtons({"title", "message", "Keep Playing", "Yes", ""});
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].text, "Keep Playing");
    // Button ids are checked through hostButtonIndex and not by value, so the test does not depend
    // on how they are numbered.
    EXPECT_EQ(hostButtonIndex(buttons[0].id, {}), engine::kAlertButtonNegative);
    // Escape has to choose the negative button, so that dismissing the box by key never confirms
    // the question.
    EXPECT_TRUE(buttons[0].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
    EXPECT_EQ(buttons[1].text, "Yes");
    EXPECT_EQ(hostButtonIndex(buttons[1].id, {}), engine::kAlertButtonPositive);

    const auto three = alertButtons({"t", "m", "No", "Yes", "Later"});
    ASSERT_EQ(three.size(), 3u);
    // The neutral button sits between the negative and the positive one, although its text is
    // passed last.
    EXPECT_EQ(three[1].text, "Later");
    EXPECT_EQ(hostButtonIndex(three[1].id, {}), engine::kAlertButtonNeutral);

    // Only a return text: no negative button, and closing the box is no "yes".
    const engine::AlertTexts onlyYes{"t", "m", "", "Yes", ""};
    EXPECT_EQ(alertButtons(onlyYes).size(), 1u);
    // SDL reports -1 when the box is closed without a button. With no negative text that counts as
    // neutral, and with one, as on the next line, as negative.
    EXPECT_EQ(hostButtonIndex(-1, onlyYes), engine::kAlertButtonNeutral);
    EXPECT_EQ(hostButtonIndex(-1, {"t", "m", "Keep Playing", "Yes", ""}), engine::kAlertButtonNegative);
    // No texts at all still leaves a way to close the box.
    const auto none = alertButtons({"t", "m", "", "", ""});
    ASSERT_EQ(none.size(), 1u);
    // The one button put in for empty texts answers neutral, so it neither confirms nor refuses.
    EXPECT_EQ(hostButtonIndex(none[0].id, {}), engine::kAlertButtonNeutral);
}

TEST(DesktopHost, SharedPicturesNeverReplaceOneAnother) {
    char pattern[] = "/tmp/plumtopia-share-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    // The source lies in the folder that is also the target, so a copy that kept the name would
    // collide with it.
    std::ofstream(dir / "PlumcrewTeamPic.png") << "first";
    std::string error;
    const auto a = copyPictureInto((dir / "PlumcrewTeamPic.png").string(), dir.string(), &error);
    // The same source name gets new contents between the copies, as when a second picture is
    // shared. The first copy must still read "first".
    std::ofstream(dir / "PlumcrewTeamPic.png") << "second";
    const auto b = copyPictureInto((dir / "PlumcrewTeamPic.png").string(), dir.string(), &error);
    // Both results are checked before they are dereferenced below.
    ASSERT_TRUE(a && b) << error;
    EXPECT_NE(*a, *b);
    std::ifstream ia(*a), ib(*b);
    std::string ta, tb;
    ia >> ta;
    ib >> tb;
    EXPECT_EQ(ta, "first");
    EXPECT_EQ(tb, "second");
    EXPECT_FALSE(copyPictureInto((dir / "missing.png").string(), dir.string(), &error));
    // A missing target folder makes the copy fail, so a caller has to provide the folder
    // beforehand.
    EXPECT_FALSE(copyPictureInto((dir / "PlumcrewTeamPic.png").string(), (dir / "no-such-folder").string(), &error));
    fs::remove_all(dir);
}
