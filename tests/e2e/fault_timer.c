/* Injects one fault into a running door and measures, in this one process,
 * how long the door took from the fault to its exit, for the end-to-end
 * hang-up tests:
 *
 *   fault_timer PID signal SIG [GO]   sends signal SIG (HUP, TERM, INT or a
 *                                     number) to the door
 *   fault_timer PID kill OTHER [GO]   sends SIGTERM to process OTHER (the
 *                                     caller's program: its connection drops)
 *   fault_timer PID close FD [GO]     closes descriptor FD, which this process
 *                                     inherited (the caller's side of the
 *                                     line: when it held the last copy, the
 *                                     door sees end of file)
 *
 * With GO, the fault waits until the file GO exists: the shell that started
 * this in the background first drops its own copy of FD, then creates GO.
 *
 * The door is watched through a pidfd, which becomes readable the moment the
 * door exits (it need not be our child). The clock is read just before the
 * fault and just after the exit is seen: nothing else (no process started,
 * no shell in between) counts against the door. Prints the milliseconds with
 * one decimal and exits 0; prints "gone" and exits 3 when the door had
 * already ended before the fault; prints "timeout" and exits 1 when it did
 * not end within LIMIT_S seconds; exits 2 on a usage or system error. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* How long the door may take before the fault counts as not survived. */
enum { LIMIT_S = 20 };
/* How long to wait for the GO file (the shell makes it at once). */
enum { GO_LIMIT_S = 20 };
/* The poll interval for the GO file, in nanoseconds (1 ms). */
enum { GO_POLL_NS = 1000000 };

/* Exit codes. */
enum { DONE = 0, TIMEOUT = 1, USAGE = 2, GONE = 3 };

/* The monotonic clock in nanoseconds. */
static long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* Parses a non-negative decimal number; -1 when it is not one. */
static long number(const char* text) {
    char* end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0) return -1;
    return v;
}

/* Waits until path exists; false when it does not come. */
static int wait_for_file(const char* path) {
    const struct timespec step = {0, GO_POLL_NS};
    long long deadline = now_ns() + GO_LIMIT_S * 1000000000LL;
    while (access(path, F_OK) != 0) {
        if (now_ns() > deadline) return 0;
        nanosleep(&step, NULL);
    }
    return 1;
}

/* A signal by name (HUP, TERM, INT) or number; -1 when it is neither. */
static long signal_number(const char* text) {
    static const struct {
        const char* name;
        int number;
    } NAMES[] = {
        {"HUP", SIGHUP},
        {"TERM", SIGTERM},
        {"INT", SIGINT},
    };
    for (size_t i = 0; i < sizeof NAMES / sizeof NAMES[0]; ++i)
        if (strcmp(text, NAMES[i].name) == 0) return NAMES[i].number;
    return number(text);
}

/* Carries out the fault; false when it could not be done. */
static int inject(pid_t door, const char* action, long arg) {
    if (strcmp(action, "signal") == 0) return kill(door, (int)arg) == 0;
    if (strcmp(action, "kill") == 0) return kill((pid_t)arg, SIGTERM) == 0;
    if (strcmp(action, "close") == 0) return close((int)arg) == 0;
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        fprintf(stderr, "usage: %s PID signal SIG|kill PID|close FD [GO-FILE]\n", argv[0]);
        return USAGE;
    }
    long door = number(argv[1]);
    long arg = strcmp(argv[2], "signal") == 0 ? signal_number(argv[3]) : number(argv[3]);
    if (door <= 0 || arg < 0) {
        fprintf(stderr, "fault_timer: bad number\n");
        return USAGE;
    }
    if (argc == 5 && !wait_for_file(argv[4])) {
        fprintf(stderr, "fault_timer: %s did not appear\n", argv[4]);
        return USAGE;
    }
    int watch = (int)syscall(SYS_pidfd_open, (pid_t)door, 0);
    if (watch < 0) {
        if (errno == ESRCH) {
            puts("gone");
            return GONE;
        }
        perror("fault_timer: pidfd_open");
        return USAGE;
    }
    long long start = now_ns();
    if (!inject((pid_t)door, argv[2], arg)) {
        perror("fault_timer: the fault");
        return USAGE;
    }
    struct pollfd p = {watch, POLLIN, 0};
    int left_ms = LIMIT_S * 1000, rc;
    while ((rc = poll(&p, 1, left_ms)) < 0 && errno == EINTR) {}
    long long took = now_ns() - start;
    if (rc == 0) {
        puts("timeout");
        return TIMEOUT;
    }
    if (rc < 0) {
        perror("fault_timer: poll");
        return USAGE;
    }
    printf("%lld.%lld\n", took / 1000000, took / 100000 % 10);
    return DONE;
}
