// The command line of stydump: its options, input that cannot seek, and what
// a terminal is shown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "test_folder.h"

namespace sty {
namespace {

using fixture::Bytes;

// A path in double quotes, for a shell command line. Appended piece by piece:
// "text" + std::string, which inserts in front of the string, makes g++ 12 at
// -O3 warn of overlapping copies in std::string that cannot happen.
std::string quoted(const std::string& path) {
    // The path goes in unescaped. Between double quotes a shell still interprets a dollar sign, a
    // backquote, a backslash and a double quote, so a caller must pass a path without them.
    std::string text(1, '"');
    text += path;
    text += '"';
    return text;
}

// Gives each test a fresh folder with demo.sty in it, so that the command lines can use bare file
// names and leave their output there.
class CommandLineOptions : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fixture::test_folder("cli");
        // An aborted run leaves its folder behind, and the leftovers would break the next one:
        // copy_file throws when its target exists, and mkfifo fails on a name already taken.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        fixture::write_file(folder_ + "/demo.sty", fixture::demo_file());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // args is a piece of command line, not one argument: tests rely on the quotes in it, as in
    // --midi "" demo.sty, where the folder name is empty.
    fixture::RunResult run(const std::string& args) const { return fixture::run_stydump_args(args, folder_); }

    // The dump of the demo from disk, titled with name.
    std::string demo_dump(const std::string& name) const {
        // The copy must be gone again before the next call, as copy_file refuses an existing
        // target and one test calls this for each of its cases.
        std::filesystem::copy_file(folder_ + "/demo.sty", folder_ + "/copy.sty");
        std::string out = run("copy.sty").out;
        std::filesystem::remove(folder_ + "/copy.sty");
        const std::string title = "KORG STY file copy.sty";
        // With the name "-" the title becomes "KORG STY file -". If the dump had no title, find
        // would return npos and replace would throw, which fails the test.
        return out.replace(out.find(title), title.size(), "KORG STY file " + name);
    }

    std::string folder_;
};

TEST_F(CommandLineOptions, OptionsComeBeforeTheFileNamesInAnyOrder) {
    const fixture::RunResult help = run("--help");
    // A search backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(help.out.rfind("usage: stydump FILE\n", 0), 0u);
    EXPECT_NE(help.out.find("\n  --style N|NAME       only this style"), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(run("-h").out, help.out);
    EXPECT_EQ(run("--version").out, "stydump 1.0.0\n");

    // Each complaint is the first line of stderr without its "stydump: ". In "--midi
    // only-a-folder" the option takes the one word as its value, which leaves no file.
    const struct {
        const char* args;
        const char* complaint;
    } errors[] = {
        {"--frobnicate", "unknown option --frobnicate"},
        {"-x demo.sty", "unknown option -x"},
        {"--json", "no file given"},
        {"--midi only-a-folder", "no file given"},
        {"--midi \"\" demo.sty", "--midi needs a folder"},
        {"--", "no file given"},
        {"--style", "--style takes N|NAME"},
        {"--json demo.sty demo.sty", "one file at a time, but for --check"},
        {"--json demo.sty --english", "options go before the file names: --english"},
        {"--check demo.sty --summary", "options go before the file names: --summary"},
        {"--json --check demo.sty", "--json and --check cannot go together"},
        {"--check --summary --files demo.sty", "--summary and --files cannot go together"},
        {"--english --check demo.sty", "--english does not go with --check"},
        {"--summary demo.sty", "--summary does not go with the text dump"},
        {"--midi out --all demo.sty", "--all does not go with --midi"},
    };
    for (const auto& e : errors) {
        const fixture::RunResult result = run(e.args);
        EXPECT_EQ(result.out, "") << e.args;
        // The first line is compared whole, and the usage has to start a line after it. Status 2
        // marks a wrong command line, while a file that cannot be opened gives 1.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), std::string("stydump: ") + e.complaint) << e.args;
        EXPECT_NE(result.err.find("\nusage: stydump "), std::string::npos) << e.args;
        EXPECT_EQ(result.status, 2) << e.args;
    }
    // Options in any order, -- before the files in every mode.
    EXPECT_EQ(run("--english --json demo.sty").out, run("--json --english demo.sty").out);
    EXPECT_EQ(run("--json -- demo.sty").out, run("--json demo.sty").out);
    EXPECT_EQ(run("--check -- demo.sty").status, 0);
    EXPECT_EQ(run("--style 1 --english demo.sty").out, run("--english --style 1 demo.sty").out);
    // With no option at all, the dump ignores what follows the file.
    EXPECT_EQ(run("demo.sty --help").out, run("demo.sty").out);
    EXPECT_EQ(run("demo.sty --json").out, run("demo.sty").out);
}

TEST_F(CommandLineOptions, EveryModeTakesAFileWhoseNameStartsWithADash) {
    // The same start, -x, is refused as an unknown option when no -- stands before it.
    std::filesystem::copy_file(folder_ + "/demo.sty", folder_ + "/-x.sty");
    const fixture::RunResult json = run("--json -- -x.sty");
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"file\": \"-x.sty\""), std::string::npos);
    const fixture::RunResult check = run("--check -- -x.sty demo.sty");
    EXPECT_EQ(check.out + check.err, "");
    EXPECT_EQ(check.status, 0);
    const fixture::RunResult midi = run("--midi out -- -x.sty");
    EXPECT_EQ(midi.status, 0) << midi.err;
    const fixture::RunResult one_style = run("--style 2 -- -x.sty");
    EXPECT_EQ(one_style.status, 0) << one_style.err;
    // Style 2 is present and style 1 absent, so the number after --style is still obeyed when --
    // follows it.
    EXPECT_NE(one_style.out.find("\nSTYLE DATA U2:"), std::string::npos);
    EXPECT_EQ(one_style.out.find("\nSTYLE DATA U1:"), std::string::npos);
}

TEST_F(CommandLineOptions, AFileWhoseNameStartsWithADash) {
    std::filesystem::copy_file(folder_ + "/demo.sty", folder_ + "/-demo.sty");
    const fixture::RunResult result = run("-- -demo.sty");
    // The expected text comes from a copy under a plain name, so the two dumps may differ in the
    // title alone.
    EXPECT_EQ(result.out, demo_dump("-demo.sty"));
    EXPECT_EQ(result.status, 0);
}

TEST_F(CommandLineOptions, InputThatCannotSeekDumpsAsFromDisk) {
    // Without the fifo, the redirection in the third case would create an ordinary file of that
    // name, so the test stops here on failure.
    ASSERT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
    const std::string stydump = quoted(fixture::stydump_path());
    // The title is the name as given on the command line. Opening a fifo to read blocks until a
    // writer opens it, hence stydump runs in the background while cat feeds it, and wait holds the
    // shell until the dump is finished. The last case redirects an ordinary file.
    const struct {
        std::string command;
        const char* title;
    } cases[] = {
        {"cat demo.sty | " + stydump + " -", "-"},
        {"cat demo.sty | " + stydump + " /dev/stdin", "/dev/stdin"},
        {stydump + " fifo & cat demo.sty > fifo; wait", "fifo"},
        {stydump + " - < demo.sty", "-"},
    };
    for (const auto& c : cases) {
        const fixture::RunResult result = fixture::run_shell(c.command, folder_);
        EXPECT_EQ(result.out, demo_dump(c.title)) << c.command;
        EXPECT_EQ(result.err, "") << c.command;
        EXPECT_EQ(result.status, 0) << c.command;
    }
    // true writes nothing, so stydump meets the end of its input at once.
    const fixture::RunResult empty = fixture::run_shell("true | " + stydump + " -", folder_);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "- is not a KORG sty file\n");
    std::string document = run("--json demo.sty").out;
    // The 10 characters replaced are demo.sty and its two quotes; the rest of the document must be
    // equal.
    document.replace(document.find("\"demo.sty\""), 10, "\"-\"");
    EXPECT_EQ(fixture::run_shell("cat demo.sty | " + stydump + " --json -", folder_).out, document);
}

TEST_F(CommandLineOptions, AnOpenFailureNamesTheFileForEveryName) {
    for (const char* name : {"''", "missing.sty", "'no such/dir.sty'"}) {
        const fixture::RunResult result = run(name);
        // Works out the name as stydump receives it, after the shell has removed the quotes: ''
        // becomes empty, so its message starts with the colon, and the 17 characters of the last
        // name lose the first and the last.
        const std::string shown = std::string(name) == "''" ? "" : std::string(name);
        std::string unquoted = shown;
        if (!unquoted.empty() && unquoted.front() == '\'') unquoted = unquoted.substr(1, unquoted.size() - 2);
        EXPECT_EQ(result.err, unquoted + ": No such file or directory\n") << name;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_EQ(result.status, 1) << name;
    }
}

TEST_F(CommandLineOptions, ATerminalIsShownNoControlCharacterOfTheFile) {
    // A name that would clear the screen and ring the bell.
    Bytes file = fixture::style_file({{"\x1b[2J\a\x7f" "ab", {0, 0, 0}, 0, fixture::empty_block()}});
    // The name's literal is split before "ab" because a and b are hex digits and would otherwise
    // join the escape \x7f.
    fixture::write_file(folder_ + "/escape.sty", file);
    const fixture::RunResult terminal =
        fixture::run_shell(quoted(PTY_RUN) + " " + quoted(fixture::stydump_path()) + " escape.sty", folder_);
    // Escape, bell and delete each turn into one question mark, so the eight characters of the
    // name stay eight.
    EXPECT_NE(terminal.out.find("    U1    ?[2J??ab\n"), std::string::npos) << terminal.out;
    EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos);
    // Files and pipes get the bytes as they are.
    const fixture::RunResult piped = run("escape.sty");
    EXPECT_NE(piped.out.find("    U1    \x1b[2J\a\x7f" "ab\n"), std::string::npos);
}

}  // namespace
}  // namespace sty
