// The command line of stydump: its options, input that cannot seek, and what
// a terminal is shown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fixture.h"

namespace sty {
namespace {

using fixture::Bytes;

// A path in double quotes, for a shell command line. Appended piece by piece:
// "text" + std::string, which inserts in front of the string, makes g++ 12 at
// -O3 warn of overlapping copies in std::string that cannot happen.
std::string quoted(const std::string& path) {
    std::string text(1, '"');
    text += path;
    text += '"';
    return text;
}

class CommandLineOptions : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ::testing::TempDir() + "/cli-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        fixture::write_file(folder_ + "/demo.sty", fixture::demo_file());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    fixture::RunResult run(const std::string& args) const { return fixture::run_stydump_args(args, folder_); }

    // The dump of the demo from disk, titled with name.
    std::string demo_dump(const std::string& name) const {
        std::filesystem::copy_file(folder_ + "/demo.sty", folder_ + "/copy.sty");
        std::string out = run("copy.sty").out;
        std::filesystem::remove(folder_ + "/copy.sty");
        const std::string title = "KORG STY file copy.sty";
        return out.replace(out.find(title), title.size(), "KORG STY file " + name);
    }

    std::string folder_;
};

TEST_F(CommandLineOptions, OptionsAreRecognisedAsTheFirstArgumentOnly) {
    const fixture::RunResult help = run("--help");
    EXPECT_EQ(help.out.rfind("usage: stydump FILE | --json FILE | --check FILE... | --midi DIR FILE", 0), 0u);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(run("-h").out, help.out);
    EXPECT_EQ(run("--version").out, "stydump 1.0.0\n");

    for (const char* args : {"--frobnicate", "-x demo.sty", "--json", "--midi only-a-folder", "--"}) {
        const fixture::RunResult result = run(args);
        EXPECT_EQ(result.out, "") << args;
        EXPECT_NE(result.err.find("\nusage: stydump "), std::string::npos) << args;
        EXPECT_EQ(result.status, 2) << args;
    }
    // Behind the file, an option is one more ignored argument.
    EXPECT_EQ(run("demo.sty --help").out, run("demo.sty").out);
}

TEST_F(CommandLineOptions, AFileWhoseNameStartsWithADash) {
    std::filesystem::copy_file(folder_ + "/demo.sty", folder_ + "/-demo.sty");
    const fixture::RunResult result = run("-- -demo.sty");
    EXPECT_EQ(result.out, demo_dump("-demo.sty"));
    EXPECT_EQ(result.status, 0);
}

TEST_F(CommandLineOptions, InputThatCannotSeekDumpsAsFromDisk) {
    ASSERT_EQ(mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
    const std::string stydump = quoted(fixture::stydump_path());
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
    const fixture::RunResult empty = fixture::run_shell("true | " + stydump + " -", folder_);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "- is not a KORG sty file\n");
    std::string document = run("--json demo.sty").out;
    document.replace(document.find("\"demo.sty\""), 10, "\"-\"");
    EXPECT_EQ(fixture::run_shell("cat demo.sty | " + stydump + " --json -", folder_).out, document);
}

TEST_F(CommandLineOptions, AnOpenFailureNamesTheFileForEveryName) {
    for (const char* name : {"''", "missing.sty", "'no such/dir.sty'"}) {
        const fixture::RunResult result = run(name);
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
    fixture::write_file(folder_ + "/escape.sty", file);
    const fixture::RunResult terminal =
        fixture::run_shell(quoted(PTY_RUN) + " " + quoted(fixture::stydump_path()) + " escape.sty", folder_);
    EXPECT_NE(terminal.out.find("    U1    ?[2J??ab\n"), std::string::npos) << terminal.out;
    EXPECT_EQ(terminal.out.find('\x1b'), std::string::npos);
    // Files and pipes get the bytes as they are.
    const fixture::RunResult piped = run("escape.sty");
    EXPECT_NE(piped.out.find("    U1    \x1b[2J\a\x7f" "ab\n"), std::string::npos);
}

}  // namespace
}  // namespace sty
