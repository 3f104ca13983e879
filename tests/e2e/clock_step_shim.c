/* A host clock that the test sets, for the end-to-end clock tests.
 * Preloaded into the door (LD_PRELOAD), it moves every CLOCK_REALTIME
 * reading by the number of seconds (positive or negative) written in the
 * file CLOCK_STEP_FILE, read again at each call, as the sysop or NTP
 * setting the host's clock would; no file means no step. The monotonic
 * clock is left alone, unless CLOCK_STEP_MONOTONIC is set: then it moves
 * too (only forward steps make sense), as if that much time had passed
 * while the door slept. Every other call goes to the C library unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* The step now, in seconds: the number in CLOCK_STEP_FILE, or 0. */
static long long step_seconds(void) {
    const char* path = getenv("CLOCK_STEP_FILE");
    if (path == NULL) return 0;
    FILE* file = fopen(path, "r");
    if (file == NULL) return 0;
    long long seconds = 0;
    if (fscanf(file, "%lld", &seconds) != 1) seconds = 0;
    fclose(file);
    return seconds;
}

/* The C library's clock_gettime, with the step added to the wall clocks. */
int clock_gettime(clockid_t id, struct timespec* ts) {
    static int (*real)(clockid_t, struct timespec*);
    if (real == NULL) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    int rc = real(id, ts);
    const int wall = id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE;
    const int monotonic =
        (id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_COARSE) && getenv("CLOCK_STEP_MONOTONIC");
    if (rc == 0 && (wall || monotonic)) ts->tv_sec += step_seconds();
    return rc;
}
