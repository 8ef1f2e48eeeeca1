// A library preloaded into a run (LD_PRELOAD) so that every fsync() and fdatasync() of its
// processes waits a while before it syncs, as the syncs of a busy disk do: with-slow-syncs
// builds it and runs a command under it. BRIVEL_SLOW_SYNC_MS says how long (400 ms unless set).
// The sync itself is still made, by the C library's own function, and answers as it does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*sync_function)(int);

static long delay_ms(void) {
    static long cached = -1;
    long value = __atomic_load_n(&cached, __ATOMIC_RELAXED);
    if (value >= 0)
        return value;
    const char* text = getenv("BRIVEL_SLOW_SYNC_MS");
    char* end = NULL;
    value = text && *text ? strtol(text, &end, 10) : 400;
    if (value < 0 || (end && *end != '\0'))
        value = 400;
    __atomic_store_n(&cached, value, __ATOMIC_RELAXED);
    return value;
}

// Waits the whole delay, also when a signal interrupts the sleep; the caller's errno is kept.
static void wait_before_sync(void) {
    const int kept = errno;
    const long ms = delay_ms();
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = kept;
}

static sync_function next_function(sync_function* slot, const char* name) {
    sync_function found = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!found) {
        found = (sync_function)dlsym(RTLD_NEXT, name);
        __atomic_store_n(slot, found, __ATOMIC_RELEASE);
    }
    return found;
}

static int slow_sync(sync_function* slot, const char* name, int fd) {
    wait_before_sync();
    const sync_function next = next_function(slot, name);
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd);
}

int fsync(int fd) {
    static sync_function next;
    return slow_sync(&next, "fsync", fd);
}

int fdatasync(int fd) {
    static sync_function next;
    return slow_sync(&next, "fdatasync", fd);
}
