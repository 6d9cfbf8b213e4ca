/*
 * Exercises a level's overlay through taps, the back key and passing time, then reads node state
 * and the recorded sound, ad and host calls. The fixture starts one scene and keeps plain pointers
 * to its level and overlay, so a test that runs another scene has to fetch both again. The sound,
 * home and share buttons are tapped after openPanel has moved them into place. Several waits are
 * set to fall just before or after a delay in the overlay, so a changed delay there needs changed
 * waits here.
 */
#include <algorithm>
#include <utility>
#include <fstream>
#include <iterator>

#include "engine/audio/AudioEngine.h"
#include "engine/core/Director.h"
#include "engine/core/EventListener.h"
#include "engine/render/ImageCodec.h"
#include "engine/scene/RenderTexture.h"
#include "engine/scene/Sprite.h"
#include "framework_test_level.h"
#include "game/app/Globals.h"
#include "game/bridge/NativeAlert.h"
#include "game/overlay/HintAnimation.h"
#include "game_test_support.h"

using namespace engine;
using gametest::GameTest;
using gametest::TestLevel;

namespace {


class OverlayTest : public GameTest {
protected:
    // The scene must run before the level can be fetched from it. The ASSERT is fatal, so with no
    // level the test body is skipped instead of going through a null pointer.
    void SetUp() override {
        GameTest::SetUp();
        // The tests that switch sound back on expect a music volume of 0.8, the value set here.
        BtnX = 0.8f;
        music = true;
        config = gametest::testConfig(ToolRelease::SnapBack, StepPictureRule::StepNumber);
        run(TestLevel::createScene(config));
        level = screen<TestLevel>();
        ASSERT_NE(level, nullptr);
        overlay = level->overlay;
    }
    // Searches from the back and turns the reverse iterator into a forward index. With five calls
    // and the last match at index 3, the distance to rend is 4, and minus 1 gives 3. A call that
    // was not recorded gives -1.
    long indexOfLast(const std::string& call) const {
        auto it = std::find(soundCalls.rbegin(), soundCalls.rend(), call);
        return it == soundCalls.rend() ? -1 : static_cast<long>(std::distance(it, soundCalls.rend()) - 1);
    }
    // Opens the panel directly, not through a tap, and waits until the buttons stand at their open
    // positions, since tests read those positions straight afterwards.
    void openPanel() {
        overlay->setingOpen();
        seconds(1.0f);
    }

    // Kept as a member so that a test can build a second level from the same values.
    LevelConfig config;
    TestLevel* level = nullptr;
    HintAnimation* overlay = nullptr;
};

TEST_F(OverlayTest, SetUpStopsTheMusicAndShowsTheLevelsAds) {
    // The flag is true while the panel is closed and false while it is open.
    EXPECT_TRUE(setting);
    EXPECT_EQ(count(soundCalls, "music stop"), 1);
    const auto hide = std::find(adsCalls.begin(), adsCalls.end(), "hide top_banner");
    const auto home = std::find(adsCalls.begin(), adsCalls.end(), "show home");
    // Also fails when either call is absent: a missing "hide" is end(), which cannot come before
    // "show home".
    EXPECT_TRUE(hide < home && home != adsCalls.end());
    EXPECT_EQ(count(adsCalls, "show gameover"), 0);
    seconds(0.55f);
    EXPECT_EQ(count(adsCalls, "show gameover"), 1);
    EXPECT_EQ(overlay->leaveButton->scaleX(), 0.0f);
    EXPECT_FALSE(overlay->soundButton->isVisible());
    EXPECT_EQ(overlay->soundButton->position(), overlay->settingsButton->position());
}

// The second call comes at 0.5 s, inside the first praise, and the third at 1.9 s, after it. A
// final count of 2 shows that the second was dropped, not queued for later.
TEST_F(OverlayTest, SecondPraiseWithinItsTimeIsDropped) {
    overlay->Appriciations(0.3f);
    seconds(0.5f);
    overlay->Appriciations(0.3f);
    seconds(1.0f);
    EXPECT_EQ(praised(), 1);
    seconds(0.4f);  // 1.8 s after the first call the praise is over
    EXPECT_FALSE(overlay->praiseRunning);
    overlay->Appriciations(0.3f);
    seconds(0.4f);
    EXPECT_EQ(praised(), 2);
}

TEST_F(OverlayTest, SoundSwitchMutesEverythingAfterItsOwnTapSound) {
    openPanel();
    const Vec2 button = overlay->soundButton->position();
    ASSERT_EQ(button, HintAnimation::kSoundOpen);
    // Cleared so that the indexes below belong to this tap alone.
    soundCalls.clear();
    tap(button);
    EXPECT_FALSE(music);
    EXPECT_EQ(audio().effectsVolume(), 0.0f);
    EXPECT_EQ(audio().backgroundMusicVolume(), 0.0f);
    EXPECT_EQ(overlay->soundButton->imageFile(), "Sound_off.png");
    // Needed before the order check: a missing tap sound has index -1, which would pass as
    // "earlier" than the volume change.
    ASSERT_GE(indexOfLast("effect Tap button.mp3"), 0);
    EXPECT_LT(indexOfLast("effect Tap button.mp3"), indexOfLast("music volume"));

    seconds(0.5f);
    tap(button);
    EXPECT_TRUE(music);
    EXPECT_EQ(audio().effectsVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio().backgroundMusicVolume(), 0.8f);
    EXPECT_EQ(overlay->soundButton->imageFile(), "Sound_on.png");
}

TEST_F(OverlayTest, SoundSwitchedOffInALevelComesBackOnWholeInTheMenus) {
    openPanel();
    tap(overlay->soundButton->position());
    ASSERT_FALSE(music);
    seconds(0.5f);
    tap(overlay->homeButton->position());
    frames(2);
    ASSERT_EQ(sceneName(), "LevelScreen");
    // The menus have no switch: music and effects come back on together, never one alone.
    EXPECT_TRUE(music);
    EXPECT_FLOAT_EQ(audio().backgroundMusicVolume(), 0.8f);
    EXPECT_EQ(audio().effectsVolume(), 1.0f);
}

// Both exits run in one test, each on a fresh level, because leaving replaces the scene.
TEST_F(OverlayTest, EveryWayOutOfTheLevelStopsItsEffects) {
    for (const char* way : {"home in the panel", "yes in the quit box"}) {
        SCOPED_TRACE(way);
        restart();
        BtnX = 0.8f;
        // The pointers from SetUp belong to the level before the restart, so both are fetched
        // again from the new scene.
        run(TestLevel::createScene(config));
        level = screen<TestLevel>();
        overlay = level->overlay;
        audio().playEffect("machine.mp3", true, 1.0f, 0.0f, 1.0f);  // a crane's loop
        soundCalls.clear();
        // The first letter picks the route: 'h' for the home button, otherwise the quit box.
        if (way[0] == 'h') {
            openPanel();
            tap(overlay->homeButton->position());
        } else {
            // The back key has no effect right after the start, so the quit box needs this wait.
            seconds(2.0f);
            backKey();
            tap({608, 264});
        }
        frames(2);
        ASSERT_EQ(sceneName(), "LevelScreen");
        // Exactly one call: the exit must stop the effects, and must not do it twice.
        EXPECT_EQ(count(soundCalls, "effect stop-all"), 1);
    }
}

// The taps fall at about 0, 0.2 and 1.0 s. The first opens the panel, the second is ignored, and
// the third closes it.
TEST_F(OverlayTest, SettingsButtonIgnoresTapsDuringItsPressEffect) {
    const Vec2 button = overlay->settingsButton->position();
    tap(button);
    frames(1);
    EXPECT_FALSE(setting);
    seconds(0.2f);
    tap(button);
    frames(1);
    EXPECT_FALSE(setting) << "tap during the press effect must be ignored";
    seconds(0.8f);
    EXPECT_EQ(overlay->homeButton->position(), HintAnimation::kHomeOpen);
    tap(button);
    frames(1);
    EXPECT_TRUE(setting);
    EXPECT_FALSE(overlay->homeButton->isVisible());
    seconds(1.0f);
    // Closing brings the hidden home button back to the settings button, ready for the next
    // opening.
    EXPECT_EQ(overlay->homeButton->position(), button);
}

TEST_F(OverlayTest, LeaveAlertBackLeavesForTheTownMap) {
    tap({966, 705});  // the leave button shrunk to a point
    ASSERT_EQ(fakeHost->alerts, 1);
    EXPECT_EQ(count(hostCalls, "showNativeAlert |Are you sure you want to quit this level ?|Keep Playing|Back|"), 1);
    // The answer arrives by alert id and button code: -2 stays in the level, -1 leaves it. The ids
    // count up with each alert shown.
    NativeAlert::alertDidDismiss("alert-1", -2);  // "Keep Playing"
    frames(2);
    EXPECT_EQ(sceneName(), "TestLevel");
    // Touch has to be on again after "Keep Playing", or the second tap on the leave button would
    // not raise another alert.
    EXPECT_TRUE(overlay->touchListener->isEnabled());

    seconds(0.5f);
    tap({966, 705});
    ASSERT_EQ(fakeHost->alerts, 2);
    seconds(2.0f);  // key listener exists by now
    NativeAlert::alertDidDismiss("alert-2", -1);  // "Back"
    // Checked before any frame runs: input is off and the effects are stopped inside the callback
    // itself, ahead of the scene change.
    EXPECT_FALSE(overlay->touchListener->isEnabled());
    EXPECT_FALSE(overlay->keyListener->isEnabled());
    EXPECT_EQ(count(soundCalls, "effect stop-all"), 1);
    frames(2);
    EXPECT_EQ(sceneName(), "LevelScreen");
}

TEST_F(OverlayTest, BackKeyOpensAndClosesTheLeaveQuitBox) {
    backKey();
    // The first press comes before the key listener exists, so it opens nothing.
    EXPECT_EQ(overlay->getChildByTag(2225), nullptr);
    seconds(2.0f);
    backKey();
    Node* box = overlay->getChildByTag(2225);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->className(), "AlertBox");
    EXPECT_EQ(box->localZOrder(), HintAnimation::kQuitBoxZ);
    backKey();
    EXPECT_EQ(overlay->getChildByTag(2225), nullptr);
}

// Types 0 to 3 shift along one axis and 4 to 7 along both. Values outside that range, such as 8
// and -1, give no shift.
TEST_F(OverlayTest, ArrowOffsetsByType) {
    const std::pair<int, Vec2> cases[] = {{0, {0, 10}},    {1, {0, -10}},  {2, {10, 0}},   {3, {-10, 0}},
                                          {4, {10, 10}},   {5, {10, -10}}, {6, {-10, 10}}, {7, {-10, -10}},
                                          {8, {0, 0}},     {-1, {0, 0}}};
    for (const auto& [type, offset] : cases) EXPECT_EQ(HintAnimation::arrowOffset(type), offset) << type;
}

// The one-way hint is due at 0.5 s, but the round hint replaces it at 0.2 s and is itself due at
// 1.2 s. The checks at 0.8 s and 1.3 s fall on either side of that.
TEST_F(OverlayTest, NewHintCancelsAPendingHintDelay) {
    overlay->OneWayHint({100, 100}, {300, 100}, 30, 1.0f, 0.5f);
    EXPECT_EQ(overlay->hintHand->rotation(), 30.0f);
    seconds(0.2f);
    overlay->RoundHint({400, 400}, 1.0f);
    seconds(0.6f);
    EXPECT_EQ(overlay->hintHand->numberOfRunningActions(), 0) << "the one-way delay was cancelled";
    // A hand that is not showing is parked at (10000, 10000).
    EXPECT_EQ(overlay->roundHand->position(), Vec2(10000, 10000));
    seconds(0.5f);
    EXPECT_EQ(overlay->roundHand->position(), Vec2(400, 400));

    overlay->ArrowHint({200, 200}, 90, HintAnimation::Right, 0.0f);
    seconds(0.2f);
    EXPECT_EQ(overlay->arrowHand->numberOfRunningActions(), 1);
    EXPECT_GT(overlay->arrowHand->position().x, 200.0f);
    overlay->HideArrowHint();
    EXPECT_EQ(overlay->arrowHand->position(), Vec2(10000, 10000));
    EXPECT_EQ(overlay->arrowHand->numberOfRunningActions(), 0);
}

// Compares three pictures of the same level: drawn without buttons, drawn with them, and the one
// saved by the share button.
TEST_F(OverlayTest, ScreenshotShowsTheLevelWithoutTheFourButtons) {
    openPanel();
    // What the level looks like with no overlay button at all.
    RefPtr<RenderTexture> expected = RenderTexture::create(1024, 768);
    Sprite* const buttons[] = {overlay->settingsButton, overlay->soundButton, overlay->homeButton,
                               overlay->shareButton};
    for (Sprite* b : buttons) b->setVisible(false);
    expected->begin();
    expected->draw(level);
    expected->end();
    ASSERT_TRUE(expected->saveToFile("expected.png"));
    // Shown again before the second render and before the tap, as both need the buttons in their
    // normal state.
    for (Sprite* b : buttons) b->setVisible(true);
    RefPtr<RenderTexture> withButtons = RenderTexture::create(1024, 768);
    withButtons->begin();
    withButtons->draw(level);
    withButtons->end();
    ASSERT_TRUE(withButtons->saveToFile("buttons.png"));

    tap(overlay->shareButton->position());
    // The buttons are back as soon as the tap returns, while the save reaches the host later,
    // within 0.35 s.
    for (Sprite* b : buttons) EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(count(hostCalls, "SaveImageAndroidJNI PlumcrewTeamPic.png"), 0);
    seconds(0.35f);
    EXPECT_EQ(count(hostCalls, "SaveImageAndroidJNI PlumcrewTeamPic.png"), 1);

    // A file that cannot be decoded records a failure and yields an empty image, so the size
    // checks below stop the test instead of an empty optional being read.
    auto load = [this](const char* name) {
        std::ifstream in(dataDir / name, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto image = decodeImage(bytes);
        EXPECT_TRUE(image.has_value()) << name;
        return image.value_or(DecodedImage{});
    };
    const DecodedImage shot = load("PlumcrewTeamPic.png");
    const DecodedImage plain = load("expected.png");
    const DecodedImage busy = load("buttons.png");
    ASSERT_EQ(shot.width, 1024);
    ASSERT_EQ(shot.height, 768);
    // Guards the last check: if the buttons did not draw at all, equal pictures would prove
    // nothing about hiding them.
    EXPECT_NE(busy.rgba, plain.rgba) << "the buttons must show in a normal render";
    EXPECT_EQ(shot.rgba, plain.rgba);
}

}  // namespace
