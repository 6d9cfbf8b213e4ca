/*
 * Asks for the drawing surface, runs the launch sequence and passes trips to the background on to
 * the director. Launch sets up ads, the director and the shared flags, fills in saved defaults if
 * needed, and ends by running the title scene.
 */
#include "game/app/GameApplication.h"

#include "engine/core/Director.h"
#include "engine/platform/Ads.h"
#include "engine/storage/SettingsStore.h"
#include "game/app/Globals.h"
#include "game/app/SavedKeys.h"
#include "game/bridge/HelperClass.h"
#include "game/bridge/NativeAlert.h"
#include "game/menus/MainScreen.h"

using namespace engine;

void GameApplication::initSurfaceAttributes() {
    SurfaceAttributes attributes;
    attributes.red = attributes.green = attributes.blue = attributes.alpha = 8;
    attributes.depth = 24;
    attributes.stencil = 8;
    setSurfaceAttributes(attributes);
}

void GameApplication::writeFirstRunDefaults() {
    SettingsStore& store = SettingsStore::instance();
    // An absent key reads false, so a fresh store goes on to the defaults while later launches
    // keep the player's progress.
    if (store.getBool(savedkeys::kFirstTime)) return;
    store.setBool(savedkeys::kFirstTime, true);
    store.setBool(savedkeys::kFirstTimeGame, false);
    store.setBool(savedkeys::kIsSwimming, false);
    store.setBool(savedkeys::kInsideHospital, false);
    // The calls above change memory only. The flushes inside clearCities() write the whole store,
    // so this must come last for those values to reach the disk.
    savedkeys::clearCities();
}

bool GameApplication::applicationDidFinishLaunching() {
    ads().init();

    Director& director = Director::instance();
    // An activity recreated by the system brings its view along; keep it.
    if (!director.hasView()) director.setHasView(true);
    director.setDisplayStats(false);
    director.setAnimationInterval(1.0 / 60.0);

    isIphone = true;
    BtnX = 0.8f;

    writeFirstRunDefaults();

    director.setDesignResolutionSize(1024, 768, ResolutionPolicy::ExactFit);
    HelperClass::InitAdmob();
    NativeAlert::attachToHost();

    director.runWithScene(MainScreen::createScene());
    return true;
}

void GameApplication::applicationDidEnterBackground() { Director::instance().pause(); }

void GameApplication::applicationWillEnterForeground() { Director::instance().resume(); }
