// Replay scripts: plain text, one command a line, '#' comments, quoted words, and
// `repeat K` ... `end` blocks that nest. Parsing checks every line up front, so a bad
// line is reported before anything runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine::sim {

struct Command {
    enum class Kind {
        Wait, Down, Move, Up, Tap, Path, Drag, Repeat, Key, Background, Foreground, Alert,
        Set, Screenshot, Echo, ExpectScene, ExpectSetting, ExpectPlayed, ExpectAlert, ExpectNoAlert, ExpectEnded,
    };
    Kind kind;
    int line = 0;
    std::vector<double> numbers;  // coordinates, counts, seconds, key codes, alert button index
    std::string text;             // file, key, scene name or echo text
    bool flag = false;            // the value of `set` / `expect setting`
    bool timed = false;           // path/drag with a duration
    std::vector<Command> body;    // repeat's block
};

struct Script {
    std::string name;  // the file name, for messages
    std::vector<Command> commands;
};

struct ParseError {
    std::string message;  // "FILE:LINE: message"
};

// Splits a line into words: spaces separate, '"' quotes (with '\' escaping '"' and '\'),
// '#' outside quotes starts a comment. Returns nullopt for an unterminated quote.
std::optional<std::vector<std::string>> splitWords(const std::string& line);

// A whole decimal number and nothing else (no sign, no spaces), as the front ends'
// command lines take seeds, counts and sizes; false when `text` is not one or overflows.
bool parseWholeNumber(const char* text, unsigned long long& out);

// The word `alert` takes for a native alert's answer (the host's button index):
// "positive", "negative" or "neutral"; any other index reads as "neutral".
const char* alertAnswerWord(int buttonIndex);

// Parses script text; `name` is used in messages.
std::optional<Script> parseScript(const std::string& name, const std::string& text, ParseError* error);
// Reads and parses a script file.
std::optional<Script> loadScript(const std::string& path, ParseError* error);

}  // namespace engine::sim
