// Signals end the run with 128 + the signal's number, after the terminal is restored and
// no half-written file is left: parts that hold such state register a cleanup.
#pragma once

namespace platform::signals {

// A cleanup runs inside the signal handler: it may only do what is safe there (unlink a
// path prepared beforehand, write a terminal reset).
using Cleanup = void (*)();
void add_cleanup(Cleanup cleanup);
void remove_cleanup(Cleanup cleanup);

// SIGINT, SIGTERM, SIGHUP and SIGQUIT.
void install();
void uninstall();

}  // namespace platform::signals
