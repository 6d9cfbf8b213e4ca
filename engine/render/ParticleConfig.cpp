/*
 * Turns a property-list particle description into a ParticleConfig, and unpacks the texture such a
 * file may embed. Parsing runs in stages: index the dictionary, check that the required keys
 * exist, read the fields, then check ranges. An embedded texture stays base64 text in the config;
 * decodeEmbeddedData is a separate step that decodes and inflates it under the caller's size
 * limit. Failures come back as nullopt with a reason in the optional `error`.
 */
#include "engine/render/ParticleConfig.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <unordered_map>

namespace engine {
namespace {

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// Returns a view into `s`, so the result lives only as long as the text behind it. All-blank input
// gives an empty view.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The dictionary's keys and their value elements. A key with no value element maps to an
// empty node (reads 0).
class PlistDict {
public:
    // Indexes the sibling elements of the top-level dict in one pass. The stored nodes are handles
    // into doc_, so values_ is usable only while doc_ lives and is not reloaded.
    bool load(std::string_view xml, std::string* error) {
        const pugi::xml_parse_result result =
            doc_.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
        if (!result) {
            setError(error, std::string("not XML: ") + result.description() + " at byte " +
                                std::to_string(result.offset));
            return false;
        }
        pugi::xml_node dict = doc_.child("plist").child("dict");
        // A bare <dict> root without the <plist> wrapper is accepted too.
        if (!dict) dict = doc_.child("dict");
        if (!dict) {
            setError(error, "not a property list: no top-level <dict>");
            return false;
        }
        for (pugi::xml_node n = dict.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element || std::strcmp(n.name(), "key") != 0) continue;
            pugi::xml_node value = n.next_sibling();
            while (value && value.type() != pugi::node_element) value = value.next_sibling();
            // Two keys in a row mean the first has no value. The second must not be taken as that
            // value; the loop reaches it as a key of its own.
            if (value && std::strcmp(value.name(), "key") == 0) value = pugi::xml_node();
            // A duplicate key overwrites the earlier one, so the last value wins.
            values_[std::string(trim(n.child_value()))] = value;
        }
        return true;
    }

    bool has(const std::string& key) const { return values_.count(key) != 0; }

    // Numbers come as <real> or <integer> (or a boolean); missing or empty values read 0.
    bool number(const std::string& key, double& out, std::string* error) const {
        // Set first, so the early returns below (missing key, empty element, <false/>) succeed
        // with 0.
        out = 0;
        auto it = values_.find(key);
        if (it == values_.end() || !it->second) return true;
        const pugi::xml_node v = it->second;
        const char* type = v.name();
        if (std::strcmp(type, "true") == 0) {
            out = 1;
            return true;
        }
        if (std::strcmp(type, "false") == 0) return true;
        if (std::strcmp(type, "real") != 0 && std::strcmp(type, "integer") != 0) {
            setError(error, key + " should be a number, not <" + type + ">");
            return false;
        }
        const std::string_view text = trim(v.child_value());
        if (text.empty()) return true;
        const char* first = text.data();
        if (*first == '+') ++first;  // from_chars takes no plus sign
        const char* last = text.data() + text.size();
        const auto [end, ec] = std::from_chars(first, last, out);
        // `end != last` rejects trailing text such as "12px". from_chars also accepts "inf" and
        // "nan", hence the finite test, and the 3.0e38 bound stays below the largest float (about
        // 3.4e38) so that narrowing the value to float later cannot overflow.
        if (ec != std::errc() || end != last || !std::isfinite(out) || std::fabs(out) > 3.0e38) {
            setError(error, key + " has \"" + std::string(text.substr(0, 40)) + "\", not a finite number");
            out = 0;
            return false;
        }
        return true;
    }

    // A missing or valueless key succeeds with an empty string; only an element of another type
    // fails. Unlike numbers, the text is not trimmed.
    bool string(const std::string& key, std::string& out, std::string* error) const {
        out.clear();
        auto it = values_.find(key);
        if (it == values_.end() || !it->second) return true;
        if (std::strcmp(it->second.name(), "string") != 0) {
            setError(error, key + " should be a <string>, not <" + std::string(it->second.name()) + ">");
            return false;
        }
        out = it->second.child_value();
        return true;
    }

private:
    pugi::xml_document doc_;
    std::unordered_map<std::string, pugi::xml_node> values_;
};

// Takes both the standard and the URL-safe alphabet; -1 marks any other character.
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Collects 6 bits per character and emits three bytes for every four: "TWFu" is 19, 22, 5, 46,
// which packs to 0x4D616E, the bytes of "Man". Whitespace is skipped, so wrapped text decodes as
// well.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, std::string* error) {
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    bool padding = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        // After the first '=' only more '=' or whitespace may follow. Their number is not checked,
        // and the length of the tail alone decides the last bytes, so unpadded text is accepted.
        if (c == '=') {
            padding = true;
            continue;
        }
        const int v = base64Value(c);
        if (v < 0 || padding) {
            setError(error, "textureImageData is not base64");
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<unsigned char>(bits >> 16));
            out.push_back(static_cast<unsigned char>(bits >> 8));
            out.push_back(static_cast<unsigned char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover character carries 6 bits, too few for a byte.
    if (count == 1) {
        setError(error, "textureImageData is cut short");
        return std::nullopt;
    }
    // Two leftover characters hold 12 bits, of which the low 4 are filler: "TQ" is 19, 16, so 1232
    // >> 4 = 77, 'M'. Three hold 18 bits, giving two bytes and 2 bits of filler.
    if (count == 2) out.push_back(static_cast<unsigned char>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<unsigned char>(bits >> 10));
        out.push_back(static_cast<unsigned char>(bits >> 2));
    }
    return out;
}

// %g drops trailing zeros, so messages show 771 or 0.5 rather than 771.000000.
std::string numberText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The length is compared before the bytes, so input shorter than a signature is simply no match.
bool looksLikeImage(const std::vector<unsigned char>& b) {
    static const unsigned char png[] = {0x89, 'P', 'N', 'G'};
    static const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF};
    static const unsigned char tiffLE[] = {'I', 'I', 42, 0};
    static const unsigned char tiffBE[] = {'M', 'M', 0, 42};
    auto starts = [&](const unsigned char* sig, size_t n) { return b.size() >= n && std::memcmp(b.data(), sig, n) == 0; };
    return starts(png, 4) || starts(jpeg, 3) || starts(tiffLE, 4) || starts(tiffBE, 4);
}

}  // namespace

// A positive rate in the config wins. Otherwise the rate is the one that keeps maxParticles alive
// at once: 100 particles living 2 seconds need 50 per second. A lifespan of 0 would divide by
// zero, so the particle count itself serves as the rate.
float ParticleConfig::effectiveEmissionRate() const {
    if (emissionRate > 0) return emissionRate;
    if (lifespan > 0) return static_cast<float>(maxParticles) / lifespan;
    return static_cast<float>(maxParticles);
}

std::optional<std::vector<unsigned char>> decodeEmbeddedData(std::string_view base64, std::string* error,
                                                             size_t maxBytes) {
    auto packed = decodeBase64(base64, error);
    if (!packed) return std::nullopt;
    if (packed->empty()) {
        setError(error, "textureImageData is empty");
        return std::nullopt;
    }
    // Some writers skip the compression; an image signature is taken as it is.
    if (looksLikeImage(*packed)) {
        // The limit holds for uncompressed images as well as for inflated output.
        if (packed->size() > maxBytes) {
            setError(error, "embedded texture is larger than " + std::to_string(maxBytes) + " bytes");
            return std::nullopt;
        }
        return packed;
    }

    z_stream zs{};
    // From here on, every way out has to pass inflateEnd, or zlib's internal state leaks.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {  // +32: gzip or zlib, by header
        setError(error, "cannot start inflating the embedded texture");
        return std::nullopt;
    }
    std::vector<unsigned char> out;
    zs.next_in = packed->data();
    zs.avail_in = static_cast<uInt>(packed->size());
    int status = Z_OK;
    unsigned char chunk[16384];
    while (status == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        status = inflate(&zs, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const size_t produced = sizeof chunk - zs.avail_out;
        // Tested before appending, so `out` never grows past maxBytes however far a small input
        // would expand.
        if (out.size() + produced > maxBytes) {
            inflateEnd(&zs);
            setError(error, "embedded texture inflates to more than " + std::to_string(maxBytes) + " bytes");
            return std::nullopt;
        }
        out.insert(out.end(), chunk, chunk + produced);
        // Input may be used up while zlib still has output to hand over, so the loop ends early
        // only when a round also produced nothing. That means the stream stopped before its end
        // marker, and it is reported as truncated.
        if (status == Z_OK && zs.avail_in == 0 && produced == 0) status = Z_BUF_ERROR;
    }
    inflateEnd(&zs);
    // Only a stream that reached its end marker counts; partial output is discarded. Bytes after
    // the marker are ignored.
    if (status != Z_STREAM_END) {
        setError(error, status == Z_BUF_ERROR ? "embedded texture data is truncated"
                                              : "embedded texture data is not gzip or zlib data");
        return std::nullopt;
    }
    return out;
}

std::optional<ParticleConfig> parseParticleConfig(std::string_view xml, std::string* error) {
    PlistDict dict;
    if (!dict.load(xml, error)) return std::nullopt;

    static const char* const kRequired[] = {"maxParticles",     "duration",        "emitterType",
                                            "particleLifespan", "startParticleSize", "blendFuncSource",
                                            "blendFuncDestination"};
    // Only presence is tested: a required key with an empty value passes here and reads 0 below.
    for (const char* key : kRequired) {
        if (!dict.has(key)) {
            setError(error, std::string("missing key ") + key);
            return std::nullopt;
        }
    }
    if (!dict.has("textureFileName") && !dict.has("textureImageData")) {
        setError(error, "missing key textureFileName (and no textureImageData)");
        return std::nullopt;
    }

    ParticleConfig c;
    // Latches the first failure. Later reads are then skipped, so `error` keeps the first message,
    // and the zeros they return are thrown away with the config at the single check after the last
    // read.
    bool ok = true;
    auto num = [&](const char* key) {
        double v = 0;
        if (ok && !dict.number(key, v, error)) ok = false;
        return v;
    };
    auto f = [&](const char* key) { return static_cast<float>(num(key)); };
    auto str = [&](const char* key, std::string& out) {
        if (ok && !dict.string(key, out, error)) ok = false;
    };

    // These four stay double until their checks are done, because converting an out-of-range
    // double to int is undefined.
    const double maxParticles = num("maxParticles");
    const double emitterType = num("emitterType");
    const double blendSrc = num("blendFuncSource");
    const double blendDst = num("blendFuncDestination");
    c.duration = f("duration");
    c.angle = f("angle");
    c.angleVariance = f("angleVariance");
    c.lifespan = f("particleLifespan");
    c.lifespanVariance = f("particleLifespanVariance");
    c.startSize = f("startParticleSize");
    c.startSizeVariance = f("startParticleSizeVariance");
    c.finishSize = f("finishParticleSize");
    c.finishSizeVariance = f("finishParticleSizeVariance");
    c.rotationStart = f("rotationStart");
    c.rotationStartVariance = f("rotationStartVariance");
    c.rotationEnd = f("rotationEnd");
    c.rotationEndVariance = f("rotationEndVariance");
    c.startColor = {f("startColorRed"), f("startColorGreen"), f("startColorBlue"), f("startColorAlpha")};
    c.startColorVariance = {f("startColorVarianceRed"), f("startColorVarianceGreen"), f("startColorVarianceBlue"),
                            f("startColorVarianceAlpha")};
    c.finishColor = {f("finishColorRed"), f("finishColorGreen"), f("finishColorBlue"), f("finishColorAlpha")};
    c.finishColorVariance = {f("finishColorVarianceRed"), f("finishColorVarianceGreen"),
                             f("finishColorVarianceBlue"), f("finishColorVarianceAlpha")};
    c.sourcePosition = {f("sourcePositionx"), f("sourcePositiony")};
    c.sourcePositionVariance = {f("sourcePositionVariancex"), f("sourcePositionVariancey")};
    // An absent rate reads 0, which effectiveEmissionRate takes as a request to derive one.
    c.emissionRate = f("emissionRate");
    c.rotationIsDir = num("rotationIsDir") != 0;
    // Other absent numbers become 0; this one keeps the default declared in ParticleConfig, so it
    // is assigned only when the key exists.
    if (dict.has("yCoordFlipped")) c.yCoordFlipped = f("yCoordFlipped");
    c.gravity = {f("gravityx"), f("gravityy")};
    c.speed = f("speed");
    c.speedVariance = f("speedVariance");
    c.radialAccel = f("radialAcceleration");
    c.radialAccelVariance = f("radialAccelVariance");
    c.tangentialAccel = f("tangentialAcceleration");
    c.tangentialAccelVariance = f("tangentialAccelVariance");
    // The file speaks of max and min, the config of start and end: maxRadius is where a particle
    // starts and minRadius where it ends.
    c.startRadius = f("maxRadius");
    c.startRadiusVariance = f("maxRadiusVariance");
    c.endRadius = f("minRadius");
    c.endRadiusVariance = f("minRadiusVariance");
    c.rotatePerSecond = f("rotatePerSecond");
    c.rotatePerSecondVariance = f("rotatePerSecondVariance");
    str("textureFileName", c.textureFileName);
    str("textureImageData", c.textureImageData);
    str("configName", c.configName);
    if (!ok) return std::nullopt;

    if (maxParticles < 0 || maxParticles > ParticleConfig::kMaxParticles) {
        setError(error, "maxParticles " + numberText(maxParticles) +
                            " is out of range (0 to " + std::to_string(ParticleConfig::kMaxParticles) + ")");
        return std::nullopt;
    }
    // A fraction is dropped, so 50.7 becomes 50. Zero particles is a valid setting.
    c.maxParticles = static_cast<int>(maxParticles);
    if (emitterType != 0 && emitterType != 1) {
        setError(error, "emitterType must be 0 (gravity) or 1 (radius), not " + numberText(emitterType));
        return std::nullopt;
    }
    c.mode = emitterType == 0 ? EmitterMode::Gravity : EmitterMode::Radius;
    for (const double v : {blendSrc, blendDst}) {
        // The order matters: the bounds make the cast to int well defined, and the floor test
        // turns away fractions such as 770.5, which the cast would silently cut to 770.
        if (v < 0 || v > 65535 || v != std::floor(v) || !isValidBlendFactor(static_cast<int>(v))) {
            setError(error, "blend factor " + numberText(v) + " is not an OpenGL blend factor");
            return std::nullopt;
        }
    }
    c.blendFunc = {static_cast<BlendFactor>(static_cast<int>(blendSrc)),
                   static_cast<BlendFactor>(static_cast<int>(blendDst))};
    // Negative rates are stored as 0, so they too mean a derived rate.
    if (c.emissionRate < 0) c.emissionRate = 0;
    return c;
}

}  // namespace engine
