/*
 * Checks the game's start, its move to the background and back, and the small helpers that place,
 * switch and press nodes. A launch goes through nativeEntry(), which provides the application
 * object, then the finish-launching call, then one frame that brings the first scene up. Results
 * are read from the saved settings, the Director and the recorded ads, host and sound calls. Time
 * passes only through frames(), so a test decides exactly how far an animation has run.
 */
#include "engine/action/Actions.h"
#include "engine/platform/Application.h"
#include "engine/scene/Sprite.h"
#include "game/app/GameApplication.h"
#include "game/app/Globals.h"
#include "game/app/NativeEntry.h"
#include "game/app/NodeHelpers.h"
#include "game_test_support.h"

using namespace engine;
using gametest::GameTest;

namespace {

// The keys a first launch must store as false. "FirsTime" is kept out because that launch stores
// it as true.
const char* const kProgressKeys[] = {"FirsTimeGame", "City_1", "City_2", "City_3",
                                     "City_4",       "City_5", "InsideHospital", "IsSwiming"};

class AppTest : public GameTest {
protected:
    // A failed ASSERT returns from launch() alone, so the calling test still runs on.
    void launch() {
        nativeEntry();
        ASSERT_NE(currentApplication(), nullptr);
        ASSERT_TRUE(Application::instance()->applicationDidFinishLaunching());
        frames(1);
    }
};

TEST_F(AppTest, FirstLaunchWritesTheDefaultsToDiskAndShowsTheTitle) {
    // Set to the opposite of the expected value, so the check below proves that the launch changed
    // it.
    isIphone = false;
    launch();
    EXPECT_TRUE(stored("FirsTime"));
    for (const char* key : kProgressKeys) EXPECT_FALSE(stored(key)) << key;
    // Defaults are written, not merely absent.
    engine::SettingsStore disk;
    // A second store reads the file itself, not the values the running game holds in memory.
    disk.open(settingsPath());
    // The fallback is true, so a key missing from the file would read as true and fail.
    EXPECT_FALSE(disk.getBool("City_5", true));
    EXPECT_FALSE(disk.getBool("FirsTimeGame", true));

    EXPECT_EQ(sceneName(), "MainScreen");
    EXPECT_TRUE(isIphone);
    EXPECT_FLOAT_EQ(BtnX, 0.8f);
    // The plugin is initialised first; the listener is installed later in the launch.
    ASSERT_GE(adsCalls.size(), 2u);
    EXPECT_EQ(adsCalls[0], "init");
    // Counted, not indexed: only the place of "init" is fixed.
    EXPECT_EQ(count(adsCalls, "listener"), 1);
    EXPECT_EQ(Director::instance().animationInterval(), 1.0 / 60);
    EXPECT_FALSE(Director::instance().isDisplayStats());
}

TEST_F(AppTest, LaterLaunchChangesNoSavedKey) {
    auto& store = SettingsStore::instance();
    store.setBool("FirsTime", true);
    for (const char* key : kProgressKeys) store.setBool(key, true);
    // One key differs from the rest, so a launch that wrote a single value over all of them, true
    // or false, would be caught.
    store.setBool("City_2", false);
    store.flush();

    Director::instance().setHasView(true);  // an activity recreated with its view
    launch();
    EXPECT_TRUE(stored("FirsTime"));
    for (const char* key : kProgressKeys) EXPECT_EQ(stored(key), std::string(key) != "City_2") << key;
    EXPECT_EQ(sceneName(), "MainScreen");
}

TEST_F(AppTest, NativeEntryReplacesTheApplication) {
    nativeEntry();
    nativeEntry();  // destroys the first; only its successor may be used
    EXPECT_NE(currentApplication(), nullptr);
    EXPECT_EQ(Application::instance(), currentApplication());
}

TEST_F(AppTest, BackgroundPausesAnimationsAndTouchesNothingElse) {
    launch();
    // Found by its place among the screen's children, so a node inserted before it would change
    // what is tested.
    Node* title = screen<Node>()->children().at(1);  // the title, falling onto the screen
    frames(30);
    const Vec2 before = title->position();
    const auto ads = adsCalls.size(), host = hostCalls.size(), sound = soundCalls.size();

    Application::instance()->applicationDidEnterBackground();
    frames(30);
    // Frames were stepped while in the background, so an unchanged position means a pause, not a
    // lack of time.
    EXPECT_EQ(title->position(), before);

    Application::instance()->applicationWillEnterForeground();
    EXPECT_EQ(adsCalls.size(), ads);
    EXPECT_EQ(hostCalls.size(), host);
    EXPECT_EQ(soundCalls.size(), sound);
    frames(10);
    EXPECT_NE(title->position(), before);
}

TEST_F(AppTest, HelpersPlaceSpritesAndTheSceneSwitchWaitsForTheNextFrame) {
    Scene* first = Scene::create();
    run(first);
    Sprite* a = createSprite(first, "Home_btn.png", {10, 20});
    Sprite* b = createSprite(first, "Home_btn.png", {30, 40}, 7);
    Sprite* bg = createBackground(first, "Main_BG.jpg");
    EXPECT_EQ(a->position(), Vec2(10, 20));
    EXPECT_EQ(a->anchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(a->localZOrder(), 0);
    EXPECT_EQ(b->localZOrder(), 7);
    EXPECT_EQ(bg->position(), Vec2(512, 384));
    EXPECT_EQ(a->parent(), first);

    Scene* second = Scene::create();
    ReplaceScene(second);
    // The old scene must stay in place until the frame ends the caller's work, since
    // ReplaceScene() only asks for the switch.
    EXPECT_EQ(Director::instance().runningScene(), first);
    frames(1);
    EXPECT_EQ(Director::instance().runningScene(), second);
}

TEST_F(AppTest, PressEffectDipsAndReturnsToTheScaleItHad) {
    Scene* scene = Scene::create();
    run(scene);
    Sprite* button = createSprite(scene, "Home_btn.png", {100, 100});
    // Different scales on the two axes show that each returns to its own value.
    button->setScale(0.8f, 1.0f);
    pressEffect(button);
    EXPECT_EQ(button->numberOfRunningActions(), 1);
    // Twelve frames are 0.2 s, the bottom of the dip. The dip takes 0.1 off each axis, 0.8 to 0.7
    // and 1.0 to 0.9; a factor of 0.9 would have given 0.72 on x.
    frames(12);
    EXPECT_NEAR(button->scaleX(), 0.7f, 1e-4);
    EXPECT_NEAR(button->scaleY(), 0.9f, 1e-4);
    frames(12);
    EXPECT_FLOAT_EQ(button->scaleX(), 0.8f);
    EXPECT_FLOAT_EQ(button->scaleY(), 1.0f);
    EXPECT_EQ(button->numberOfRunningActions(), 0);
}

}  // namespace
