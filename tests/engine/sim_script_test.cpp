#include <gtest/gtest.h>

#include "engine/sim/Script.h"
#include "engine/sim/Trace.h"

using namespace engine::sim;

TEST(SimScript, SplitsWordsWithQuotesAndComments) {
    auto words = splitWords(R"(screenshot "church start.png"  # the first frame)");
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (std::vector<std::string>{"screenshot", "church start.png"}));
    words = splitWords(R"(echo "say \"hi\" \\ bye")");
    ASSERT_TRUE(words);
    EXPECT_EQ((*words)[1], R"(say "hi" \ bye)");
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
    EXPECT_EQ(outer.body[1].numbers, std::vector<double>{6});
    EXPECT_TRUE(script->commands[2].timed);
}

TEST(SimScript, ReportsBadLinesWithFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"wait\n", "s.replay:1: usage: wait S"},
        {"\n\njump 1 2\n", "s.replay:3: unknown command 'jump'"},
        {"tap 1 x\n", "s.replay:1: 'x' is not a number"},
        {"drag 0 0 1 1 0\n", "s.replay:1: N must be a whole number of moves, at least 1"},
        {"repeat 2\ntap 1 1\n", "s.replay:1: 'repeat' without 'end'"},
        {"end\n", "s.replay:1: 'end' without 'repeat'"},
        {"set City_1 yes\n", "s.replay:1: expected true or false, found 'yes'"},
        {"expect setting City_1\n", "s.replay:1: usage: expect setting KEY true|false"},
        {"alert maybe\n", "s.replay:1: usage: alert positive|negative|neutral"},
        {"echo \"open\n", "s.replay:1: unterminated quote"},
    };
    for (const auto& c : cases) {
        ParseError error;
        EXPECT_FALSE(parseScript("s.replay", c.text, &error)) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
}

TEST(SimTrace, QuotesAndFormatsNumbers) {
    EXPECT_EQ(quoted(R"(a "b" \c)"), R"("a \"b\" \\c")");
    EXPECT_EQ(shortNumber(0.8), "0.8");
    EXPECT_EQ(shortNumber(0.0), "0.0");
    EXPECT_EQ(shortNumber(1.0), "1.0");
    EXPECT_EQ(shortNumber(0.25), "0.25");
}
