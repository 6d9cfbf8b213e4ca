// Particle systems at run time: emission, stop and restart, self-removal of finished
// bursts, position types, textures by name or embedded, broken files, drawing.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/base/Random.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ParticleConfig.h"
#include "engine/render/Texture.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "node_test_support.h"
#include "render_test_support.h"

using namespace engine;
using namespace rendertest;

namespace {

class Particles : public enginetest::EngineTest {
protected:
    void SetUp() override {
        saved = FileUtils::instance().assetRoot();
        FileUtils::instance().setAssetRoot(PLUMTOPIA_TEST_DATA_DIR);
    }
    void TearDown() override {
        EngineTest::TearDown();
        FileUtils::instance().setAssetRoot(saved);
    }
    std::vector<Vec2> centres(const ParticleSystem& p) {
        std::vector<ParticleSystem::DrawnParticle> drawn;
        p.collectForDrawing(p.nodeToWorldTransform(), drawn);
        std::vector<Vec2> out;
        for (const auto& d : drawn) out.push_back(d.center);
        return out;
    }
    std::string saved;
};

}  // namespace

TEST_F(Particles, EmitsAtItsRateIntoABoundedPool) {
    Scene* scene = runScene();
    ParticleSystem* p = ParticleSystem::create("render/particle_gravity.plist");
    scene->addChild(p);
    frames(60);  // one second at 40 a second
    EXPECT_NEAR(p->particleCount(), 40, 1);
    int most = 0;
    for (int i = 0; i < 120; ++i) {
        frames(1);
        most = std::max(most, p->particleCount());
    }
    EXPECT_LE(most, 50) << "never more than maxParticles";
    EXPECT_GE(most, 49);
    EXPECT_TRUE(p->isActive());
    EXPECT_EQ(p->parent(), scene) << "an endless emitter stays";
}

TEST_F(Particles, StopLetsLiveParticlesFinishAndRestartEmitsAgain) {
    Scene* scene = runScene();
    ParticleSystem* p = ParticleSystem::create("render/particle_gravity.plist");
    scene->addChild(p);
    frames(30);
    const int live = p->particleCount();
    ASSERT_GT(live, 5);
    p->stopSystem();
    EXPECT_FALSE(p->isActive());
    frames(6);
    EXPECT_GT(p->particleCount(), 0) << "live particles are not cut short";
    EXPECT_LE(p->particleCount(), live);
    frames(160);  // beyond the longest life (2.5 s)
    EXPECT_EQ(p->particleCount(), 0);
    EXPECT_EQ(p->parent(), scene) << "an endless emitter that was stopped stays for a restart";
    p->resetSystem();
    EXPECT_TRUE(p->isActive());
    frames(30);
    EXPECT_GT(p->particleCount(), 5);
}

TEST_F(Particles, FinishedBurstRemovesItselfOnlyAfterItsLastParticle) {
    Scene* scene = runScene();
    ParticleSystem* p = ParticleSystem::create("render/particle_radius.plist");  // 0.5 s of emission
    RefPtr<ParticleSystem> keep(p);
    scene->addChild(p);
    frames(40);
    EXPECT_FALSE(p->isActive()) << "duration over";
    EXPECT_GT(p->particleCount(), 0);
    EXPECT_EQ(p->parent(), scene);
    frames(160);
    EXPECT_EQ(p->particleCount(), 0);
    EXPECT_EQ(p->parent(), nullptr) << "bursts do not pile up";
    EXPECT_TRUE(scene->children().empty());
}

TEST_F(Particles, PositionTypesDecideWhoCarriesLiveParticles) {
    struct Case {
        ParticlePositionType type;
        Vec2 expectedAfterEmitterMove;  // where a particle born at (100, 100) then shows
        Vec2 expectedAfterParentMove;
    } cases[] = {
        {ParticlePositionType::Free, {100, 100}, {100, 100}},
        {ParticlePositionType::Relative, {100, 100}, {130, 100}},
        {ParticlePositionType::Grouped, {150, 100}, {180, 100}},
    };
    for (const Case& c : cases) {
        Scene* scene = runScene();
        Node* parent = Node::create();
        scene->addChild(parent);
        ParticleSystem* p = ParticleSystem::create("render/particle_still.plist");  // particles never move
        p->setPositionType(c.type);
        p->setPosition(100, 100);
        parent->addChild(p);
        frames(7);  // one or two particles at 10 a second
        p->stopSystem();
        ASSERT_GT(p->particleCount(), 0);
        for (Vec2 at : centres(*p)) EXPECT_EQ(at, (Vec2{100, 100}));
        p->setPosition(150, 100);
        for (Vec2 at : centres(*p)) EXPECT_EQ(at, c.expectedAfterEmitterMove) << static_cast<int>(c.type);
        parent->setPosition(30, 0);
        for (Vec2 at : centres(*p)) EXPECT_EQ(at, c.expectedAfterParentMove) << static_cast<int>(c.type);
        Director::reset();
    }
}

TEST_F(Particles, TexturesComeByNameBesideTheFileOrFromTheEmbeddedData) {
    enginetest::LogCapture log;
    ParticleSystem* named = ParticleSystem::create("render/particle_gravity.plist");
    ASSERT_NE(named->texture(), nullptr);
    EXPECT_EQ(named->texture()->sourceFile(), "render/particle_dot.png");
    EXPECT_FALSE(named->texture()->isPlaceholder());
    // A SRC_ALPHA source factor is already in our premultiplied pixels.
    EXPECT_EQ(named->blendFunc(), (BlendFunc{BlendFactor::One, BlendFactor::One}));
    ParticleSystem* embedded = ParticleSystem::create("render/particle_radius.plist");  // its named file is absent
    ASSERT_NE(embedded->texture(), nullptr);
    EXPECT_FALSE(embedded->texture()->isPlaceholder());
    EXPECT_EQ(embedded->texture()->width(), 4);
    EXPECT_EQ(embedded->texture()->height(), 2);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

// A named picture whose header reads but whose pixels do not is found out only when it is
// decoded, at the first draw; then the embedded picture takes its place.
TEST_F(Particles, BrokenNamedTextureGivesWayToTheEmbeddedOneWhenFirstUsed) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "particles_broken_texture";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path data = PLUMTOPIA_TEST_DATA_DIR;
    std::ifstream in(data / "render/particle_radius.plist");
    std::string plist((std::istreambuf_iterator<char>(in)), {});
    const std::string absent = "particle_not_here.png";
    plist.replace(plist.find(absent), absent.size(), "cut.png");
    std::ofstream(dir / "cut.plist") << plist;
    std::ifstream png(data / "render/particle_dot.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(png)), {});
    std::ofstream(dir / "cut.png", std::ios::binary) << bytes.substr(0, 60);  // the header and no more
    FileUtils::instance().setAssetRoot(dir.string() + "/");

    enginetest::LogCapture log;
    ParticleSystem* p = ParticleSystem::create("cut.plist");
    Texture* texture = p->texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(texture->isPlaceholder());
    EXPECT_EQ(texture->width(), 4) << "the embedded picture";
    EXPECT_EQ(texture->height(), 2);
    EXPECT_EQ(p->texture(), texture);
    ASSERT_EQ(log.lines.size(), 1u) << "the broken file's line";
    EXPECT_NE(log.lines.front().find("cut.png"), std::string::npos) << log.lines.front();
    fs::remove_all(dir);
}

TEST_F(Particles, BrokenFilesLogOneLineAndGiveAHarmlessEmitter) {
    struct Case {
        const char* file;
        const char* logged;
    } cases[] = {
        {"render/particle_bad_xml.plist", "[particles] \"render/particle_bad_xml.plist\": not XML: "},
        {"render/particle_absurd_count.plist", "[particles] \"render/particle_absurd_count.plist\": maxParticles "},
        {"render/particle_bad_mode.plist", "[particles] \"render/particle_bad_mode.plist\": emitterType must be"},
        {"render/no_such_effect.plist", "[files] missing asset \"render/no_such_effect.plist\""},
    };
    for (const Case& c : cases) {
        Scene* scene = runScene();
        enginetest::LogCapture log;
        ParticleSystem* p = ParticleSystem::create(c.file);
        ASSERT_NE(p, nullptr) << c.file;
        scene->addChild(p);
        // A scene adds the same emitter many times (fires all over a building): still one line.
        for (int i = 0; i < 3; ++i) scene->addChild(ParticleSystem::create(c.file));
        frames(30);
        EXPECT_EQ(p->particleCount(), 0) << c.file;
        EXPECT_FALSE(p->isActive()) << c.file;
        p->resetSystem();
        frames(5);
        EXPECT_EQ(p->particleCount(), 0) << c.file;
        FrameBuffer frame = frameOf(16, 16);
        Renderer::instance().renderScene(scene, frame);
        ASSERT_EQ(log.lines.size(), 1u) << c.file;
        EXPECT_EQ(log.lines[0].rfind(c.logged, 0), 0u) << log.lines[0];
        Director::reset();
    }
}

TEST_F(Particles, DrawnWithTheirBlendScaledWithTheEmitterAndHiddenWhenInvisible) {
    auto litExtent = [](const FrameBuffer& f) {
        int minX = f.width, maxX = -1, lit = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (at(f, x, y)[0] > 0) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    ++lit;
                }
        return std::make_pair(lit, maxX - minX + 1);
    };
    struct Case {
        float scale;
        bool visible;
    } cases[] = {{1, true}, {2, true}, {1, false}};
    std::vector<std::pair<int, int>> seen;
    for (const Case& c : cases) {
        Scene* scene = runScene();
        ParticleSystem* p = ParticleSystem::create("render/particle_still.plist");
        p->setPosition(32, 32);
        p->setScale(c.scale);
        p->setVisible(c.visible);
        scene->addChild(p);
        frames(7);
        ASSERT_GT(p->particleCount(), 0);
        FrameBuffer frame = frameOf(64, 64);
        Renderer::instance().renderScene(scene, frame);
        seen.push_back(litExtent(frame));
        if (c.visible) {
            // The texture's orange top row, added over black: red full, no blue.
            const Pixel top = at(frame, 32, 32 + static_cast<int>(4 * c.scale) - 1);
            EXPECT_EQ(top[0], 255);
            EXPECT_EQ(top[2], 0);
        }
        Director::reset();
    }
    EXPECT_NEAR(seen[0].second, 16, 1) << "a 16 px particle";
    EXPECT_NEAR(seen[1].second, 32, 1) << "twice as wide on a twice-scaled emitter";
    EXPECT_EQ(seen[2].first, 0) << "an invisible emitter draws nothing";
}

// The renderer places a system's particles in runs, on several threads: any cut of them
// into runs gives the very bits of collecting them all at once.
TEST_F(Particles, PlacedInRunsAsCollectedAtOnce) {
    for (ParticlePositionType type :
         {ParticlePositionType::Free, ParticlePositionType::Relative, ParticlePositionType::Grouped}) {
        Scene* scene = runScene();
        Node* parent = Node::create();
        parent->setPosition(40, 10);
        scene->addChild(parent);
        ParticleSystem* p = ParticleSystem::create("render/particle_gravity.plist");
        p->setPositionType(type);
        p->setPosition(300, 200);
        p->setRotation(20);
        parent->addChild(p);
        frames(45);
        parent->setPosition(70, -15);
        const AffineTransform world = p->nodeToWorldTransform();
        std::vector<ParticleSystem::DrawnParticle> all;
        p->collectForDrawing(world, all);
        ASSERT_GT(all.size(), 10u);
        const ParticleSystem::Placing placing = p->placing(world);
        ASSERT_EQ(placing.count, all.size());
        for (size_t run : {size_t{1}, size_t{3}, size_t{64}}) {
            std::vector<ParticleSystem::DrawnParticle> pieces(all.size());
            for (size_t k = 0; k < all.size(); k += run)
                p->placed(placing, k, k + run, pieces.data() + k);  // the last run asks past the end
            EXPECT_EQ(std::memcmp(pieces.data(), all.data(), all.size() * sizeof all[0]), 0)
                << static_cast<int>(type) << " in runs of " << run;
        }
        Director::reset();
    }
}

// Particles move only when drawn, catching up on the steps they missed: an emitter looked
// at every frame and its twin looked at now and then must agree to the bit, whatever the
// gaps (past the step queue's trimming and its limit) and frame lengths; the checksum pins
// the simulation itself. So must a third twin brought up to date in runs, as the renderer
// places particles.
TEST_F(Particles, UnseenParticlesCatchUpToTheBitWhenDrawn) {
    struct Case {
        const char* file;
        std::vector<int> lookAt;  // the frames after which the twin is drawn
        uint64_t checksum;
    } cases[] = {
        {"render/particle_gravity.plist", {5, 6, 37, 38, 200, 1400, 1401, 1500}, 3132680322284727490ull},
        {"render/particle_radius.plist", {5, 6, 37, 38, 90, 120}, 6918073698941592783ull},  // a half-second burst
    };
    auto drawn = [](const ParticleSystem& p) {
        std::vector<ParticleSystem::DrawnParticle> out;
        p.collectForDrawing(p.nodeToWorldTransform(), out);
        return out;
    };
    // As the renderer places them: each run brings its own particles up to date.
    auto drawnInRuns = [](const ParticleSystem& p) {
        const ParticleSystem::Placing placing = p.placingBehind(p.nodeToWorldTransform());
        std::vector<ParticleSystem::DrawnParticle> out(placing.count);
        for (size_t k = 0; k < placing.count; k += 5) p.placed(placing, k, k + 5, out.data() + k);
        p.caughtUp(placing);
        return out;
    };
    auto same = [](const std::vector<ParticleSystem::DrawnParticle>& a,
                   const std::vector<ParticleSystem::DrawnParticle>& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                   return std::memcmp(&x, &y, sizeof x) == 0;
               });
    };
    for (const Case& c : cases) {
        Scene* scene = runScene();
        defaultRandom().reseed(7);
        ParticleSystem* watched = ParticleSystem::create(c.file);
        defaultRandom().reseed(7);
        ParticleSystem* unseen = ParticleSystem::create(c.file);
        defaultRandom().reseed(7);
        ParticleSystem* inRuns = ParticleSystem::create(c.file);
        for (ParticleSystem* p : {watched, unseen, inRuns}) {
            p->setPosition(300, 200);
            scene->addChild(p);
        }
        static_assert(sizeof(ParticleSystem::DrawnParticle) == 8 * sizeof(uint32_t));
        uint64_t sum = 1469598103934665603ull;
        int frame = 0;
        for (int until : c.lookAt) {
            for (; frame < until; ++frame) {
                frames(1, frame % 7 == 3 ? 1.0 / 30.0 : 1.0 / 60.0);
                const auto each = drawn(*watched);
                for (const auto& d : each) {
                    uint32_t bits[8];
                    std::memcpy(bits, &d, sizeof bits);
                    for (uint32_t b : bits) sum = (sum ^ b) * 1099511628211ull;
                }
            }
            ASSERT_GT(watched->particleCount(), 0) << c.file;
            const auto seen = drawn(*watched);
            EXPECT_TRUE(same(seen, drawn(*unseen))) << c.file << " at frame " << frame;
            EXPECT_TRUE(same(seen, drawnInRuns(*inRuns))) << c.file << " caught up in runs at frame " << frame;
        }
        EXPECT_EQ(sum, c.checksum) << c.file;
        Director::reset();
    }
}

// An emitter at a zero scale draws nothing, so the renderer neither places its particles
// nor marks tiles for them; when it shows again its particles are where a twin looked at
// every frame has them, and every frame drawn tile by tile equals a full redraw.
TEST_F(Particles, AnEmitterAtZeroScaleMarksNoTilesAndShowsWhereItsTwinIs) {
    Scene* scene = runScene();
    Sprite* bg = Sprite::createWithTexture(
        makeTexture(32, 24, [](int u, int v) { return Pixel{uint8_t(u * 7), uint8_t(v * 9), 60, 255}; }));
    bg->setAnchorPoint({0, 0});
    bg->setScale(6.3f, 6.1f);
    scene->addChild(bg);
    defaultRandom().reseed(11);
    ParticleSystem* hidden = ParticleSystem::create("render/particle_gravity.plist");
    defaultRandom().reseed(11);
    ParticleSystem* twin = ParticleSystem::create("render/particle_gravity.plist");
    for (ParticleSystem* p : {hidden, twin}) p->setPosition(100, 70);
    scene->addChild(hidden);
    twin->setVisible(false);  // simulated like the other, drawn by hand below
    scene->addChild(twin);
    hidden->setScale(0.0f, 1.0f);  // flat in x only
    Sprite* flat = Sprite::createWithTexture(solidTexture(8, 8, {255, 255, 255, 255}));
    flat->setPosition(40, 40);
    flat->setScale(0.0f);
    scene->addChild(flat);

    Renderer& renderer = Renderer::instance();
    FrameBuffer frame = frameOf(200, 140);
    auto drawAndCompare = [&](const std::string& what) {
        renderer.renderScene(scene, frame);
        const int tiles = renderer.lastTilesDrawn();
        renderer.setFullRedraw(true);
        FrameBuffer fresh = frameOf(200, 140);
        renderer.renderScene(scene, fresh);
        renderer.setFullRedraw(false);
        EXPECT_EQ(frame.rgba, fresh.rgba) << what;
        frame = fresh;
        return tiles;
    };
    auto twinDrawn = [&] {
        std::vector<ParticleSystem::DrawnParticle> out;
        twin->collectForDrawing(twin->nodeToWorldTransform(), out);
        return out;
    };
    drawAndCompare("first frame");
    for (int k = 0; k < 40; ++k) {
        frames(1);
        twinDrawn();
        flat->setRotation(static_cast<float>(k));  // changes, and still draws nothing
        EXPECT_EQ(drawAndCompare("hidden, frame " + std::to_string(k)), 0) << "frame " << k;
    }
    ASSERT_GT(hidden->particleCount(), 10);
    hidden->setScale(1.0f);
    frames(1);
    EXPECT_GT(drawAndCompare("shown"), 0);
    std::vector<ParticleSystem::DrawnParticle> shown;
    hidden->collectForDrawing(hidden->nodeToWorldTransform(), shown);
    const auto expected = twinDrawn();
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_EQ(std::memcmp(shown.data(), expected.data(), shown.size() * sizeof shown[0]), 0);
    for (int k = 0; k < 5; ++k) {
        frames(1);
        drawAndCompare("shown, frame " + std::to_string(k));
    }
}
