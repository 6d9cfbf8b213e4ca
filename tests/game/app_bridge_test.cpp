// The bridge to the ads plugin and the host: placements, the listener's two acting
// notifications, share-then-toast, and the native alert's callback table.
#include <functional>

#include "game/bridge/HelperClass.h"
#include "game/bridge/IMListener.h"
#include "game/bridge/NativeAlert.h"
#include "game_test_support.h"

using gametest::Calls;
using gametest::GameTest;

namespace {

// Each test starts from the base fixture's fakes and then attaches NativeAlert, which lets a
// dismissal delivered through engine::host() find its way back to the callback registered here.
class BridgeTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        NativeAlert::attachToHost();
    }
    // Shows an alert whose callback records (tag, type) into `answers`.
    void showRecorded(int tag, std::vector<std::pair<int, int>>& answers) {
        // The callback keeps a reference to `answers`, so the vector must still be alive when the
        // alert is dismissed. The tag comes back as the callback's first argument, which shows
        // whose alert was answered.
        NativeAlert::showWithCallback("t", "m", "Keep Playing", "Yes", "", tag,
                                      [&answers](int t, NativeAlert::ButtonType type) { answers.emplace_back(t, type); });
    }
};

TEST_F(BridgeTest, HelperCallsAddressTheirPlacements) {
    const struct {
        std::function<void()> call;
        const char* expected;
    } cases[] = {
        {HelperClass::loadAd, "cache home"},       {HelperClass::loadFullAd, "cache gameover"},
        {HelperClass::loadRewardAd, "cache rewarded"}, {HelperClass::showAd, "show home"},
        {HelperClass::hideAd, "hide home"},        {HelperClass::showFullAd, "show gameover"},
        {HelperClass::showRewardAd, "show rewarded"},
    };
    for (const auto& c : cases) {
        // The whole list is compared below, so clearing it first makes an extra call by a helper
        // fail as surely as a wrong one.
        adsCalls.clear();
        c.call();
        EXPECT_EQ(adsCalls, Calls{c.expected});
    }
}

TEST_F(BridgeTest, ListenerActsOnlyOnHomeReceivedAndFullScreenDismissals) {
    IMListener listener;
    // Three rows expect a call: a received home ad is shown, and a gameover or rewarded ad is
    // cached again when it is about to close. The did-dismiss row expects nothing, so one closing
    // leads to one new caching, not two.
    const struct {
        std::function<void()> notify;
        Calls expected;
    } cases[] = {
        {[&] { listener.onAdReceived("home"); }, {"show home"}},
        {[&] { listener.onAdReceived("gameover"); }, {}},
        {[&] { listener.onWillDismissScreen("gameover"); }, {"cache gameover"}},
        {[&] { listener.onWillDismissScreen("rewarded"); }, {"cache rewarded"}},
        {[&] { listener.onWillDismissScreen("home"); }, {}},
        {[&] { listener.onDidDismissScreen("gameover"); }, {}},
        {[&] { listener.onWillPresentScreen("rewarded"); }, {}},
        {[&] { listener.onAdFailedToLoad("home", "no fill"); }, {}},
        {[&] { listener.onWillLeaveApplication("home"); }, {}},
        {[&] { listener.onReward("rewarded", "coins", 10); }, {}},
    };
    // Indexed so that a failure can name its row; the lambdas have nothing printable.
    for (size_t i = 0; i < std::size(cases); ++i) {
        adsCalls.clear();
        hostCalls.clear();
        cases[i].notify();
        EXPECT_EQ(adsCalls, cases[i].expected) << "case " << i;
        EXPECT_TRUE(hostCalls.empty()) << "case " << i;
    }
}

TEST_F(BridgeTest, ShareToastsOnlyWhenTheHostTookThePicture) {
    const struct {
        const char* missing;
        Calls expected;
    } cases[] = {
        {"", {"SaveImageAndroidJNI pic.png", "JNIToast"}},
        {"SaveImageAndroidJNI", {}},
        {"JNIToast", {"SaveImageAndroidJNI pic.png"}},
    };
    for (const auto& c : cases) {
        hostCalls.clear();
        // Assigned, not added to: a method missing in one row is back in the next. Without the
        // saving method no toast may follow, while a missing toast does not undo the save.
        fakeHost->missing = {c.missing};
        HelperClass::OpenShare("pic.png");
        EXPECT_EQ(hostCalls, c.expected) << "missing " << c.missing;
    }
}

TEST_F(BridgeTest, DismissalMapsTheHostButtonToAButtonType) {
    // Only -1 and -2 have types of their own, 1 and -1; the other indices tried, negative or not,
    // give 0.
    const struct {
        int index;
        int type;
    } cases[] = {{-1, 1}, {-2, -1}, {-3, 0}, {0, 0}, {1, 0}, {7, 0}};
    for (const auto& c : cases) {
        std::vector<std::pair<int, int>> answers;
        showRecorded(100, answers);
        // The fake host's alert count rises with each row, so the key is rebuilt every time and
        // names the alert just shown.
        const std::string key = "alert-" + std::to_string(fakeHost->alerts);
        // Through the host's own delivery, as a front end does it.
        engine::host().deliverAlertDismissal(key, c.index);
        EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{100, c.type}})) << "index " << c.index;
    }
    // The list is not cleared in the loop, so its front is the first row's alert. The tag 100 is
    // not among the strings handed to the host.
    EXPECT_EQ(hostCalls.front(), "showNativeAlert t|m|Keep Playing|Yes|");
}

TEST_F(BridgeTest, TwoAlertsKeepTheirOwnCallbacksEachCalledOnce) {
    // Counts are compared with this starting value, so the test does not need the table to start
    // empty.
    const size_t before = NativeAlert::pendingCount();
    std::vector<std::pair<int, int>> first, second;
    showRecorded(1, first);
    showRecorded(2, second);
    EXPECT_EQ(NativeAlert::pendingCount(), before + 2);

    // Answered in the opposite order to showing, so a table that simply took the oldest entry
    // would fail. A repeated dismissal that still ran would leave two entries in `second`.
    NativeAlert::alertDidDismiss("alert-2", -1);
    NativeAlert::alertDidDismiss("alert-2", -1);  // already answered: ignored
    NativeAlert::alertDidDismiss("alert-1", -2);
    NativeAlert::alertDidDismiss("no-such-alert", -1);
    EXPECT_EQ(first, (std::vector<std::pair<int, int>>{{1, -1}}));
    EXPECT_EQ(second, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(NativeAlert::pendingCount(), before);
}

TEST_F(BridgeTest, AlertWithoutTheHostMethodRegistersNothing) {
    fakeHost->missing = {"showNativeAlert"};
    const size_t before = NativeAlert::pendingCount();
    std::vector<std::pair<int, int>> answers;
    showRecorded(100, answers);
    // A callback left pending here could never be answered, and it would go on referring to the
    // local `answers`.
    EXPECT_EQ(NativeAlert::pendingCount(), before);
    EXPECT_TRUE(hostCalls.empty());
}

TEST_F(BridgeTest, CallbackMayShowTheNextAlert) {
    std::vector<std::pair<int, int>> answers;
    // The callback registers a new alert while the dismissal of the first is still under way, so
    // the table changes in the middle of alertDidDismiss. The inner alert becomes "alert-2"; index
    // -2 then answers tag 6 with type -1.
    NativeAlert::showWithCallback("t", "m", "c", "r", "", 5, [&](int tag, NativeAlert::ButtonType type) {
        answers.emplace_back(tag, type);
        showRecorded(6, answers);
    });
    NativeAlert::alertDidDismiss("alert-1", -1);
    NativeAlert::alertDidDismiss("alert-2", -2);
    EXPECT_EQ(answers, (std::vector<std::pair<int, int>>{{5, 1}, {6, -1}}));
}

}  // namespace
