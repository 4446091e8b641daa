// The dump never writes its input, reports lost output, and the bundled demo
// is the one the fixture builder makes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "fixture.h"
#include "test_folder.h"

namespace sty {
namespace {

TEST(Robustness, AReadOnlyInputIsDumpedAndLeftAsItWas) {
    const std::string dir = fixture::test_folder("readonly");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/demo.sty";
    std::filesystem::remove(path);
    fixture::write_file(path, fixture::demo_file());
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    const fixture::RunResult result = fixture::run_stydump_args("demo.sty", dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("KORG STY file demo.sty"), std::string::npos);

    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mode & 0777, 0444u);
    const fixture::Bytes demo = fixture::demo_file();
    EXPECT_EQ(fixture::read_file(path), std::string(demo.begin(), demo.end()));
    std::filesystem::remove_all(dir);
}

TEST(Robustness, OutputThatCannotBeWrittenIsAFailure) {
    const fixture::RunResult result =
        fixture::run_stydump_args("'" DEMO_PATH "'", ".", "/dev/full");
    EXPECT_EQ(result.err, "stydump: write error: No space left on device\n");
    EXPECT_EQ(result.status, 1);
}

TEST(Robustness, AClosedPipeEndsTheDumpAsForAnyTool) {
    // A wrapped run makes some 400 KB of text, more than a pipe holds, so the
    // dump is still writing when the reader goes away: it ends on SIGPIPE
    // (status 128 + 13), with no write error of its own.
    fixture::Bytes data = fixture::wrapping_block();
    data.resize(0x0500 + 0xFFF0, 0x90);
    const std::string dir = fixture::test_folder("pipe");
    std::filesystem::create_directories(dir);
    fixture::write_file(dir + "/long.sty", fixture::style_file({{"Long", {0, 0, 0}, 0, data, -1}}));
    const std::string command = "cd '" + dir + "' && bash -c '\"$0\" long.sty 2>err | head -c 10 >/dev/null; "
                                "echo ${PIPESTATUS[0]} >status' '" + fixture::stydump_path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fixture::read_file(dir + "/status"), "141\n");
    EXPECT_EQ(fixture::read_file(dir + "/err"), "");
    std::filesystem::remove_all(dir);
}

TEST(Robustness, TheBundledDemoIsTheBuildersDemo) {
    const fixture::Bytes demo = fixture::demo_file();
    EXPECT_EQ(fixture::read_file(DEMO_PATH), std::string(demo.begin(), demo.end()))
        << "examples/demo.sty is out of date: run make_demo examples/demo.sty";
}

}  // namespace
}  // namespace sty
