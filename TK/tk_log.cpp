#include "TK/tk_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "TK/tk_fname.h"
#include "TK/tk_stop_signals.h"
#include "TK/tk_utils.h"

namespace {

// Opens the log for writing, as "wb" (flags O_TRUNC) or "ab" (O_APPEND) would. Once a stop
// signal came, nothing waits for the log: a FIFO nobody reads fails to open and a full pipe
// takes what fits, so the stopped run ends at once.
int open_log(const std::string& name, int flags)
{
    if (tk_stop_signals::received() != 0)
        flags |= O_NONBLOCK;
    return open(name.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

// Writes the line; a write broken by a stop signal is not resumed.
void write_line(int fd, const std::string& line)
{
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR || tk_stop_signals::received() != 0)
            return;
    }
}

} // namespace

tk_logger::tk_logger(const char* file, bool enable, int level, bool stamps)
{
    file_name = file ? std::string(file) : default_file_name();
    min_level = level;
    enabled = enable;
    timestamps = stamps;
    if (enabled)
        truncate_once();
}

std::string tk_logger::default_file_name()
{
    tk_file_name name(tk_get_module_path());
    name.set_ext(".log");
    return name.get_full_name();
}

void tk_logger::set_file_name(const char* file)
{
    if (file == nullptr)
        throw tk_mail_assertion("tk_log.cpp", 82);
    file_name = file;
}

void tk_logger::truncate_once()
{
    if (!enabled || truncated)
        return;
    const int fd = open_log(file_name, O_TRUNC);
    if (fd >= 0)
        close(fd);
    truncated = true;
}

void tk_log_write(int level, const char* format, ...)
{
    if (!tk_log_wants(level))
        return;
    tk_logger& log = tk_singleton<tk_logger>::get_instance();
    std::string line;
    if (log.timestamps) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);
        line = stamp;
    }
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t start = line.size();
        line.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(&line[start], static_cast<size_t>(length) + 1, format, again);
        line.resize(start + static_cast<size_t>(length));
    }
    va_end(again);
    if (log.add_crlf)
        line += "\r\n";
    const int fd = open_log(log.file_name, O_APPEND);
    if (fd < 0)
        return;
    write_line(fd, line);
    close(fd);
}
