/*
 * Turns frame-stamped player actions into lines of text, with time written as waits between them.
 * begin() writes the header and the saved settings, line() then adds one event at a time, and
 * finish() appends the expected outcome and closes the file. frame_ holds the frame the script has
 * reached, so each wait covers just the gap since then. Without an open file these calls do
 * nothing.
 */
#include "platform/desktop/ScriptRecorder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/base/Log.h"
#include "engine/sim/Script.h"

namespace desktop {
namespace {

// 100.126 becomes "100.13"; roundCoordinate() parses this same text, so the game and the script
// can share one value.
std::string coordinate(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

// Script words are separated by spaces; a key with one needs quotes.
std::string word(const std::string& text) {
    // An empty word, a tab, a quote, a # or a backslash calls for quotes as well: a"b is written
    // as "a\"b".
    if (!text.empty() && text.find_first_of(" \t\"#\\") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

ScriptRecorder::~ScriptRecorder() {
    if (out_) std::fclose(out_);
}

// Mode "w" empties a file already at that path. On failure out_ is null, so later calls write
// nothing.
bool ScriptRecorder::open(const std::string& path, std::string* error) {
    path_ = path;
    out_ = std::fopen(path.c_str(), "w");
    if (!out_ && error) *error = "cannot write the recording to " + path + ": " + std::strerror(errno);
    return out_ != nullptr;
}

// One frame gives 166, written 0.0166, which is 0.996 of a frame and rounds up to 1; 90 frames
// give 15000, written 1.5.
std::string ScriptRecorder::secondsForFrames(unsigned long frames) {
    // Cut down to four decimals: frames/60 minus under a hundredth of a frame, which the
    // simulator's rounding up takes back to exactly `frames`.
    const unsigned long tenThousandths = frames * 10000UL / 60UL;
    char text[40];
    std::snprintf(text, sizeof text, "%lu.%04lu", tenThousandths / 10000UL, tenThousandths % 10000UL);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The point stops the stripping of zeros, so 600 frames go from "10.0000" to "10." and then to
    // "10", not to "1".
    if (s.back() == '.') s.pop_back();
    return s;
}

float ScriptRecorder::roundCoordinate(float value) {
    // Two decimals, as written; the simulator parses the text the same way.
    return static_cast<float>(std::strtod(coordinate(value).c_str(), nullptr));
}

void ScriptRecorder::begin(unsigned long long seed, const std::map<std::string, bool>& savedProgress) {
    if (!out_) return;
    char stamp[40];
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(out_, "# Recorded by plumtopia on %s.\n", stamp);
    if (seed == 1) std::fprintf(out_, "# Play it back with: plumtopia-sim FILE\n");
    else std::fprintf(out_, "# Play it back with: plumtopia-sim --seed %llu FILE\n", seed);
    if (!savedProgress.empty()) std::fprintf(out_, "# The progress saved before this session:\n");
    for (const auto& [key, value] : savedProgress)
        std::fprintf(out_, "set %s %s\n", word(key).c_str(), value ? "true" : "false");
    std::fflush(out_);
    checkWritten();
}

void ScriptRecorder::waitUntil(unsigned long frame) {
    // With frame_ at 100, an event at frame 160 writes "wait 1", and a second event at 160 writes
    // no wait.
    if (frame > frame_) std::fprintf(out_, "wait %s\n", secondsForFrames(frame - frame_).c_str());
    frame_ = std::max(frame_, frame);
}

void ScriptRecorder::line(unsigned long frame, const std::string& text) {
    if (!out_) return;
    waitUntil(frame);
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
    checkWritten();
}

void ScriptRecorder::checkWritten() {
    // Said once: a full disk would otherwise say it at every click.
    if (failed_ || !out_ || !std::ferror(out_)) return;
    // The stream's error mark stays set once a write has failed, so this flag is what limits the
    // log to one message.
    failed_ = true;
    engine::logLine("record", "cannot write the recording to " + path_ + ": " + std::strerror(errno) +
                                  "; it will be incomplete");
}

void ScriptRecorder::point(unsigned long frame, const char* command, engine::Vec2 p) {
    line(frame, std::string(command) + " " + coordinate(p.x) + " " + coordinate(p.y));
}

void ScriptRecorder::alertAnswer(unsigned long frame, int buttonIndex) {
    line(frame, std::string("alert ") + engine::sim::alertAnswerWord(buttonIndex));
}

void ScriptRecorder::finish(unsigned long frame, const std::string& scene, bool ended,
                            const std::map<std::string, bool>& stored) {
    if (!out_) return;
    waitUntil(frame);
    std::fprintf(out_, "# How the session ended:\n");
    if (!scene.empty()) std::fprintf(out_, "expect scene %s\n", scene.c_str());
    if (ended) std::fprintf(out_, "expect ended\n");
    for (const auto& [key, value] : stored)
        std::fprintf(out_, "expect setting %s %s\n", word(key).c_str(), value ? "true" : "false");
    std::fflush(out_);
    checkWritten();
    if (std::fclose(out_) != 0 && !failed_)
        engine::logLine("record", "cannot write the recording to " + path_ + ": " + std::strerror(errno));
    // Null makes later calls do nothing and keeps the destructor from closing the file a second
    // time.
    out_ = nullptr;
}

}  // namespace desktop
