// Files out, as the tools write them: --midi leaves alone every name in its
// folder that is not a regular file, and stybuild -o follows a link that the
// user named, writes into devices and FIFOs, refuses sockets, keeps a file's
// mode and owner, and leaves no temporary file behind, not even when it is
// ended by a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "test_folder.h"

namespace sty {
namespace {

constexpr uid_t unprivileged = 65534;
// An owner and a group that the tests give a file, as no user of the
// machine.
constexpr uid_t other_owner = 1234;
constexpr gid_t other_group = 5678;

bool is_root() {
    return geteuid() == 0;
}

struct stat status_of(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) info.st_mode = 0;
    return info;
}

class FilesOut : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fixture::test_folder("files-out");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const fixture::Bytes demo = fixture::demo_file();
        demo_.assign(demo.begin(), demo.end());
        fixture::write_file(path("demo.sty"), demo);
        ASSERT_EQ(fixture::run_stydump_args("--json demo.sty", folder_, path("demo.json")).status, 0);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    std::string read(const std::string& name) const { return fixture::read_file(path(name)); }
    void write(const std::string& name, const std::string& text) const {
        fixture::write_file(path(name), fixture::Bytes(text.begin(), text.end()));
    }

    // stybuild -o out of the demo's document, given at most 20 seconds, as
    // the user command runs it (setpriv and its options, or nothing).
    fixture::RunResult build_to(const std::string& out, const std::string& user = "") const {
        return fixture::run_shell(user + " timeout 20 \"" + stybuild_ + "\" -o \"" + out + "\" demo.json", folder_);
    }

    // The temporary files left in a folder.
    std::vector<std::string> temporaries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path(folder))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".sty-", 0) == 0) names.push_back(name);
        }
        return names;
    }

    std::string folder_;
    std::string demo_;
    std::string stybuild_ = fixture::stybuild_path();
};

// What the export of the demo loses, listed after the files of U1 Var1 CV1
// DRUM and BASS (the first two lines) and after the rest.
constexpr const char* demo_cv1_losses =
    "demo.sty: 0x04D4: midi-note-end: a note that sounds past the run's last bar line in U1 Var1 CV1 "
    "DRUM, C#3 at 1.00 of measure 1: it ends at that line in demo-U01-Var1-CV1-DRUM.mid\n"
    "demo.sty: 0x051C: midi-note-end: a note that sounds past the run's last bar line in U1 Var1 CV1 "
    "BASS, C2 at 4.00 of measure 1: it ends at that line in demo-U01-Var1-CV1-BASS.mid\n";
constexpr const char* demo_other_losses =
    "demo.sty: 0x0548: midi-note-end: a note that sounds past the run's last bar line in U1 Var1 CV2 "
    "DRUM, C#3 at 1.00 of measure 1: it ends at that line in demo-U01-Var1-CV2-DRUM.mid\n"
    "demo.sty: 0x0590: midi-note-end: a note that sounds past the run's last bar line in U1 Var1 CV2 "
    "BASS, F2 at 4.00 of measure 1: it ends at that line in demo-U01-Var1-CV2-BASS.mid\n"
    "demo.sty: 0x05BC: midi-plain-measure: 2 MEASURE markers with neither pattern nor start flag in U1 "
    "Pattern 00, the first MEASURE 2: no Marker event carries them in demo-U01-pattern-00.mid\n"
    "demo.sty: 0x05C8: midi-end-track: a run end that the file does not keep in U1 Pattern 00, END TRACK "
    "4: the track's end-of-track event carries no value nor place in demo-U01-pattern-00.mid\n"
    "demo.sty: 0x05D0: midi-plain-measure: 2 MEASURE markers with neither pattern nor start flag in U1 "
    "Pattern 01, the first MEASURE 2: no Marker event carries them in demo-U01-pattern-01.mid\n"
    "demo.sty: 0x05DC: midi-end-track: a run end that the file does not keep in U1 Pattern 01, END TRACK "
    "4: the track's end-of-track event carries no value nor place in demo-U01-pattern-01.mid\n"
    "demo.sty: 0x05E4: midi-plain-measure: 2 MEASURE markers with neither pattern nor start flag in U1 "
    "Pattern 04, the first MEASURE 2: no Marker event carries them in demo-U01-pattern-04.mid\n"
    "demo.sty: 0x05F0: midi-end-track: a run end that the file does not keep in U1 Pattern 04, END TRACK "
    "4: the track's end-of-track event carries no value nor place in demo-U01-pattern-04.mid\n"
    "demo.sty: 0x0AB4: midi-position: an event at or past its measure's end in U2 Var1 CV1 ACC3, CTRL at "
    "4.82 of measure 1 in 3/4: the file places it in a later measure in demo-U02-Var1-CV1-ACC3.mid\n"
    "demo.sty: 0x0AD8: midi-position: 2 events at or past their measure's end in U2 Var2 CV1 BASS, the "
    "first the note G1 at 4.00 of measure 1 in 3/4: the file places them in a later measure in "
    "demo-U02-Var2-CV1-BASS.mid\n"
    "demo.sty: 0x0AE8: midi-plain-measure: 2 MEASURE markers with neither pattern nor start flag in U2 "
    "Pattern 00, the first MEASURE 2: no Marker event carries them in demo-U02-pattern-00.mid\n"
    "demo.sty: 0x0AF4: midi-end-track: a run end that the file does not keep in U2 Pattern 00, END TRACK "
    "4: the track's end-of-track event carries no value nor place in demo-U02-pattern-00.mid\n";

fixture::RunResult export_midi(const std::string& folder, const std::string& into) {
    return fixture::run_shell("timeout 20 \"" + fixture::stydump_path() + "\" --midi \"" + into + "\" demo.sty", folder);
}

TEST_F(FilesOut, MidiLeavesAloneEveryNameInItsFolderThatIsNoRegularFile) {
    const fixture::RunResult fresh = export_midi(folder_, "fresh");
    ASSERT_EQ(fresh.status, 0);
    ASSERT_EQ(fresh.err, std::string(demo_cv1_losses) + demo_other_losses);
    write("precious.txt", "precious");
    std::filesystem::create_directories(path("out"));
    std::filesystem::create_symlink("../precious.txt", path("out/demo-U01-Var1-CV1-DRUM.mid"));
    std::filesystem::create_symlink("../made-through-a-link", path("out/demo-U01-Var1-CV1-ACC1.mid"));
    ASSERT_EQ(mkfifo(path("out/demo-U01-Var1-CV1-BASS.mid").c_str(), 0644), 0);

    const fixture::RunResult result = export_midi(folder_, "out");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "demo.sty: 0x04D0: midi-not-regular: out/demo-U01-Var1-CV1-DRUM.mid is a symbolic link and is left alone: U1 "
              "Var1 CV1 DRUM is not written\n"
              "demo.sty: 0x0500: midi-not-regular: out/demo-U01-Var1-CV1-BASS.mid is a FIFO and is left alone: U1 Var1 CV1 "
              "BASS is not written\n"
              "demo.sty: 0x0528: midi-not-regular: out/demo-U01-Var1-CV1-ACC1.mid is a symbolic link and is left alone: U1 "
              "Var1 CV1 ACC1 is not written\n" +
                  std::string(demo_other_losses));
    // Every other file is written all the same.
    std::string others = fresh.out;
    for (const char* name : {"demo-U01-Var1-CV1-DRUM.mid\n", "demo-U01-Var1-CV1-BASS.mid\n", "demo-U01-Var1-CV1-ACC1.mid\n"}) {
        others.erase(others.find(name), std::strlen(name));
    }
    EXPECT_EQ(result.out, others);
    EXPECT_EQ(read("out/demo-U01-pattern-00.mid"), read("fresh/demo-U01-pattern-00.mid"));
    EXPECT_EQ(read("precious.txt"), "precious");
    EXPECT_EQ(status_of(path("made-through-a-link")).st_mode, 0u);
    EXPECT_TRUE(S_ISLNK(status_of(path("out/demo-U01-Var1-CV1-DRUM.mid")).st_mode));
    EXPECT_TRUE(S_ISFIFO(status_of(path("out/demo-U01-Var1-CV1-BASS.mid")).st_mode));
    EXPECT_EQ(temporaries("out"), std::vector<std::string>());
}

TEST_F(FilesOut, MidiReplacesItsEarlierFilesWhole) {
    ASSERT_EQ(export_midi(folder_, "out").status, 0);
    const std::string fresh = read("out/demo-U01-pattern-00.mid");
    // An earlier export, changed since, with a second name by a hard link
    // and permissions of its own.
    write("out/demo-U01-pattern-00.mid", "earlier");
    ASSERT_EQ(link(path("out/demo-U01-pattern-00.mid").c_str(), path("kept.mid").c_str()), 0);
    ASSERT_EQ(chmod(path("out/demo-U01-pattern-00.mid").c_str(), 0600), 0);
    // The folder, named by the user, may be a link.
    std::filesystem::create_symlink("out", path("out-link"));

    const fixture::RunResult again = export_midi(folder_, "out-link");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, std::string(demo_cv1_losses) + demo_other_losses);
    EXPECT_EQ(read("out/demo-U01-pattern-00.mid"), fresh);
    EXPECT_EQ(status_of(path("out/demo-U01-pattern-00.mid")).st_mode & 07777, 0600u);
    EXPECT_EQ(read("kept.mid"), "earlier");
    EXPECT_EQ(temporaries("out"), std::vector<std::string>());
}

TEST_F(FilesOut, StybuildWritesTheFileALinkLeadsTo) {
    std::filesystem::create_directories(path("other/deeper"));
    write("other/deeper/target.sty", "old");
    ASSERT_EQ(chmod(path("other/deeper/target.sty").c_str(), 0640), 0);
    // A chain: a link to a relative link in another folder, which leads on.
    std::filesystem::create_symlink("other/hop", path("link.sty"));
    std::filesystem::create_symlink("deeper/target.sty", path("other/hop"));
    std::filesystem::create_symlink("made.sty", path("dangling.sty"));

    for (const char* name : {"link.sty", "dangling.sty"}) {
        const fixture::RunResult result = build_to(name);
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.err, "") << name;
        EXPECT_TRUE(S_ISLNK(status_of(path(name)).st_mode)) << name;
    }
    EXPECT_EQ(std::filesystem::read_symlink(path("link.sty")), "other/hop");
    EXPECT_EQ(std::filesystem::read_symlink(path("other/hop")), "deeper/target.sty");
    EXPECT_EQ(read("other/deeper/target.sty"), demo_);
    EXPECT_EQ(status_of(path("other/deeper/target.sty")).st_mode & 07777, 0640u);
    EXPECT_EQ(read("made.sty"), demo_);
    for (const char* folder : {".", "other", "other/deeper"}) EXPECT_EQ(temporaries(folder), std::vector<std::string>());
}

TEST_F(FilesOut, StybuildWritesIntoAFifoOrACharacterDevice) {
    ASSERT_EQ(mkfifo(path("out.fifo").c_str(), 0644), 0);
    const fixture::RunResult fifo = fixture::run_shell("timeout 20 cat out.fifo > read.sty & timeout 20 \"" +
                                                           fixture::stybuild_path() +
                                                           "\" -o out.fifo demo.json; status=$?; wait; exit $status",
                                                       folder_);
    EXPECT_EQ(fifo.status, 0);
    EXPECT_EQ(fifo.err, "");
    EXPECT_EQ(read("read.sty"), demo_);
    EXPECT_TRUE(S_ISFIFO(status_of(path("out.fifo")).st_mode));

    // /dev/null validates a document; a device full takes nothing.
    const fixture::RunResult null = build_to("/dev/null");
    EXPECT_EQ(null.status, 0);
    EXPECT_EQ(null.err, "");
    const struct stat device = status_of("/dev/null");
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    EXPECT_EQ(device.st_rdev, makedev(1, 3));
    const fixture::RunResult full = build_to("/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "stybuild: /dev/full: No space left on device\n");

    // A null device of the test's own, where the machine lets root make one.
    if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(build_to("null").status, 0);
        EXPECT_TRUE(S_ISCHR(status_of(path("null")).st_mode));
    }
    EXPECT_EQ(temporaries("."), std::vector<std::string>());
}

// Binds a Unix socket at name in folder, in a child, which leaves the
// socket's file behind.
bool make_socket(const std::string& folder, const char* name) {
    const pid_t child = fork();
    if (child == 0) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = chdir(folder.c_str()) == 0 && s >= 0 &&
                           bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        _exit(bound ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FilesOut, StybuildRefusesASocketABlockDeviceAndAFolder) {
    ASSERT_TRUE(make_socket(folder_, "sock"));
    std::filesystem::create_directories(path("folder"));
    const bool block = mknod(path("block").c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0;
    const struct {
        const char* name;
        bool (*still)(mode_t);
        const char* err;
    } cases[] = {
        {"sock", [](mode_t m) { return S_ISSOCK(m); },
         "stybuild: sock: is a socket: only a regular file, a FIFO or a character device is written\n"},
        {"folder", [](mode_t m) { return S_ISDIR(m); }, "stybuild: folder: Is a directory\n"},
        {"block", [](mode_t m) { return S_ISBLK(m); },
         "stybuild: block: is a block device: only a regular file, a FIFO or a character device is written\n"},
    };
    for (const auto& c : cases) {
        if (std::string(c.name) == "block" && !block) continue;
        const fixture::RunResult result = build_to(c.name);
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_TRUE(c.still(status_of(path(c.name)).st_mode)) << c.name;
    }
    EXPECT_EQ(temporaries("."), std::vector<std::string>());
}

TEST_F(FilesOut, StybuildKeepsAFilesModeOwnerAndGroup) {
    const struct {
        const char* name;
        mode_t mode;
        bool other_owner;  // owned by another user and group first (as root only)
    } cases[] = {
        {"private.sty", 0600, false},
        {"shared.sty", 0664, false},
        {"theirs.sty", 0640, true},
    };
    for (const auto& c : cases) {
        if (c.other_owner && !is_root()) continue;
        write(c.name, "old");
        ASSERT_EQ(chmod(path(c.name).c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(chown(path(c.name).c_str(), other_owner, other_group), 0);
        }
        const struct stat before = status_of(path(c.name));
        const fixture::RunResult result = build_to(c.name);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(read(c.name), demo_) << c.name;
        const struct stat after = status_of(path(c.name));
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.name;
        EXPECT_EQ(after.st_gid, before.st_gid) << c.name;
    }
    EXPECT_EQ(temporaries("."), std::vector<std::string>());
}

// An unprivileged user keeps the mode always, the group where the user is in
// it, and the owner where it is the user's own; otherwise the new file is the
// user's.
TEST_F(FilesOut, StybuildRunByAnUnprivilegedUserKeepsWhatItMaySet) {
    if (!is_root()) GTEST_SKIP() << "needs root to set up the files of other users";
    const std::string user = "setpriv --reuid=" + std::to_string(unprivileged) +
                             " --regid=" + std::to_string(unprivileged);
    const std::string no_groups = user + " --clear-groups";
    const std::string in_group = user + " --groups=" + std::to_string(other_group);
    // The build folder may lie in a folder only root may enter (a clone in
    // mktemp -d): the user runs a copy of stybuild in the test's folder.
    stybuild_ = path("stybuild");
    std::filesystem::copy_file(fixture::stybuild_path(), stybuild_);
    ASSERT_EQ(chmod(stybuild_.c_str(), 0755), 0);
    if (fixture::run_shell(no_groups + " timeout 20 test -r demo.json", folder_).status != 0 ||
        fixture::run_shell(no_groups + " timeout 20 \"" + stybuild_ + "\" --version", folder_).status != 0) {
        GTEST_SKIP() << "the unprivileged user cannot reach the test's folder or stybuild";
    }
    std::filesystem::create_directories(path("shared"));
    std::filesystem::create_directories(path("locked"));
    ASSERT_EQ(chown(path("shared").c_str(), unprivileged, unprivileged), 0);
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
        const std::string& as;
        uid_t owner_after;
        gid_t group_after;
    } cases[] = {
        {"shared/own.sty", 0600, unprivileged, unprivileged, no_groups, unprivileged, unprivileged},
        {"shared/theirs.sty", 0666, other_owner, other_group, no_groups, unprivileged, unprivileged},
        {"shared/group.sty", 0660, other_owner, other_group, in_group, unprivileged, other_group},
    };
    for (const auto& c : cases) {
        write(c.name, "old");
        ASSERT_EQ(chmod(path(c.name).c_str(), c.mode), 0);
        ASSERT_EQ(chown(path(c.name).c_str(), c.owner, c.group), 0);
        const fixture::RunResult result = build_to(c.name, c.as);
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(read(c.name), demo_) << c.name;
        const struct stat after = status_of(path(c.name));
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(after.st_uid, c.owner_after) << c.name;
        EXPECT_EQ(after.st_gid, c.group_after) << c.name;
    }
    // A folder the user may not write in: the file stays as it was.
    write("locked/out.sty", "old");
    ASSERT_EQ(chmod(path("locked/out.sty").c_str(), 0666), 0);
    const fixture::RunResult locked = build_to("locked/out.sty", no_groups);
    EXPECT_EQ(locked.status, 1);
    EXPECT_EQ(locked.err, "stybuild: locked/out.sty: Permission denied\n");
    EXPECT_EQ(read("locked/out.sty"), "old");
    for (const char* folder : {"shared", "locked"}) EXPECT_EQ(temporaries(folder), std::vector<std::string>());
}

// A file of several names: the name written gets a new file, and the other
// names keep the old bytes, as a copy kept by a hard link should.
TEST_F(FilesOut, StybuildGivesTheNameItWritesANewFileAndLeavesItsOtherLinks) {
    write("out.sty", "old");
    ASSERT_EQ(link(path("out.sty").c_str(), path("backup.sty").c_str()), 0);
    const fixture::RunResult result = build_to("out.sty");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read("out.sty"), demo_);
    EXPECT_EQ(read("backup.sty"), "old");
    EXPECT_EQ(status_of(path("out.sty")).st_nlink, 1u);
    EXPECT_EQ(status_of(path("backup.sty")).st_nlink, 1u);
}

TEST_F(FilesOut, StybuildWritesANameOf250Characters) {
    const std::string name(250, 'n');
    const fixture::RunResult result = build_to(name);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read(name), demo_);
    EXPECT_EQ(temporaries("."), std::vector<std::string>());
}

// The signals that end a tool and that it may catch.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM};

// stybuild reads its document from a FIFO that holds half of it, with its
// temporary file made, and is ended by a signal there.
TEST_F(FilesOut, StybuildEndedByASignalLeavesNoTemporaryFile) {
    const std::string document = read("demo.json");
    write("out.sty", "before");
    for (const int signal : ending_signals) {
        ASSERT_EQ(mkfifo(path("doc.fifo").c_str(), 0644), 0);
        const pid_t child = fork();
        if (child == 0) {
            // As a shell starts it: none of the signals ignored.
            for (const int reset : ending_signals) std::signal(reset, SIG_DFL);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            if (chdir(folder_.c_str()) == 0) {
                execl(fixture::stybuild_path().c_str(), "stybuild", "-o", "out.sty", "doc.fifo", nullptr);
            }
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Opened once stybuild reads it, for at most 10 seconds.
        int writer = -1;
        for (int wait = 0; wait < 1000 && writer < 0; ++wait) {
            writer = open(path("doc.fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(writer, 0);
        ASSERT_EQ(fcntl(writer, F_SETFL, 0), 0);
        const std::string half = document.substr(0, document.size() / 2);
        ASSERT_EQ(::write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
        // The temporary file stands while the document is read.
        bool made = false;
        for (int wait = 0; wait < 1000 && !made; ++wait) {
            made = !temporaries(".").empty();
            if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(made) << strsignal(signal);
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << ": " << status;
        EXPECT_EQ(temporaries("."), std::vector<std::string>()) << strsignal(signal);
        EXPECT_EQ(read("out.sty"), "before") << strsignal(signal);
        std::filesystem::remove(path("doc.fifo"));
    }
}

// A write past the file size limit is a failed write, not the end of the
// tool: its temporary file is removed, the reason given, OUT left as it was.
TEST_F(FilesOut, StybuildPastTheFileSizeLimitSaysSoAndLeavesNoTemporaryFile) {
    // The demo and 200 000 bytes more, a gap the document carries along.
    fixture::Bytes long_file(demo_.begin(), demo_.end());
    long_file.resize(long_file.size() + 200000, 0x5A);
    fixture::write_file(path("long.sty"), long_file);
    ASSERT_EQ(fixture::run_stydump_args("--json long.sty", folder_, path("long.json")).status, 0);
    write("out.sty", "before");
    // 100 blocks of 1024 bytes: half the file.
    const fixture::RunResult result =
        fixture::run_shell("ulimit -f 100; timeout 20 \"" + stybuild_ + "\" -o out.sty long.json", folder_);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "stybuild: out.sty: File too large\n");
    EXPECT_EQ(read("out.sty"), "before");
    EXPECT_EQ(temporaries("."), std::vector<std::string>());
}

// /dev/stdout and /proc/self/fd/N lead to a pipe, which is written to as a
// FIFO is.
TEST_F(FilesOut, StybuildWritesThroughTheLinkOfAPipe) {
    const struct {
        const char* out;
        const char* redirection;
    } cases[] = {
        {"/dev/stdout", ""},
        {"/proc/self/fd/1", ""},
        {"/proc/self/fd/3", "3>&1 >/dev/null"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(path("read.sty"));
        const fixture::RunResult result = fixture::run_shell(
            "{ timeout 20 \"" + stybuild_ + "\" -o " + c.out + " demo.json " + c.redirection +
                "; echo $? >status; } | cat >read.sty",
            folder_);
        EXPECT_EQ(result.err, "") << c.out;
        EXPECT_EQ(read("status"), "0\n") << c.out;
        EXPECT_EQ(read("read.sty"), demo_) << c.out;
    }
    EXPECT_EQ(temporaries("."), std::vector<std::string>());
}

// The last line of a text, its newline included.
std::string last_line(const std::string& text) {
    const std::size_t end = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
    return end == std::string::npos ? text : text.substr(end + 1);
}

// A full device takes no byte of any output, and every tool and mode says
// why. The file's page and dump end with a write that the stream drops
// whole, reason and all, so that only the reason noted when it failed is
// left to give.
TEST_F(FilesOut, AFullDeviceIsNamedAsSuchInEveryMode) {
    fixture::Bytes run;
    for (int i = 0; i < 2500; ++i) {
        fixture::append(run, fixture::note_event(static_cast<std::uint16_t>(i * 24 % 384),
                                                 static_cast<std::uint8_t>(36 + i % 48), 100, 24));
    }
    fixture::append(run, fixture::end_track_event(0));
    std::vector<fixture::Bytes> runs(216);
    runs.push_back(run);
    fixture::Bytes block = fixture::empty_block();
    fixture::put_u8(block, 11, 90);
    fixture::put_u8(block, 12, 19);
    fixture::write_file(path("notes.sty"),
                        fixture::style_file({{"Notes", {0, 0x40, 1}, 1, fixture::style_data(block, runs)}}));
    ASSERT_EQ(fixture::run_stydump_args("--json notes.sty", folder_, path("notes.json")).status, 0);
    const std::string stydump = "timeout 20 \"" + fixture::stydump_path() + "\" ";
    const std::string stybuild = "timeout 20 \"" + stybuild_ + "\" ";
    const struct {
        std::string command;
        const char* err;
    } cases[] = {
        {stydump + "notes.sty", "stydump: write error: No space left on device\n"},
        {stydump + "--json notes.sty", "stydump: write error: No space left on device\n"},
        {stydump + "--html notes.sty", "stydump: write error: No space left on device\n"},
        {stydump + "--check --all notes.sty", "stydump: write error: No space left on device\n"},
        {stydump + "--check --summary notes.sty", "stydump: write error: No space left on device\n"},
        {stydump + "--midi midi notes.sty", "stydump: write error: No space left on device\n"},
        {stybuild + "notes.json", "stybuild: write error: No space left on device\n"},
        {stybuild + "-o /dev/full notes.json", "stybuild: /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const fixture::RunResult result = fixture::run_shell(c.command + " >/dev/full", folder_);
        EXPECT_EQ(result.status, 1) << c.command;
        // Before it, the lines that name the file's problems (of its values,
        // of its MIDI files).
        EXPECT_EQ(last_line(result.err), c.err) << c.command;
    }
}

}  // namespace
}  // namespace sty
