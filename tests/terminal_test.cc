// Nothing from outside reaches a terminal raw: the one rule that makes text
// inert, and where the tools use it. File names, style names and a
// document's file field hold an OSC (ESC ] ... BEL, which sets the window's
// title), a CSI (ESC [ 2J, which clears the screen) and C1 controls in their
// UTF-8 form (C2 9B is CSI in one character). Messages on standard error are
// always inert; data on standard output is inert on a terminal (a pty) and
// as it is on a pipe; MIDI names and texts and the JSON are inert wherever
// they go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sty/dump.h>
#include <sty/format/inert.h>

#include "fixture.h"
#include "format/inert_text.h"
#include "test_folder.h"

extern char** environ;

namespace sty {
namespace {

using fixture::Bytes;

TEST(InertText, ControlsAndC1FormsBecomeOneQuestionMarkEachAndLettersPass) {
    const struct {
        std::string text;
        std::string inert;
    } cases[] = {
        {"\x1b]0;PWN\a", "?]0;PWN?"},
        {"\x1b[2J", "?[2J"},
        {std::string("a\0b\x1f\x7f" "c", 6), "a?b??c"},
        // C1 in UTF-8, at both ends of its range, as one "?"; U+00A0 passes.
        {"\xc2\x80" "x\xc2\x9b" "2J\xc2\x9f\xc2\xa0", "?x?2J?\xc2\xa0"},
        {"\xc2\x9d" "0;PWN\xc2\x9c", "?0;PWN?"},
        // UTF-8 names and Latin-1 letters stay readable; a lone 0x9B, a lead
        // byte at the end and a lead byte before a control are no C1 form.
        {"\xc3\x84\xc3\x9f\xe2\x82\xac", "\xc3\x84\xc3\x9f\xe2\x82\xac"},
        {"\xc4pfel \xdf", "\xc4pfel \xdf"},
        {"\x9b" "2J\xc2", "\x9b" "2J\xc2"},
        {"\xc2\x1b\x9b", "\xc2?\x9b"},
        {"\xc2\xc2\x9b", "\xc2?"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(inert_text(c.text), c.inert) << c.text;
        EXPECT_EQ(inert_text(c.inert), c.inert) << "twice: " << c.text;
        std::string in_place = c.text;
        in_place.resize(static_cast<std::size_t>(
            write_inert_text(in_place.data(), in_place.data(), in_place.size()) - in_place.data()));
        EXPECT_EQ(in_place, c.inert) << c.text;
    }
}

// print_inert writes a text of any length through a small buffer: a C1 form
// whose two bytes fall on either side of a piece's end is still one "?".
TEST(InertText, PrintedInPiecesAsAWhole) {
    for (std::size_t at = 250; at < 260; ++at) {
        std::string text(600, 'a');
        text.replace(at, 2, "\xc2\x9b");
        text.replace(at + 300, 1, "\x1b");
        std::FILE* out = std::tmpfile();
        print_inert(out, text.data(), text.size());
        std::string printed(static_cast<std::size_t>(std::ftell(out)), '\0');
        std::rewind(out);
        ASSERT_EQ(std::fread(printed.data(), 1, printed.size(), out), printed.size());
        std::fclose(out);
        EXPECT_EQ(printed, inert_text(text)) << at;
    }
}

// The hostile texts: a file's name, style names, a document's file field.
const std::string hostile_name = "\x1b]0;PWN\a\x1b[2J\xc2\x9b" "6n.sty";
const std::string inert_name = "?]0;PWN??[2J?6n.sty";
const std::string osc_name = "\x1b]0;PN\a";  // a name holds ten bytes at most
const std::string c1_name = "\xc2\x9b" "2J\xc2\x9d" "0;\xc2\x9c";
const std::string csi_name = "\x1b[2J\xc3\x84";
const std::string utf8_name = "\xc3\x84\xc3\x9f\xe2\x82\xac";  // Äß€

// Whether text holds a byte that drives a terminal: ESC, BEL or a C1 control
// in UTF-8.
bool drives_a_terminal(const std::string& text) {
    if (text.find('\x1b') != std::string::npos || text.find('\a') != std::string::npos) return true;
    for (std::size_t at = text.find('\xc2'); at != std::string::npos; at = text.find('\xc2', at + 1)) {
        const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0u;
        if (next >= 0x80 && next <= 0x9f) return true;
    }
    return false;
}

struct Ran {
    std::string out;
    std::string err;
    int status = -1;
};

// Runs the program with its arguments as they are (no shell), in folder,
// standard input from input when one is named, standard output a pipe or,
// with on_terminal, a pseudo-terminal (through pty_run.py), standard error a
// file.
Ran run(std::vector<std::string> args, const std::string& folder, bool on_terminal, const std::string& input = "") {
    if (on_terminal) args.insert(args.begin(), PTY_RUN);
    const std::string err_path = folder + "/.stderr";
    int out_pipe[2];
    EXPECT_EQ(pipe(out_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0) << args[0];
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    Ran ran;
    char buffer[65536];
    for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) ran.out.append(buffer, static_cast<std::size_t>(n));
    close(out_pipe[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ran.err = fixture::read_file(err_path);
    std::filesystem::remove(err_path);
    return ran;
}

class InertOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fixture::test_folder("inert");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        write(hostile_name, fixture::demo_file());
        // Cut inside its first style's runs: problems, and runs that MIDI leaves out.
        write("cut" + hostile_name, fixture::truncated(fixture::demo_file(), 1500));
        write("names.sty", fixture::style_file({{osc_name, {0, 0, 0}, 0, fixture::empty_block()},
                                                {c1_name, {0, 0, 0}, 0, fixture::empty_block()},
                                                {csi_name, {0, 0, 0}, 0, fixture::empty_block()},
                                                {utf8_name, {0, 0, 0}, 0, fixture::empty_block()}}));
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& name, const Bytes& bytes) const { fixture::write_file(folder_ + "/" + name, bytes); }
    std::string read(const std::string& name) const { return fixture::read_file(folder_ + "/" + name); }

    Ran stydump(std::vector<std::string> args, bool on_terminal = false) const {
        args.insert(args.begin(), fixture::stydump_path());
        return run(args, folder_, on_terminal);
    }
    Ran stybuild(std::vector<std::string> args, const std::string& input = "") const {
        args.insert(args.begin(), fixture::stybuild_path());
        return run(args, folder_, false, input.empty() ? "" : folder_ + "/" + input);
    }

    std::string folder_;
};

// The name in every output of stydump: inert on a terminal; on a pipe the
// data holds it as it is (the dump byte for byte, the names of --check for
// xargs), while the JSON, the page and the MIDI names are inert on both.
TEST_F(InertOutputs, AFileNameInEveryOutputOnATerminalAndOnAPipe) {
    const std::string cut = "cut" + hostile_name;
    const std::string cut_inert = "cut" + inert_name;
    const struct {
        std::vector<std::string> args;
        std::string on_terminal;  // a piece of standard output on a terminal
        std::string on_pipe;      // and on a pipe
    } cases[] = {
        {{hostile_name}, "\nKORG STY file " + inert_name + "\n\n", "\nKORG STY file " + hostile_name + "\n\n"},
        {{"--check", cut}, cut_inert + ": 0x0040: style-past-end: ", cut + ": 0x0040: style-past-end: "},
        {{"--check", "--summary", hostile_name}, inert_name + ": sound\n", hostile_name + ": sound\n"},
        {{"--check", "--files", cut, hostile_name}, cut_inert + "\n", cut + "\n"},
        {{"--json", hostile_name}, "\"file\": \"\\u001B]0;PWN\\u0007\\u001B[2J\\u009B6n.sty\"",
         "\"file\": \"\\u001B]0;PWN\\u0007\\u001B[2J\\u009B6n.sty\""},
        {{"--html", hostile_name}, "\\x1B]0;PWN\\x07\\x1B[2J\\xC2\\x9B6n.sty", "\\x1B]0;PWN\\x07\\x1B[2J\\xC2\\x9B6n.sty"},
        {{"--midi", "out", cut}, cut_inert.substr(0, cut_inert.size() - 4) + "-U01-Var1-CV1.mid\n",
         cut_inert.substr(0, cut_inert.size() - 4) + "-U01-Var1-CV1.mid\n"},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.front() + " " + c.args.back();
        const Ran terminal = stydump(c.args, true);
        EXPECT_NE(terminal.out.find(c.on_terminal), std::string::npos) << what << "\n" << terminal.out;
        EXPECT_FALSE(drives_a_terminal(terminal.out)) << what;
        EXPECT_FALSE(drives_a_terminal(terminal.err)) << what << "\n" << terminal.err;
        std::filesystem::remove_all(folder_ + "/out");
        const Ran pipe = stydump(c.args);
        EXPECT_NE(pipe.out.find(c.on_pipe), std::string::npos) << what << "\n" << pipe.out;
        EXPECT_FALSE(drives_a_terminal(pipe.err)) << what << "\n" << pipe.err;
        EXPECT_EQ(terminal.status, pipe.status) << what;
    }
    // On a pipe the dump is the demo's, byte for byte, titled with the name.
    write("demo.sty", fixture::demo_file());
    std::string demo = stydump({"demo.sty"}).out;
    demo.replace(demo.find("demo.sty"), 8, hostile_name);
    EXPECT_EQ(stydump({hostile_name}).out, demo);
    // The MIDI files are named inert, and their texts name the source inert.
    stydump({"--midi", "out", hostile_name});
    const std::string midi = read("out/" + inert_name.substr(0, inert_name.size() - 4) + "-U01-Var1-CV1.mid");
    EXPECT_NE(midi.find(inert_name + ": U1 Var1 CV1"), std::string::npos);
    EXPECT_EQ(midi.find("\x1b]0;PWN"), std::string::npos);
}

// Messages on standard error, of both tools, are inert also when standard
// error is a file.
TEST_F(InertOutputs, MessagesOfBothToolsAreInertWhereverTheyGo) {
    write("not" + hostile_name, Bytes(64, 'x'));
    write("doc.json", Bytes(0));
    write("demo.sty", fixture::demo_file());
    write("bad" + hostile_name + "-U01-Var1-CV1.mid", Bytes(2, 'x'));
    write("x-U01-Var1-CV1.mid", Bytes(2, 'x'));
    std::filesystem::create_directories(folder_ + "/dir" + hostile_name);
    // A folder in the place of the export's list of files: the list is
    // left alone, and the message names the folder given.
    std::filesystem::create_directories(folder_ + "/" + hostile_name + "-out/demo.midi-files.json");
    const struct {
        bool stybuild;
        std::vector<std::string> args;
        std::string err;  // a piece of standard error
    } cases[] = {
        {false, {"missing" + hostile_name}, "missing" + inert_name + ": No such file or directory\n"},
        {false, {"--json", "missing" + hostile_name}, "missing" + inert_name + ": No such file or directory\n"},
        {false, {"--check", "missing" + hostile_name}, "missing" + inert_name + ": No such file or directory\n"},
        {false, {"--midi", "out", "missing" + hostile_name}, "missing" + inert_name + ": No such file or directory\n"},
        {false, {"not" + hostile_name}, "not" + inert_name + " is not a KORG sty file\n"},
        {false, {"--json", "not" + hostile_name}, "not" + inert_name + " is not a KORG sty file\n"},
        {false, {"--midi", "out", "not" + hostile_name}, "not" + inert_name + " is not a KORG sty file\n"},
        {false, {"--style", "9", hostile_name}, "stydump: " + inert_name + " has no style 9; its styles: U1 "},
        {false, {"--style", "\x1b[2J", "names.sty"},
         "stydump: names.sty has no style ?[2J; its styles: U1 ?]0;PN?, U2 ?2J?0;?, U3 ?[2J\xc3\x84, U4 " + utf8_name +
             "\n"},
        {false, {"--midi", "out", "cut" + hostile_name}, "cut" + inert_name + ": 0x05CC: midi-run-left-out: "},
        {false, {"--midi", hostile_name + "/out", "cut" + hostile_name}, "stydump: cannot make " + inert_name + "/out: "},
        {false, {"--midi", "out", "--programs", "missing" + hostile_name, hostile_name},
         "stydump: missing" + inert_name + ": No such file or directory\n"},
        {false, {"--json\x1b[2J", hostile_name}, "stydump: unknown option --json?[2J\n"},
        {false, {"--midi", hostile_name + "-out", "demo.sty"},
         "stydump: " + inert_name + "-out/demo.midi-files.json is a directory and is left alone"},
        {true, {"-o", "out.sty", "missing" + hostile_name}, "missing" + inert_name + ": No such file or directory\n"},
        {true, {"-o", "missing/" + hostile_name, "doc.json"}, "stybuild: missing/" + inert_name + ": "},
        {true, {"-o", "out.sty", "--\x1b[2J"}, "stybuild: unknown option --?[2J\n"},
        // The original and the MIDI files of an import.
        {true, {"--base", "missing" + hostile_name, "--midi", "x-U01-Var1-CV1.mid", "-o", "o.sty"},
         "stybuild: missing" + inert_name + ": No such file or directory\n"},
        {true, {"--base", "dir" + hostile_name, "--midi", "x-U01-Var1-CV1.mid", "-o", "o.sty"},
         "stybuild: dir" + inert_name + ": is a directory: the original must be a regular file\n"},
        {true, {"--base", "demo.sty", "--midi", "missing" + hostile_name + "-U01-Var1-CV1.mid", "-o", "o.sty"},
         "stybuild: missing" + inert_name + "-U01-Var1-CV1.mid: No such file or directory\n"},
        {true, {"--base", "demo.sty", "--midi", "bad" + hostile_name + "-U01-Var1-CV1.mid", "-o", "o.sty"},
         "stybuild: bad" + inert_name + "-U01-Var1-CV1.mid: 0x0000: no Standard MIDI File"},
        {true, {"--base", "demo.sty", "--midi", "--into", "U1 " + hostile_name, "x-U01-Var1-CV1.mid", "-o", "o.sty"},
         "stybuild: --into U1 " + inert_name + ": no slot"},
    };
    for (const auto& c : cases) {
        const Ran ran = c.stybuild ? stybuild(c.args) : stydump(c.args);
        EXPECT_NE(ran.err.find(c.err), std::string::npos) << c.args.back() << "\n" << ran.err;
        EXPECT_FALSE(drives_a_terminal(ran.err)) << c.args.back() << "\n" << ran.err;
    }
}

// A document's file field starts the lines of stybuild's repair, and its
// other texts are quoted in its messages: whoever wrote the document must
// not drive the terminal of whoever builds it.
TEST_F(InertOutputs, ADocumentDrivesNoTerminalThroughStybuild) {
    write("cut.sty", fixture::truncated(fixture::demo_file(), 1500));
    std::string document = stydump({"--json", "cut.sty"}).out;
    const std::string field = "\"file\": \"cut.sty\"";
    ASSERT_NE(document.find(field), std::string::npos);
    document.replace(document.find(field), field.size(), "\"file\": \"\\u001b]0;PWN\\u0007\\u009b6n\"");
    write("cut.json", Bytes(document.begin(), document.end()));
    const Ran repaired = stybuild({"--repair", "-o", "r.sty", "-"}, "cut.json");
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(repaired.err.rfind("?]0;PWN??6n: 0x", 0), 0u) << repaired.err;
    EXPECT_FALSE(drives_a_terminal(repaired.err)) << repaired.err;

    // Values out of range are listed under the name of the file built.
    std::string loud = stydump({"--json", hostile_name}).out;
    loud.replace(loud.find("\"volume\": 110"), 13, "\"volume\": 200");
    write("loud.json", Bytes(loud.begin(), loud.end()));
    const Ran listed = stybuild({"-o", "loud" + hostile_name, "loud.json"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err.rfind("loud" + inert_name + ": 0x", 0), 0u) << listed.err;

    // A text of the document quoted in a message.
    std::string other = stydump({"--json", hostile_name}).out;
    other.replace(other.find("\"stydump\""), 9, "\"\\u009b2J\"");
    write("other.json", Bytes(other.begin(), other.end()));
    const Ran refused = stybuild({"-o", "other.sty", "other.json"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("a document of the format \"?2J\""), std::string::npos) << refused.err;
    EXPECT_FALSE(drives_a_terminal(refused.err)) << refused.err;
}

// Style names are data: inert in the dump on a terminal, as they are on a
// pipe; the JSON escapes their control bytes (0x80 to 0x9F as \u0080 to
// \u009F) and stybuild reads them back to the same bytes.
TEST_F(InertOutputs, StyleNamesOnATerminalOnAPipeAndThroughTheJson) {
    // The line of the four names, each right-aligned in ten bytes.
    const auto name_line = [](const std::vector<std::string>& names) {
        std::string line;
        for (std::size_t i = 0; i < names.size(); ++i) {
            line += "    U" + std::to_string(i + 1) + "  ";
            line += std::string(names[i].size() < 10 ? 10 - names[i].size() : 0, ' ') + names[i];
        }
        return line + "\n";
    };
    const Ran terminal = stydump({"names.sty"}, true);
    EXPECT_NE(terminal.out.find(name_line({"?]0;PN?", "?2J?0;?", "?[2J\xc3\x84", utf8_name})), std::string::npos)
        << terminal.out;
    EXPECT_FALSE(drives_a_terminal(terminal.out));
    const Ran pipe = stydump({"names.sty"});
    EXPECT_NE(pipe.out.find(name_line({osc_name, c1_name, csi_name, utf8_name})), std::string::npos) << pipe.out;

    for (const bool on_terminal : {false, true}) {
        const Ran json = stydump({"--json", "names.sty"}, on_terminal);
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_FALSE(drives_a_terminal(json.out)) << on_terminal;
        // Each byte of a name is the character of its code point.
        EXPECT_NE(json.out.find("\"name\": \"\\u001B]0;PN\\u0007\""), std::string::npos) << on_terminal;
        EXPECT_NE(json.out.find("\"name\": \"\xc3\x82\\u009B2J\xc3\x82\\u009D0;\xc3\x82\\u009C\""), std::string::npos)
            << on_terminal;
        for (const char* mode : {"--html", "--check"}) {
            EXPECT_FALSE(drives_a_terminal(stydump({mode, "names.sty"}, on_terminal).out)) << mode << on_terminal;
        }
    }
    const std::string document = stydump({"--json", "names.sty"}).out;
    write("names.json", Bytes(document.begin(), document.end()));
    const Ran built = stybuild({"-o", "built.sty", "names.json"});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(read("built.sty"), read("names.sty"));
}

// The library's dump says the same inert line on the caller's err stream,
// whatever that stream is.
TEST(InertText, TheLibrarysMessagesAreInert) {
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(dump_file(("/nonexistent/" + hostile_name).c_str(), out, err), DumpResult::cannot_open);
    std::FILE* text = fixture::stream_of(Bytes(64, 'x'));
    EXPECT_EQ(dump_stream(text, hostile_name.c_str(), out, err), DumpResult::not_a_style_file);
    std::fclose(text);
    std::string said(static_cast<std::size_t>(std::ftell(err)), '\0');
    std::rewind(err);
    ASSERT_EQ(std::fread(said.data(), 1, said.size(), err), said.size());
    EXPECT_EQ(said, "/nonexistent/" + inert_name + ": No such file or directory\n" + inert_name +
                        " is not a KORG sty file\n");
    EXPECT_EQ(std::ftell(out), 0);
    std::fclose(err);
    std::fclose(out);
}

}  // namespace
}  // namespace sty
