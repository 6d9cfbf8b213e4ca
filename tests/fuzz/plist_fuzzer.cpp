// libFuzzer target: the particle description loader and its embedded-texture decoder
// must turn any bytes into either settings within bounds or a clear refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/render/ParticleConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace engine;
    std::string error;
    const auto config = parseParticleConfig(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!config) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    if (config->maxParticles < 0 || config->maxParticles > ParticleConfig::kMaxParticles) __builtin_trap();
    if (!isValidBlendFactor(static_cast<int>(config->blendFunc.src)) ||
        !isValidBlendFactor(static_cast<int>(config->blendFunc.dst)))
        __builtin_trap();
    if (!config->textureImageData.empty()) {
        constexpr size_t kLimit = 1u << 20;
        const auto bytes = decodeEmbeddedData(config->textureImageData, &error, kLimit);
        if (bytes && bytes->size() > kLimit) __builtin_trap();
    }
    return 0;
}
