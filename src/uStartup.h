#pragma once
// The start-up of the program, in its fixed order.

class TApplication;

// The work each unit does when the program starts, in unit order. The first service registration
// in here runs the core set-up. Raises when a service cannot be constructed.
void RunUnitStartup();

// Registers the built-in services in their fixed order; the core set-up runs it.
void RegisterBuiltinServices();
// Hands the service core what it gets from the folders above it: the built-in service list and
// the tool windows. RunUnitStartup does it first; tests that build the core do it too.
void ConnectLayers();

// The main block: title, single-instance check, forms, services, settings, the message loop and
// the clean-up after it. Answers the process's exit status.
int RunMainBlock(TApplication& app);
