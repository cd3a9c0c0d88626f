#pragma once
// With VELMOR_STARTUP_TRACE=1 in the environment, each start-up phase writes one line to stderr:
//   velmor startup: <ms since main> ms (+<ms since the previous line>) <phase>
// and the first line also says how long the process existed before main (the loader and static
// initialisers; the kernel counts that time in clock ticks, so it is coarse). Without the
// variable every call is one test of a flag.

// Starts the clock; main calls it first.
void StartupTraceBegin();
// Writes the line for aPhase when tracing is on.
void StartupTrace(const char* aPhase);
bool StartupTraceEnabled();
