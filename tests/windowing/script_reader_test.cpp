/*
 * Tests the script reader and the script driver's line time limit. The static parse turns one line
 * and its number into a ScriptCommand with a kind, argument, count, line and column, and an error
 * for a bad line. A ScriptReader built from text lines yields commands one at a time through
 * next() and returns nothing once the input is done. The cases cover verbs and their arguments,
 * blank and comment lines, length bounds, bad bytes and encodings. The last test forks so that a
 * SIGALRM with its default action can end a child process instead of the test run.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "text_lines.h"
#include "script/script_driver.h"
#include "script/script_reader.h"

using kx::ScriptCommand;
using Kind = kx::ScriptCommand::Kind;

// Verbs are case-sensitive and surrounding spaces are trimmed. A screenshot argument keeps its
// inner spaces but loses the trailing one. A tick count outside 1 to 1000000, negative or too
// large to fit is invalid, and so is an extra or missing argument.
TEST(ScriptReader, ParsesEachCommandAndExplainsBadLines) {
    struct Case {
        const char* line;
        Kind kind;
        const char* argument;
        uint32_t count;
    } cases[] = {
        {"click IDC_SAVE", Kind::Click, "IDC_SAVE", 1},
        {"  click   1028  ", Kind::Click, "1028", 1},
        {"command IDOK", Kind::Command, "IDOK", 1},
        {"tick", Kind::Tick, "", 1},
        {"tick 25", Kind::Tick, "", 25},
        {"tick 1000000", Kind::Tick, "", 1000000},
        {"dump", Kind::Dump, "", 1},
        {"controls", Kind::Controls, "", 1},
        {"help", Kind::Help, "", 1},
        {"quit", Kind::Quit, "", 1},
        {"quit now", Kind::Invalid, "", 1},
        {"screenshot out dir/a b.png ", Kind::Screenshot, "out dir/a b.png", 1},
        {"tick 0", Kind::Invalid, "", 1},
        {"tick 1000001", Kind::Invalid, "", 1},
        {"tick -1", Kind::Invalid, "", 1},
        {"tick 99999999999999999999", Kind::Invalid, "", 1},
        {"click", Kind::Invalid, "", 1},
        {"click a b", Kind::Invalid, "", 1},
        {"dump now", Kind::Invalid, "", 1},
        {"screenshot", Kind::Invalid, "", 1},
        {"Click IDC_SAVE", Kind::Invalid, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The line number passed in comes back on the command, bad lines included.
        ScriptCommand cmd = kx::ScriptReader::parse(c.line, 3);
        EXPECT_EQ(cmd.kind, c.kind);
        EXPECT_EQ(cmd.line, 3);
        // For a bad line only a non-empty error is required; its argument and count are not
        // compared.
        if (c.kind == Kind::Invalid) {
            EXPECT_FALSE(cmd.error.empty());
        } else {
            EXPECT_EQ(cmd.argument, c.argument);
            EXPECT_EQ(cmd.count, c.count);
        }
    }
}

TEST(ScriptReader, SkipsBlankAndCommentLinesAndCountsEveryLine) {
    kx::ScriptReader reader(
        kxtest::textLines("# header\n\n   \ndump\r\n\t# note\nclick 1000\nlast-without-newline"));
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Kind::Dump);
    EXPECT_EQ(first->line, 4);
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->line, 6);
    auto third = reader.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->kind, Kind::Invalid);
    EXPECT_EQ(third->line, 7);
    EXPECT_FALSE(reader.next());
}

TEST(ScriptReader, NulBytesAndHugeLinesAreRefusedNotRead) {
    EXPECT_EQ(kx::ScriptReader::parse(std::string("dump\0x", 6), 1).kind, Kind::Invalid);
    // "click " plus 10000 letters; column 4097 means the first 4096 characters fall within the
    // bound.
    ScriptCommand huge = kx::ScriptReader::parse("click " + std::string(10000, 'A'), 1);
    EXPECT_EQ(huge.kind, Kind::Invalid);
    EXPECT_EQ(huge.column, 4097) << "the first character past the bound";
}

// Input whose next line cannot be read whole within the bounds (a line that
// never ends, endless input): the reader reports that line, with its own
// fault when it has one, and reads nothing after it. A long line that does
// end is refused and the next one read as before.
TEST(ScriptReader, InputBeyondTheBoundsEndsAtTheLineThatCrossesThem) {
    // The cases are sized around this bound: most + 10 bytes with no newline cross it, while most
    // - 10 bytes that end stay under it yet are still refused by the shorter per-line limit.
    const size_t most = kx::FileLines::kMaxLineBytes;
    struct Case {
        const char* name;
        std::string text;
        int line;
        int column;
        const char* error; // part of the message
        bool endsInput;
    };
    const Case cases[] = {
        {"zeros without end", "dump\n" + std::string(most + 10, '\0'), 2, 1, "NUL", true},
        {"text without end", "dump\n" + std::string(most + 10, 'a'), 2, 4097,
         "longer than 65536 bytes; the rest of the input was not read", true},
        {"a long line that ends", "dump\n" + std::string(most - 10, 'a') + "\ndump\n", 2, 4097,
         "longer than 4096", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kx::ScriptReader reader(kxtest::textLines(c.text));
        ASSERT_EQ(reader.next()->kind, Kind::Dump);
        std::optional<ScriptCommand> bad = reader.next();
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->kind, Kind::Invalid);
        EXPECT_EQ(bad->line, c.line);
        EXPECT_EQ(bad->column, c.column);
        EXPECT_NE(bad->error.find(c.error), std::string::npos) << bad->error;
        EXPECT_EQ(bad->endsInput, c.endsInput);
        // After a line that ends input nothing more comes; otherwise the trailing dump is read,
        // and then the input is done.
        std::optional<ScriptCommand> after = reader.next();
        EXPECT_EQ(after.has_value(), !c.endsInput);
        EXPECT_FALSE(reader.next());
    }
}

// Bytes that are not UTF-8 text are named by their column, counted in
// characters; the verb of an unknown command gets a suggestion.
TEST(ScriptReader, NamesBadBytesByColumnAndSuggestsVerbs) {
    // Columns count characters, not bytes. In "click \xC3\xA9\xC3" the two-byte é is column 7, so
    // the lone 0xC3 is column 8. An unknown verb is reported at column 0 with a suggestion or the
    // list of commands.
    struct Case {
        std::string line;
        int column;
        const char* message; // part of it
    } cases[] = {
        {"click IDC_\xE9", 11, "byte 0xE9 is not UTF-8"},
        {"click \xC3\xA9\xC3", 8, "byte 0xC3"},
        {"click \xED\xA0\x80", 7, "not UTF-8"}, // an encoded surrogate
        {"click \xC0\xAF", 7, "not UTF-8"},     // an overlong form
        {"du\x1Bmp", 3, "control character 0x1B"},
        {std::string("dump\0", 5), 5, "NUL"},
        {"clik IDC_SAVE", 0, "did you mean click?"},
        {"Dump", 0, "did you mean dump?"},
        {"jump", 0, "did you mean dump?"},
        {"frobnicate", 0, "the commands: click, command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScriptCommand cmd = kx::ScriptReader::parse(c.line, 2);
        EXPECT_EQ(cmd.kind, Kind::Invalid);
        EXPECT_EQ(cmd.column, c.column);
        EXPECT_NE(cmd.error.find(c.message), std::string::npos) << cmd.error;
    }
    // A complete two-byte sequence is accepted as part of the argument.
    EXPECT_EQ(kx::ScriptReader::parse("click \xC3\xA9", 1).kind, Kind::Click) << "UTF-8 is fine";
}

// A UTF-8 byte order mark is skipped before the first command. A UTF-16 little-endian mark makes
// the first line invalid and ends the input.
TEST(ScriptReader, TakesAUtf8ByteOrderMarkAndRefusesUtf16) {
    kx::ScriptReader reader(kxtest::textLines("\xEF\xBB\xBF"
                                              "dump\n"));
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Kind::Dump);

    kx::ScriptReader refused(kxtest::textLines(std::string("\xFF\xFE"
                                                           "d\0u\0m\0p\0\n\0",
                                                           12)));
    auto bad = refused.next();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->kind, Kind::Invalid);
    EXPECT_TRUE(bad->endsInput);
    EXPECT_NE(bad->error.find("UTF-16"), std::string::npos);
}

namespace {

// A global counter, since a signal handler takes only the signal number.
int s_ownAlarms = 0;
void countOwnAlarm(int) {
    ++s_ownAlarms;
}

// Runs one script under a line time limit, to its end.
void runUnderALimit() {
    // The driver is a local, so it is destroyed when this function returns.
    kx::ScriptDriver driver(kxtest::textLines(""), 5);
}

} // namespace

// The line time limit watches only while a script runs: a SIGALRM that
// comes after it, however many runs there were, is handled as it was
// before the first.
TEST(LineTimeLimit, ASignalAfterTheRunsIsHandledAsBefore) {
    // In a child, SIGALRM's default action kills the process. A child ended by SIGALRM after a run
    // shows that the default action was back in force.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGALRM, SIG_DFL);
        runUnderALimit();
        ::raise(SIGALRM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << status;

    // The parent installs its own handler before two runs, then raises twice; both must reach that
    // handler. The old handler is put back at the end so later tests see it unchanged.
    struct sigaction own = {};
    own.sa_handler = &countOwnAlarm;
    sigemptyset(&own.sa_mask);
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGALRM, &own, &before), 0);
    runUnderALimit();
    runUnderALimit();
    ::raise(SIGALRM);
    ::raise(SIGALRM);
    EXPECT_EQ(s_ownAlarms, 2);
    ::sigaction(SIGALRM, &before, nullptr);
}
