#include "output/output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "format/printed.h"

namespace sty {

namespace {

// The signals that end a tool and that it may catch: an interrupt from the
// terminal, a request to terminate, the terminal hanging up, a reader of a
// pipe gone, a file grown past the size limit, the two signals left to
// users, and an alarm. SIGPROF and SIGVTALRM belong to profilers, which
// catch them themselves, and SIGQUIT asks for a core as it stands.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM};

// ".sty-" and ten letters or digits: short enough to fit in any folder
// whose files' names fit, random enough that a stale name is never met.
constexpr char temporary_prefix[] = ".sty-";
constexpr std::size_t temporary_letters = 10;
constexpr std::size_t temporary_name_size = sizeof temporary_prefix - 1 + temporary_letters;
constexpr char name_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int temporary_attempts = 100;

// How long a chain of symbolic links is followed, as the kernel does.
constexpr int most_links = 40;

// The temporary file that a signal removes: its folder and name, set while
// the signals are held, so that the handler sees either none or both.
volatile std::sig_atomic_t removal_armed = 0;
int removal_folder = -1;
char removal_name[temporary_name_size + 1];

// Whether a signal is the kernel's answer to this process's own write past
// the file size limit. That write then fails with EFBIG, and the tool says
// so and removes its temporary file as for any failed write; a SIGXFSZ sent
// by another process ends the tool as the other signals do.
bool is_own_file_size_limit(int signal, const siginfo_t* info) {
    return signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid();
}

void remove_temporary_and_end(int signal, siginfo_t* info, void*) {
    if (is_own_file_size_limit(signal, info)) return;
    if (removal_armed != 0) unlinkat(removal_folder, removal_name, 0);
    // The signal, held until the handler returns, then ends the tool as it
    // would have without one.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    raise(signal);
}

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : ending_signals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_sigaction = remove_temporary_and_end;
        handler.sa_flags = SA_SIGINFO;
        sigemptyset(&handler.sa_mask);
        for (int other : ending_signals) sigaddset(&handler.sa_mask, other);
        sigaction(signal, &handler, nullptr);
    }
}

// Holds the ending signals for its lifetime, so that a temporary file is
// made and registered, or renamed and forgotten, as one step.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : ending_signals) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

std::string temporary_name() {
    unsigned char random[temporary_letters];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No random source: the time and the process make a name that the
        // exclusive creation still checks.
        unsigned long long seed = static_cast<unsigned long long>(std::time(nullptr)) * 1000003u ^
                                  static_cast<unsigned long long>(getpid()) ^ static_cast<unsigned long long>(clock());
        for (unsigned char& byte : random) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name = temporary_prefix;
    for (unsigned char byte : random) name += name_letters[byte % (sizeof name_letters - 1)];
    return name;
}

// Makes a new file of a fresh name in folder, registered for removal on a
// signal; its descriptor, or -1 with errno set.
int create_temporary(int folder, mode_t mode, std::string& name) {
    SignalsHeld held;
    install_handlers();
    for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
        name = temporary_name();
        const int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file >= 0) {
            removal_folder = folder;
            std::memcpy(removal_name, name.c_str(), name.size() + 1);
            removal_armed = 1;
            return file;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void remove_temporary(int folder, const std::string& name) {
    SignalsHeld held;
    unlinkat(folder, name.c_str(), 0);
    removal_armed = 0;
}

// Renames the temporary file over name; on a failure the temporary file is
// removed. 0, or the reason.
int rename_temporary(int folder, const std::string& temporary, const char* name) {
    SignalsHeld held;
    const int reason = renameat(folder, temporary.c_str(), folder, name) == 0 ? 0 : errno;
    if (reason != 0) unlinkat(folder, temporary.c_str(), 0);
    removal_armed = 0;
    return reason;
}

// Gives the new file the mode of the one it replaces and, as far as the
// user may set them, its owner and group. 0, or the reason.
int keep_attributes(int file, mode_t mode, uid_t owner, gid_t group) {
    struct stat made {};
    if (fstat(file, &made) != 0) return errno;
    if ((made.st_uid != owner || made.st_gid != group) && fchown(file, owner, group) != 0 &&
        made.st_gid != group && fchown(file, static_cast<uid_t>(-1), group) != 0) {
        // The user may set neither: the new file is the user's own.
    }
    // After the owner, since a change of owner clears the set-user-ID bits.
    return fchmod(file, mode & 07777) == 0 ? 0 : errno;
}

std::string refusal(Standing standing) {
    return printed("is %s: only a regular file, a FIFO or a character device is written", standing_text(standing));
}

// The folder part of a path, with its slash ("a/b/" of "a/b/c", "" of "c").
std::string folder_part(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows the chain of symbolic links from path to the name at its end,
// which is missing or no link; info is what stands there (a mode of 0 when
// missing). 0, or the reason.
int follow_links(std::string& path, struct stat& info) {
    for (int hops = 0;; ++hops) {
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return errno;
            info.st_mode = 0;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) return 0;
        if (hops == most_links) return ELOOP;
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) == sizeof target) return ENAMETOOLONG;
        const std::string text(target, static_cast<std::size_t>(length));
        path = text.front() == '/' ? text : folder_part(path) + text;
    }
}

// A temporary file in folder that no name leads to: O_TMPFILE, or, where
// the file system lacks it, a fresh name removed at once. Its descriptor,
// or -1 with errno set.
int nameless_file(const std::string& folder) {
    const int file = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return file;
    std::string pattern = folder + "/" + temporary_prefix + "XXXXXX";
    SignalsHeld held;
    const int made = mkostemp(pattern.data(), O_CLOEXEC);
    if (made >= 0) unlink(pattern.c_str());
    return made;
}

// The reason of the first failed write to standard output, or 0.
int stdout_failure = 0;

}  // namespace

void note_failed_write(std::FILE* stream) {
    if (stream == stdout && stdout_failure == 0) stdout_failure = errno != 0 ? errno : EIO;
}

int first_failed_write_to_stdout() {
    return stdout_failure;
}

std::string temporary_folder() {
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && named[0] != '\0' ? named : "/tmp";
}

std::FILE* unnamed_temporary_file() {
    const int file = nameless_file(temporary_folder());
    if (file < 0) return nullptr;
    std::FILE* stream = fdopen(file, "w+b");
    if (stream == nullptr) {
        const int reason = errno;
        close(file);
        errno = reason;
    }
    return stream;
}

int write_all(int file, const std::uint8_t* bytes, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(file, bytes + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

Standing standing_of(mode_t mode) {
    if (S_ISREG(mode)) return Standing::regular;
    if (S_ISDIR(mode)) return Standing::directory;
    if (S_ISLNK(mode)) return Standing::symlink;
    if (S_ISFIFO(mode)) return Standing::fifo;
    if (S_ISCHR(mode)) return Standing::character_device;
    if (S_ISBLK(mode)) return Standing::block_device;
    if (S_ISSOCK(mode)) return Standing::socket;
    return Standing::other;
}

const char* standing_text(Standing standing) {
    switch (standing) {
        case Standing::missing: return "missing";
        case Standing::regular: return "a regular file";
        case Standing::directory: return "a directory";
        case Standing::symlink: return "a symbolic link";
        case Standing::fifo: return "a FIFO";
        case Standing::character_device: return "a character device";
        case Standing::block_device: return "a block device";
        case Standing::socket: return "a socket";
        case Standing::other: break;
    }
    return "not a regular file";
}

NamedOutput::~NamedOutput() {
    if (file_ >= 0) close(file_);
    if (!temporary_.empty()) remove_temporary(folder_, temporary_);
    if (folder_ >= 0) close(folder_);
}

bool NamedOutput::open(const char* path, std::string& error) {
    struct stat named {};
    if (lstat(path, &named) != 0) {
        if (errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        return open_temporary(path, nullptr, error);
    }
    std::string final_path = path;
    struct stat target = named;
    if (S_ISLNK(named.st_mode)) {
        const bool leads_somewhere = stat(path, &target) == 0;
        if (!leads_somewhere && errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        if (!leads_somewhere) {
            // A dangling link: the file is made where its chain ends.
            if (const int reason = follow_links(final_path, target); reason != 0) {
                error = std::strerror(reason);
                return false;
            }
        } else if (S_ISREG(target.st_mode)) {
            // The file the link leads to, by the kernel's own reading (which
            // knows the links of /proc), so that its temporary file is made
            // beside it.
            char* real = realpath(path, nullptr);
            if (real == nullptr) {
                error = std::strerror(errno);
                return false;
            }
            final_path = real;
            std::free(real);
        }
        // A FIFO or a device is opened through the link itself: the links
        // /dev/stdout and /proc/self/fd/N of a pipe name no path.
    }
    if (target.st_mode == 0) return open_temporary(final_path, nullptr, error);
    const Standing standing = standing_of(target.st_mode);
    switch (standing) {
        case Standing::regular: return open_temporary(final_path, &target, error);
        case Standing::fifo:
        case Standing::character_device: return open_direct(path, error);
        case Standing::directory: error = std::strerror(EISDIR); return false;
        default: error = refusal(standing); return false;
    }
}

bool NamedOutput::open_temporary(const std::string& path, const struct stat* existing, std::string& error) {
    const std::string folder = folder_part(path);
    name_ = path.substr(folder.size());
    if (name_.empty()) {
        error = std::strerror(EISDIR);
        return false;
    }
    folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    // A new file gets the permissions the umask leaves; one that replaces a
    // file is private until it has that file's attributes.
    file_ = create_temporary(folder_, existing != nullptr ? 0600 : 0666, temporary_);
    if (file_ < 0) {
        error = std::strerror(errno);
        temporary_.clear();
        return false;
    }
    if (existing != nullptr) {
        replaces_ = true;
        mode_ = existing->st_mode;
        owner_ = existing->st_uid;
        group_ = existing->st_gid;
    }
    return true;
}

bool NamedOutput::open_direct(const char* path, std::string& error) {
    file_ = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (file_ < 0 || fstat(file_, &opened) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const Standing standing = standing_of(opened.st_mode);
    if (standing != Standing::fifo && standing != Standing::character_device) {
        // Changed since it was looked at: nothing is written into it.
        error = standing == Standing::directory ? std::strerror(EISDIR) : refusal(standing);
        return false;
    }
    direct_ = true;
    return true;
}

bool NamedOutput::write(const std::uint8_t* bytes, std::size_t size, std::string& error) {
    const int reason = write_all(file_, bytes, size);
    if (reason != 0) error = std::strerror(reason);
    return reason == 0;
}

bool NamedOutput::commit(std::string& error) {
    int reason = 0;
    if (!direct_) {
        reason = fsync(file_) == 0 ? 0 : errno;
        if (reason == 0 && replaces_) reason = keep_attributes(file_, mode_, owner_, group_);
    }
    if (close(file_) != 0 && reason == 0) reason = errno;
    file_ = -1;
    if (!direct_) {
        if (reason == 0) {
            reason = rename_temporary(folder_, temporary_, name_.c_str());
        } else {
            remove_temporary(folder_, temporary_);
        }
        temporary_.clear();
    }
    if (reason != 0) error = std::strerror(reason);
    return reason == 0;
}

OutputFolder::~OutputFolder() {
    if (folder_ >= 0) close(folder_);
}

bool OutputFolder::open(const char* path, std::string& error) {
    std::error_code made;
    std::filesystem::create_directories(path, made);
    if (made) {
        error = made.message();
        return false;
    }
    folder_ = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) error = std::strerror(errno);
    return folder_ >= 0;
}

OutputFolder::Result OutputFolder::write(const char* name, const std::uint8_t* bytes, std::size_t size,
                                         std::string& detail) {
    struct stat existing {};
    const bool exists = fstatat(folder_, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
        detail = std::strerror(errno);
        return Result::failed;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        detail = standing_text(standing_of(existing.st_mode));
        return Result::left_alone;
    }
    std::string temporary;
    const int file = create_temporary(folder_, exists ? 0600 : 0666, temporary);
    if (file < 0) {
        detail = std::strerror(errno);
        return Result::failed;
    }
    int reason = write_all(file, bytes, size);
    if (reason == 0 && exists) reason = keep_attributes(file, existing.st_mode, existing.st_uid, existing.st_gid);
    if (close(file) != 0 && reason == 0) reason = errno;
    if (reason == 0) {
        reason = rename_temporary(folder_, temporary, name);
    } else {
        remove_temporary(folder_, temporary);
    }
    if (reason != 0) detail = std::strerror(reason);
    return reason == 0 ? Result::written : Result::failed;
}

}  // namespace sty
