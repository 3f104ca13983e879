// Fatal, stop and interrupt signals for the sysop's terminal and the file
// a COPY is writing.
#include "host/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/machine/dos_state.h"

namespace host {

namespace {

constexpr int RESTORER_SLOTS = 8;
// Bytes of the handlers' own stack: ample for the restorers and the raise.
constexpr size_t ALTERNATE_STACK_SIZE = 64 * 1024;

struct RestorerSlot {
    std::atomic<TerminalRestorer> restorer{nullptr};
    std::atomic<void*> data{nullptr};
};

RestorerSlot restorer_slots[RESTORER_SLOTS];
std::atomic<int> pending_breaks{0};
std::atomic<unsigned> resumes{0};
bool installed = false;

// The signals whose default action ends the process, besides SIGKILL (which
// cannot be caught), the real-time signals (SIGRTMIN to SIGRTMAX, added at
// install) and those that have owners of their own: SIGHUP and SIGTERM (the
// hang-up flag of host_state), SIGPIPE (ignored there), SIGINT (Ctrl-Break)
// and SIGXFSZ (ignored here, so that a write past the file size limit fails
// with EFBIG and the copy fails as for a full disk).
constexpr int ENDING_SIGNALS[] = {SIGSEGV, SIGBUS,  SIGABRT, SIGFPE,  SIGILL,   SIGQUIT,
                                  SIGTRAP, SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

// The dispositions found at install, per signal number.
struct sigaction previous_actions[NSIG];
bool replaced[NSIG];

// Restores the terminals, removes the file a COPY was writing, then dies by
// the same signal.
void on_fatal_signal(int sig) {
    run_terminal_restorers();
    machine::dos_remove_copy_temporary();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered with the default action when the handler returns
}

// Ctrl-Break: counted for the console to deliver as a key.
void on_interrupt(int) { pending_breaks.fetch_add(1); }

// Continued after a stop: the terminal users redraw.
void on_continue(int) { resumes.fetch_add(1); }

void on_stop(int);

// Sets handler (or SIG_IGN) for sig; previous receives the disposition it
// replaces. True when done. Handlers run on the alternate signal stack, so
// that one runs even when the process's own stack is used up.
bool set_action(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    return sigaction(sig, &action, previous) == 0;
}

// Gives the handlers a stack of their own, allocated once: a SIGSEGV from a
// stack overflow (a low stack limit, say) finds no room on the stack that
// overflowed. The system's own minimum is used when it is larger. An
// alternate stack the thread has already (a sanitizer's run-time sets one
// up for each thread, and frees it when the thread ends) is kept when it
// holds the system's minimum: replacing it would make that run-time free
// our stack as its own.
void install_alternate_stack() {
    static void* alternate_stack = nullptr;  // kept for good: the kernel uses it
    if (alternate_stack != nullptr) return;
    const long minimum = sysconf(_SC_SIGSTKSZ);
    const size_t system_minimum = minimum > 0 ? static_cast<size_t>(minimum) : MINSIGSTKSZ;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= system_minimum)
        return;
    const size_t size = std::max<size_t>(ALTERNATE_STACK_SIZE, system_minimum);
    stack_t stack{};
    stack.ss_sp = std::malloc(size);
    if (stack.ss_sp == nullptr) return;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(stack.ss_sp);
        return;
    }
    alternate_stack = stack.ss_sp;
}

// Installs handler for sig, keeping the disposition it replaces.
void set_handler(int sig, void (*handler)(int)) {
    replaced[sig] = set_action(sig, handler, &previous_actions[sig]);
}

// Puts the terminals back and stops; on continue, takes the signal again.
void on_stop(int) {
    run_terminal_restorers();
    signal(SIGTSTP, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    set_action(SIGTSTP, on_stop, nullptr);
}

}  // namespace

// Installs the handlers once.
void install_fatal_signals() {
    if (installed) return;
    installed = true;
    install_alternate_stack();
    for (int sig : ENDING_SIGNALS) set_handler(sig, on_fatal_signal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) set_handler(sig, on_fatal_signal);
    set_handler(SIGXFSZ, SIG_IGN);
    set_handler(SIGINT, on_interrupt);
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
}

// Puts back the dispositions found at install.
void remove_fatal_signals() {
    if (!installed) return;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (replaced[sig]) sigaction(sig, &previous_actions[sig], nullptr);
        replaced[sig] = false;
    }
    installed = false;
}

// Registers a restorer in a free slot.
int add_terminal_restorer(TerminalRestorer restorer, void* data) {
    for (int i = 0; i < RESTORER_SLOTS; ++i) {
        if (restorer_slots[i].restorer.load() != nullptr) continue;
        restorer_slots[i].data.store(data);
        restorer_slots[i].restorer.store(restorer);
        return i;
    }
    return -1;
}

// Forgets a restorer.
void remove_terminal_restorer(int slot) {
    if (slot < 0 || slot >= RESTORER_SLOTS) return;
    restorer_slots[slot].restorer.store(nullptr);
    restorer_slots[slot].data.store(nullptr);
}

// Runs every registered restorer.
void run_terminal_restorers() {
    for (auto& slot : restorer_slots) {
        TerminalRestorer restorer = slot.restorer.load();
        if (restorer != nullptr) restorer(slot.data.load());
    }
}

// SIGINTs since the last call.
int take_ctrl_breaks() { return pending_breaks.exchange(0); }

// SIGCONTs so far.
unsigned resume_count() { return resumes.load(); }

}  // namespace host
