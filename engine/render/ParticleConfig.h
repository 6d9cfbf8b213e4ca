// Particle descriptions: the particle-editor .plist format (an XML property list with one
// dictionary of keys), parsed with pugixml into plain settings, plus the decoding of an
// embedded texture (base64 of gzip- or zlib-compressed image bytes).
// Pure functions of their input: no files, no textures; ParticleSystem does the loading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/render/BlendFunc.h"

namespace engine {

enum class EmitterMode { Gravity = 0, Radius = 1 };

struct ParticleConfig {
    // Pools larger than this are refused as absurd (a file asking for more is malformed).
    static constexpr int kMaxParticles = 10000;
    // Embedded textures inflating to more than this are refused.
    static constexpr size_t kMaxEmbeddedBytes = 16u << 20;

    int maxParticles = 0;
    float duration = -1;  // seconds; -1 emits forever
    EmitterMode mode = EmitterMode::Gravity;
    float angle = 0, angleVariance = 0;  // degrees, 0 along +x, 90 up
    float lifespan = 0, lifespanVariance = 0;
    float startSize = 0, startSizeVariance = 0;
    float finishSize = 0, finishSizeVariance = 0;  // finishSize -1: keep the start size
    float rotationStart = 0, rotationStartVariance = 0;
    float rotationEnd = 0, rotationEndVariance = 0;
    Color4F startColor, startColorVariance;
    Color4F finishColor, finishColorVariance;
    Vec2 sourcePosition;          // the editor's preview position; not used for placement
    Vec2 sourcePositionVariance;  // spawn offset range around the emitter
    BlendFunc blendFunc{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha};  // as written in the file
    std::string textureFileName;
    std::string textureImageData;  // base64, still encoded

    // Written by newer editors only.
    std::string configName;
    float emissionRate = 0;  // particles per second; 0: maxParticles / lifespan
    bool rotationIsDir = false;
    float yCoordFlipped = 1;

    // Gravity mode.
    Vec2 gravity;
    float speed = 0, speedVariance = 0;
    float radialAccel = 0, radialAccelVariance = 0;
    float tangentialAccel = 0, tangentialAccelVariance = 0;

    // Radius mode.
    float startRadius = 0, startRadiusVariance = 0;  // "maxRadius"
    float endRadius = 0, endRadiusVariance = 0;      // "minRadius"; -1 keeps the radius
    float rotatePerSecond = 0, rotatePerSecondVariance = 0;

    // Particles emitted per second (emissionRate when given, else maxParticles / lifespan).
    float effectiveEmissionRate() const;
};

// Parses a description. On failure returns nullopt and sets `error` to one line saying
// what is wrong ("not XML: ...", "missing key maxParticles", "maxParticles must be ...").
std::optional<ParticleConfig> parseParticleConfig(std::string_view xml, std::string* error = nullptr);

// base64 (whitespace ignored), then inflate with automatic gzip/zlib header detection.
// Output larger than `maxBytes` is refused.
std::optional<std::vector<unsigned char>> decodeEmbeddedData(std::string_view base64, std::string* error = nullptr,
                                                             size_t maxBytes = ParticleConfig::kMaxEmbeddedBytes);

}  // namespace engine
