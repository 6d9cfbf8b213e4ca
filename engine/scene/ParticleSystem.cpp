#include "engine/scene/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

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

struct Particle {
    Vec2 pos;    // offset from the reference point, in the emitter's units
    Vec2 start;  // free: emitter origin in the world at spawn; relative: emitter position in its parent
    Vec2 spawnOffset;
    float life = 0, timeToLive = 0;
    Color4F colorStart, colorEnd;
    float sizeStart = 0, sizeEnd = 0;
    float rotationStart = 0, rotationEnd = 0;
    // gravity mode
    Vec2 velocity;
    float radialAccel = 0, tangentialAccel = 0;
    // radius mode
    float angle = 0, radiansPerSecond = 0, radius = 0, radiusPerSecond = 0;
};

}  // namespace

struct ParticleSystem::Impl {
    ParticleConfig config;
    RefPtr<Texture> texture;
    std::vector<Particle> particles;
    Random random;
    ParticlePositionType positionType = ParticlePositionType::Free;
    bool active = false;
    bool autoRemove = false;
    float elapsed = 0;
    float emitAccumulator = 0;

    float variance(float base, float spread) { return base + spread * random.nextSigned(); }
    Color4F color(const Color4F& base, const Color4F& spread) {
        return {clamp01(variance(base.r, spread.r)), clamp01(variance(base.g, spread.g)),
                clamp01(variance(base.b, spread.b)), clamp01(variance(base.a, spread.a))};
    }
    void spawn(const ParticleSystem& self);
    void step(Particle& p, float dt) const;
};

void ParticleSystem::Impl::spawn(const ParticleSystem& self) {
    const ParticleConfig& c = config;
    Particle p;
    p.life = p.timeToLive = std::max(0.0f, variance(c.lifespan, c.lifespanVariance));
    p.spawnOffset = {c.sourcePositionVariance.x * random.nextSigned(), c.sourcePositionVariance.y * random.nextSigned()};
    p.pos = p.spawnOffset;
    switch (positionType) {
        case ParticlePositionType::Free: p.start = self.nodeToWorldTransform().apply(Vec2{0, 0}); break;
        case ParticlePositionType::Relative: p.start = self.position(); break;
        case ParticlePositionType::Grouped: break;
    }
    p.colorStart = color(c.startColor, c.startColorVariance);
    p.colorEnd = color(c.finishColor, c.finishColorVariance);
    p.sizeStart = std::max(0.0f, variance(c.startSize, c.startSizeVariance));
    p.sizeEnd = c.finishSize == -1 ? p.sizeStart : std::max(0.0f, variance(c.finishSize, c.finishSizeVariance));
    p.rotationStart = variance(c.rotationStart, c.rotationStartVariance);
    p.rotationEnd = variance(c.rotationEnd, c.rotationEndVariance);
    const float angle = radians(variance(c.angle, c.angleVariance));
    if (c.mode == EmitterMode::Gravity) {
        const float speed = variance(c.speed, c.speedVariance);
        p.velocity = Vec2{std::cos(angle), std::sin(angle)} * speed;
        p.radialAccel = variance(c.radialAccel, c.radialAccelVariance);
        p.tangentialAccel = variance(c.tangentialAccel, c.tangentialAccelVariance);
    } else {
        const float startRadius = variance(c.startRadius, c.startRadiusVariance);
        const float endRadius = c.endRadius == -1 ? startRadius : variance(c.endRadius, c.endRadiusVariance);
        p.angle = angle;
        p.radius = startRadius;
        p.radiusPerSecond = p.life > 0 ? (endRadius - startRadius) / p.life : 0;
        p.radiansPerSecond = radians(variance(c.rotatePerSecond, c.rotatePerSecondVariance));
        p.pos = p.spawnOffset + Vec2{-std::cos(angle) * p.radius, -std::sin(angle) * p.radius};
    }
    particles.push_back(p);
}

void ParticleSystem::Impl::step(Particle& p, float dt) const {
    if (config.mode == EmitterMode::Gravity) {
        // The plain square root: hypot's care for overflow costs a fifth of the whole step,
        // and particle offsets are nowhere near float's range.
        const float length = std::sqrt(p.pos.x * p.pos.x + p.pos.y * p.pos.y);
        const Vec2 radial = length > 0 ? p.pos / length : Vec2{};
        const Vec2 tangential = Vec2{-radial.y, radial.x} * p.tangentialAccel;
        p.velocity += (radial * p.radialAccel + tangential + config.gravity) * dt;
        p.pos += p.velocity * dt;
    } else {
        p.angle += p.radiansPerSecond * dt;
        p.radius += p.radiusPerSecond * dt;
        p.pos = p.spawnOffset + Vec2{-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius};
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
    auto bytes = FileUtils::instance().readAsset(plistFile);  // logs a missing file itself
    if (!bytes) {
        firstReport(plistFile, "file");
        return system;
    }
    std::string error;
    auto config = parseParticleConfig(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error);
    if (!config) {
        firstReport(plistFile, "file");
        logLine(kTag, "\"" + plistFile + "\": " + error + "; the emitter stays empty");
        return system;
    }
    impl.config = std::move(*config);
    impl.particles.reserve(static_cast<size_t>(impl.config.maxParticles));
    impl.autoRemove = impl.config.duration >= 0;
    impl.active = true;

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
            if (texture && texture->isPlaceholder() && hasEmbedded) texture = nullptr;
        }
    }
    if (!texture && hasEmbedded) {
        auto image = decodeEmbeddedData(c.textureImageData, &error);
        std::optional<DecodedImage> decoded;
        if (image) decoded = decodeImage(*image, &error);
        if (decoded) {
            texture = Texture::create(decoded->width, decoded->height, std::move(decoded->rgba));
        } else if (firstReport(plistFile, "embedded texture")) {
            logLine(kTag, "\"" + plistFile + "\": embedded texture: " + error + "; drawing checks instead");
        }
    }
    if (!texture && c.textureFileName.empty() && !hasEmbedded && firstReport(plistFile, "no texture"))
        logLine(kTag, "\"" + plistFile + "\": no texture named or embedded; drawing checks instead");
    if (!texture) texture = Texture::createPlaceholder(16, 4);
    impl.texture = texture;
    return system;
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
Texture* ParticleSystem::texture() const { return impl_->texture.get(); }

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
            while (impl.particles.size() < capacity && impl.emitAccumulator >= interval) {
                impl.spawn(*this);
                impl.emitAccumulator -= interval;
            }
            // A full pool does not save up a burst for later.
            impl.emitAccumulator = std::min(impl.emitAccumulator, interval);
        }
        impl.elapsed += dt;
        if (c.duration >= 0 && impl.elapsed >= c.duration) stopSystem();
    }

    for (size_t i = 0; i < impl.particles.size();) {
        Particle& p = impl.particles[i];
        p.timeToLive -= dt;
        if (p.timeToLive <= 0) {
            // The last live particle takes the dead one's place.
            p = impl.particles.back();
            impl.particles.pop_back();
            continue;
        }
        impl.step(p, dt);
        ++i;
    }

    if (!impl.active && impl.particles.empty() && impl.autoRemove && parent()) {
        // Stay alive until the frame's pool drains: we may be inside our own scheduled call.
        retain();
        removeFromParent();
        autorelease();
    }
}

void ParticleSystem::collectForDrawing(const AffineTransform& world, std::vector<DrawnParticle>& out) const {
    const Impl& impl = *impl_;
    if (impl.particles.empty()) return;
    const Vec2 origin = world.apply(Vec2{0, 0});
    AffineTransform parentWorld;
    if (impl.positionType == ParticlePositionType::Relative && parent()) parentWorld = parent()->nodeToWorldTransform();
    out.reserve(out.size() + impl.particles.size());
    for (const Particle& p : impl.particles) {
        const float t = p.life > 0 ? 1.0f - p.timeToLive / p.life : 1.0f;
        Vec2 reference = origin;
        if (impl.positionType == ParticlePositionType::Free) reference = p.start;
        if (impl.positionType == ParticlePositionType::Relative) reference = parentWorld.apply(p.start);
        DrawnParticle d;
        d.center = reference + Vec2{world.a * p.pos.x + world.c * p.pos.y, world.b * p.pos.x + world.d * p.pos.y};
        d.size = lerp(p.sizeStart, p.sizeEnd, t);
        if (impl.config.rotationIsDir && impl.config.mode == EmitterMode::Gravity &&
            (p.velocity.x != 0 || p.velocity.y != 0)) {
            d.rotation = -std::atan2(p.velocity.y, p.velocity.x) * 180.0f / kPi;
        } else {
            d.rotation = lerp(p.rotationStart, p.rotationEnd, t);
        }
        d.color = {lerp(p.colorStart.r, p.colorEnd.r, t), lerp(p.colorStart.g, p.colorEnd.g, t),
                   lerp(p.colorStart.b, p.colorEnd.b, t), lerp(p.colorStart.a, p.colorEnd.a, t)};
        out.push_back(d);
    }
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    if (!isScheduled(kUpdateKey)) schedule([this](float dt) { update(dt); }, 0, kUpdateKey);
}

}  // namespace engine
