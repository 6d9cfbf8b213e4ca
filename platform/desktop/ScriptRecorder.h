// Writes what the player does as a replay script that plumtopia-sim plays back to the
// same result: touches, back keys, background and foreground, alert answers, each
// after a `wait` of the frames that passed since the one before. Lines reach the file
// as they happen, so a session cut short keeps what was played.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "engine/base/Geometry.h"

namespace desktop {

class ScriptRecorder {
public:
    ScriptRecorder() = default;
    ~ScriptRecorder();
    ScriptRecorder(const ScriptRecorder&) = delete;
    ScriptRecorder& operator=(const ScriptRecorder&) = delete;

    // Returns false with `error` set when the file cannot be written.
    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return out_ != nullptr; }

    // The opening comment and, for progress saved earlier, a `set` line per key so the
    // replay starts from the same progress.
    void begin(unsigned long long seed, const std::map<std::string, bool>& savedProgress);

    // Every event is stamped with the frame it happened before.
    void touchDown(unsigned long frame, engine::Vec2 p) { point(frame, "down", p); }
    void touchMove(unsigned long frame, engine::Vec2 p) { point(frame, "move", p); }
    void touchUp(unsigned long frame, engine::Vec2 p) { point(frame, "up", p); }
    void backKey(unsigned long frame) { line(frame, "key back"); }
    void background(unsigned long frame) { line(frame, "background"); }
    void foreground(unsigned long frame) { line(frame, "foreground"); }
    void alertAnswer(unsigned long frame, int buttonIndex);

    // The closing checks: the frames run to the end, the scene then, whether the game
    // ended, and every stored setting.
    void finish(unsigned long frame, const std::string& scene, bool ended, const std::map<std::string, bool>& stored);

    // The seconds of `frames` frames, written so the simulator's rounding up to whole
    // frames gives exactly `frames` back.
    static std::string secondsForFrames(unsigned long frames);
    // A design coordinate as it is written; the game must be handed this same value.
    static float roundCoordinate(float value);

private:
    void point(unsigned long frame, const char* command, engine::Vec2 p);
    void line(unsigned long frame, const std::string& text);
    void waitUntil(unsigned long frame);
    void checkWritten();

    std::string path_;
    std::FILE* out_ = nullptr;
    bool failed_ = false;
    unsigned long frame_ = 0;
};

}  // namespace desktop
