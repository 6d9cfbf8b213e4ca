/*
 * Checks how replay scripts are read, from single words to nested commands, along with the helpers
 * that parse whole numbers and format trace text. splitWords() cuts one line into words, and
 * parseScript() builds a tree in which a repeat command holds its block as its body. A refused
 * script yields an error with the script's name and a line number. No script is run here: the
 * tests look at the parsed commands and compare the messages word for word, so a change of wording
 * breaks them.
 */
#include <gtest/gtest.h>

#include "engine/sim/Script.h"
#include "engine/sim/Trace.h"

using namespace engine::sim;

TEST(SimScript, SplitsWordsWithQuotesAndComments) {
    auto words = splitWords(R"(screenshot "church start.png"  # the first frame)");
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (std::vector<std::string>{"screenshot", "church start.png"}));
    // Inside quotes a backslash keeps the next quote or backslash as a plain character.
    words = splitWords(R"(echo "say \"hi\" \\ bye")");
    ASSERT_TRUE(words);
    EXPECT_EQ((*words)[1], R"(say "hi" \ bye)");
    // An unclosed quote refuses the whole line instead of returning the words found so far.
    EXPECT_FALSE(splitWords(R"(echo "open)"));
}

TEST(SimScript, ParsesNestedRepeatBlocks) {
    ParseError error;
    auto script = parseScript("s.replay",
                              "# start\n"
                              "wait 0.5\n"
                              "repeat 3\n"
                              "  repeat 2\n"
                              "    tap 10 20\n"
                              "  end\n"
                              "  key back\n"
                              "end\n"
                              "drag 1 2 3 4 5 0.5\n",
                              &error);
    ASSERT_TRUE(script) << error.message;
    ASSERT_EQ(script->commands.size(), 3u);
    const auto& outer = script->commands[1];
    EXPECT_EQ(outer.kind, Command::Kind::Repeat);
    EXPECT_EQ(outer.line, 3);
    ASSERT_EQ(outer.body.size(), 2u);
    EXPECT_EQ(outer.body[0].body.size(), 1u);
    // The word 'back' is stored as a key code, 6.
    EXPECT_EQ(outer.body[1].numbers, std::vector<double>{6});
    // The drag has five moves, and the optional number after them, 0.5, is a duration; its
    // presence sets timed.
    EXPECT_TRUE(script->commands[2].timed);
}

TEST(SimScript, ReportsBadLinesWithFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"wait\n", "s.replay:1: expected 'wait S', found 'wait'"},
        {"\n\njump 1 2\n", "s.replay:3: expected a command, found 'jump'"},
        {"tap 1 x\n", "s.replay:1: expected a number, found 'x'"},
        {"drag 0 0 1 1 0\n", "s.replay:1: expected a whole number of moves, at least 1, found '0'"},
        {"wait -1\n", "s.replay:1: expected a duration of 0 or more, found '-1'"},
        {"repeat 2\ntap 1 1\n", "s.replay:1: expected an 'end' for this 'repeat', found the end of the script"},
        {"end\n", "s.replay:1: expected a command, found 'end' with no 'repeat' open"},
        {"set City_1 yes\n", "s.replay:1: expected true or false, found 'yes'"},
        {"expect setting City_1\n", "s.replay:1: expected 'expect setting KEY true|false', found 'expect setting City_1'"},
        {"alert maybe\n", "s.replay:1: expected 'alert positive|negative|neutral', found 'alert maybe'"},
        {"echo \"open\n", "s.replay:1: expected a closing '\"', found the end of the line"},
        // Numbers too large for the counters they drive.
        {"wait 1e300\n", "s.replay:1: expected a duration of at most 1000000000 seconds, found '1e300'"},
        {"path 0 0 1 1 1e10\n", "s.replay:1: expected at most 1000000 moves, found '1e10'"},
        {"drag 0 0 1 1 2 1e20\n", "s.replay:1: expected a duration of at most 1000000000 seconds, found '1e20'"},
        {"repeat 1e30\nend\n", "s.replay:1: expected at most 1000000000 repeats, found '1e30'"},
        {"key 1e20\n", "s.replay:1: expected a whole key code or 'back', found '1e20'"},
        // Replays travel with bug reports: a screenshot lands in the current folder only.
        {"screenshot /tmp/x.png\n", "s.replay:1: expected a plain file name (no folder, no '..'), found '/tmp/x.png'"},
        {"screenshot ../x.png\n", "s.replay:1: expected a plain file name (no folder, no '..'), found '../x.png'"},
        {"screenshot a/b.png\n", "s.replay:1: expected a plain file name (no folder, no '..'), found 'a/b.png'"},
        {"screenshot ..\n", "s.replay:1: expected a plain file name (no folder, no '..'), found '..'"},
        {"screenshot \"\"\n", "s.replay:1: expected a plain file name (no folder, no '..'), found ''"},
    };
    for (const auto& c : cases) {
        ParseError error;
        EXPECT_FALSE(parseScript("s.replay", c.text, &error)) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
}

// Running and freeing a block recurse once per level, so depth is bounded at parse time.
TEST(SimScript, RefusesRepeatsNestedDeeperThan64) {
    // Puts one tap inside the given number of repeats. Without the closing lines the text is wrong
    // in two ways, and the depth must be the one reported.
    auto nested = [](int depth, bool closed) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "repeat 1\n";
        text += "tap 1 1\n";
        if (closed)
            for (int i = 0; i < depth; ++i) text += "end\n";
        return text;
    };
    ParseError error;
    auto deepest = parseScript("s.replay", nested(64, true), &error);
    ASSERT_TRUE(deepest) << error.message;
    const Command* c = &deepest->commands.front();
    // The front command is level 1, so 63 steps lead to level 64, whose body holds the tap.
    for (int level = 1; level < 64; ++level) c = &c->body.front();
    EXPECT_EQ(c->body.front().kind, Command::Kind::Tap);

    const char* refusal = "s.replay:65: expected at most 64 nested 'repeat' blocks, found one more";
    for (auto [depth, closed] : {std::pair{65, true}, {20000, true}, {1000000, false}}) {
        // Cleared so that a message left over from the round before cannot satisfy the check.
        error = {};
        EXPECT_FALSE(parseScript("s.replay", nested(depth, closed), &error)) << depth;
        EXPECT_EQ(error.message, refusal) << depth;
    }
}

TEST(SimScript, WholeNumbersForCommandLines) {
    unsigned long long n = 7;
    EXPECT_TRUE(parseWholeNumber("42", n));
    EXPECT_EQ(n, 42u);
    // The largest 64-bit value. The list below holds the number one above it, which must be
    // refused and not wrap round to 0.
    EXPECT_TRUE(parseWholeNumber("18446744073709551615", n));
    EXPECT_EQ(n, 18446744073709551615ull);
    // strtoull() would take " 5" and "+5" and turn "-5" into a huge number, so these entries hold
    // the parser to digits alone.
    for (const char* bad : {"", "x", "12x", "-5", " -5", " 5", "+5", "1.5", "18446744073709551616"}) {
        // Set again before each attempt, so that a refused text that still changed the output
        // would be noticed.
        n = 7;
        EXPECT_FALSE(parseWholeNumber(bad, n)) << "'" << bad << "'";
        EXPECT_EQ(n, 7u) << "'" << bad << "' left the value alone";
    }
}

TEST(SimTrace, QuotesAndFormatsNumbers) {
    // The escapes match those that splitWords() undoes: a backslash before each quote and each
    // backslash.
    EXPECT_EQ(quoted(R"(a "b" \c)"), R"("a \"b\" \\c")");
    EXPECT_EQ(shortNumber(0.8), "0.8");
    // Whole numbers keep one decimal place, while 0.25 below keeps both of its digits.
    EXPECT_EQ(shortNumber(0.0), "0.0");
    EXPECT_EQ(shortNumber(1.0), "1.0");
    EXPECT_EQ(shortNumber(0.25), "0.25");
}
