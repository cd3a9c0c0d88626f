#pragma once
// The start-up of the program, in its fixed order.

#include <memory>

class TApplication;
class TCoreEditorDataModule;
class TMainDataModule;
class TMainForm;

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

// Frees the main window (which frees the services), then the data modules, then the options
// without writing them: the order the services need on their way out.
void ReleaseMainObjects(std::unique_ptr<TMainForm>& aMainForm,
                        std::unique_ptr<TMainDataModule>& aMainDataModule,
                        std::unique_ptr<TCoreEditorDataModule>& aCoreEditorDataModule);
