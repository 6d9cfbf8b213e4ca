/*
 * Turns replay script text into a tree of commands. Text from a file or from the caller is cut
 * into lines, each line into words, and each word list is checked and stored as one command, with
 * the body of a `repeat` nested inside its own command. The first bad line ends the parse with an
 * empty result and a message naming the script and line. The table of alert answers serves both
 * ways, from word to button while parsing and from button back to word.
 */
#include "engine/sim/Script.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "engine/core/EventListener.h"
#include "engine/platform/Host.h"

namespace engine::sim {

// A quote opens a quoted word only where a word begins, so `a"b` keeps its quote as an ordinary
// character, while `"a"b` gives the two words a and b. An empty pair of quotes gives an empty
// word. A blank or comment line gives an empty list, which is a success, unlike nullopt.
std::optional<std::vector<std::string>> splitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Carriage returns count as spaces, so a script with Windows line ends does not carry one
        // into the last word of each line.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Reached only between words: `a #b` ends after a, but `a#b` is a single word.
        if (c == '#') break;
        std::string word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char q = line[i++];
                // The character after a backslash is taken as it stands, so `\"` does not close
                // the word and `\n` gives a plain n. A backslash that ends the line is kept, and
                // the word then counts as unclosed.
                if (q == '\\' && i < line.size()) {
                    word += line[i++];
                } else if (q == '"') {
                    closed = true;
                    break;
                } else {
                    word += q;
                }
            }
            if (!closed) return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

namespace {

// Far beyond any real session; larger values would overflow the counters they drive.
constexpr double kMaxSeconds = 1e9;
constexpr double kMaxMoves = 1e6;
constexpr double kMaxRepeats = 1e9;
// Deeper blocks are refused: running and freeing a parsed block recurse once per level.
constexpr size_t kMaxRepeatDepth = 64;

struct AlertAnswer {
    const char* word;
    int button;
};
constexpr AlertAnswer kAlertAnswers[] = {
    {"positive", kAlertButtonPositive}, {"negative", kAlertButtonNegative}, {"neutral", kAlertButtonNeutral}};

// Rebuilds a line for messages from its words, so the original quotes, spacing and comment are
// gone.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Refuses the names that stand for folders as well as any with a slash. A NUL is refused because a
// call taking a C string would stop at it and see a shorter name.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool parseNumber(const std::string& word, double& out) {
    const char* first = word.data();
    const char* last = first + word.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    // from_chars stops quietly at the first character it can't use, so the end check is what
    // refuses `12px`. It also reads `inf` and `nan`, which would slip through or upset the range
    // checks made later.
    return ec == std::errc{} && ptr == last && std::isfinite(out);
}

// Holds the state of a single parse. A successful parse moves the script out, so each text needs a
// new parser.
class Parser {
public:
    Parser(std::string name, ParseError* error) : name_(std::move(name)), error_(error) {}

    std::optional<Script> parse(const std::string& text) {
        std::istringstream in(text);
        std::string raw;
        // A stack of open blocks; the bottom one is the script itself.
        std::vector<std::vector<Command>*> blocks{&script_.commands};
        // Holds the line of each open `repeat`, one entry fewer than `blocks`, since the script
        // itself has no opening line. Both must grow and shrink together.
        std::vector<int> openedAt;
        int lineNo = 0;
        while (std::getline(in, raw)) {
            ++lineNo;
            auto words = splitWords(raw);
            if (!words) return fail(lineNo, "expected a closing '\"', found the end of the line");
            if (words->empty()) continue;
            const std::string& verb = (*words)[0];
            // Handled here because `end` closes a block and makes no command. With further words,
            // as in `end now`, it falls through and is refused as an unknown command.
            if (verb == "end" && words->size() == 1) {
                if (blocks.size() == 1) return fail(lineNo, "expected a command, found 'end' with no 'repeat' open");
                blocks.pop_back();
                openedAt.pop_back();
                continue;
            }
            Command cmd{};
            cmd.line = lineNo;
            if (!parseCommand(*words, cmd, lineNo)) return std::nullopt;
            // Tested before the new block is opened: with 64 blocks open, a 65th `repeat` is
            // refused, while other commands at that depth are still accepted.
            if (cmd.kind == Command::Kind::Repeat && openedAt.size() == kMaxRepeatDepth)
                return fail(lineNo, "expected at most " + std::to_string(kMaxRepeatDepth) +
                                        " nested 'repeat' blocks, found one more");
            blocks.back()->push_back(std::move(cmd));
            if (blocks.back()->back().kind == Command::Kind::Repeat) {
                // This pointer leads into an element of the parent's vector, so it holds only
                // while that vector doesn't grow. It can't, because commands go to the innermost
                // block until `end` pops it.
                blocks.push_back(&blocks.back()->back().body);
                openedAt.push_back(lineNo);
            }
        }
        if (blocks.size() > 1)
            return fail(openedAt.back(), "expected an 'end' for this 'repeat', found the end of the script");
        script_.name = name_;
        return std::move(script_);
    }

private:
    // Returns nullopt so that parse can report and give up in one statement. Callers may pass a
    // null error when they don't want the message.
    std::nullopt_t fail(int line, const std::string& message) {
        if (error_) error_->message = name_ + ":" + std::to_string(line) + ": " + message;
        return std::nullopt;
    }

    // Appends the words in order, so `numbers` keeps the argument order. Callers must check the
    // word count first, as the index isn't checked here. On failure the message is already set.
    bool numbersFrom(const std::vector<std::string>& w, size_t from, size_t count, Command& cmd, int line) {
        for (size_t i = from; i < from + count; ++i) {
            double v;
            if (!parseNumber(w[i], v)) {
                fail(line, "expected a number, found '" + w[i] + "'");
                return false;
            }
            cmd.numbers.push_back(v);
        }
        return true;
    }

    bool boolFrom(const std::string& word, Command& cmd, int line) {
        if (word == "true" || word == "false") {
            cmd.flag = word == "true";
            return true;
        }
        fail(line, "expected true or false, found '" + word + "'");
        return false;
    }

    // Fills `cmd` from one non-empty word list. Each branch checks the word count before touching
    // the arguments, then the values. Every false return has already recorded its message, so
    // parse adds none.
    bool parseCommand(const std::vector<std::string>& w, Command& cmd, int line) {
        using K = Command::Kind;
        const std::string& verb = w[0];
        const size_t args = w.size() - 1;
        auto usage = [&](const char* form) {
            fail(line, std::string("expected '") + form + "', found '" + joined(w) + "'");
            return false;
        };
        // `word` is an index into the whole line, where 0 is the verb, so argument 1 is
        // `numbers[0]`.
        auto found = [&](const char* expected, size_t word) {
            fail(line, std::string("expected ") + expected + ", found '" + w[word] + "'");
            return false;
        };
        if (verb == "wait") {
            if (args != 1) return usage("wait S");
            cmd.kind = K::Wait;
            if (!numbersFrom(w, 1, 1, cmd, line)) return false;
            if (cmd.numbers[0] < 0) return found("a duration of 0 or more", 1);
            if (cmd.numbers[0] > kMaxSeconds) return found("a duration of at most 1000000000 seconds", 1);
            return true;
        }
        if (verb == "down" || verb == "move" || verb == "up" || verb == "tap") {
            if (args != 2) return usage("down|move|up|tap X Y");
            cmd.kind = verb == "down" ? K::Down : verb == "move" ? K::Move : verb == "up" ? K::Up : K::Tap;
            return numbersFrom(w, 1, 2, cmd, line);
        }
        if (verb == "path" || verb == "drag") {
            if (args != 5 && args != 6) return usage("path|drag X1 Y1 X2 Y2 N [S]");
            cmd.kind = verb == "path" ? K::Path : K::Drag;
            if (!numbersFrom(w, 1, args, cmd, line)) return false;
            // The four coordinates come first: in `path 0 0 10 20 5 1.5` the count 5 is
            // `numbers[4]` but word 5, and the duration 1.5 is `numbers[5]` but word 6.
            const double n = cmd.numbers[4];
            if (n < 1 || n != std::floor(n)) return found("a whole number of moves, at least 1", 5);
            if (n > kMaxMoves) return found("at most 1000000 moves", 5);
            cmd.timed = args == 6;
            if (cmd.timed && cmd.numbers[5] < 0) return found("a duration of 0 or more", 6);
            if (cmd.timed && cmd.numbers[5] > kMaxSeconds) return found("a duration of at most 1000000000 seconds", 6);
            return true;
        }
        if (verb == "repeat") {
            if (args != 1) return usage("repeat K");
            cmd.kind = K::Repeat;
            if (!numbersFrom(w, 1, 1, cmd, line)) return false;
            const double k = cmd.numbers[0];
            // Zero is allowed, unlike the move count of a path; 2.5 and -1 are refused.
            if (k < 0 || k != std::floor(k)) return found("a whole number of repeats", 1);
            if (k > kMaxRepeats) return found("at most 1000000000 repeats", 1);
            return true;
        }
        if (verb == "key") {
            if (args != 1) return usage("key back|N");
            cmd.kind = K::Key;
            if (w[1] == "back") {
                cmd.numbers.push_back(kKeyBack);
                return true;
            }
            if (!numbersFrom(w, 1, 1, cmd, line)) return false;
            const double code = cmd.numbers[0];
            // The range is checked while the code is still a double, because converting one that
            // doesn't fit an int is undefined. Thus 2147483647 passes and 2147483648 is refused.
            const bool fitsInt = code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max();
            if (code != std::floor(code) || !fitsInt) return found("a whole key code or 'back'", 1);
            return true;
        }
        if (verb == "background" || verb == "foreground") {
            if (args != 0) return usage(verb == "background" ? "background" : "foreground");
            cmd.kind = verb == "background" ? K::Background : K::Foreground;
            return true;
        }
        if (verb == "alert") {
            if (args != 1) return usage("alert positive|negative|neutral");
            cmd.kind = K::Alert;
            for (const AlertAnswer& a : kAlertAnswers) {
                if (w[1] != a.word) continue;
                // Stores the button index rather than the word.
                cmd.numbers.push_back(a.button);
                return true;
            }
            return usage("alert positive|negative|neutral");
        }
        if (verb == "set") {
            if (args != 2) return usage("set KEY true|false");
            cmd.kind = K::Set;
            cmd.text = w[1];
            return boolFrom(w[2], cmd, line);
        }
        if (verb == "screenshot") {
            if (args != 1) return usage("screenshot FILE");
            cmd.kind = K::Screenshot;
            cmd.text = w[1];
            // Scripts are shared in bug reports: one may only write into the current folder.
            if (!isPlainFileName(cmd.text)) return found("a plain file name (no folder, no '..')", 1);
            return true;
        }
        if (verb == "echo") {
            cmd.kind = K::Echo;
            // Words are rejoined with single spaces, so only spacing inside quotes survives. A
            // bare `echo` is valid and leaves the text empty.
            for (size_t i = 1; i < w.size(); ++i) cmd.text += (i > 1 ? " " : "") + w[i];
            return true;
        }
        if (verb == "expect") {
            if (args == 0) return usage("expect scene|setting|played|alert|no-alert|ended ...");
            const std::string& what = w[1];
            if (what == "scene") {
                if (args != 2) return usage("expect scene NAME");
                cmd.kind = K::ExpectScene;
                cmd.text = w[2];
                return true;
            }
            if (what == "setting") {
                if (args != 3) return usage("expect setting KEY true|false");
                cmd.kind = K::ExpectSetting;
                cmd.text = w[2];
                return boolFrom(w[3], cmd, line);
            }
            if (what == "played") {
                if (args != 2) return usage("expect played FILE");
                cmd.kind = K::ExpectPlayed;
                cmd.text = w[2];
                return true;
            }
            // These three forms take nothing more, so `expect alert x` drops to the usage message
            // below.
            if (args == 1 && what == "alert") return cmd.kind = K::ExpectAlert, true;
            if (args == 1 && what == "no-alert") return cmd.kind = K::ExpectNoAlert, true;
            if (args == 1 && what == "ended") return cmd.kind = K::ExpectEnded, true;
            return usage("expect scene|setting|played|alert|no-alert|ended ...");
        }
        return found("a command", 0);
    }

    std::string name_;
    ParseError* error_;
    Script script_;
};

}  // namespace

bool parseWholeNumber(const char* text, unsigned long long& out) {
    const char* last = text + std::strlen(text);
    unsigned long long value = 0;
    auto [ptr, ec] = std::from_chars(text, last, value);
    // `out` is written only on success, so a caller's default survives bad input.
    if (ec != std::errc{} || ptr != last || ptr == text) return false;
    out = value;
    return true;
}

const char* alertAnswerWord(int buttonIndex) {
    for (const AlertAnswer& a : kAlertAnswers)
        if (a.button == buttonIndex) return a.word;
    return "neutral";
}

std::optional<Script> parseScript(const std::string& name, const std::string& text, ParseError* error) {
    return Parser(name, error).parse(text);
}

std::optional<Script> loadScript(const std::string& path, ParseError* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) error->message = path + ":0: expected a readable script, found " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file copies nothing and parses as a script without commands.
    text << in.rdbuf();
    return parseScript(path, text.str(), error);
}

}  // namespace engine::sim
