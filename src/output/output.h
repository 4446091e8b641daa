// Files out, written as careful tools write them: never through a link found
// in a folder, never replacing a device or a FIFO, an existing file keeping
// its mode and owner, and no temporary file left behind, not even when the
// tool is ended by a signal it may catch.
//
// New bytes go to a temporary file of a short name of its own (".sty-"
// and ten random letters) in the folder of the file they are for, and are
// renamed over that file's name when they are complete: an existing file is
// replaced whole or not at all, and the temporary name fits wherever the
// final name does. While a temporary file exists, SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2 and SIGALRM remove it and then end the
// tool as they would have (a signal that the tool was started with ignored
// stays ignored; SIGPROF and SIGVTALRM are left to profilers). A write past
// the file size limit is no signal for the tool but a write that fails, with
// "File too large", as one fails on a full disk with "No space left on
// device": the temporary file is removed and the reason given.
//
// One temporary file exists at a time in a process.
//
// A replaced file's other hard links keep its old bytes: the name written
// gets a new file, as with any rename, and a copy kept by hard link (as
// backups made with hard links are) is never changed behind its back.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sty {

// What stands at a name: a regular file or what a tool must not replace.
enum class Standing { missing, regular, directory, symlink, fifo, character_device, block_device, socket, other };

// What a file of the mode st_mode is.
Standing standing_of(mode_t mode);

// "a symbolic link", "a FIFO", ...: the kind of a name that is not a regular
// file, for sentences.
const char* standing_text(Standing standing);

// The C library's stream drops the bytes of a write that fails, and a flush
// that then finds nothing left to write gives no reason. The writers of the
// tools' output note every failed write to a stream here, at once, so that
// a tool names the first reason ("No space left on device", "File too
// large") and not a mere "Input/output error". Only standard output's first
// reason is kept: errno, or EIO when it holds none.
void note_failed_write(std::FILE* stream);
// The reason of the first failed write to standard output noted, or 0.
int first_failed_write_to_stdout();

// Writes size bytes to the descriptor file, through interruptions and short
// writes: 0, or the reason they were not all written.
int write_all(int file, const std::uint8_t* bytes, std::size_t size);

// The folder for a tool's own temporary files: TMPDIR, or /tmp when it is
// unset or empty.
std::string temporary_folder();

// A file of the tool's own, for bytes it must read back (a copy of standard
// input): in temporary_folder(), and nameless from the start, so that it is
// gone when it is closed, whatever ends the tool. It is made with O_TMPFILE
// where the file system offers it, and otherwise under a fresh name that is
// removed at once, the ending signals held in between. Open for reading and
// writing; null with the reason in errno.
std::FILE* unnamed_temporary_file();

// A file that the user named, as a careful editor writes it:
// - a missing name becomes a new file, with the permissions the umask
//   leaves of 0666;
// - a regular file is replaced, keeping its mode and, where the user may set
//   them, its owner and group (as root always; otherwise the group when the
//   user is in it, and the file becomes the user's);
// - a symbolic link stays as it is, and the file it leads to (through any
//   chain of links, made when missing) is written as above, its temporary
//   file beside it;
// - a character device or a FIFO is written to directly, neither truncated
//   nor replaced (so /dev/null takes the bytes and stays what it is);
// - a directory, a socket or a block device is refused.
// Every failure leaves the name as it was.
class NamedOutput {
public:
    NamedOutput() = default;
    NamedOutput(const NamedOutput&) = delete;
    NamedOutput& operator=(const NamedOutput&) = delete;
    // Removes a temporary file not committed.
    ~NamedOutput();

    // Opens path for writing; a FIFO's opening waits for its reader. False
    // with the reason ("Is a directory", "is a socket: ...") in error.
    bool open(const char* path, std::string& error);
    bool write(const std::uint8_t* bytes, std::size_t size, std::string& error);
    // Puts the bytes written in place: renames the temporary file over the
    // name, or closes the device or FIFO.
    bool commit(std::string& error);

private:
    bool open_temporary(const std::string& path, const struct stat* existing, std::string& error);
    bool open_direct(const char* path, std::string& error);

    int folder_ = -1;        // the folder of the file written, while a temporary file is used
    int file_ = -1;          // the temporary file, or the device or FIFO itself
    std::string temporary_;  // the temporary file's name in folder_
    std::string name_;       // the final name in folder_
    bool direct_ = false;    // file_ is the device or FIFO itself
    bool replaces_ = false;  // a regular file is replaced, and its attributes are kept:
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

// A folder that the user named (a symbolic link to a folder is followed),
// into which a tool writes files of its own names. Nothing in it that is not
// a regular file is followed, opened or replaced.
class OutputFolder {
public:
    enum class Result { written, left_alone, failed };

    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // Opens path, made with its parents when missing. False with the reason
    // in error.
    bool open(const char* path, std::string& error);

    // Writes the file name (a name without a slash) in the folder: a missing
    // name becomes a new file, a regular file is replaced as a NamedOutput
    // replaces it, whole or not at all, but without waiting for the bytes to
    // reach the disk (which would make an export of thousands of small files
    // some twenty times slower). A name that is anything else (a symbolic link, dangling or
    // not, a FIFO, a device, a socket, a directory) is left alone, and detail
    // says what it is ("a symbolic link"); on a failure, detail is the reason.
    Result write(const char* name, const std::uint8_t* bytes, std::size_t size, std::string& detail);

private:
    int folder_ = -1;
};

}  // namespace sty
