#pragma once
// The start-up of the program, in its fixed order.

class TApplication;

// The work each unit does when the program starts, in unit order. The first service registration
// in here runs the core set-up. Raises when a service cannot be constructed.
void RunUnitStartup();

// The main block: title, single-instance check, forms, services, settings, the message loop and
// the clean-up after it. Answers the process's exit status.
int RunMainBlock(TApplication& app);
