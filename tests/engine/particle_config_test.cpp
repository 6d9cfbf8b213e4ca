// Particle descriptions: both emitter modes parse into the expected settings, embedded
// textures decode, malformed files are refused with one clear reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "engine/render/ImageCodec.h"
#include "engine/render/ParticleConfig.h"

using namespace engine;

namespace {

// Opens in binary because the PNG fixture is compared byte for byte. EXPECT_TRUE records a failure
// but does not stop the helper, so a file that cannot be opened comes back as an empty string and
// the caller's own checks run on that.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PLUMTOPIA_TEST_DATA_DIR) + "/render/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds only the XML declaration and the plist and dict wrappers; the body goes in unescaped, so it
// must already be well-formed key and value elements.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

// The keys every description must carry, valid, for building broken variants.
const std::string kMinimal =
    "<key>maxParticles</key><integer>10</integer><key>duration</key><real>-1</real>"
    "<key>emitterType</key><integer>0</integer><key>particleLifespan</key><real>1</real>"
    "<key>startParticleSize</key><real>4</real><key>blendFuncSource</key><integer>770</integer>"
    "<key>blendFuncDestination</key><integer>1</integer><key>textureFileName</key><string>a.png</string>";

// Replaces the first match only, in its own copy, so kMinimal stays intact for the next case. In
// kMinimal "<real>1</real>" can only hit particleLifespan, since the duration is written
// "<real>-1</real>". A pattern that is not found fails the test here; otherwise the text would go
// on unchanged and the case would test nothing.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(ParticleConfig, GravityModeFileGivesItsSettings) {
    std::string error;
    auto c = parseParticleConfig(fixture("particle_gravity.plist"), &error);
    // An ASSERT, because every check below dereferences c.
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->mode, EmitterMode::Gravity);
    EXPECT_EQ(c->maxParticles, 50);
    // A duration of -1 marks an endless emitter: the run-time tests use this same file for one
    // that stays in its scene until it is stopped.
    EXPECT_EQ(c->duration, -1);
    EXPECT_EQ(c->angle, 90);
    EXPECT_EQ(c->angleVariance, 10);
    // With the variance of 0.5 the longest life is 2.5 seconds, which the stop and restart test
    // waits out before it expects no particles.
    EXPECT_EQ(c->lifespan, 2);
    EXPECT_EQ(c->lifespanVariance, 0.5f);
    EXPECT_EQ(c->startSize, 16);
    EXPECT_EQ(c->startSizeVariance, 4);
    EXPECT_EQ(c->finishSize, -1);
    EXPECT_EQ(c->rotationStartVariance, 30);
    EXPECT_EQ(c->rotationEnd, 180);
    EXPECT_EQ(c->startColor, (Color4F{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(c->startColorVariance, (Color4F{0, 0.1f, 0, 0}));
    EXPECT_EQ(c->finishColor, (Color4F{0, 0, 1, 0}));
    EXPECT_EQ(c->sourcePosition, (Vec2{160, 240}));
    EXPECT_EQ(c->sourcePositionVariance, (Vec2{5, 0}));
    EXPECT_EQ(c->gravity, (Vec2{10, -20})) << "an <integer> reads as a number too";
    EXPECT_EQ(c->speed, 100);
    EXPECT_EQ(c->speedVariance, 0) << "an empty value reads 0";
    EXPECT_EQ(c->radialAccel, -5);
    EXPECT_EQ(c->radialAccelVariance, 1);
    EXPECT_EQ(c->tangentialAccel, 3);
    EXPECT_EQ(c->tangentialAccelVariance, 0.5f);
    // The description keeps the source factor as the file gives it. A ParticleSystem created from
    // this file reports One instead, because its texture pixels are already premultiplied.
    EXPECT_EQ(c->blendFunc, (BlendFunc{BlendFactor::SrcAlpha, BlendFactor::One}));
    EXPECT_EQ(c->textureFileName, "particle_dot.png");
    EXPECT_EQ(c->configName, "gravity fixture");
    EXPECT_EQ(c->emissionRate, 40);
    // The file's own rate wins when it is present: 50 particles over 2 seconds would otherwise
    // give 25.
    EXPECT_EQ(c->effectiveEmissionRate(), 40);
    EXPECT_TRUE(c->rotationIsDir);
    EXPECT_EQ(c->yCoordFlipped, -1);
}

TEST(ParticleConfig, RadiusModeFileGivesItsSettings) {
    std::string error;
    auto c = parseParticleConfig(fixture("particle_radius.plist"), &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->mode, EmitterMode::Radius);
    EXPECT_EQ(c->duration, 0.5f);
    EXPECT_EQ(c->startRadius, 100);
    EXPECT_EQ(c->startRadiusVariance, 10);
    EXPECT_EQ(c->endRadius, 0);
    EXPECT_EQ(c->endRadiusVariance, 0);
    EXPECT_EQ(c->rotatePerSecond, 90);
    EXPECT_EQ(c->rotatePerSecondVariance, 5);
    EXPECT_EQ(c->blendFunc, BlendFunc::alphaPremultiplied());
    // Zero stands for a rate the description does not set, and makes effectiveEmissionRate derive
    // one.
    EXPECT_EQ(c->emissionRate, 0);
    EXPECT_EQ(c->effectiveEmissionRate(), 25) << "maxParticles / particleLifespan";
    EXPECT_FALSE(c->textureImageData.empty());
}

TEST(ParticleConfig, EmbeddedTextureDecodesFromGzipZlibOrPlain) {
    const std::string png = fixture("particle_dot.png");
    const std::vector<unsigned char> pngBytes(png.begin(), png.end());
    std::string error;
    auto fromFile = parseParticleConfig(fixture("particle_radius.plist"), &error);
    ASSERT_TRUE(fromFile) << error;
    const char* zlibBase64 =
        "eJzrDPBz5+WS4mJgYOD19HAJAtIsQMzEwQYk61fUJgMpEU8Xx5CKOck/7h/4IC/JfPI/7wkJhoqf4m89nvCANDB4uvq5rHNKaAIAltcVDg==";
    const char* plainBase64 = "iVBORw0KGgo=";  // just a PNG signature: passed on as it is
    // Both strings must unpack to exactly the bytes of particle_dot.png, so the picture checks
    // below hold for either source.
    for (const std::string& data : {fromFile->textureImageData, std::string(zlibBase64)}) {
        auto bytes = decodeEmbeddedData(data, &error);
        ASSERT_TRUE(bytes) << error;
        EXPECT_EQ(*bytes, pngBytes);
        auto image = decodeImage(*bytes, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width, 4);
        EXPECT_EQ(image->height, 2);
        // The first pixel is opaque, so its colour reads the same whether or not the decoder
        // premultiplies by alpha.
        EXPECT_EQ((std::vector<uint8_t>(image->rgba.begin(), image->rgba.begin() + 4)),
                  (std::vector<uint8_t>{255, 128, 0, 255}));
    }
    auto plain = decodeEmbeddedData(plainBase64, &error);
    ASSERT_TRUE(plain) << error;
    // Twelve base64 characters with one pad carry 4 * 3 - 1 = 8 bytes.
    EXPECT_EQ(plain->size(), 8u);

    // Each entry fails at a later stage than the one before: no data, bad characters, then valid
    // base64 that will not inflate. Forty characters are ten whole groups, so the cut stream
    // decodes to 30 bytes and only the inflating can notice the missing end. Twelve letters A
    // decode to nine zero bytes, which carry neither header.
    struct Bad {
        std::string data;
        const char* reason;
    } bad[] = {
        {"", "textureImageData is empty"},
        {"not*base64", "textureImageData is not base64"},
        {std::string(zlibBase64).substr(0, 40), "embedded texture data is truncated"},
        {"AAAAAAAAAAAA", "embedded texture data is not gzip or zlib data"},
    };
    // The same error string serves every case, so each refusal has to overwrite the text left by
    // the last one.
    for (const Bad& b : bad) {
        EXPECT_FALSE(decodeEmbeddedData(b.data, &error)) << b.reason;
        EXPECT_EQ(error, b.reason);
    }
    // A small stream that inflates beyond the limit is stopped, not swallowed.
    std::vector<unsigned char> zeros(1 << 20, 0), packed(compressBound(zeros.size()));
    // compress takes the buffer's capacity in packedSize and leaves the length written there. The
    // loop below must stop at that length, not at packed.size().
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, zeros.data(), zeros.size()), Z_OK);
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Packs three bytes into 24 bits and writes them as four 6-bit indexes. Missing bytes count as
    // zero and their characters become '=': a lone last byte 0x78 gives indexes 30 and 0, hence
    // "eA==".
    for (size_t i = 0; i < packedSize; i += 3) {
        uint32_t v = packed[i] << 16;
        if (i + 1 < packedSize) v |= packed[i + 1] << 8;
        if (i + 2 < packedSize) v |= packed[i + 2];
        encoded += alphabet[(v >> 18) & 63];
        encoded += alphabet[(v >> 12) & 63];
        encoded += i + 1 < packedSize ? alphabet[(v >> 6) & 63] : '=';
        encoded += i + 2 < packedSize ? alphabet[v & 63] : '=';
    }
    // The megabyte of zeros fits the 2 MiB limit but is sixteen times the 64 KiB one, so the same
    // input shows that only the limit decides.
    EXPECT_TRUE(decodeEmbeddedData(encoded, &error, 2u << 20)) << error;
    EXPECT_FALSE(decodeEmbeddedData(encoded, &error, 64u << 10));
    EXPECT_EQ(error, "embedded texture inflates to more than 65536 bytes");
}

TEST(ParticleConfig, MalformedDescriptionsAreRefusedWithAReason) {
    // Each variant built from kMinimal changes one thing, so the reason reported can only come
    // from that change.
    struct Case {
        std::string xml;
        const char* reason;  // prefix of the error
    } cases[] = {
        {fixture("particle_bad_xml.plist"), "not XML: "},
        {"<plist><array/></plist>", "not a property list: no top-level <dict>"},
        {plist(replaced(kMinimal, "<key>duration</key><real>-1</real>", "")), "missing key duration"},
        {plist(replaced(kMinimal, "<key>textureFileName</key><string>a.png</string>", "")),
         "missing key textureFileName"},
        {plist(replaced(kMinimal, "<real>1</real>", "<string>one</string>")),
         "particleLifespan should be a number, not <string>"},
        {plist(replaced(kMinimal, "<real>1</real>", "<real>1e999</real>")), "particleLifespan has \"1e999\""},
        {plist(replaced(kMinimal, "<real>1</real>", "<real>nan</real>")), "particleLifespan has \"nan\""},
        {plist(replaced(kMinimal, "<string>a.png</string>", "<integer>3</integer>")),
         "textureFileName should be a <string>"},
        {fixture("particle_absurd_count.plist"), "maxParticles 2e+09 is out of range (0 to 10000)"},
        {plist(replaced(kMinimal, "<integer>10</integer>", "<integer>-1</integer>")), "maxParticles -1 is out of range"},
        {fixture("particle_bad_mode.plist"), "emitterType must be 0 (gravity) or 1 (radius), not 7"},
        {plist(replaced(kMinimal, "<integer>770</integer>", "<integer>12</integer>")),
         "blend factor 12 is not an OpenGL blend factor"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseParticleConfig(c.xml, &error)) << c.reason;
        // rfind with position 0 matches only at the start, which makes this a prefix test; the
        // rest of the message, such as the XML parser's own wording, may vary.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << "got: " << error;
    }
    std::string error;
    // The control: kMinimal unchanged must parse, or the refusals above could be due to the base
    // text and not to the edits.
    EXPECT_TRUE(parseParticleConfig(plist(kMinimal), &error)) << error;
}
