/*
 * Keeps, for the whole process, which files the standard streams started on and which destination
 * an unfinished run must delete, and decides whether a file may be deleted at all.
 * plat_note_standard_streams must run first, because the stream comparisons, plat_is_removable and
 * plat_identify_output all read what it records. plat_identify_output captures a destination's
 * device, inode and two names, and plat_remove_output deletes it only while both names still reach
 * that inode. The unfinished record is shared with signal handlers, which read it only while the
 * atomic armed flag is set.
 */
#include "platform/plat_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The record the handlers read. It is written only while not armed.
plat_output_file unfinished;
// A handler claims the record with exchange(false), so each arming allows at most one removal; the
// flag is cleared before every rewrite of the record.
std::atomic<bool> unfinished_armed{false};

// A standard stream as noted at start: its file, or none.
struct stream_file {
    bool open = false;
    dev_t device = 0;
    ino_t inode = 0;
};

stream_file standard_output_file;
stream_file standard_error_file;
// Indexed by descriptor 0 to 2; true when fcntl reported EBADF for it at start.
bool closed_at_start[3] = {false, false, false};
// The standard streams started on the source document.
bool text_kept_off[3] = {false, false, false};

// Returns a record with open false when fstat fails, so is_file then matches no file.
stream_file file_of(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return stream_file();
    return stream_file{true, st.st_dev, st.st_ino};
}

bool is_file(const stream_file& stream, const struct stat& st)
{
    // Requires open, so a stream that was closed or could not be examined matches nothing.
    return stream.open && stream.device == st.st_dev && stream.inode == st.st_ino;
}

// The terminator needs a byte too, so a name of exactly PATH_MAX characters is refused and nothing
// is written.
bool copy_name(char (&to)[PATH_MAX], const char* from)
{
    const size_t n = std::strlen(from);
    if (n >= PATH_MAX)
        return false;
    std::memcpy(to, from, n + 1);
    return true;
}

// Opens a closed standard descriptor on /dev/null, the other way round than the stream is
// used. Descriptors below it are open, so the open takes its number. It stays closed when
// /dev/null cannot be opened.
void hold_closed_stream(int fd)
{
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
        dup2(held, fd);
        close(held);
    }
}

} // namespace

void plat_note_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        // Descriptors are checked in order 0, 1, 2, so when one is held, every lower one is
        // already open and the reopen takes exactly this number.
        closed_at_start[fd] = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        if (closed_at_start[fd])
            hold_closed_stream(fd);
    }
    // Recorded after the holding step: a held stream is /dev/null, and it must not count as
    // standard output or error, so a closed stream gets an empty record.
    standard_output_file = closed_at_start[1] ? stream_file() : file_of(1);
    standard_error_file = closed_at_start[2] ? stream_file() : file_of(2);
}

bool plat_was_closed_at_start(int fd)
{
    // Any descriptor outside 0 to 2 gives false instead of indexing the array.
    return fd >= 0 && fd <= 2 && closed_at_start[fd];
}

bool plat_is_standard_output(const struct stat& st)
{
    return is_file(standard_output_file, st);
}

bool plat_is_standard_error(const struct stat& st)
{
    return is_file(standard_error_file, st);
}

void plat_note_source_document(const struct stat& st)
{
    // When both streams started on the source, both are kept off, and plat_text_stream then
    // returns null for either.
    text_kept_off[1] = plat_is_standard_output(st);
    text_kept_off[2] = plat_is_standard_error(st);
}

std::FILE* plat_text_stream(int fd)
{
    // fd must be 1 or 2. Example: with standard output started on the document (`>> doc.pdf`),
    // plat_text_stream(1) returns stderr; if standard error started there as well, it returns
    // null.
    const int other = fd == 1 ? 2 : 1;
    if (!text_kept_off[fd])
        return fd == 1 ? stdout : stderr;
    if (!text_kept_off[other])
        return other == 1 ? stdout : stderr;
    return nullptr;
}

bool plat_is_removable(const struct stat& st)
{
    return S_ISREG(st.st_mode) && !plat_is_standard_output(st) && !plat_is_standard_error(st);
}

plat_output_file plat_identify_output(int fd, const std::string& name)
{
    plat_output_file file;
    struct stat st {};
    // Every failure returns the default record with removable false, which plat_remove_output and
    // plat_set_unfinished_output treat as nothing to remove.
    if (fstat(fd, &st) != 0 || !plat_is_removable(st) || !copy_name(file.name, name.c_str()))
        return file;
    // With a null buffer realpath allocates the result, so it is freed right after the copy.
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr)
        return file;
    const bool copied = copy_name(file.resolved, resolved);
    std::free(resolved);
    if (!copied)
        return file;
    file.removable = true;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    return file;
}

bool plat_remove_output(const plat_output_file& file)
{
    if (!file.removable)
        return false;
    struct stat by_name {};
    struct stat at_path {};
    // The name, with links followed, must still lead to the noted inode, and the resolved path,
    // with links not followed, must be a regular file with that inode; only then is the resolved
    // path unlinked, so a name that now leads elsewhere is left alone.
    return stat(file.name, &by_name) == 0 && by_name.st_dev == file.device && by_name.st_ino == file.inode &&
           lstat(file.resolved, &at_path) == 0 && S_ISREG(at_path.st_mode) && at_path.st_dev == file.device &&
           at_path.st_ino == file.inode && unlink(file.resolved) == 0;
}

void plat_set_unfinished_output(const plat_output_file& file)
{
    // Disarmed first, so a handler that fires during the copy sees false and never a half-copied
    // record.
    unfinished_armed = false;
    unfinished = file;
    unfinished_armed = file.removable;
}

void plat_clear_unfinished_output()
{
    unfinished_armed = false;
}

bool plat_remove_unfinished_output()
{
    if (!unfinished_armed.exchange(false))
        return false;
    return plat_remove_output(unfinished);
}
