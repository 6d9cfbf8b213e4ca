// The town map: damage shown by the saved keys, the storm's order and timing, building
// taps and their rules, the reset question. Fires, cracks and rubbish are invisible to
// a replay, so they are checked here.
#include <cmath>
#include <set>

#include "engine/action/Actions.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/bridge/NativeAlert.h"
#include "game/levels/LevelScenes.h"
#include "game/menus/LevelScreen.h"
#include "game_test_support.h"

using namespace engine;
using gametest::GameTest;

namespace {

// These values index kCityKey, kSceneName and the map's fires and buildings, so their order must
// match those tables. The key numbers follow another order: kHospital is 0 but its key is City_3,
// while kChurch is 2 with City_1. The garden comes last because cracks, dust and kTapBuilding are
// used for the first four places only.
enum { kHospital = 0, kSchool = 1, kChurch = 2, kPool = 3, kGarden = 4 };
const char* const kCityKey[5] = {"City_3", "City_2", "City_1", "City_4", "City_5"};
const char* const kSceneName[5] = {"Hospital_view", "School_view", "Church_View", "SwimingPool_view", "Garden_view"};
// Window points inside each building's box, clear of the others and of the home button.
constexpr Vec2 kTapBuilding[4] = {{197, 640}, {654, 700}, {152, 409}, {900, 450}};
constexpr Vec2 kGardenBandPoint{300, 100};
constexpr Vec2 kHome{963, 707};

class TownTest : public GameTest {
protected:
    // BtnX has to be set before a map is built, since the storm test compares the rubbish's width
    // with it.
    void SetUp() override {
        GameTest::SetUp();
        BtnX = 0.8f;
    }
    void TearDown() override {
        // Leave no callback of this test's alerts behind in the process-wide table.
        for (int i = 1; i <= fakeHost->alerts; ++i) NativeAlert::alertDidDismiss("alert-" + std::to_string(i), -3);
        GameTest::TearDown();
    }
    // Clears all five city keys before setting the listed ones, so nothing carries over from an
    // earlier case. The flush also writes stormSeen out, which lets a later stored() check tell a
    // value changed in memory from one that was saved.
    void save(std::initializer_list<const char*> trueKeys, bool stormSeen) {
        auto& store = SettingsStore::instance();
        for (const char* key : kCityKey) store.setBool(key, false);
        for (const char* key : trueKeys) store.setBool(key, true);
        store.setBool("FirsTimeGame", stormSeen);
        store.setBool("FirsTime", true);
        store.flush();
    }
    LevelScreen* showMap() {
        run(LevelScreen::createScene());
        return screen<LevelScreen>();
    }
    // Counts fires at exactly 0.54 on both axes. Any other fire must have a zero x scale, so a
    // fire caught halfway through growing fails the calling test.
    static int litFires(const LevelScreen* map, int building) {
        int lit = 0;
        for (const ParticleSystem* fire : map->fires[building]) {
            if (fire->scaleX() == 0.54f && fire->scaleY() == 0.54f) ++lit;
            else EXPECT_EQ(fire->scaleX(), 0.0f);
        }
        return lit;
    }
};

TEST_F(TownTest, StormSetsTheTownOnFireInOrder) {
    save({}, false);
    LevelScreen* map = showMap();
    ASSERT_NE(map->storm, nullptr);
    // Frame (from the map's first) at which each building first burns; the garden twice.
    int firstLit[5] = {-1, -1, -1, -1, -1};
    int gardenAllLit = -1;
    // Each pass samples before it steps, so frame 1 is the map as first shown. The 480 passes run
    // past the last expected change at frame 408.
    for (int frame = 1; frame <= 8 * 60; ++frame) {
        for (int b = 0; b < 5; ++b) {
            // Only the first lit frame is kept. A building that never burns stays at -1 and fails
            // the comparison below.
            if (firstLit[b] < 0 && litFires(map, b) > 0) firstLit[b] = frame;
        }
        if (gardenAllLit < 0 && litFires(map, kGarden) == 8) gardenAllLit = frame;
        for (int b = 0; b < 4; ++b) {
            ASSERT_EQ(map->cracks[b]->opacity(), 0) << "cracks stay hidden during the storm";
            ASSERT_EQ(map->dust[b]->opacity(), 0);
        }
        frames(1);
    }
    // 0.5 s delay, then 0.7 s a move: pool after 1 move, school 3, hospital 4, church 6,
    // garden 7 (five fires) and 9 (the last three).
    auto at = [](double seconds) { return static_cast<int>(std::lround(seconds * 60)); };
    // 0.5 s plus one 0.7 s move is 1.2 s, or frame 72. Rounding matters because a product such as
    // 3.3 * 60 may land just below the whole number and would be cut to the frame before.
    EXPECT_EQ(firstLit[kPool], at(1.2));
    EXPECT_EQ(firstLit[kSchool], at(2.6));
    EXPECT_EQ(firstLit[kHospital], at(3.3));
    EXPECT_EQ(firstLit[kChurch], at(4.7));
    EXPECT_EQ(firstLit[kGarden], at(5.4));
    EXPECT_EQ(gardenAllLit, at(6.8));
    for (int b = 0; b < 4; ++b) EXPECT_EQ(litFires(map, b), static_cast<int>(map->fires[b].size()));
    // The storm's rubbish is narrowed like the buildings.
    for (Sprite* pile : map->rubbish) {
        EXPECT_FLOAT_EQ(pile->scaleX(), BtnX);
        EXPECT_FLOAT_EQ(pile->scaleY(), 1.0f);
    }
    EXPECT_EQ(map->storm->position(), Vec2(1200, 480));
    EXPECT_TRUE(SettingsStore::instance().getBool("FirsTimeGame"));
    EXPECT_FALSE(stored("FirsTimeGame")) << "marked in memory, not flushed";
}

TEST_F(TownTest, StormSparesRepairedBuildings) {
    // City_2 is the school and City_5 the garden, so the hospital, church and pool are left for
    // the storm.
    save({"City_2", "City_5"}, false);
    LevelScreen* map = showMap();
    frames(8 * 60);
    EXPECT_EQ(litFires(map, kSchool), 0);
    EXPECT_EQ(litFires(map, kGarden), 0);
    EXPECT_EQ(map->rubbish[0]->scaleX(), 0.0f) << "the garden's rubbish stays away";
    EXPECT_EQ(litFires(map, kHospital), 2);
    EXPECT_EQ(litFires(map, kChurch), 2);
    EXPECT_EQ(litFires(map, kPool), 3);
    EXPECT_FLOAT_EQ(map->rubbish[1]->scaleX(), BtnX);
}

TEST_F(TownTest, LaterVisitShowsEachBuildingByItsKey) {
    // The arrays behind these initializer lists live as long as keySets itself, so the loop may
    // read them.
    const std::initializer_list<const char*> keySets[] = {
        {},
        {"City_1", "City_3"},
        {"City_1", "City_2", "City_3", "City_4"},
        {"City_4", "City_5"},
    };
    for (const auto& keys : keySets) {
        std::set<std::string> repaired(keys.begin(), keys.end());
        SCOPED_TRACE(testing::PrintToString(repaired));
        Director::reset();
        // The keys are saved before the map is created, so that the new map finds them in place.
        save(keys, true);
        LevelScreen* map = showMap();
        frames(60);
        EXPECT_EQ(map->storm, nullptr);
        for (int b = 0; b < 5; ++b) {
            // With City_4 and City_5 saved, for example, the pool and garden must look whole while
            // the other three burn.
            const bool damaged = !repaired.count(kCityKey[b]);
            const int allFires = static_cast<int>(map->fires[b].size());
            // A damaged garden burns with five of its eight fires.
            EXPECT_EQ(litFires(map, b), damaged ? (b == kGarden ? 5 : allFires) : 0) << kSceneName[b];
            if (b < 4) {
                EXPECT_EQ(map->cracks[b]->opacity(), damaged ? 255 : 0) << kSceneName[b];
                EXPECT_EQ(map->dust[b]->opacity(), damaged ? 255 : 0) << kSceneName[b];
            }
        }
        const bool gardenDamaged = !repaired.count("City_5"), poolDamaged = !repaired.count("City_4");
        // Without a storm the damaged rubbish stands at full width, 1.0, not at BtnX as after the
        // storm.
        EXPECT_EQ(map->rubbish[0]->scaleX(), gardenDamaged ? 1.0f : 0.0f);
        EXPECT_EQ(map->rubbish[1]->scaleX(), poolDamaged ? 1.0f : 0.0f);
        EXPECT_EQ(map->rubbish[1]->scaleY(), poolDamaged ? 1.0f : 0.0f);
    }
}

TEST_F(TownTest, EachBuildingOpensItsSceneOrNothingYet) {
    for (int b = 0; b < 5; ++b) {
        SCOPED_TRACE(kSceneName[b]);
        Director::reset();
        soundCalls.clear();
        save({}, true);
        LevelScreen* map = showMap();
        // A building whose scene has no factory must leave the player on the map.
        const std::string expected = levelSceneFactory(kSceneName[b]) ? kSceneName[b] : "LevelScreen";
        if (b == kGarden) {
            tap(kGardenBandPoint);
            EXPECT_EQ(map->buildings[b]->numberOfRunningActions(), 0) << "no press effect";
            frames(1);
        } else {
            tap(kTapBuilding[b]);
            frames(1);
            tap(kTapBuilding[b]);  // its press still runs: ignored
            EXPECT_EQ(map->buildings[b]->numberOfRunningActions(), 1);
            // With the frame before the second tap this makes 28 frames, about 0.47 s, just short
            // of opening. The three frames after the check bring it to 31, past the 30 that 0.5 s
            // takes.
            frames(27);
            EXPECT_EQ(sceneName(), "LevelScreen") << "the building opens 0.5 s after the tap";
            frames(3);
        }
        // One sound for two taps shows that the second was dropped.
        EXPECT_EQ(count(soundCalls, "effect Tap button.mp3"), 1);
        EXPECT_EQ(sceneName(), expected);
    }
}

TEST_F(TownTest, HomeReturnsToTheTitleUnlessItsPressRuns) {
    save({}, true);
    LevelScreen* map = showMap();
    // A plain 0.2 s delay stands in for the press effect, as any running action blocks the button.
    // It lasts 12 frames, and 13 have passed by the second tap.
    map->homeButton->runAction(DelayTime::create(0.2f));
    tap(kHome);
    frames(1);
    EXPECT_EQ(sceneName(), "LevelScreen");
    frames(12);
    tap(kHome);
    frames(1);
    EXPECT_EQ(sceneName(), "MainScreen");
}

TEST_F(TownTest, ResetQuestionOnlyWhenAllFiveAreRepaired) {
    const struct {
        std::initializer_list<const char*> keys;
        bool asked;
    } cases[] = {
        {{"City_1", "City_2", "City_3", "City_4"}, false},
        {{"City_1", "City_2", "City_3", "City_4", "City_5"}, true},
    };
    for (const auto& c : cases) {
        Director::reset();
        hostCalls.clear();
        save(c.keys, true);
        showMap();
        EXPECT_EQ(count(hostCalls,
                        "showNativeAlert congratulation|you clear all events ! are you want to reset the events?|"
                        "Keep Playing|Yes|"),
                  c.asked ? 1 : 0);
    }
    // Only "Yes" resets; the other answers leave everything as it is.
    for (int index : {-2, -3}) {
        // The loop above ends with the fully repaired map showing, so the newest alert is its
        // question. Each harmless answer is followed by a fresh map that asks again under a new
        // number.
        NativeAlert::alertDidDismiss("alert-" + std::to_string(fakeHost->alerts), index);
        frames(1);
        EXPECT_TRUE(stored("City_5"));
        Director::reset();
        showMap();
    }
    auto& store = SettingsStore::instance();
    // Both keys are flushed as true first, so finding them false afterwards proves that "Yes"
    // cleared them in the saved settings too.
    store.setBool("InsideHospital", true);
    store.setBool("IsSwiming", true);
    store.flush();
    NativeAlert::alertDidDismiss("alert-" + std::to_string(fakeHost->alerts), -1);
    frames(1);
    for (const char* key : {"City_1", "City_2", "City_3", "City_4", "City_5", "InsideHospital", "IsSwiming"})
        EXPECT_FALSE(stored(key)) << key;
    EXPECT_TRUE(stored("FirsTime")) << "never reset";
    LevelScreen* fresh = screen<LevelScreen>();
    ASSERT_NE(fresh, nullptr);
    // A storm here means that FirsTimeGame was reset along with the cities.
    EXPECT_NE(fresh->storm, nullptr) << "the new map plays the storm again";
}

TEST_F(TownTest, LateAnswerToAGoneMapDoesNothing) {
    save({"City_1", "City_2", "City_3", "City_4", "City_5"}, true);
    showMap();
    // The question is still open when its map is replaced. If "Yes" still acted, City_1 would be
    // cleared or a new LevelScreen would appear in place of the empty, unnamed scene.
    ReplaceScene(Scene::create());
    frames(2);
    NativeAlert::alertDidDismiss("alert-1", -1);
    frames(1);
    EXPECT_TRUE(stored("City_1"));
    EXPECT_EQ(sceneName(), "");
}

}  // namespace
