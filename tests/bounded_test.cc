// Input of every kind ends in bounded memory with a message and a status:
// directories, devices, pipes, sparse files of gigabytes, tables whose
// styles all share one block, reads that fail inside the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "driver/context.h"
#include "driver/dump.h"
#include "driver/input.h"
#include "documents.h"
#include "fixture.h"
#include "test_folder.h"
#include "json/json.h"
#include "memory_text.h"
#include "midi/midi.h"
#include "model/model.h"
#include "stybuild/build.h"

namespace sty {
namespace {

using fixture::address_sanitizer;

namespace fx = fixture;

// A shell command line that may use at most kib KiB of address space: the
// tool must end within it (under the address sanitizer, which reserves far
// more, the limit is left out).
std::string within(int kib, const std::string& command) {
    if (address_sanitizer) return command;
    return "ulimit -v " + std::to_string(kib) + "; " + command;
}

class BoundedInput : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fixture::test_folder("bounded");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    fx::RunResult shell(const std::string& command) const { return fx::run_shell(command, folder_); }

    std::string folder_;
};

// count styles whose table entries all have len 0: each starts where the
// first does and reads the one block and its runs, of two events each.
fx::Bytes zero_table(std::size_t count, std::size_t runs = 1) {
    const fx::Bytes run = fx::events({fx::note_event(0, 60, 50, 12), fx::end_track_event(0)});
    std::vector<fx::StyleSpec> styles(count);
    for (fx::StyleSpec& style : styles) style = {"Zero", {0, 0, 0}, 0, {}, 0};
    styles[0].data = fx::style_data(fx::empty_block(), std::vector<fx::Bytes>(runs, run));
    return fx::style_file(styles);
}

// Bytes from a fixed linear congruential sequence, the same on every machine.
fx::Bytes random_bytes(std::size_t count, std::uint32_t state) {
    fx::Bytes bytes;
    while (bytes.size() < count) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>(state >> 16));
    }
    return bytes;
}

// count styles of len 1 behind their names and table, then random bytes:
// each style starts one byte behind the one before and reads a block and
// runs of its own, with a few hundred problems. Of 32,767 such styles the
// layout once kept 27 KiB a style, and --json wrote gigabytes a minute.
fx::Bytes len1_file(std::size_t count, std::size_t random_count) {
    const auto n = static_cast<std::int32_t>(count);
    fx::Bytes bytes = fx::header(32, 10 * n, 32 + 10 * n, 6 * n);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name(1, 'L');  // appended: g++ -O3 takes "L" + a temporary for an overlapping copy
        name += std::to_string(i);
        name.resize(10, '\0');
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    for (std::size_t i = 0; i < count; ++i) fx::append(bytes, {0, 64, 1, 1, 1, 0});
    fx::append(bytes, random_bytes(random_count, 5));
    return bytes;
}

// A valid header and directories of 64 styles, then 1 MB of random bytes.
fx::Bytes random_file() {
    constexpr std::int32_t styles = 64;
    fx::Bytes bytes = fx::header(32, 10 * styles, 32 + 10 * styles, 6 * styles);
    fx::append(bytes, random_bytes(std::size_t{1} << 20, 12345));
    return bytes;
}

// 32,767 entries of len 0 before 50 KiB of one style's data of 316 runs:
// every style shares the one block and its runs (some 575 KB).
fx::Bytes zero_table_575k() {
    std::vector<fx::Bytes> runs;
    for (std::size_t k = 0; k < 316; ++k) {
        std::vector<fx::Bytes> events;
        for (std::uint16_t e = 0; e < 39; ++e) events.push_back(fx::note_event(e * 9, 60, 50, 12));
        events.push_back(fx::end_track_event(0));
        runs.push_back(fx::events(events));
    }
    fx::Bytes data = fx::style_data(fx::empty_block(), runs);
    data.resize(50 * 1024);
    std::vector<fx::StyleSpec> styles(32767, {"Zero", {0, 0, 0}, 0, {}, 0});
    styles[0].data = data;
    return fx::style_file(styles);
}

// What --json and --html may write of a file of size bytes.
std::uint64_t output_bound(std::size_t size) {
    return 64 * std::uint64_t{size} + (std::uint64_t{64} << 20);
}

TEST_F(BoundedInput, ADirectoryIsRefusedInEveryMode) {
    std::filesystem::create_directories(folder_ + "/dir");
    for (const char* mode : {"", "--json ", "--check ", "--midi out "}) {
        const fx::RunResult result = fx::run_stydump_args(std::string(mode) + "dir", folder_);
        EXPECT_EQ(result.out, "") << mode;
        EXPECT_EQ(result.err, "dir: Is a directory\n") << mode;
        EXPECT_EQ(result.status, 1) << mode;
    }
}

// A device of endless bytes is read only as far as its header, which has no
// magic, and its size is not claimed.
TEST_F(BoundedInput, EndlessDevicesAreListedAsOfUnknownSize) {
    for (const std::string device : {"/dev/zero", "/dev/urandom"}) {
        const fx::RunResult check = fx::run_stydump_args("--check " + device, folder_);
        EXPECT_EQ(check.out, device + ": 0x0000: not-a-style-file: the file is not a KORG sty file: it does not "
                                      "begin with the letters KORG\n" +
                                 device + ": 0x0020: size-unknown: the size of the input is not known: it was read "
                                          "as far as its header, which has no magic\n");
        EXPECT_EQ(check.err, "");
        EXPECT_EQ(check.status, 1);
        const fx::RunResult json = fx::run_stydump_args("--json " + device, folder_);
        EXPECT_EQ(json.out, "");
        EXPECT_EQ(json.err, device + " is not a KORG sty file\n");
        EXPECT_EQ(json.status, 1);
    }
    // The text dump of input without the magic keeps its message and status.
    const fx::RunResult text = fx::run_stydump_args("/dev/zero", folder_);
    EXPECT_EQ(text.err, "/dev/zero is not a KORG sty file\n");
    EXPECT_EQ(text.status, 0);
    // A pipe that ends has a size, and its check is that of the file.
    fx::write_file(folder_ + "/demo.sty", fx::demo_file());
    const fx::RunResult piped = shell("cat demo.sty | " + fx::stydump_path() + " --check -");
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.status, 0);
}

// Input that cannot seek is read from a copy in TMPDIR that no name leads
// to, so that nothing of it is left behind however the tool ends; a TMPDIR
// that cannot take it is named.
TEST_F(BoundedInput, TheCopyOfAPipeLivesNamelessInTmpdir) {
    fx::write_file(folder_ + "/demo.sty", fx::demo_file());
    for (const char* mode : {"", "--json ", "--check ", "--midi out "}) {
        const fx::RunResult missing = shell("cat demo.sty | TMPDIR=missing " + fx::stydump_path() + " " + mode + "-");
        EXPECT_EQ(missing.out, "") << mode;
        EXPECT_EQ(missing.err, "-: its copy in missing: No such file or directory\n") << mode;
        EXPECT_EQ(missing.status, 1) << mode;
    }
    // An endless pipe behind a header with the magic is copied on and on:
    // its copy is looked for among the tool's files while it grows.
    std::filesystem::create_directories(folder_ + "/tmp");
    const std::string tmp = std::filesystem::canonical(folder_ + "/tmp").string() + "/";
    const fx::RunResult endless = shell(
        "{ head -c 32 demo.sty; cat /dev/zero; } | TMPDIR=tmp " + fx::stydump_path() + " --check - >/dev/null 2>&1 & "
        "tool=$!; for wait in $(seq 200); do "
        "  for fd in /proc/$tool/fd/*; do readlink $fd; done >links 2>/dev/null; "
        "  grep -q \"^" + tmp + "\" links && break; sleep 0.05; "
        "done; kill $tool; wait; ls -A tmp");
    EXPECT_EQ(endless.out, "");
    const std::string links = fx::read_file(folder_ + "/links");
    const std::size_t copy = links.find(tmp);
    ASSERT_NE(copy, std::string::npos) << links;
    EXPECT_EQ(links.substr(links.find('\n', copy) - 10, 10), " (deleted)") << links;
}

// The kernel's memory file says it is empty and fails to read at address 0:
// a failed read, not an empty file.
TEST_F(BoundedInput, AFailedReadIsNoEndOfFile) {
    for (const char* mode : {"", "--json ", "--check ", "--midi out "}) {
        const fx::RunResult result = fx::run_stydump_args(std::string(mode) + "/proc/self/mem", folder_);
        EXPECT_EQ(result.out, "") << mode;
        EXPECT_EQ(result.err, "/proc/self/mem: Input/output error\n") << mode;
        EXPECT_EQ(result.status, 1) << mode;
    }
}

// Reads of these bytes fail with EIO from fail_from on; the stream seeks.
struct FailingBytes {
    fx::Bytes bytes;
    std::size_t fail_from = 0;
    std::size_t at = 0;
};

std::FILE* failing_stream(FailingBytes& source) {
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto& s = *static_cast<FailingBytes*>(cookie);
        if (s.at >= s.fail_from) {
            errno = EIO;
            return -1;
        }
        const std::size_t n = std::min(size, std::min(s.fail_from, s.bytes.size()) - s.at);
        std::memcpy(buffer, s.bytes.data() + s.at, n);
        s.at += n;
        return static_cast<ssize_t>(n);
    };
    functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto& s = *static_cast<FailingBytes*>(cookie);
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(s.at)
                                                                         : static_cast<off64_t>(s.bytes.size());
        if (base + *offset < 0) return -1;
        s.at = static_cast<std::size_t>(base + *offset);
        *offset = static_cast<off64_t>(s.at);
        return 0;
    };
    return fopencookie(&source, "rb", functions);
}

// A read that fails inside the demo's first style: the text dump is that of
// the bytes before it, then the failure is reported; the other modes report
// it instead of taking it for the end of the file.
TEST_F(BoundedInput, AReadErrorInsideTheFileIsReported) {
    const fx::Bytes demo = fx::demo_file();
    const std::size_t fail_from = fx::first_style_start(1) + 600;
    FailingBytes source{demo, fail_from};
    std::FILE* stream = failing_stream(source);
    ASSERT_NE(stream, nullptr);
    const Input input{stream, false, true};
    dump_context.file_name = "test.sty";
    dump_context.stream = stream;
    const std::string out = fx::capture_stdout([] { dump_style_file(); });
    EXPECT_EQ(out, fx::run_stydump(fx::truncated(demo, fail_from)).out);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(report_read_error(input, "test.sty"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "test.sty: Input/output error\n");

    // Each mode from the start of the stream, with what it writes to out and err.
    const auto failed_run = [&source, stream](const std::function<bool(std::FILE*, std::FILE*)>& run) {
        source.at = 0;
        std::clearerr(stream);
        bool succeeded = true;
        std::string written;
        const std::string err = fx::memory_text(
            [&](std::FILE* to_err) { written = fx::memory_text([&](std::FILE* to_out) { succeeded = run(to_out, to_err); }); });
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(written, "");
        return err;
    };
    const std::string reported = "t: Input/output error\n";
    EXPECT_EQ(failed_run([stream](std::FILE* out, std::FILE* err) { return write_json(stream, "t", out, err); }),
              reported);
    EXPECT_EQ(failed_run([stream](std::FILE* out, std::FILE* err) { return check_stream(stream, "t", out, true, err) == 0; }),
              reported);
    const std::string out_folder = folder_ + "/out";
    EXPECT_EQ(failed_run([stream, &out_folder](std::FILE* out, std::FILE* err) {
                  return export_midi(stream, "t", out_folder.c_str(), out, err);
              }),
              reported);
    std::fclose(stream);
}

// Its JSON is gigabytes: the start of it comes at once, in little memory.
TEST_F(BoundedInput, ASparseFileOfGigabytesIsWrittenInPieces) {
    fx::write_file(folder_ + "/big.sty", fx::demo_file());
    std::filesystem::resize_file(folder_ + "/big.sty", std::uintmax_t{3} << 30);
    const fx::RunResult json =
        shell(within(262144, fx::stydump_path() + " --json big.sty | head -c 3000000 | tail -c 10"));
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.out, "0000000000");
    const fx::RunResult check = shell(within(262144, fx::stydump_path() + " --check big.sty"));
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.status, 0);
}

// Styles that share one block share its runs and their problems; the
// problems of each are listed in file order, each style's before the next
// one's at the same offset.
TEST_F(BoundedInput, StylesSharingABlockListTheirProblemsInFileOrder) {
    const fx::RunResult check = fx::run_stydump_args_on(zero_table(3), "--check test.sty");
    EXPECT_EQ(check.out,
              "test.sty: 0x0050: style-end: the dump of style U1 reads 1176 bytes past the end of its data\n"
              "test.sty: 0x0050: overlap: the parameter block of style U2 covers bytes that another structure holds\n"
              "test.sty: 0x0050: style-end: the dump of style U2 reads 1176 bytes past the end of its data\n"
              "test.sty: 0x0050: overlap: the parameter block of style U3 covers bytes that another structure holds\n"
              "test.sty: 0x0050: style-end: the dump of style U3 reads 1176 bytes past the end of its data\n"
              "test.sty: 0x005C: tact: the time-signature code 0 of style U1 names no signature\n"
              "test.sty: 0x04E0: run-past-style: Var1 CV1 DRUM of style U1 reaches 8 bytes past the end of the "
              "style's data\n"
              "test.sty: 0x04E0: run-past-style: Var1 CV1 DRUM of style U2 reaches 8 bytes past the end of the "
              "style's data\n"
              "test.sty: 0x04E0: run-past-style: Var1 CV1 DRUM of style U3 reaches 8 bytes past the end of the "
              "style's data\n"
              "test.sty: 0x04E0: overlap: Var1 CV1 DRUM of style U2 covers bytes that another structure holds\n"
              "test.sty: 0x04E0: overlap: Var1 CV1 DRUM of style U3 covers bytes that another structure holds\n");
    EXPECT_EQ(check.status, 1);
    // The later styles' runs are views of the first one's bytes.
    const fx::RunResult json = fx::run_stydump_args_on(zero_table(3), "--json test.sty");
    const std::string run = "\"label\": \"Var1 CV1 DRUM\", \"element\": \"Var1\", \"cv\": 1, \"part\": \"DRUM\", "
                            "\"offset\": 1248, \"length\": 8, ";
    const std::string raw_run = run + "\"hex\"";
    const std::string view_run = run + "\"view\": true, \"held_by\": \"styles[0].chord_sequences[0]\"";
    const auto count = [&json](const std::string& text) {
        int found = 0;
        for (std::size_t at = json.out.find(text); at != std::string::npos; at = json.out.find(text, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count(raw_run), 1);
    EXPECT_EQ(count(view_run), 2);
}

// A table of 32,767 entries of len 0 once took gigabytes in every mode.
TEST_F(BoundedInput, ATableOfSharedStylesEndsInLittleMemory) {
    // The runs multiply the memory that the limit bounds; under the address
    // sanitizer, which has no such limit, a few still give every line of
    // --check, at a tenth of the time.
    constexpr int runs = address_sanitizer ? 4 : 40;
    fx::write_file(folder_ + "/zero.sty", zero_table(32767, runs));
    // The status of each mode: --check lists problems, --midi leaves views out.
    // The page once held a range and an index entry per style and run.
    for (const auto& [mode, status] :
         {std::pair{"--json", "0"}, {"--check", "1"}, {"--midi out", "0"}, {"--html", "0"}}) {
        const fx::RunResult result = shell(
            within(262144, fx::stydump_path() + " " + mode + " zero.sty >/dev/null 2>/dev/null; echo $?"));
        EXPECT_EQ(result.out, std::string(status) + "\n") << mode;
    }
    const fx::RunResult lines = shell(fx::stydump_path() + " --check --all zero.sty | wc -l");
    // Each style reads past its data and each run past the style's; every
    // style but the first has its block and its runs as views, and the
    // first a time signature with no name. The entries from 10,923 on lie
    // where their 16-bit distance wraps, on entries before them.
    EXPECT_EQ(lines.out, std::to_string(32767 * (1 + runs) + 32766 * (1 + runs) + 1 + (32767 - 10923)) + "\n");
}

TEST_F(BoundedInput, MemoryThatRunsOutEndsTheToolWithOneLine) {
    if (address_sanitizer) GTEST_SKIP() << "the sanitizer reserves more memory than the limit";
    fx::write_file(folder_ + "/zero.sty", zero_table(32767));
    const fx::RunResult result = shell(within(8000, fx::stydump_path() + " --check zero.sty >/dev/null"));
    EXPECT_EQ(result.err, "stydump: out of memory\n");
    EXPECT_EQ(result.status, 1);
}

// Styles one byte apart, each with blocks and runs of its own: every mode,
// the usage error of a style the file lacks included, ends within a
// limit far below what it once took (875 MiB for 32,767 of them).
TEST_F(BoundedInput, StylesOneByteApartEndInLittleMemoryInEveryMode) {
    fx::write_file(folder_ + "/len1.sty", len1_file(32767, 200000));
    for (const auto& [mode, status] :
         {std::pair{"--json", "0"}, {"--check", "1"}, {"--check --all", "1"}, {"--check --summary", "1"},
          {"--check --files", "1"}, {"--check --style 7 --style U300", "1"}, {"--html", "0"},
          {"--midi out", "0"}, {"--style 1 --json", "0"}, {"--style 2 --html", "0"}, {"--style 99999 --json", "2"},
          {"--style 99999 --check", "2"}}) {
        std::filesystem::remove_all(folder_ + "/out");
        const fx::RunResult result =
            shell(within(98304, fx::stydump_path() + " " + mode + " len1.sty >/dev/null 2>/dev/null; echo $?"));
        EXPECT_EQ(result.out, std::string(status) + "\n") << mode;
    }
    // The text dump is as long as the walk it prints; head ends it.
    const fx::RunResult text =
        shell(within(98304, fx::stydump_path() + " len1.sty | head -c 1000000 | wc -c"));
    EXPECT_EQ(text.out, "1000000\n");
}

// --check lists its problems in file order, each once, whether it holds
// them at once or makes them again in passes over ranges of offsets (here
// some 1.4 million), and its summary counts them all.
TEST_F(BoundedInput, EveryProblemIsListedOnceInFileOrder) {
    fx::write_file(folder_ + "/len1.sty", len1_file(4000, 100000));
    const std::string tool = fx::stydump_path();
    shell(within(98304, tool + " --check --all len1.sty >all.txt; " + tool + " --check --summary len1.sty >summary.txt; " +
                            tool + " --check len1.sty | head -n 100 >first.txt; head -n 100 all.txt >all-first.txt"));
    std::ifstream all(folder_ + "/all.txt");
    std::string line;
    std::size_t lines = 0;
    std::size_t backwards = 0;
    unsigned long long last = 0;
    while (std::getline(all, line)) {
        const unsigned long long offset = std::stoull(line.substr(line.find(": 0x") + 4), nullptr, 16);
        if (lines++ > 0 && offset < last) ++backwards;
        last = offset;
    }
    EXPECT_GT(lines, std::size_t{1} << 20);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(fx::read_file(folder_ + "/summary.txt").substr(0, 10 + std::to_string(lines).size()),
              "len1.sty: " + std::to_string(lines));
    // Of each code 20 lines and one that counts the rest, in the order
    // --all lists them.
    const std::string first = fx::read_file(folder_ + "/first.txt");
    const std::string all_first = fx::read_file(folder_ + "/all-first.txt");
    std::size_t same = 0;
    while (same < first.size() && same < all_first.size() && first[same] == all_first[same]) ++same;
    EXPECT_GT(same, first.find('\n')) << "the first lines differ";
}

// The output of --json and --html is bounded by the input's size: views
// show their content until the budget and name their holder only past it,
// with a views-cut problem; problems past their budget keep the first 1000
// of each code and a count of the rest.
TEST_F(BoundedInput, OutputsAreBoundedByTheInputsSize) {
    const struct {
        const char* name;
        fx::Bytes file;
    } cases[] = {{"zero.sty", zero_table_575k()}, {"random.sty", random_file()}, {"len1.sty", len1_file(32767, 200000)}};
    for (const auto& c : cases) {
        fx::write_file(folder_ + "/" + c.name, c.file);
        const std::string bound = std::to_string(output_bound(c.file.size()));
        const fx::RunResult page = shell(fx::stydump_path() + " --html " + c.name + " | wc -c");
        EXPECT_LE(std::stoull(page.out), output_bound(c.file.size())) << c.name;
        const fx::RunResult json = shell(fx::stydump_path() + " --json " + c.name + " | wc -c");
        EXPECT_LE(std::stoull(json.out), output_bound(c.file.size())) << c.name;
    }
    // The random file's 41,412 problems fit their budget whole; the views
    // and the problems of styles one byte apart do not.
    EXPECT_EQ(shell(fx::stydump_path() + " --json random.sty | grep -c left_out").out, "0\n");
    for (const char* mark : {"views-cut", "left_out"}) {
        EXPECT_NE(shell(fx::stydump_path() + " --json len1.sty | grep -c " + mark).out, "0\n") << mark;
    }
}

// A document whose views name their holder only builds the file it was
// made of, byte for byte: stybuild never reads a view's content.
TEST(BoundedDocuments, CutViewsStillBuildTheIdenticalFile) {
    for (const fx::Bytes& file : {zero_table(40, 3), len1_file(60, 20000)}) {
        FileLayout layout;
        ASSERT_TRUE(lay_out(FileBytes(std::span<const std::uint8_t>(file)), layout));
        DocumentChoice choice;
        choice.view_budget = 1;  // the first view shows its content, the rest are cut
        const std::string document =
            fx::memory_text([&](std::FILE* out) { write_json(layout, "test.sty", out, choice); });
        EXPECT_NE(document.find("\"code\": \"views-cut\""), std::string::npos);
        EXPECT_NE(document.find("\"view\": true, \"held_by\": \"styles[0]"), std::string::npos);
        std::FILE* in = fx::stream_of(fx::Bytes(document.begin(), document.end()));
        StyleDocument parsed;
        std::vector<std::uint8_t> built;
        std::string error;
        ASSERT_TRUE(read_document(in, "doc.json", parsed, error)) << error;
        std::fclose(in);
        ASSERT_TRUE(build_file(parsed, built, error)) << error;
        EXPECT_EQ(built, file);
    }
}

}  // namespace
}  // namespace sty
