#include "engine/scene/ParticleSystem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/ImageCodec.h"
#include "engine/render/ParticleConfig.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {

constexpr const char* kTag = "particles";
constexpr const char* kUpdateKey = "ParticleSystem::update";
constexpr float kPi = 3.14159265358979323846f;

float radians(float degrees) { return degrees * kPi / 180.0f; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Files already found missing or broken, by asset folder and name: a scene adds the same
// emitter dozens of times, and one line per file is enough (as for images).
std::set<std::string>& reportedFiles() {
    static std::set<std::string> files;
    return files;
}
std::string reportKey(const std::string& plistFile, const char* problem) {
    return FileUtils::instance().assetRoot() + '\0' + plistFile + '\0' + problem;
}
bool knownBroken(const std::string& plistFile) { return reportedFiles().count(reportKey(plistFile, "file")) > 0; }
// True the first time `problem` is met for the file.
bool firstReport(const std::string& plistFile, const char* problem) {
    return reportedFiles().insert(reportKey(plistFile, problem)).second;
}

// Descriptions already parsed, by asset folder and name, for the same reason: reading and
// parsing the file again for every emitter of a scene costs more than the scene's frames.
std::map<std::string, ParticleConfig>& parsedConfigs() {
    static std::map<std::string, ParticleConfig> configs;
    return configs;
}

// The picture embedded in the description, or null (with one line the first time).
Texture* embeddedTexture(const ParticleConfig& c, const std::string& plistFile) {
    std::string error;
    auto image = decodeEmbeddedData(c.textureImageData, &error);
    std::optional<DecodedImage> decoded;
    if (image) decoded = decodeImage(*image, &error);
    if (decoded) return Texture::create(decoded->width, decoded->height, std::move(decoded->rgba));
    if (firstReport(plistFile, "embedded texture"))
        logLine(kTag, "\"" + plistFile + "\": embedded texture: " + error + "; drawing checks instead");
    return nullptr;
}

// What a particle keeps besides the few numbers every step touches.
struct Particle {
    Vec2 start;  // free: emitter origin in the world at spawn; relative: emitter position in its parent
    Vec2 spawnOffset;
    float life = 0;
    Color4F colorStart, colorEnd;
    float sizeStart = 0, sizeEnd = 0;
    float rotationStart = 0, rotationEnd = 0;
    // radius mode
    float angle = 0, radiansPerSecond = 0, radius = 0, radiusPerSecond = 0;
};

// The live particles, column by column: each step runs down a few columns of floats, four
// particles at a time, with the same arithmetic in the same order as one at a time, so
// results do not depend on how many go together. The order of particles is the drawing
// order, and a dead one's place goes to the last, as before.
struct ParticlePool {
    std::vector<Particle> rest;
    std::vector<float> timeToLive;
    std::vector<float> x, y;           // offset from the reference point, in the emitter's units
    std::vector<float> vx, vy;         // gravity mode
    std::vector<float> radial, tangential;
    // The first of the emitter's waiting steps this particle has still to take.
    std::vector<int32_t> pending;
    // The emitter's random source as it stood at the birth, and whether the settings drawn
    // from it are still to be worked out (all but the lifetime wait for the first look).
    std::vector<Random> births;
    std::vector<uint8_t> unsettled;

    size_t size() const { return timeToLive.size(); }
    bool empty() const { return timeToLive.empty(); }
    void reserve(size_t n) {
        rest.reserve(n);
        pending.reserve(n);
        births.reserve(n);
        unsettled.reserve(n);
        for (auto* column : columns()) column->reserve(n);
    }
    void push(const Particle& p, float ttl, Vec2 pos, Vec2 velocity, float radialAccel, float tangentialAccel,
              int32_t firstStep, const Random& birth, bool settled) {
        rest.push_back(p);
        pending.push_back(firstStep);
        births.push_back(birth);
        unsettled.push_back(settled ? 0 : 1);
        timeToLive.push_back(ttl);
        x.push_back(pos.x);
        y.push_back(pos.y);
        vx.push_back(velocity.x);
        vy.push_back(velocity.y);
        radial.push_back(radialAccel);
        tangential.push_back(tangentialAccel);
    }
    // Every particle ages by dt; the places of those that died of it go to `dead`, in order.
    void age(float dt, std::vector<uint32_t>& dead) {
        dead.clear();
        float* ttl = timeToLive.data();
        const size_t n = timeToLive.size();
        size_t i = 0;
#if defined(__SSE2__)
        const __m128 step = _mm_set1_ps(dt), zero = _mm_setzero_ps();
        for (; i + 4 <= n; i += 4) {
            const __m128 left = _mm_sub_ps(_mm_loadu_ps(ttl + i), step);
            _mm_storeu_ps(ttl + i, left);
            if (const int gone = _mm_movemask_ps(_mm_cmple_ps(left, zero)))
                for (int k = 0; k < 4; ++k)
                    if (gone & (1 << k)) dead.push_back(static_cast<uint32_t>(i + k));
        }
#endif
        for (; i < n; ++i) {
            ttl[i] -= dt;
            if (ttl[i] <= 0) dead.push_back(static_cast<uint32_t>(i));
        }
    }
    // Removes the dead: each one's place goes to the last particle, which may be dead in
    // turn. Only places that held the dead can hold the dead, so only they are looked at.
    void bury(const std::vector<uint32_t>& dead) {
        for (const uint32_t at : dead) {
            if (at >= size()) break;
            while (at < size() && timeToLive[at] <= 0) removeByLast(at);
        }
    }
    void removeByLast(size_t i) {
        rest[i] = rest.back();
        rest.pop_back();
        pending[i] = pending.back();
        pending.pop_back();
        births[i] = births.back();
        births.pop_back();
        unsettled[i] = unsettled.back();
        unsettled.pop_back();
        for (auto* column : columns()) {
            (*column)[i] = column->back();
            column->pop_back();
        }
    }

private:
    std::array<std::vector<float>*, 7> columns() { return {&timeToLive, &x, &y, &vx, &vy, &radial, &tangential}; }
};

// The waiting gravity steps `dts` of particles [from, to), one particle at a time: each
// takes the steps from its own first pending one on.
void stepGravity(ParticlePool& pool, size_t from, size_t to, const std::vector<float>& dts, Vec2 gravity) {
    for (size_t i = from; i < to; ++i) {
        float px = pool.x[i], py = pool.y[i], vx = pool.vx[i], vy = pool.vy[i];
        const float radial = pool.radial[i], tangential = pool.tangential[i];
        for (size_t k = static_cast<size_t>(pool.pending[i]); k < dts.size(); ++k) {
            const float dt = dts[k];
            // The plain square root: hypot's care for overflow costs a fifth of the whole
            // step, and particle offsets are nowhere near float's range.
            const float length = std::sqrt(px * px + py * py);
            const float rx = length > 0 ? px / length : 0.0f, ry = length > 0 ? py / length : 0.0f;
            const float tx = -ry * tangential, ty = rx * tangential;
            vx += (rx * radial + tx + gravity.x) * dt;
            vy += (ry * radial + ty + gravity.y) * dt;
            px = px + vx * dt;
            py = py + vy * dt;
        }
        pool.x[i] = px;
        pool.y[i] = py;
        pool.vx[i] = vx;
        pool.vy[i] = vy;
    }
}

#if defined(__SSE2__)
// The same four particles at a time, step by step, each lane only from its own first
// pending step on: IEEE single operations, each rounded as above (no fused multiply-add),
// so every bit agrees with the loop above. Returns how many particles it took.
size_t stepGravity4(ParticlePool& pool, size_t from, size_t to, const std::vector<float>& dts, Vec2 gravity) {
    const size_t n = from + ((to - from) & ~size_t{3});
    const __m128 gx = _mm_set1_ps(gravity.x), gy = _mm_set1_ps(gravity.y);
    const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
    for (size_t i = from; i < n; i += 4) {
        __m128 px = _mm_loadu_ps(&pool.x[i]), py = _mm_loadu_ps(&pool.y[i]);
        __m128 vx = _mm_loadu_ps(&pool.vx[i]), vy = _mm_loadu_ps(&pool.vy[i]);
        const __m128 radial = _mm_loadu_ps(&pool.radial[i]), tangential = _mm_loadu_ps(&pool.tangential[i]);
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&pool.pending[i]));
        const int32_t earliest = std::min(std::min(pool.pending[i], pool.pending[i + 1]),
                                          std::min(pool.pending[i + 2], pool.pending[i + 3]));
        for (size_t k = static_cast<size_t>(earliest); k < dts.size(); ++k) {
            const __m128 vdt = _mm_set1_ps(dts[k]);
            // Lanes whose particle was born after step k keep their values.
            const __m128 take =
                _mm_castsi128_ps(_mm_cmplt_epi32(first, _mm_set1_epi32(static_cast<int32_t>(k) + 1)));
            const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(py, py)));
            const __m128 some = _mm_cmpgt_ps(length, zero);
            const __m128 rx = _mm_and_ps(some, _mm_div_ps(px, length)), ry = _mm_and_ps(some, _mm_div_ps(py, length));
            const __m128 tx = _mm_mul_ps(_mm_xor_ps(ry, sign), tangential), ty = _mm_mul_ps(rx, tangential);
            const __m128 ax = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, radial), tx), gx);
            const __m128 ay = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ry, radial), ty), gy);
            const __m128 nvx = _mm_add_ps(vx, _mm_mul_ps(ax, vdt));
            const __m128 nvy = _mm_add_ps(vy, _mm_mul_ps(ay, vdt));
            const __m128 npx = _mm_add_ps(px, _mm_mul_ps(nvx, vdt));
            const __m128 npy = _mm_add_ps(py, _mm_mul_ps(nvy, vdt));
            vx = _mm_or_ps(_mm_and_ps(take, nvx), _mm_andnot_ps(take, vx));
            vy = _mm_or_ps(_mm_and_ps(take, nvy), _mm_andnot_ps(take, vy));
            px = _mm_or_ps(_mm_and_ps(take, npx), _mm_andnot_ps(take, px));
            py = _mm_or_ps(_mm_and_ps(take, npy), _mm_andnot_ps(take, py));
        }
        _mm_storeu_ps(&pool.vx[i], vx);
        _mm_storeu_ps(&pool.vy[i], vy);
        _mm_storeu_ps(&pool.x[i], px);
        _mm_storeu_ps(&pool.y[i], py);
    }
    return n;
}
#endif

}  // namespace

struct ParticleSystem::Impl {
    ParticleConfig config;
    RefPtr<Texture> texture;
    ParticlePool particles;
    Random random;
    ParticlePositionType positionType = ParticlePositionType::Free;
    bool active = false;
    bool autoRemove = false;
    float elapsed = 0;
    float emitAccumulator = 0;
    // Particles move only when someone looks: headless play draws almost no frames, and most
    // particles die unseen. Until then each update's time step waits here, and a particle
    // takes the waiting steps from its `pending` index on, in order, with the same
    // arithmetic as step by step.
    std::vector<float> waitingSteps;
    std::vector<uint32_t> dead;  // scratch: the places of an update's dead
    // Set while the named picture is not decoded yet: should it prove broken, the embedded
    // one of this description replaces it.
    std::string fallbackFrom;

    // How many numbers a birth draws from `random`.
    int drawsPerBirth = 0;

    static float variance(Random& r, float base, float spread) { return base + spread * r.nextSigned(); }
    static Color4F color(Random& r, const Color4F& base, const Color4F& spread) {
        return {clamp01(variance(r, base.r, spread.r)), clamp01(variance(r, base.g, spread.g)),
                clamp01(variance(r, base.b, spread.b)), clamp01(variance(r, base.a, spread.a))};
    }
    // Where particles born now start from: the same for every one of a frame's births.
    Vec2 spawnStart(const ParticleSystem& self) const;
    // A newborn's settings, drawn from `r` in their fixed order, and where it starts.
    struct Birth {
        Vec2 pos, velocity;
        float radialAccel = 0, tangentialAccel = 0;
    };
    Birth drawBirth(Particle& p, Random& r) const;
    void countDrawsPerBirth();
    // A birth draws its lifetime at once and moves `random` past the rest of its numbers;
    // settle() works them out when the particle is first looked at.
    void spawn(Vec2 start);
    void settle(size_t i);
    // Queues one update's step; keeps the queue short.
    void queueStep(float dt);
    // Takes every waiting step: positions are current afterwards.
    void catchUp() {
        catchUp(0, particles.size());
        caughtUp();
    }
    // The same for the particles [from, to) alone, which touches nothing of the others';
    // caughtUp() ends it once every particle has been brought up to date.
    void catchUp(size_t from, size_t to);
    void caughtUp() {
        if (waitingSteps.empty()) return;
        waitingSteps.clear();
        std::fill(particles.pending.begin(), particles.pending.end(), 0);
    }
};

Vec2 ParticleSystem::Impl::spawnStart(const ParticleSystem& self) const {
    switch (positionType) {
        case ParticlePositionType::Free: return self.nodeToWorldTransform().apply(Vec2{0, 0});
        case ParticlePositionType::Relative: return self.position();
        case ParticlePositionType::Grouped: break;
    }
    return {};
}

ParticleSystem::Impl::Birth ParticleSystem::Impl::drawBirth(Particle& p, Random& r) const {
    const ParticleConfig& c = config;
    Birth b;
    p.life = std::max(0.0f, variance(r, c.lifespan, c.lifespanVariance));
    p.spawnOffset = {c.sourcePositionVariance.x * r.nextSigned(), c.sourcePositionVariance.y * r.nextSigned()};
    b.pos = p.spawnOffset;
    p.colorStart = color(r, c.startColor, c.startColorVariance);
    p.colorEnd = color(r, c.finishColor, c.finishColorVariance);
    p.sizeStart = std::max(0.0f, variance(r, c.startSize, c.startSizeVariance));
    p.sizeEnd = c.finishSize == -1 ? p.sizeStart : std::max(0.0f, variance(r, c.finishSize, c.finishSizeVariance));
    p.rotationStart = variance(r, c.rotationStart, c.rotationStartVariance);
    p.rotationEnd = variance(r, c.rotationEnd, c.rotationEndVariance);
    const float angle = radians(variance(r, c.angle, c.angleVariance));
    if (c.mode == EmitterMode::Gravity) {
        const float speed = variance(r, c.speed, c.speedVariance);
        b.velocity = Vec2{std::cos(angle), std::sin(angle)} * speed;
        b.radialAccel = variance(r, c.radialAccel, c.radialAccelVariance);
        b.tangentialAccel = variance(r, c.tangentialAccel, c.tangentialAccelVariance);
    } else {
        const float startRadius = variance(r, c.startRadius, c.startRadiusVariance);
        const float endRadius = c.endRadius == -1 ? startRadius : variance(r, c.endRadius, c.endRadiusVariance);
        p.angle = angle;
        p.radius = startRadius;
        p.radiusPerSecond = p.life > 0 ? (endRadius - startRadius) / p.life : 0;
        p.radiansPerSecond = radians(variance(r, c.rotatePerSecond, c.rotatePerSecondVariance));
        b.pos = p.spawnOffset + Vec2{-std::cos(angle) * p.radius, -std::sin(angle) * p.radius};
    }
    return b;
}

// The count is the same for every birth of a description: which keys draw depends on the
// description alone.
void ParticleSystem::Impl::countDrawsPerBirth() {
    Random after = random, counter = random;
    Particle scratch;
    drawBirth(scratch, after);
    drawsPerBirth = 0;
    while (!(counter == after) && drawsPerBirth < 1000) {
        counter.next();
        ++drawsPerBirth;
    }
}

void ParticleSystem::Impl::spawn(Vec2 start) {
    Particle p;
    p.start = start;
    const Random birth = random;
    p.life = std::max(0.0f, variance(random, config.lifespan, config.lifespanVariance));
    for (int k = 1; k < drawsPerBirth; ++k) random.next();
    particles.push(p, p.life, {}, {}, 0, 0, static_cast<int32_t>(waitingSteps.size()), birth, false);
}

void ParticleSystem::Impl::settle(size_t i) {
    Random r = particles.births[i];
    const Birth b = drawBirth(particles.rest[i], r);
    particles.x[i] = b.pos.x;
    particles.y[i] = b.pos.y;
    particles.vx[i] = b.velocity.x;
    particles.vy[i] = b.velocity.y;
    particles.radial[i] = b.radialAccel;
    particles.tangential[i] = b.tangentialAccel;
    particles.unsettled[i] = 0;
}

void ParticleSystem::Impl::queueStep(float dt) {
    if (particles.empty()) {
        waitingSteps.clear();
        return;
    }
    waitingSteps.push_back(dt);
    // Steps every live particle has taken no longer need keeping; a queue that stays long
    // (particles living for many seconds unseen) is worked off.
    constexpr size_t kTrimAt = 64, kMaxWaiting = 1024;
    if (waitingSteps.size() % kTrimAt != 0) return;
    const int32_t done = *std::min_element(particles.pending.begin(), particles.pending.end());
    if (done > 0) {
        waitingSteps.erase(waitingSteps.begin(), waitingSteps.begin() + done);
        for (int32_t& first : particles.pending) first -= done;
    }
    if (waitingSteps.size() >= kMaxWaiting) catchUp();
}

void ParticleSystem::Impl::catchUp(size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (particles.unsettled[i]) settle(i);
    if (waitingSteps.empty()) return;
    if (config.mode == EmitterMode::Gravity) {
        size_t done = from;
#if defined(__SSE2__)
        done = stepGravity4(particles, from, to, waitingSteps, config.gravity);
#endif
        stepGravity(particles, done, to, waitingSteps, config.gravity);
    } else {
        for (size_t i = from; i < to; ++i) {
            Particle& p = particles.rest[i];
            const size_t first = static_cast<size_t>(particles.pending[i]);
            if (first >= waitingSteps.size()) continue;
            for (size_t k = first; k < waitingSteps.size(); ++k) {
                p.angle += p.radiansPerSecond * waitingSteps[k];
                p.radius += p.radiusPerSecond * waitingSteps[k];
            }
            // Each step places the particle anew, so only the last placement counts.
            const Vec2 pos = p.spawnOffset + Vec2{-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius};
            particles.x[i] = pos.x;
            particles.y[i] = pos.y;
        }
    }
}

ParticleSystem::ParticleSystem() : impl_(std::make_unique<Impl>()) {}

ParticleSystem::~ParticleSystem() = default;

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
    auto* system = new (std::nothrow) ParticleSystem();
    if (!system) return nullptr;
    system->autorelease();
    Impl& impl = *system->impl_;
    // Each emitter draws from its own sequence, seeded from the game's source, so emitters
    // never disturb the game's other random draws beyond one number.
    impl.random.reseed(defaultRandom().next());
    impl.config.duration = -1;  // a broken file gives a silent emitter that stays put

    if (knownBroken(plistFile)) return system;
    std::string error;
    const std::string cacheKey = FileUtils::instance().assetRoot() + '\0' + plistFile;
    auto known = parsedConfigs().find(cacheKey);
    if (known == parsedConfigs().end()) {
        auto bytes = FileUtils::instance().readAsset(plistFile);  // logs a missing file itself
        if (!bytes) {
            firstReport(plistFile, "file");
            return system;
        }
        auto config = parseParticleConfig(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error);
        if (!config) {
            firstReport(plistFile, "file");
            logLine(kTag, "\"" + plistFile + "\": " + error + "; the emitter stays empty");
            return system;
        }
        known = parsedConfigs().emplace(cacheKey, std::move(*config)).first;
    }
    impl.config = known->second;
    impl.particles.reserve(static_cast<size_t>(impl.config.maxParticles));
    impl.autoRemove = impl.config.duration >= 0;
    impl.active = true;
    impl.countDrawsPerBirth();

    // The texture: the named file first, the embedded picture when the name is empty or fails.
    const ParticleConfig& c = impl.config;
    const size_t slash = plistFile.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : plistFile.substr(0, slash + 1);
    const bool hasEmbedded = !c.textureImageData.empty();
    Texture* texture = nullptr;
    if (!c.textureFileName.empty()) {
        const std::string name = folder + c.textureFileName;
        // With embedded data to fall back on, a missing file is no fault worth a line.
        if (!hasEmbedded || FileUtils::instance().fullPathForAsset(name)) {
            texture = TextureCache::instance().addImage(name);
            // A file that is there but broken shows only when decoded, which waits for the
            // first use of its pixels (most emitters of headless play are never drawn).
            if (texture && hasEmbedded) {
                if (!texture->isDecoded()) {
                    impl.fallbackFrom = plistFile;
                } else if (texture->isPlaceholder()) {
                    texture = nullptr;
                }
            }
        }
    }
    if (!texture && hasEmbedded) texture = embeddedTexture(c, plistFile);
    if (!texture && c.textureFileName.empty() && !hasEmbedded && firstReport(plistFile, "no texture"))
        logLine(kTag, "\"" + plistFile + "\": no texture named or embedded; drawing checks instead");
    if (!texture) texture = Texture::createPlaceholder(16, 4);
    impl.texture = texture;
    return system;
}

Texture* ParticleSystem::texture() const {
    Impl& impl = *impl_;
    if (!impl.fallbackFrom.empty()) {
        const std::string plistFile = std::exchange(impl.fallbackFrom, {});
        if (impl.texture->isPlaceholder()) {
            Texture* embedded = embeddedTexture(impl.config, plistFile);
            impl.texture = embedded ? embedded : Texture::createPlaceholder(16, 4);
        }
    }
    return impl.texture.get();
}

void ParticleSystem::stopSystem() {
    impl_->active = false;
    impl_->emitAccumulator = 0;
}

void ParticleSystem::resetSystem() {
    impl_->active = impl_->config.maxParticles > 0;
    impl_->elapsed = 0;
    impl_->emitAccumulator = 0;
}

bool ParticleSystem::isActive() const { return impl_->active; }
int ParticleSystem::particleCount() const { return static_cast<int>(impl_->particles.size()); }
void ParticleSystem::setPositionType(ParticlePositionType type) { impl_->positionType = type; }
ParticlePositionType ParticleSystem::positionType() const { return impl_->positionType; }
void ParticleSystem::setAutoRemoveOnFinish(bool on) { impl_->autoRemove = on; }
const ParticleConfig& ParticleSystem::config() const { return impl_->config; }

BlendFunc ParticleSystem::blendFunc() const {
    BlendFunc f = impl_->config.blendFunc;
    if (f.src == BlendFactor::SrcAlpha) f.src = BlendFactor::One;
    return f;
}

void ParticleSystem::update(float dt) {
    Impl& impl = *impl_;
    if (!(dt > 0)) return;
    const ParticleConfig& c = impl.config;
    const size_t capacity = static_cast<size_t>(c.maxParticles);

    if (impl.active) {
        const float rate = c.effectiveEmissionRate();
        if (rate > 0) {
            const float interval = 1.0f / rate;
            impl.emitAccumulator += dt;
            bool started = false;
            Vec2 start;
            while (impl.particles.size() < capacity && impl.emitAccumulator >= interval) {
                if (!started) start = impl.spawnStart(*this);
                started = true;
                impl.spawn(start);
                impl.emitAccumulator -= interval;
            }
            // A full pool does not save up a burst for later.
            impl.emitAccumulator = std::min(impl.emitAccumulator, interval);
        }
        impl.elapsed += dt;
        if (c.duration >= 0 && impl.elapsed >= c.duration) stopSystem();
    }

    // Every particle ages, the dead give their places to the last live ones (which may die
    // in turn), and the living take their step.
    ParticlePool& pool = impl.particles;
    pool.age(dt, impl.dead);
    pool.bury(impl.dead);
    impl.queueStep(dt);

    if (!impl.active && impl.particles.empty() && impl.autoRemove && parent()) {
        // Stay alive until the frame's pool drains: we may be inside our own scheduled call.
        retain();
        removeFromParent();
        autorelease();
    }
}

ParticleSystem::Placing ParticleSystem::placing(const AffineTransform& world) const {
    impl_->catchUp();
    return placingBehind(world);
}

ParticleSystem::Placing ParticleSystem::placingBehind(const AffineTransform& world) const {
    const Impl& impl = *impl_;
    Placing placing;
    placing.behind = !impl.waitingSteps.empty() ||
                     std::find(impl.particles.unsettled.begin(), impl.particles.unsettled.end(), 1) !=
                         impl.particles.unsettled.end();
    placing.count = impl.particles.size();
    if (placing.count == 0) return placing;
    placing.world = world;
    placing.origin = world.apply(Vec2{0, 0});
    if (impl.positionType == ParticlePositionType::Relative && parent())
        placing.parentWorld = parent()->nodeToWorldTransform();
    return placing;
}

void ParticleSystem::placed(const Placing& placing, size_t from, size_t to, DrawnParticle* out) const {
    const Impl& impl = *impl_;
    const ParticlePool& pool = impl.particles;
    const AffineTransform& world = placing.world;
    to = std::min(to, std::min(placing.count, pool.size()));
    if (placing.behind && from < to) impl_->catchUp(from, to);
    for (size_t i = from; i < to; ++i) {
        const Particle& p = pool.rest[i];
        const Vec2 pos{pool.x[i], pool.y[i]}, velocity{pool.vx[i], pool.vy[i]};
        const float t = p.life > 0 ? 1.0f - pool.timeToLive[i] / p.life : 1.0f;
        Vec2 reference = placing.origin;
        if (impl.positionType == ParticlePositionType::Free) reference = p.start;
        if (impl.positionType == ParticlePositionType::Relative) reference = placing.parentWorld.apply(p.start);
        DrawnParticle& d = out[i - from];
        d = DrawnParticle{};
        d.center = reference + Vec2{world.a * pos.x + world.c * pos.y, world.b * pos.x + world.d * pos.y};
        d.size = lerp(p.sizeStart, p.sizeEnd, t);
        if (impl.config.rotationIsDir && impl.config.mode == EmitterMode::Gravity &&
            (velocity.x != 0 || velocity.y != 0)) {
            d.rotation = -std::atan2(velocity.y, velocity.x) * 180.0f / kPi;
        } else {
            d.rotation = lerp(p.rotationStart, p.rotationEnd, t);
        }
        d.color = {lerp(p.colorStart.r, p.colorEnd.r, t), lerp(p.colorStart.g, p.colorEnd.g, t),
                   lerp(p.colorStart.b, p.colorEnd.b, t), lerp(p.colorStart.a, p.colorEnd.a, t)};
    }
}

void ParticleSystem::caughtUp(const Placing& placing) const {
    if (placing.behind) impl_->caughtUp();
}

void ParticleSystem::collectForDrawing(const AffineTransform& world, std::vector<DrawnParticle>& out) const {
    const Placing how = placing(world);
    if (how.count == 0) return;
    const size_t at = out.size();
    out.resize(at + how.count);
    placed(how, 0, how.count, out.data() + at);
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    if (!isScheduled(kUpdateKey)) schedule([this](float dt) { update(dt); }, 0, kUpdateKey);
}

}  // namespace engine
