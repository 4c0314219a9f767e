// The console build of the error handler's report: plain text on standard output (never
// into the source document, plat_text_stream).
#include <cstdio>
#include <cstdlib>

#include "TK/tk_error.h"
#include "TK/tk_log.h"
#include "platform/plat_output_file.h"

// Level 2 ends the process at once with a one-line report, level 1 reports and exits with -1, and
// any other level reports and returns so the caller can go on.
void error_handler::handle(const tk_exception& e, bool /*can_continue*/)
{
    tk_log(2, "error_handler::handle");
    if (e.level == 2) {
        tk_log(3, "Internal error:\n%s", e.what());
        if (std::FILE* out = plat_text_stream(1)) {
            std::fprintf(out, "Internal error: %s\n", e.what());
            std::fflush(out);
        }
        std::exit(-1);
    }
    std::string message = make_message(e);
    tk_log(3, "Error:\n%s", message.c_str());
    // Newlines become spaces, so the printed report is one line under the "Error:" header, while
    // the log keeps the original lines.
    for (char& c : message)
        if (c == '\n')
            c = ' ';
    std::FILE* out = plat_text_stream(1);
    // quiet suppresses only the printed copy; the log line above is written either way.
    if (!quiet && out != nullptr) {
        std::fputs("Error:\n", out);
        std::fflush(out);
        std::fprintf(out, "%s\n", message.c_str());
        std::fflush(out);
    }
    if (e.level == 1) {
        tk_log(1, "Got 1-level error");
        std::exit(-1);
    }
    tk_log(1, "Got 0-level error");
}
