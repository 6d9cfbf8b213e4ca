// The recording is a replay script the simulator reads back to the same frames and points.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "engine/sim/Script.h"
#include "platform/desktop/ScriptRecorder.h"

namespace fs = std::filesystem;
using desktop::ScriptRecorder;
using engine::sim::Command;

namespace {
// The simulator's own rounding of `wait S` to frames.
unsigned long simFrames(double seconds) { return static_cast<unsigned long>(std::ceil(seconds * 60.0 - 1e-6)); }

std::string readAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(Recorder, WaitsComeBackAsTheSameFrameCounts) {
    // Tries every count up to 2000, then each 997th up to 200000, which is about 55 minutes at 60
    // frames a second.
    for (unsigned long frames = 1; frames <= 200000; frames += (frames < 2000 ? 1 : 997)) {
        const std::string text = ScriptRecorder::secondsForFrames(frames);
        // The text must not be rounded up, because the simulator takes the ceiling. For one frame,
        // 0.016667 s gives 1.00002 and so 2 frames, while 0.016666 s gives 0.99996 and so 1.
        ASSERT_EQ(simFrames(std::stod(text)), frames) << text;
    }
    EXPECT_EQ(ScriptRecorder::secondsForFrames(30), "0.5");
    EXPECT_EQ(ScriptRecorder::secondsForFrames(60), "1");
}

TEST(Recorder, WritesAScriptTheSimulatorParsesBackExactly) {
    // The process id keeps test runs going on at the same time from sharing a file.
    const fs::path path = fs::temp_directory_path() / ("plumtopia-recorder-" + std::to_string(::getpid()) + ".replay");
    // Rounded before recording, so the floats compared at the end are ones the script's text can
    // hold.
    const engine::Vec2 a{ScriptRecorder::roundCoordinate(513.3349f), ScriptRecorder::roundCoordinate(416.996f)};
    const engine::Vec2 b{ScriptRecorder::roundCoordinate(0.004f), ScriptRecorder::roundCoordinate(767.999f)};
    {
        // The enclosing block ends the recorder's life before the file is read back.
        ScriptRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path.string(), &error)) << error;
        recorder.begin(7, {{"City_1", true}, {"FirsTime", true}});
        // The first argument is the frame of the event. A gap between frames becomes one wait, and
        // events on the same frame get none between them.
        recorder.touchDown(0, a);
        recorder.touchMove(1, b);
        recorder.touchUp(1, b);
        // From frame 1 to 61 is 60 frames, so one wait of 1 s comes before this key.
        recorder.backKey(61);
        recorder.background(100);
        recorder.foreground(100);
        recorder.alertAnswer(130, -1);
        recorder.alertAnswer(130, -2);
        recorder.alertAnswer(131, -3);
        recorder.finish(200, "LevelScreen", true, {{"City_1", true}, {"FirsTime", false}});
    }
    const std::string text = readAll(path);
    fs::remove(path);
    // Looked for in the raw text, because none of the parsed commands checked below carries the
    // seed.
    EXPECT_NE(text.find("--seed 7"), std::string::npos);
    engine::sim::ParseError error;
    const auto script = engine::sim::parseScript("recorded", text, &error);
    ASSERT_TRUE(script) << error.message;

    using K = Command::Kind;
    std::vector<K> kinds;
    unsigned long frame = 0;
    std::vector<unsigned long> eventFrames;
    for (const Command& c : script->commands) {
        kinds.push_back(c.kind);
        // Waits move the clock and every other command is stamped with it. The six waits add up to
        // 1 + 60 + 39 + 30 + 1 + 69 = 200, the frame given to finish.
        if (c.kind == K::Wait) frame += simFrames(c.numbers[0]);
        else eventFrames.push_back(frame);
    }
    const std::vector<K> expected = {K::Set, K::Set, K::Down, K::Wait, K::Move, K::Up, K::Wait, K::Key,
                                     K::Wait, K::Background, K::Foreground, K::Wait, K::Alert, K::Alert, K::Wait,
                                     K::Alert, K::Wait, K::ExpectScene, K::ExpectEnded, K::ExpectSetting,
                                     K::ExpectSetting};
    // An ASSERT, since the checks below pick commands by their position in this list.
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(eventFrames, (std::vector<unsigned long>{0, 0, 0, 1, 1, 61, 100, 100, 130, 130, 131, 200, 200, 200,
                                                       200}));
    // The points the game was handed are the points the simulator will hand it.
    const auto& down = script->commands[2];
    // Exact equality is intended: a nearly equal point could make the replay differ from the
    // session.
    EXPECT_EQ(static_cast<float>(down.numbers[0]), a.x);
    EXPECT_EQ(static_cast<float>(down.numbers[1]), a.y);
    const auto& move = script->commands[4];
    EXPECT_EQ(static_cast<float>(move.numbers[0]), b.x);
    EXPECT_EQ(static_cast<float>(move.numbers[1]), b.y);
    EXPECT_EQ(script->commands[12].numbers[0], -1);
    EXPECT_EQ(script->commands[13].numbers[0], -2);
    // Position 14 is the one-frame wait between frames 130 and 131, so the third answer is at 15.
    EXPECT_EQ(script->commands[15].numbers[0], -3);
    EXPECT_EQ(script->commands[17].text, "LevelScreen");
    // The last command expects FirsTime to be false at the end, although the recording began with
    // it true.
    EXPECT_FALSE(script->commands[20].flag);
}

TEST(Recorder, ReportsAFileItCannotWrite) {
    ScriptRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.open("/nonexistent-folder/session.replay", &error));
    EXPECT_NE(error.find("/nonexistent-folder/session.replay"), std::string::npos);
}
