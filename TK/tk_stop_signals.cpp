/*
 * Holds, for the life of a tk_stop_signals scope, a handler on each stop signal still at its
 * default action. The handler keeps the first signal, asks the job to stop and, when the scope was
 * made on the job's thread, starts a repeating timer that sends the interrupt signal to that
 * thread. The job, the first signal and the saved earlier actions live at file level, shared by
 * the handlers and the destructor, which puts the earlier actions back.
 */
#include "TK/tk_stop_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/plat_output_file.h"

#ifndef sigev_notify_thread_id
// Where the headers lack the name, it is mapped to the union member that holds the target thread
// id.
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace {

// The job the signals ask to stop, and the first stop signal (0 while none came).
std::atomic<tk_thread_functor*> signalled_job{nullptr};
std::atomic<int> first_signal{0};
std::atomic<bool> scope_exists{false};

// What each signal did before the scope, and whether the scope took it.
struct sigaction previous[NSIG];
bool taken[NSIG];
struct sigaction previous_abort;
struct sigaction previous_file_size;

// The timer that breaks the blocking calls of the job's thread once a stop signal came.
timer_t interrupt_timer;
std::atomic<bool> interrupting{false};

// Leaves the handler with the signal's default action pending: the process ends by it
// as soon as the handler returns.
void default_action(int sig)
{
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_stop_signal(int sig)
{
    const int saved_errno = errno;
    int none = 0;
    // Only the handler that moves the value from 0 wins, so the stop request and the timer happen
    // once per scope.
    if (first_signal.compare_exchange_strong(none, sig)) {
        if (tk_thread_functor* job = signalled_job.load())
            job->request_stop();
        if (interrupting) {
            // First expiry and period are both 10 ms; the timer repeats until the destructor
            // deletes it.
            const timespec every{0, 10 * 1000 * 1000};
            const itimerspec timer{every, every};
            timer_settime(interrupt_timer, 0, &timer, nullptr);
        }
    } else if (sig != SIGPIPE) {
        plat_remove_unfinished_output();
        default_action(sig);
    }
    // The handler may interrupt code that is about to read errno.
    errno = saved_errno;
}

void on_abort(int sig)
{
    plat_remove_unfinished_output();
    default_action(sig);
}

} // namespace

void tk_stop_signals::on_signal_from_elsewhere(int sig)
{
    if (scope_exists)
        on_stop_signal(sig);
    else
        default_action(sig);
}

bool tk_stop_signals::is_stop_signal(int sig)
{
    switch (sig) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGPIPE:
    case SIGALRM:
    case SIGTERM:
    case SIGUSR1:
    case SIGUSR2:
    case SIGXCPU:
    case SIGVTALRM:
    case SIGPROF:
    case SIGPOLL:
    case SIGSTKFLT:
    case SIGPWR:
        return true;
    default:
        // The interrupt signal is left to on_interrupt, which passes on only those sent by other
        // processes.
        return sig >= SIGRTMIN && sig <= SIGRTMAX && sig != tk_interrupt_signal();
    }
}

tk_stop_signals::tk_stop_signals(tk_thread_functor* job, bool job_runs_here)
{
    first_signal = 0;
    signalled_job = job;
    interrupting = false;
    scope_exists = true;
    if (job_runs_here) {
        tk_install_interrupt_handler();
        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = tk_interrupt_signal();
        event.sigev_notify_thread_id = gettid();
        interrupting = timer_create(CLOCK_MONOTONIC, &event, &interrupt_timer) == 0;
    }
    struct sigaction action {};
    action.sa_handler = &on_stop_signal;
    // Every stop signal is blocked while the handler runs, so a second one arrives only after the
    // first has been recorded.
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (is_stop_signal(sig))
            sigaddset(&action.sa_mask, sig);
    for (int sig = 1; sig < NSIG; ++sig) {
        // A failed query leaves the signal untaken; taken is what the destructor restores.
        taken[sig] = is_stop_signal(sig) && sigaction(sig, nullptr, &previous[sig]) == 0 &&
                     previous[sig].sa_handler == SIG_DFL;
        if (taken[sig])
            sigaction(sig, &action, nullptr);
    }
    struct sigaction abort_action {};
    abort_action.sa_handler = &on_abort;
    sigemptyset(&abort_action.sa_mask);
    sigaction(SIGABRT, &abort_action, &previous_abort);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous_file_size);
}

tk_stop_signals::~tk_stop_signals()
{
    // Clearing the flag first stops a later handler from arming a deleted timer.
    if (interrupting.exchange(false))
        timer_delete(interrupt_timer);
    for (int sig = 1; sig < NSIG; ++sig)
        if (taken[sig])
            sigaction(sig, &previous[sig], nullptr);
    sigaction(SIGABRT, &previous_abort, nullptr);
    sigaction(SIGXFSZ, &previous_file_size, nullptr);
    scope_exists = false;
    signalled_job = nullptr;
}

int tk_stop_signals::received()
{
    return first_signal;
}

void tk_end_by_signal(int sig)
{
    signal(sig, SIG_DFL);
    // The signal may be blocked here, as it is inside a stop handler, and raise must deliver it at
    // once.
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, sig);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(sig);
    std::_Exit(128 + sig); // not reached: the default action of these signals ends the process
}
