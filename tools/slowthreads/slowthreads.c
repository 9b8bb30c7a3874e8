// Preloaded into a test run, this delays the start of every new thread, as a
// loaded machine does: the thread's own function begins only after a sleep.
// Tests that order their steps by time rather than by what they observe fail
// or hang under it.
//
//   LD_PRELOAD=.../slowthreads.so BRIVET_THREAD_START_DELAY_MS=60 program
//
// The delay defaults to 60 ms; 0 turns it off.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct start
{
    void *(*routine)(void *);
    void *arg;
};

static long delay_ms(void)
{
    const char *text = getenv("BRIVET_THREAD_START_DELAY_MS");
    const long v = text ? strtol(text, NULL, 10) : 60;
    return v < 0 ? 0 : v;
}

static void *delayed_start(void *p)
{
    struct start s = *(struct start *)p;
    free(p);
    const long ms = delay_ms();
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    return s.routine(s.arg);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg)
{
    static create_fn real;
    if (!real)
        real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    if (!real)
        return EAGAIN;
    struct start *s = malloc(sizeof *s);
    if (!s)
        return EAGAIN;
    s->routine = routine;
    s->arg = arg;
    const int r = real(thread, attr, delayed_start, s);
    if (r != 0)
        free(s);
    return r;
}
