#pragma once
// The process-wide mark that the IDE is shutting down: workers and timers read it, without a
// lock, to stop early instead of touching services that are being finalized.

// True from the start of the services' finalization until their registry is freed.
bool IsIDEFinalizing();
// Set by the service registry only.
void SetIDEFinalizing(bool aValue);
