#pragma once
// The IDE's own diagnostics: the reasons of failures that no dialog shows. Code of any layer
// writes them here; the application installs where they go (the output window's internal
// channel), so that the base never reaches up for a window.
#include <QString>

#include <functional>

// From any thread. Nothing is written while no writer is installed.
void WriteInternal(const QString& aText);
// The writer runs on the writing thread, so it must be safe from any thread.
void SetInternalWriter(std::function<void(const QString& aText)> aWriter);
