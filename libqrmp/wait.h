#ifndef QRMP_WAIT_H
#define QRMP_WAIT_H
/* Bounded waits on the monotonic clock, so that no call holds its caller
 * longer than its time-out, whatever the wall clock does. */

#include <stdint.h>

/* Microseconds on the monotonic clock. */
int64_t qrmp_now_us(void);

/* The moment timeoutUs from now. */
int64_t qrmp_deadline(int64_t timeoutUs);

/* Waits until fd reports one of the poll events (or an error or hang-up)
 * or the deadline passes: 1 ready, 0 deadline passed, QRMP_E_SYSTEM_CALL. */
int qrmp_wait_ready(int fd, short events, int64_t deadlineUs);

/* Sleeps for at most stepUs, never past the deadline. */
void qrmp_pause(int64_t stepUs, int64_t deadlineUs);

#endif
