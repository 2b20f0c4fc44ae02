// Signals end the run with 128 + the signal's number, after the terminal is restored, the
// transcript's exit event is written and no half-written file is left: parts that hold
// such state register a cleanup.
#pragma once

namespace platform::signals {

// A cleanup runs inside the signal handler: it may only do what is safe there (unlink a
// path prepared beforehand, set terminal modes saved beforehand with tcsetattr, write
// bytes prepared beforehand).
using Cleanup = void (*)();
void add_cleanup(Cleanup cleanup);
void remove_cleanup(Cleanup cleanup);

// The signals that end the run: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGXCPU, SIGXFSZ and SIGPIPE (a transcript FIFO whose reader has gone ends
// the run like any other of them).
void install();
void uninstall();

// While a wait for the user's input is deferring, a signal does not end the run from
// inside the handler: it is noted, wake_descriptor() becomes readable, and the waiting
// code ends the run by ordinary means (restoring the terminal as it always does). The
// wait polls wake_descriptor() with its input, so a signal that comes just before the
// wait begins is never missed.
void set_deferring(bool on);
// The signal noted while deferring, 0 when none.
int pending();
// Readable once a signal has been noted; -1 before install().
int wake_descriptor();

}  // namespace platform::signals
