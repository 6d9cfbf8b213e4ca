// The title screen and the quit box: what a replay cannot see (running-action rules of
// the buttons, the saved picture, the box's texts and buttons).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/core/EventDispatcher.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"
#include "game/app/AppConfig.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/menus/AlertBox.h"
#include "game/menus/MainScreen.h"
#include "game_test_support.h"

using namespace engine;
using gametest::GameTest;

namespace {

// Window points of the title's buttons (the title layer is narrowed to 0.8 about x = 512).
constexpr Vec2 kPlay{513, 417};
constexpr Vec2 kRate{178, 600};
constexpr Vec2 kShare{847, 600};
constexpr Vec2 kMore{508, 168};

class TitleTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        isIphone = true;
        BtnX = 0.8f;
    }
    MainScreen* showTitle() {
        Director::reset();
        run(MainScreen::createScene());
        return screen<MainScreen>();
    }
};

TEST_F(TitleTest, SignsAndMoreIgnoreASecondTapWhileTheirPressRuns) {
    const struct {
        const char* name;
        Vec2 at;
        std::string call;
    } cases[] = {
        {"Rate", kRate, "openRatePage"},
        {"Share", kShare, "SaveImageAndroidJNI PlumcrewTeamPic.png"},
        {"More", kMore, std::string("url ") + kMoreAppsUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostCalls.clear();
        showTitle();
        seconds(1);
        tap(c.at);
        frames(1);
        tap(c.at);  // the press effect still runs: ignored
        seconds(0.5f);
        EXPECT_EQ(count(hostCalls, c.call), 1);
        tap(c.at);  // idle again: only its swing or pulse runs
        seconds(0.5f);
        EXPECT_EQ(count(hostCalls, c.call), 2);
    }
}

TEST_F(TitleTest, PlayTakesTapsOnlyOnceArrivedAndIdle) {
    MainScreen* title = showTitle();
    seconds(1);
    tap(kPlay);  // the button is still above the screen
    frames(1);
    EXPECT_EQ(sceneName(), "MainScreen");

    seconds(4);
    pressEffect(title->playHitArea);  // a press still running blocks it
    tap(kPlay);
    frames(1);
    EXPECT_EQ(sceneName(), "MainScreen");

    seconds(0.5f);
    tap(kPlay);
    EXPECT_EQ(count(soundCalls, "effect Tap button.mp3"), 1);
    frames(1);
    EXPECT_EQ(sceneName(), "LevelScreen");
}

TEST_F(TitleTest, SharedPictureShowsTheTitleWithoutItsButtons) {
    MainScreen* title = showTitle();
    seconds(5);
    tap(kShare);
    for (Sprite* button : title->buttons) EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(title->title->globalZOrder(), 1.0f);
    EXPECT_TRUE(hostCalls.empty()) << "the host gets the picture 0.3 s later";

    std::ifstream in(dataDir / MainScreen::kSharePicture, std::ios::binary);
    ASSERT_TRUE(in) << "no picture saved";
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto picture = decodeImage(bytes);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 1024);
    ASSERT_EQ(picture->height, 768);

    // Pixels that differ clearly between the picture and a frame of the screen.
    auto differing = [&](bool withButtons) {
        for (Sprite* button : title->buttons) button->setVisible(withButtons);
        FrameBuffer frame;
        Renderer::instance().renderScene(Director::instance().runningScene(), frame);
        for (Sprite* button : title->buttons) button->setVisible(true);
        int count = 0;
        for (size_t i = 0; i < frame.rgba.size(); i += 4) {
            int worst = 0;
            for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(frame.rgba[i + ch] - picture->rgba[i + ch]));
            count += worst > 24;
        }
        return count;
    };
    EXPECT_LT(differing(false), 1024 * 768 / 1000) << "the picture is the screen without its buttons";
    EXPECT_GT(differing(true), 10000) << "the buttons are not in the picture";

    seconds(0.3f);
    EXPECT_EQ(count(hostCalls, "SaveImageAndroidJNI PlumcrewTeamPic.png"), 1);
    EXPECT_EQ(count(hostCalls, "JNIToast"), 1);
}

TEST_F(TitleTest, QuitBoxModesShowTheirTextsAndYesActs) {
    const struct {
        bool quitGame;
        const char* title;
        float titleY;  // fraction of the popup's height
        float messageScale;
    } cases[] = {
        {true, "Are you sure you want to quit the game?", 0.6f, 0.0f},
        {false, "Are you sure?", 0.72f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quitGame ? "quit the game" : "leave the level");
        Director::reset();
        Scene* scene = Scene::create();
        run(scene);
        AlertBox* box = AlertBox::create();
        ASSERT_NE(box, nullptr);
        scene->addChild(box, 100000, 2225);
        box->createText(c.quitGame);

        const Size popup = box->popup->contentSize();
        EXPECT_EQ(box->titleLabel->text(), c.title);
        EXPECT_FLOAT_EQ(box->titleLabel->position().y, popup.height * c.titleY);
        EXPECT_EQ(box->messageLabel->text(), "If you continue,progress in the current game will be lost.");
        EXPECT_FLOAT_EQ(box->messageLabel->scaleX(), c.messageScale);
        EXPECT_EQ(box->titleLabel->textColor(), colors::blue);

        tap({608, 264});  // yes, in an unscaled parent
        frames(1);
        if (c.quitGame) {
            EXPECT_TRUE(Director::instance().endRequested());
            EXPECT_EQ(Director::instance().runningScene(), scene);
        } else {
            EXPECT_FALSE(Director::instance().endRequested());
            EXPECT_EQ(sceneName(), "LevelScreen");
        }
    }
}

// Pixels of the label's pure blue inside `area` of a rendered frame (window points).
int bluePixelsIn(const FrameBuffer& frame, Rect area) {
    int count = 0;
    for (int y = static_cast<int>(area.origin.y); y < static_cast<int>(area.origin.y + area.size.height); ++y) {
        for (int x = static_cast<int>(area.origin.x); x < static_cast<int>(area.origin.x + area.size.width); ++x) {
            const size_t i = (static_cast<size_t>(767 - y) * 1024 + static_cast<size_t>(x)) * 4;
            count += frame.rgba[i] < 80 && frame.rgba[i + 1] < 80 && frame.rgba[i + 2] > 180;
        }
    }
    return count;
}

TEST_F(TitleTest, QuitBoxCoversTheWholeTitleScreenAndItsTextStaysOutOfTheBanner) {
    MainScreen* title = showTitle();
    seconds(2.5f);
    backKey();
    auto* box = dynamic_cast<AlertBox*>(title->getChildByTag(MainScreen::kQuitBoxTag));
    ASSERT_NE(box, nullptr);
    // The dimmer spans the window although the title screen is narrowed to 0.8.
    const AffineTransform toWorld = box->dimmer->nodeToWorldTransform();
    const Size dim = box->dimmer->contentSize();
    const Vec2 low = toWorld.apply({0, 0}), high = toWorld.apply({dim.width, dim.height});
    EXPECT_LE(low.x, 0);
    EXPECT_LE(low.y, 0);
    EXPECT_GE(high.x, 1024);
    EXPECT_GE(high.y, 768);
    // The falling title is raised above the screen; the box is drawn after it all the same.
    std::vector<Node*> order;
    Node::collectDrawOrder(Director::instance().runningScene(), order, true);
    const auto at = [&](Node* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_LT(at(title->title), at(box->dimmer));
    EXPECT_LT(at(box->dimmer), at(box->popup));
    EXPECT_LT(at(box->popup), at(box->titleLabel));

    // In either mode the question sits inside the cream panel, none of it in the top band.
    for (bool quitGame : {true, false}) {
        SCOPED_TRACE(quitGame ? "quit the game" : "leave the level");
        Director::reset();
        Scene* scene = Scene::create();
        run(scene);
        AlertBox* leave = AlertBox::create();
        scene->addChild(leave, 100000, 2225);
        leave->createText(quitGame);
        FrameBuffer frame;
        Renderer::instance().renderScene(scene, frame);
        // The popup (600 x 400 at (0.8, 1) in the centre) has its band in the top 60 points.
        const Rect popup{272, 184, 480, 400};
        const Rect band{272, 584 - 62, 480, 62};
        EXPECT_GT(bluePixelsIn(frame, popup), 2000) << "no question drawn";
        EXPECT_EQ(bluePixelsIn(frame, band), 0) << "the question runs into the top band";
    }
}

TEST_F(TitleTest, QuitBoxDimmerTakesTapsAndNoClosesIt) {
    Scene* scene = Scene::create();
    run(scene);
    Layer* below = Layer::create();
    scene->addChild(below);
    int seenBelow = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](const Touch&) { return ++seenBelow, true; };
    Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(listener, below);

    AlertBox* box = AlertBox::create();
    scene->addChild(box, 100000, 2225);
    box->createText(false);
    tap({40, 40});  // outside the popup: the dimmer takes it
    tap({512, 384});  // on the popup between its buttons: the dimmer again
    EXPECT_EQ(seenBelow, 0);
    EXPECT_NE(scene->getChildByTag(2225), nullptr);

    tap({416, 264});  // no
    EXPECT_EQ(scene->getChildByTag(2225), nullptr);
    tap({40, 40});
    EXPECT_EQ(seenBelow, 1);
}

TEST_F(TitleTest, BackKeyTogglesTheQuitBoxOnlyAfterTwoSeconds) {
    MainScreen* title = showTitle();
    seconds(1.9f);
    backKey();
    EXPECT_EQ(title->getChildByTag(MainScreen::kQuitBoxTag), nullptr);
    seconds(0.2f);
    for (int press = 0; press < 4; ++press) {
        backKey();
        auto* box = dynamic_cast<AlertBox*>(title->getChildByTag(MainScreen::kQuitBoxTag));
        if (press % 2 == 0) {
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->quitMode);
            EXPECT_EQ(box->localZOrder(), 100000);
        } else {
            EXPECT_EQ(box, nullptr);
        }
    }
    Director::instance().keyReleased(5);  // other keys do nothing
    EXPECT_EQ(title->getChildByTag(MainScreen::kQuitBoxTag), nullptr);
}

}  // namespace
