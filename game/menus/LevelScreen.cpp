/*
 * Runs the town map from one table of buildings, whose row number indexes the sprites, fires and
 * damage alike. Building the screen creates all damage hidden; after that the saved keys decide
 * whether it is revealed at once or lit step by step as the storm passes. A tap is turned into map
 * coordinates, matched against the home button, the buildings and the garden band, and ends in a
 * scene replacement. Nothing is updated in place when progress changes: a reset clears the keys
 * and replaces the screen with a new one, which reads them again.
 */
#include "game/menus/LevelScreen.h"

#include <cstdio>
#include <initializer_list>

#include "engine/action/Actions.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/EventListener.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/app/SavedKeys.h"
#include "game/bridge/HelperClass.h"
#include "game/levels/LevelScenes.h"
#include "game/menus/MainScreen.h"

using namespace engine;

namespace {

constexpr float kFireScale = 0.54f;
constexpr int kNoRubbish = -1;
// The garden burns with its first five fires on a later visit; the storm lights all eight.
constexpr size_t kGardenSavedFires = 5;

// One row per building. The row number is not the city key: the hospital is row 0 but saves under
// key 3, so saved state must be looked up through `cityKey`.
struct BuildingInfo {
    Vec2 position;
    const char* scene;
    int cityKey;  // n of "City_n"
    std::vector<Vec2> fires;
    int rubbish;  // index into LevelScreen::rubbish, or kNoRubbish
};

// Row order matters: row i takes the picture city_(i+1).png, the first four rows pair with
// `kDamagePositions`, and the garden must stay at index `kGarden`. The order of a row's fires
// matters for the garden, whose first five are lit apart from its last three.
const BuildingInfo kBuildings[LevelScreen::kBuildingCount] = {
    {{197.19f, 639.37f}, "Hospital_view", 3, {{143.62f, 696.61f}, {243.42f, 665.79f}}, kNoRubbish},
    {{653.63f, 648.18f}, "School_view", 2, {{500.26f, 627.64f}, {610.33f, 705.42f}, {704.26f, 652.59f}}, kNoRubbish},
    {{151.69f, 408.95f}, "Church_View", 1, {{101.06f, 382.53f}, {196.46f, 444.18f}}, kNoRubbish},
    {{806.26f, 489.67f}, "SwimingPool_view", 4, {{751.22f, 530.78f}, {897.98f, 541.05f}, {969.9f, 494.09f}}, 1},
    {{502.46f, 206.42f},
     "Garden_view",
     5,
     {{99.59f, 238.7f},
      {227.01f, 241.91f},
      {375.24f, 296.22f},
      {491.18f, 310.89f},
      {715.73f, 275.67f},
      {981.37f, 208.16f},
      {881.57f, 121.57f},
      {724.53f, 89.28f}},
     0},
};

// Indexed like the first four rows of `kBuildings`; the garden has no crack or dust.
const Vec2 kDamagePositions[4] = {{151.69f, 671.66f}, {664.82f, 672.21f}, {181.05f, 451.51f}, {921.93f, 504.62f}};
const Vec2 kRubbishPositions[2] = {{144.08f, 140.64f}, {661.89f, 346.39f}};

struct TreeKind {
    const char* image;
    std::vector<Vec2> positions;
    float swaySeconds[2];  // one sway step of the even-numbered trees, of the odd ones
};
const TreeKind kTrees[3] = {
    {"tree_1.png", {{65.1f, 496.81f}, {374.5f, 664.4f}, {497.78f, 667.34f}, {905.52f, 310.97f}}, {0.6f, 0.7f}},
    {"tree_2.png", {{25.48f, 554.74f}, {203.06f, 519.79f}, {380.65f, 597.58f}, {970.64f, 565.3f}, {952.75f, 292.31f}},
     {0.8f, 0.8f}},
    {"tree_3.png",
     {{38.69f, 629.61f},
      {312.86f, 628.42f},
      {418.53f, 628.42f},
      {905.79f, 646.03f},
      {963.03f, 631.36f},
      {989.72f, 577.05f},
      {992.39f, 257.11f}},
     {0.9f, 0.9f}},
};

bool repaired(int cityKey) { return SettingsStore::instance().getBool(savedkeys::city(cityKey)); }

}  // namespace

LevelScreen* LevelScreen::create() { return makeAutoreleased<LevelScreen>(); }

void LevelScreen::returnFromLevel() {
    audio().stopAllEffects();
    ReplaceScene(createScene());
}

Scene* LevelScreen::createScene() {
    Scene* scene = Scene::create();
    if (LevelScreen* layer = create()) scene->addChild(layer);
    return scene;
}

bool LevelScreen::init() {
    if (!Layer::init()) return false;

    repairedCount = 0;
    HelperClass::showFullAd();

    background = createBackground(this, "Level_BG.jpg");
    playMenuMusic();

    // Must come before the damage is shown, since both ways of showing it only reveal nodes
    // created here.
    buildObjects();

    auto record = [this](Vec2 location) { touchPoint = convertToNodeSpace(location); };
    touchListener = addTouchListener(this, [this](Vec2 location) { return onTouchBegan(location); }, record, record);
    EnableTouch();

    askToReset();

    SettingsStore& store = SettingsStore::instance();
    if (store.getBool(savedkeys::kFirstTimeGame)) {
        showSavedDamage();
    } else {
        // Saved with the next flush: a visit cut short replays the storm.
        store.setBool(savedkeys::kFirstTimeGame, true);
        StromCome();
        // The storm's path takes 0.5 + 9 × 0.7 = 6.8 seconds, so touches come back while it is
        // still crossing the map.
        TouchMethod(4.5f);
    }

    scheduleOnce([this](float) { EnableKeyback(); }, 2.0f, "EnableKeyback");
    return true;
}

void LevelScreen::buildObjects() {
    road = createSprite(this, "Road_used.png", {456.96f, 300.34f});
    road->setScaleX(1.0f);

    for (int kind = 0; kind < 3; ++kind) {
        treePositions[kind] = kTrees[kind].positions;
        for (size_t i = 0; i < kTrees[kind].positions.size(); ++i) {
            // The first and fourth trees of the first kind are drawn one layer up.
            const bool raised = kind == 0 && (i == 0 || i == 3);
            Sprite* tree = createSprite(this, kTrees[kind].image, kTrees[kind].positions[i], raised ? 1 : 0);
            tree->setScale(BtnX, 1.0f);
            // Anchored at the foot, so the table gives the point where the trunk stands and the
            // tree leans about its base.
            tree->setAnchorPoint({0.5f, 0.0f});
            // Neighbours in the list lean opposite ways, so the trees don't swing in unison.
            const float lean = i % 2 == 0 ? 1.5f : -1.5f;
            const float step = kTrees[kind].swaySeconds[i % 2];
            sway(tree, lean, step);
            trees[kind].push_back(tree);
        }
    }

    homeButton = createSprite(this, "Home_btn.png", {963.0f, 707.0f});
    homeButton->setScaleX(BtnX);

    for (size_t i = 0; i < rubbish.size(); ++i) {
        rubbish[i] = createSprite(this, "Garbage.png", kRubbishPositions[i], 1);
        // Zero scale hides the rubbish until `showSavedDamage` or `burn` gives it a size.
        rubbish[i]->setScale(0.0f);
    }

    for (int i = 0; i < kBuildingCount; ++i) {
        char image[16];
        std::snprintf(image, sizeof image, "city_%d.png", i + 1);
        buildingPositions[i] = kBuildings[i].position;
        buildings[i] = createSprite(this, image, kBuildings[i].position);
        buildings[i]->setScale(BtnX, 1.0f);
    }
    // The garden picture keeps its own proportions instead of the `BtnX` width set in the loop.
    buildings[kGarden]->setScale(1.0f, 1.0f);

    fountain = createSprite(this, "Levl_Fountain.png", {429.08f, 555.71f});
    fountain->setScaleX(BtnX);
    fountainWater = createParticles(this, "waterFountain.plist", {432.0f, 630.0f});
    if (fountainWater) fountainWater->resetSystem();

    for (size_t i = 0; i < cracks.size(); ++i) {
        damagePositions[i] = kDamagePositions[i];
        cracks[i] = createSprite(this, "Levl_Crack.png", kDamagePositions[i]);
        cracks[i]->setScaleX(BtnX);
        cracks[i]->setOpacity(0);
    }
    for (size_t i = 0; i < dust.size(); ++i) {
        dust[i] = createSprite(this, "Levl_Dust.png", kDamagePositions[i]);
        dust[i]->setScaleX(BtnX);
        dust[i]->setOpacity(0);
    }

    for (int b = 0; b < kBuildingCount; ++b) {
        for (Vec2 at : kBuildings[b].fires) {
            ParticleSystem* fire = createParticles(this, "fireParticle.plist", at);
            // A fire that could not be created is left out, so a list can be shorter than its
            // table row; code that lights fires must check the list's size.
            if (!fire) continue;
            fire->setScale(0.0f);
            fires[b].push_back(fire);
        }
    }
}

void LevelScreen::askToReset() {
    for (int i = 1; i <= savedkeys::kCityCount; ++i) {
        if (repaired(i)) ++repairedCount;
    }
    // The question is asked only when every city key is set; with one building unrepaired the
    // method stops here.
    if (repairedCount < savedkeys::kCityCount) return;
    // The dismissal may come after this screen is gone (the host's dialog is not ours).
    std::weak_ptr<int> alive = alive_;
    NativeAlert::showWithCallback("congratulation", "you clear all events ! are you want to reset the events?",
                                  "Keep Playing", "Yes", "", kResetAlertTag,
                                  [this, alive](int tag, NativeAlert::ButtonType type) {
                                      // `this` may be dangling by now, so the token is tested
                                      // before any member is touched. The weak pointer expires
                                      // when the screen destroys `alive_`.
                                      if (alive.expired()) return;
                                      onNativeAlertDismissed(tag, type);
                                  });
}

void LevelScreen::showSavedDamage() {
    for (int b = 0; b < kBuildingCount; ++b) {
        if (repaired(kBuildings[b].cityKey)) continue;
        // For the garden this gives five of its eight fires; other buildings light their whole
        // list.
        const size_t lit = b == kGarden ? kGardenSavedFires : fires[b].size();
        for (size_t i = 0; i < lit && i < fires[b].size(); ++i) fires[b][i]->setScale(kFireScale);
        // Guards the four-element crack and dust arrays, because the garden is index 4.
        if (b < static_cast<int>(cracks.size())) {
            cracks[b]->setOpacity(255);
            dust[b]->setOpacity(255);
        }
        if (kBuildings[b].rubbish != kNoRubbish) rubbish[kBuildings[b].rubbish]->setScale(1.0f, 1.0f);
    }
}

// The range is cut off at the end of the list, so asking for too many fires is harmless. A
// `rubbishScaleX` of 0 leaves the rubbish as it is.
void LevelScreen::burn(int building, size_t first, size_t count, float rubbishScaleX) {
    if (repaired(kBuildings[building].cityKey)) return;
    auto& list = fires[building];
    for (size_t i = first; i < first + count && i < list.size(); ++i) list[i]->setScale(kFireScale);
    if (kBuildings[building].rubbish != kNoRubbish && rubbishScaleX > 0)
        rubbish[kBuildings[building].rubbish]->setScale(rubbishScaleX, 1.0f);
}

void LevelScreen::StromCome() {
    storm = createSprite(this, "Strom_used.png", {1200.0f, 480.0f}, 1);
    const float move = 0.7f;
    auto to = [move](float x, float y) { return MoveTo::create(move, {x, y}); };
    // Wraps `burn` as a step of the sequence, so fires catch when the storm reaches that point,
    // and the repaired key is read then rather than when the sequence is built. Cracks and dust
    // are not part of it; they appear on a later visit through `showSavedDamage`.
    auto light = [this](int building, size_t first, size_t count, bool withRubbish) {
        return CallFunc::create([this, building, first, count, withRubbish] {
            burn(building, first, count, withRubbish ? BtnX : 0.0f);
        });
    };
    const int hospital = 0, school = 1, church = 2, pool = 3;
    // Each `light` follows the move that brings the storm to its building. The garden burns in two
    // passes: fires 0 to 4 with the rubbish, then 5 to 7 two moves later. At the end the storm is
    // put back at its starting place to the right of the map.
    storm->runAction(Sequence::create({
        DelayTime::create(0.5f),
        to(735, 492),
        light(pool, 0, 3, true),
        to(697, 652),
        to(477, 656),
        light(school, 0, 3, false),
        to(216, 648),
        light(hospital, 0, 2, false),
        to(305, 473),
        to(26, 264),
        light(church, 0, 2, false),
        to(618, 223),
        light(kGarden, 0, kGardenSavedFires, true),
        to(785, 108),
        to(923, 357),
        light(kGarden, kGardenSavedFires, 3, false),
        Place::create({1200.0f, 480.0f}),
    }));
}

void LevelScreen::EnableTouch() {
    if (touchListener) touchListener->setEnabled(true);
}

void LevelScreen::DisableTouch() {
    if (touchListener) touchListener->setEnabled(false);
}

void LevelScreen::TouchMethod(float delay) {
    DisableTouch();
    scheduleOnce([this](float) { EnableTouch(); }, delay, "EnableTouch");
}

void LevelScreen::EnableKeyback() {
    enableKeyListener(this, keyListener, [this](int code) { onKeyReleased(code); });
}

void LevelScreen::DisableKeyback() {
    if (keyListener) keyListener->setEnabled(false);
}

bool LevelScreen::onTouchBegan(Vec2 location) {
    touchPoint = convertToNodeSpace(location);

    // A button with an action still running ignores the tap, so a quick second tap does not start
    // the change again.
    if (homeButton->boundingBox().containsPoint(touchPoint) && homeButton->numberOfRunningActions() == 0) {
        pressButton(homeButton);
        ReplaceScene(MainScreen::createScene());
    }
    // Stops short of the garden, which is opened by its band below and not by its picture's box.
    for (int b = 0; b < kGarden; ++b) {
        Sprite* building = buildings[b];
        if (building->boundingBox().containsPoint(touchPoint) && building->numberOfRunningActions() == 0) {
            pressButton(building);
            // The scene change waits half a second after the press. The key carries the scene
            // name, so each building has its own timer.
            scheduleOnce([this, b](float) { openBuilding(b); }, 0.5f, std::string("openBuilding") + kBuildings[b].scene);
        }
    }
    if (kGardenBand.containsPoint(touchPoint)) {
        playTapSound(kMenuTapSound);
        openBuilding(kGarden);
    }
    // Claims the touch, so that its moves and its end keep updating `touchPoint`.
    return true;
}

void LevelScreen::openBuilding(int building) {
    // A scene name with no factory leaves the player on the map.
    if (SceneFactory factory = levelSceneFactory(kBuildings[building].scene)) ReplaceScene(factory());
}

void LevelScreen::onKeyReleased(int keyCode) {
    if (keyCode == kKeyBack) ReplaceScene(MainScreen::createScene());
}

void LevelScreen::onNativeAlertDismissed(int, NativeAlert::ButtonType type) {
    // Only this button resets; any other answer keeps the progress.
    if (type != NativeAlert::ButtonTypeReturn) return;
    // The keys must be cleared before the new screen is created, because its `init` reads them at
    // once.
    resetallEvent();
    ReplaceScene(LevelScreen::createScene());
}

void LevelScreen::resetallEvent() {
    savedkeys::clearCities();
    SettingsStore& store = SettingsStore::instance();
    store.setBool(savedkeys::kIsSwimming, false);
    store.setBool(savedkeys::kInsideHospital, false);
    // With this flag off, the next map takes the first-visit branch and plays the storm again.
    store.setBool(savedkeys::kFirstTimeGame, false);
    store.flush();
}
