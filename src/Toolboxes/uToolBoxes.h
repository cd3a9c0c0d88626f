#pragma once
// The tool windows the GUI service creates, registered in their order.

// Hands the GUI service a factory per tool window; safe to call again.
void RegisterToolBoxes();
