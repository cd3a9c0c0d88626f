#pragma once
// With VELMOR_STARTUP_TRACE=1 in the environment, each start-up phase (and each shut-down step,
// named "shut-down: ...") writes one line to stderr:
//   velmor startup: <ms since main> ms (+<ms since the previous line>, cpu +<ms>) <phase>
// where cpu is the main thread's processor time in the phase; the first line gives what the
// loader and static initialisers used before main. While the trace is on, the application object
// also writes every event of the main loop that holds the window's thread over 12 ms, as
//   velmor startup: long event: <ms> ms (cpu <ms>) <event type> to <class> [<name>], ended at <s> s
// with the end in the monotonic clock's seconds, to match with outside measurements. Without the
// variable every call is one test of a flag.

// Starts the clock; main calls it first.
void StartupTraceBegin();
// Writes the line for aPhase when tracing is on.
void StartupTrace(const char* aPhase);
bool StartupTraceEnabled();
