// The stop signals of a run: every signal whose default action ends the process.
#pragma once

#include "TK/tk_threa.h"

// While it exists, every signal whose default action ends the process is a stop signal:
// SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
// SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR and the real-time signals (the one that breaks
// blocked calls, tk_interrupt_signal, when another process sends it). The first one asks
// the job to stop (the run ends at its next poll and removes its unfinished destination)
// and is remembered; a second one removes the unfinished destination itself and ends the
// process by that signal at once.
// A broken pipe after the first signal is no second one: the write that met it fails and
// the run goes on ending. SIGABRT (the PDF core aborts when it runs out of memory) removes
// the unfinished destination on the way out too. Only signals at their default action are
// taken: one ignored from the start stays ignored (as nohup asks for the hang-up).
// Interrupted system calls are not resumed: a write blocked on a full pipe or an open of a
// FIFO nobody reads returns, and the run sees the stop request. SIGXFSZ is ignored
// meanwhile, so that a write past the file-size limit fails (EFBIG) as any failed write
// does instead of ending the process with a cut file.
class tk_stop_signals {
public:
    // job_runs_here: the job runs on the thread that makes the scope (the console program).
    // Once a stop signal came, that thread's blocking system calls are broken every 10 ms
    // until the scope ends, so that none entered just after the signal (a write to a full
    // pipe, the open of a FIFO nobody reads) can wait.
    explicit tk_stop_signals(tk_thread_functor* job, bool job_runs_here = false);
    ~tk_stop_signals();
    tk_stop_signals(const tk_stop_signals&) = delete;
    tk_stop_signals& operator=(const tk_stop_signals&) = delete;

    // The first stop signal since the last scope was made; 0 while none came.
    static int received();
    // True for the signals a scope takes as stop signals.
    static bool is_stop_signal(int sig);
    // The interrupt signal sent by another process (its handler calls this): a stop signal
    // while a scope exists, else it ends the process. Async-signal-safe.
    static void on_signal_from_elsewhere(int sig);
};

// Ends the process as the signal's default action does, so the caller sees its status.
[[noreturn]] void tk_end_by_signal(int sig);
