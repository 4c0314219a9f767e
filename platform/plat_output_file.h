// The destination file a run writes, and the one rule for removing it when the run does
// not finish: only a regular file the run created or truncated, other than the standard
// output or standard error the process started with, and only while its name still leads
// to that file. The XML device and the signal handlers both remove through it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <string>

struct plat_output_file {
    // A regular file that is no standard stream by another name (devices, FIFOs and the
    // standard streams are never removed).
    bool removable = false;
    dev_t device = 0;
    ino_t inode = 0;
    char name[PATH_MAX] = {};     // the name it was opened by
    char resolved[PATH_MAX] = {}; // the same name with its links resolved when it was opened
};

// Notes which files descriptors 1 and 2 are, and which of descriptors 0, 1 and 2 are
// closed. Each closed one is opened on /dev/null the other way round (standard input for
// writing, the output streams for reading), so that no file, log or library connection
// opened later gets a standard stream's number, while a write to a closed output stream
// still fails (EBADF) and its text goes nowhere. Called first in main, before the program
// or a library opens any file.
void plat_note_standard_streams();
// True when the standard descriptor (0, 1 or 2) was closed when the streams were noted.
bool plat_was_closed_at_start(int fd);
// True when the file is the one standard output (descriptor 1) was when noted (never when
// it was closed).
bool plat_is_standard_output(const struct stat& st);
// True when the file is the one standard error (descriptor 2) was when noted.
bool plat_is_standard_error(const struct stat& st);
// Notes the source document: a standard output or standard error started on it takes none
// of the program's own text (plat_text_stream), so that the document is never written.
void plat_note_source_document(const struct stat& st);
// The stream that the program's text meant for standard output (fd 1) or standard error
// (fd 2) goes to: that stream, else the other one when it was started on the source
// document, else null (both were).
std::FILE* plat_text_stream(int fd);
// True when a destination that is the file may be removed: a regular file other than
// standard output and standard error (devices, FIFOs and those streams are never removed).
bool plat_is_removable(const struct stat& st);

// What the descriptor, opened by the name, writes to.
plat_output_file plat_identify_output(int fd, const std::string& name);

// Removes the file when it is removable and both its name and its resolved path still lead
// to it; false when nothing was removed. Async-signal-safe.
bool plat_remove_output(const plat_output_file& file);

// The process's unfinished destination, for the signal handlers: set while a run writes
// a file it would remove on failure, cleared once the file is complete or gone.
void plat_set_unfinished_output(const plat_output_file& file);
void plat_clear_unfinished_output();
// Removes the unfinished destination, if any. Async-signal-safe.
bool plat_remove_unfinished_output();
