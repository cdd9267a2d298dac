/*
 * Turns relative time-outs into absolute deadlines on the monotonic clock and waits against them
 * with poll. The time left is worked out again on each pass, so signals and early wake-ups never
 * stretch or cut short the total wait.
 */
#include "libqrmp/wait.h"

#include "libqrmp/qrmp.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <time.h>

int64_t qrmp_now_us(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

int64_t qrmp_deadline(int64_t timeoutUs)
{
    return qrmp_now_us() + timeoutUs;
}

/* Rounded up, so that a wait never ends before its deadline. */
static int remainingMs(int64_t deadlineUs)
{
    int64_t remaining = deadlineUs - qrmp_now_us();
    if (remaining <= 0)
        return 0;
    /* For example, 1 us left gives (1 + 999) / 1000 = 1 ms rather than 0, which poll would take as
       "return at once"; the cap keeps the value within poll's int argument. */
    int64_t ms = (remaining + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : (int)ms;
}

int qrmp_wait_ready(int fd, short events, int64_t deadlineUs)
{
    struct pollfd entry = {.fd = fd, .events = events, .revents = 0};
    for (;;) {
        int ready = poll(&entry, 1, remainingMs(deadlineUs));
        if (ready > 0)
            return 1;
        if (ready == 0) {
            /* A time-out counts only once the monotonic clock shows the deadline has passed;
               otherwise poll runs again with what remains. */
            if (qrmp_now_us() >= deadlineUs)
                return 0;
            continue;
        }
        /* A signal that interrupts poll restarts the wait with the time still left; any other
           failure is reported. */
        if (errno != EINTR)
            return QRMP_E_SYSTEM_CALL;
    }
}

void qrmp_pause(int64_t stepUs, int64_t deadlineUs)
{
    int64_t until = qrmp_now_us() + stepUs;
    if (until > deadlineUs)
        until = deadlineUs;
    /* poll with no descriptors only sleeps; a deadline already passed gives 0 ms and returns at
       once. */
    poll(NULL, 0, remainingMs(until));
}
