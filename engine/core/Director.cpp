/*
 * Turns each step of the front end's clock into a scene switch, a scheduler update and a pool
 * drain, in that order. A replacement is only parked as a retained pointer until mainLoop picks it
 * up, while input goes straight to the dispatcher with the scene running at that moment. State
 * lives in one Impl behind the single instance; two file-level flags outlast it, so late
 * destructors can ask whether it still exists.
 */
#include "engine/core/Director.h"

#include <algorithm>

#include "engine/action/ActionManager.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {
bool g_alive = false;
bool g_destroyed = false;
constexpr Size kDefaultDesignSize{1024, 768};
}  // namespace

struct Director::Impl {
    std::unique_ptr<Scheduler> scheduler = std::make_unique<Scheduler>();
    std::unique_ptr<EventDispatcher> dispatcher = std::make_unique<EventDispatcher>();
    Scene* running = nullptr;  // retained
    Scene* next = nullptr;     // retained
    bool paused = false;
    bool endRequested = false;
    double totalTime = 0;
    unsigned long frames = 0;
    unsigned long scenesStarted = 0;
    double animationInterval = 1.0 / 60.0;
    bool displayStats = false;
    Size designSize = kDefaultDesignSize;
    bool hasView = false;
};

Director::Director() : impl_(std::make_unique<Impl>()) { g_alive = true; }

// At exit other singletons may already be gone; front ends call reset() before that.
Director::~Director() {
    // Runs before impl_ is destroyed, so objects torn down with the services already see exists()
    // return false.
    g_alive = false;
    g_destroyed = true;
}

Director& Director::instance() {
    static Director director;
    return director;
}

bool Director::exists() { return g_alive; }

void Director::reset() {
    // Past this point instance() would hand out a destroyed static.
    if (g_destroyed) return;
    Director& d = instance();
    Impl& impl = *d.impl_;
    if (Scene* next = std::exchange(impl.next, nullptr)) next->release();
    if (Scene* running = std::exchange(impl.running, nullptr)) {
        if (running->isRunning()) running->onExit();
        running->cleanup();
        running->release();
    }
    // Pooled objects die while the old services are still installed, so destructors that
    // unregister reach the service they registered with.
    AutoreleasePool::instance().drain();
    // Fresh services first: whatever the old ones release may call back into them.
    auto oldScheduler = std::exchange(impl.scheduler, std::make_unique<Scheduler>());
    auto oldDispatcher = std::exchange(impl.dispatcher, std::make_unique<EventDispatcher>());
    oldScheduler.reset();
    oldDispatcher.reset();
    // Catches what the first drain and the old services' destruction put into the pool.
    AutoreleasePool::instance().drain();
    TextureCache::instance().removeAllTextures();
    // scenesStarted keeps counting across resets, so a number remembered earlier never matches a
    // later scene.
    impl.paused = false;
    impl.endRequested = false;
    impl.totalTime = 0;
    impl.frames = 0;
    impl.animationInterval = 1.0 / 60.0;
    impl.displayStats = false;
    impl.designSize = kDefaultDesignSize;
    impl.hasView = false;
}

void Director::runWithScene(Scene* scene) {
    if (!scene) return;
    if (impl_->running) {
        replaceScene(scene);
        return;
    }
    scene->retain();
    // Set before onEnter, so the entering scene already finds itself as runningScene().
    impl_->running = scene;
    ++impl_->scenesStarted;
    scene->onEnter();
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    // Retain comes before release because both may be the same scene: held only by the pending
    // slot, its count goes 1, 2, 1 instead of reaching zero.
    scene->retain();
    if (Scene* previous = std::exchange(impl_->next, scene)) previous->release();
}

Scene* Director::runningScene() const { return impl_->running; }
unsigned long Director::scenesStarted() const { return impl_->scenesStarted; }

void Director::pause() { impl_->paused = true; }
void Director::resume() { impl_->paused = false; }
bool Director::isPaused() const { return impl_->paused; }
void Director::end() { impl_->endRequested = true; }
bool Director::endRequested() const { return impl_->endRequested; }

void Director::mainLoop(double dt) {
    Renderer::instance().frameComing();
    bool replaced = false;
    if (Scene* next = std::exchange(impl_->next, nullptr)) {
        replaced = true;
        ++impl_->scenesStarted;
        // The pending slot's reference moves to running without another retain. While the old
        // scene exits, runningScene() already returns the new one.
        Scene* old = std::exchange(impl_->running, next);
        if (old) {
            if (old->isRunning()) old->onExit();
            old->cleanup();
            old->release();
        }
        // The new scene may have asked for another replacement while entering; that waits.
        next->onEnter();
    }
    // A scene that entered above gets its first update in this same frame. Pausing skips only this
    // line; switches, drains and totals go on.
    if (!impl_->paused) impl_->scheduler->update(dt);
    AutoreleasePool::instance().drain();
    // Must follow the drain, since objects waiting in the pool may still hold images.
    if (replaced) TextureCache::instance().removeUnusedTextures();
    impl_->totalTime += dt;
    ++impl_->frames;
}

double Director::totalTime() const { return impl_->totalTime; }
unsigned long Director::frameCount() const { return impl_->frames; }

void Director::setAnimationInterval(double seconds) {
    // Zero, negative and NaN values leave the previous interval in place.
    if (seconds > 0) impl_->animationInterval = seconds;
}
double Director::animationInterval() const { return impl_->animationInterval; }
void Director::setDisplayStats(bool on) { impl_->displayStats = on; }
bool Director::isDisplayStats() const { return impl_->displayStats; }

void Director::setDesignResolutionSize(float width, float height, ResolutionPolicy) {
    if (width > 0 && height > 0) impl_->designSize = {width, height};
}
Size Director::winSize() const { return impl_->designSize; }
bool Director::hasView() const { return impl_->hasView; }
void Director::setHasView(bool hasView) { impl_->hasView = hasView; }

Vec2 Director::frameToDesign(Vec2 framePoint, Size frameSize) const {
    const Size design = impl_->designSize;
    if (frameSize.width <= 0 || frameSize.height <= 0) return {};
    // Y is flipped because frame points count down from the top. With a 1024x768 design and a
    // 2048x1536 frame, (512, 384) becomes (256, 576).
    return {framePoint.x * design.width / frameSize.width,
            design.height - framePoint.y * design.height / frameSize.height};
}

Scheduler& Director::scheduler() { return *impl_->scheduler; }
EventDispatcher& Director::eventDispatcher() { return *impl_->dispatcher; }

void Director::touchBegan(Vec2 p) {
    if (impl_->running) impl_->dispatcher->touchBegan(impl_->running, p);
}
void Director::touchMoved(Vec2 p) {
    if (impl_->running) impl_->dispatcher->touchMoved(impl_->running, p);
}
void Director::touchEnded(Vec2 p) {
    // The dispatcher delivers this to the touch's claimants without searching the scene, so a
    // touch begun before a scene switch still ends and the next one is accepted.
    if (impl_->running) impl_->dispatcher->touchEnded(impl_->running, p);
}
void Director::keyReleased(int keyCode) {
    if (impl_->running) impl_->dispatcher->keyReleased(impl_->running, keyCode);
}
void Director::keyPressed(int keyCode) {
    if (impl_->running) impl_->dispatcher->keyPressed(impl_->running, keyCode);
}

}  // namespace engine
