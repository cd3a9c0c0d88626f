#pragma once
// With VELMOR_STARTUP_TRACE=1 in the environment, each start-up phase (and each shut-down step,
// named "shut-down: ...") writes one line to stderr:
//   velmor startup: <ms since main> ms (+<ms since the previous line>, cpu +<ms>) <phase>
// where cpu is the main thread's processor time in the phase; the first line gives what the
// loader and static initialisers used before main. Without the variable every call is one test
// of a flag.

// Starts the clock; main calls it first.
void StartupTraceBegin();
// Writes the line for aPhase when tracing is on.
void StartupTrace(const char* aPhase);
bool StartupTraceEnabled();
