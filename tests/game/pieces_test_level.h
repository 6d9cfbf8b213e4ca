// A level made of the shared pieces no built level uses yet, with the values the coming
// levels give them: tool 1 tamps two ground cracks (CrackRepair), tool 2 paints over two
// broken walls (DamagePainting), tool 3 cuts three wires in a close-up box (CloseUpBox,
// WireMending), tool 4 hammers two wall cracks as the school does (CrackRepair, waiting
// at its icon). Rows vary per test through PieceSetup.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/Layer.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Sprite.h"
#include "game/app/Globals.h"
#include "game/app/NodeHelpers.h"
#include "game/levels/LevelFramework.h"
#include "game/levels/pieces/CloseUpBox.h"
#include "game/levels/pieces/CrackRepair.h"
#include "game/levels/pieces/DamagePainting.h"
#include "game/levels/pieces/WireMending.h"

namespace gametest {

// The icon count has to agree with the four entries of kPieceTools and the four slots handled in
// runTask.
inline LevelConfig pieceConfig() {
    LevelConfig c;
    c.className = "PieceLevel";
    c.progressKey = "PieceLevelDone";
    c.iconCount = 4;
    c.iconFormat = "G_tool%d.png";
    c.release = ToolRelease::FlyBack;
    return c;
}

// The order is the slot order: the first entry is tool 1. The offset places the probe relative to
// the finger, so with the tamper a finger at (281.85, 114.5) puts the probe on the first floor
// crack at (291.85, 134.5).
inline const ToolDef kPieceTools[] = {
    {.probeOffset = engine::Vec2{10, 20}},   // tamper
    {.probeOffset = engine::Vec2{10, 24}},   // paint tool
    {.probeOffset = engine::Vec2{-50, -5}},  // electric cutter
    {.probeOffset = engine::Vec2{-10, 120}},  // hammer
};
// Finishing stage 1 retires icons 1 and 2, brings in 3 and 4, and moves on to stage 2.
inline const TrayStage kPieceStages[] = {
    {.stage = 1, .upperIcon = 3, .lowerIcon = 4, .retired = {1, 2}, .nextStage = 2},
};
// Path 1 waits 0.5 s and then moves to (600, 300) in 1 s, so one pass takes 1.5 s.
inline const HintPath kPieceHints[] = {{1, {HintStep::wait(0.5f), HintStep::move({600, 300}, 1.0f)}}};

// The defaults give a playable level, and a test changes just the rows it is about.
struct PieceSetup {
    PaintRow paint{};
    int checkpoints = 24;
    WireWork wireWork{};
    TaskEnd wiresEnd{.then = TaskEnd::Then::NextTool, .praiseDelay = -1, .stopSound = TaskEnd::Sound::None,
                     .showIconNow = true, .trayPoint = LevelBase::kLowerSlot};
    // Same order as the wires: green, blue, red. At least three names are needed, because
    // buildObjects reads entries 0 to 2 without checking the size.
    std::vector<std::string> mended{"Greenwire_2.png", "Bluewire_2.png", "Redwire_2.png"};
};

// The constructor gives each piece its rules, buildObjects later hands the pieces their sprites,
// and runTask passes the work of a tool to the piece for its slot. The pieces are public so that
// tests can look into them.
class PieceLevel : public LevelBase {
public:
    // These tables count from 0 while the sprite arrays count from 1, hence the k - 1 in
    // buildObjects.
    static constexpr engine::Vec2 kCrackAt[2] = {{291.85f, 134.5f}, {780.3f, 180.27f}};
    static constexpr engine::Vec2 kWallCrackAt[2] = {{377.71f, 503.61f}, {629.55f, 533.24f}};
    static constexpr engine::Vec2 kWallAt[2] = {{749.76f, 614.42f}, {748.02f, 384.27f}};
    static constexpr engine::Vec2 kCheckpointsAt{748, 384};
    // Each area is x, y, width, height: the first spans x 499 to 617 and y 480 to 555. The
    // matching cutter position lies just to the right of its area, at x 632.75 for the first.
    static constexpr engine::Rect kWireAreas[3] = {{499, 480, 118, 75}, {474, 351, 89, 74}, {556, 269, 88, 61}};
    static constexpr engine::Vec2 kCutterAt[3] = {{632.75f, 494.81f}, {572.9f, 378.27f}, {644.49f, 293.74f}};

    // The level is autoreleased, so it has to be added to a parent, as createScene does, to stay
    // alive.
    static PieceLevel* create(const LevelConfig& config, const PieceSetup& setup) {
        return engine::makeAutoreleased<PieceLevel>(config, setup);
    }
    static engine::Scene* createScene(const LevelConfig& config, const PieceSetup& setup) {
        engine::Scene* scene = engine::Scene::create();
        if (PieceLevel* level = create(config, setup)) scene->addChild(level);
        return scene;
    }
    // The numbers 1, 3 and 4 given to the pieces are their tool slots and must match the cases in
    // runTask. Painting gets no slot and no task end here, so runTask ends its task.
    PieceLevel(const LevelConfig& config, const PieceSetup& setup)
        : LevelBase({config, kPieceTools, kPieceStages, kPieceHints, {{158, 523}, 1}}),
          setup_(setup),
          tamping(*this, 1,
                  {.motion = CrackWork::Motion::TamperSwings,
                   .toolOffset = {-25, -50},
                   .needsVisible = false,
                   .finish = CrackWork::Finish::FadeOut},
                  {.then = TaskEnd::Then::ActivateNext,
                   .hint = HintStart{{158, 399}, 1},
                   .stopSound = TaskEnd::Sound::None}),
          painting(*this, setup.paint),
          wireBox(*this, {}),
          wires(*this, 3, wireBox, setup.wireWork, setup.wiresEnd),
          hammering(*this, 4, {.toolOffset = {0, -120}, .praisePerCrack = 0.3f, .holdAtIcon = 0.3f},
                    {.then = TaskEnd::Then::Nothing,
                     .praiseDelay = -1,
                     .stopSound = TaskEnd::Sound::None,
                     .showIconNow = true}) {}

    // A copy, because buildObjects needs the checkpoint count and picture names after the
    // constructor's argument may be gone.
    PieceSetup setup_;
    Numbered<engine::Sprite*, 2> floorCracks{};
    Numbered<engine::Sprite*, 3> arrows{};
    Numbered<engine::Sprite*, 3> wireSprites{};  // green, blue, red
    CrackRepair tamping;
    DamagePainting painting;
    // Declared before wires, which receives it in the constructor: members are built in the order
    // of declaration, whatever the initializer list says.
    CloseUpBox wireBox;
    WireMending wires;
    CrackRepair hammering;
    Numbered<engine::Sprite*, 2> wallCracks{};
    // Counts how often painting reported Done, so a test can tell one finish from a repeated one.
    int paintDone = 0;

protected:
    // The order matters: the canvas comes before the damage drawn on it, the box before the
    // sprites placed inside it, and every sprite before the piece that is given it.
    void buildObjects() override {
        background = createBackground(this, "Church_BG.jpg");
        for (int k = 1; k <= 2; ++k) floorCracks[k] = createSprite(this, "floor-creck.png", kCrackAt[k - 1]);
        for (int k = 1; k <= 2; ++k) wallCracks[k] = createSprite(this, "K_Crackwall1.png", kWallCrackAt[k - 1]);
        createToolProbe();
        createHandPointer();
        painting.createCanvas();
        painting.drawDamage({.image = "H_Brokewall.png", .at = kWallAt[0], .rotation = 180});
        painting.drawDamage({.image = "H_Brokewall.png", .at = kWallAt[1]});
        // All checkpoints share one point on the lower wall, so a test can vary their number
        // without a new layout.
        painting.setCheckpoints(std::vector<engine::Vec2>(static_cast<size_t>(setup_.checkpoints), kCheckpointsAt));

        engine::Layer* box = wireBox.create();
        createSprite(box, "Trans_1.png", {512, 384})->setScaleX(1.4f);
        createSprite(box, "Wire_BoxBG.png", {545.18f, 384});
        const char* broken[3] = {"Greenwire_1.png", "Bluewire_1.png", "Redwire_1.png"};
        const engine::Vec2 wireAt[3] = {{547.96f, 378.86f}, {543.55f, 411.15f}, {545.02f, 384.73f}};
        // The wires are children of the box layer, not of the level, so they belong to the
        // close-up.
        for (int k = 1; k <= 3; ++k) wireSprites[k] = createSprite(box, broken[k - 1], wireAt[k - 1]);

        buildTrayBlock();
        // The arrows stand at x 100, 200 and 300. The floor cracks use the first two, and the
        // wires use all three again.
        for (int k = 1; k <= 3; ++k) arrows[k] = createSprite(this, "aerroHint.png", {100.0f * k, 600});

        engine::Sprite* tamper = createSprite(this, "ThapiTool.png", offscreenPoint);
        // Anchored at the middle of its lower edge, so the tool's position means that point and
        // not its centre. The hammer is set up the same way.
        tamper->setAnchorPoint({0.5f, 0});
        toolSprites[1] = tamper;
        toolSprites[2] = createSprite(this, "Paint_tool.png", offscreenPoint);
        toolSprites[3] = createSprite(this, "Electo_cutter.png", offscreenPoint);
        toolSprites[4] = createSprite(this, "humer_use.png", offscreenPoint);
        toolSprites[4]->setAnchorPoint({0.5f, 0});
        for (int k = 1; k <= 2; ++k) hammering.add({.sprite = wallCracks[k]});
        wires.attachSparks();

        for (int k = 1; k <= 2; ++k) tamping.add({.sprite = floorCracks[k], .arrow = arrows[k]});
        for (int k = 1; k <= 3; ++k) {
            wires.add({.sprite = wireSprites[k],
                       .arrow = arrows[k],
                       .area = kWireAreas[k - 1],
                       .cutterAt = kCutterAt[k - 1],
                       .mendedImage = setup_.mended[static_cast<size_t>(k - 1)]});
        }
    }
    void resetall() override {}
    // Runs for a touch with whichever tool is held, and gives painting the point where a new
    // stroke starts.
    void onTouchBegan() override { painting.strokeFrom(touchPoint); }
    void runTask(int slot) override {
        switch (slot) {
            case 1: tamping.strike(); break;
            case 2:
                // Results other than Done leave the task running. On Done the level itself ends
                // the task and goes to the next tool after 0.3 s.
                if (painting.paint(touchPoint) == DamagePainting::Result::Done) {
                    ++paintDone;
                    completeTask({.then = TaskEnd::Then::NextTool, .thenDelay = 0.3f});
                }
                break;
            case 3:
                // With the close-up box shut, the cutter does nothing.
                if (wireBox.isOpen()) wires.cut();
                break;
            case 4: hammering.strike(); break;
            default: break;
        }
    }

};

}  // namespace gametest
