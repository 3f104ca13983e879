// Fatal, stop and interrupt signals for the sysop's terminal.
#include "platform/host/fatal_signals.h"

#include <signal.h>

#include <atomic>

namespace host {

namespace {

constexpr int RESTORER_SLOTS = 8;

struct RestorerSlot {
    std::atomic<TerminalRestorer> restorer{nullptr};
    std::atomic<void*> data{nullptr};
};

RestorerSlot restorer_slots[RESTORER_SLOTS];
std::atomic<int> pending_breaks{0};
std::atomic<unsigned> resumes{0};
bool installed = false;

// The signals handled here: the first six end the process, after the
// terminals are put back.
constexpr int HANDLED_SIGNALS[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGQUIT,
                                   SIGINT, SIGTSTP, SIGCONT};
constexpr int HANDLED_COUNT = sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0];
struct sigaction previous_actions[HANDLED_COUNT];

// Restores the terminals, then dies by the same signal.
void on_fatal_signal(int sig) {
    run_terminal_restorers();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered with the default action when the handler returns
}

// Ctrl-Break: counted for the console to deliver as a key.
void on_interrupt(int) { pending_breaks.fetch_add(1); }

// Continued after a stop: the terminal users redraw.
void on_continue(int) { resumes.fetch_add(1); }

void on_stop(int);

// Installs handler for sig with every signal of ours blocked while it runs.
void set_handler(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, previous);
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
    set_handler(SIGTSTP, on_stop, nullptr);
}

}  // namespace

// Installs the handlers once.
void install_fatal_signals() {
    if (installed) return;
    installed = true;
    for (int i = 0; i < HANDLED_COUNT; ++i) {
        int sig = HANDLED_SIGNALS[i];
        void (*handler)(int) = on_fatal_signal;
        if (sig == SIGINT) handler = on_interrupt;
        if (sig == SIGTSTP) handler = on_stop;
        if (sig == SIGCONT) handler = on_continue;
        set_handler(sig, handler, &previous_actions[i]);
    }
}

// Puts back the dispositions found at install.
void remove_fatal_signals() {
    if (!installed) return;
    for (int i = 0; i < HANDLED_COUNT; ++i) sigaction(HANDLED_SIGNALS[i], &previous_actions[i], nullptr);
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
