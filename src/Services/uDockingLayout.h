#pragma once
// Docking layout files: the arrangement of a main window's dock panels in an INI file of our own,
// the panels known by their objectName.
#include "Platform/Exception.h"

class QMainWindow;
class QString;

// A file that is no layout file, or one the window cannot take.
class EDockingLayoutError : public Exception
{
public:
    using Exception::Exception;
};

// Writes the current arrangement atomically; raises an Exception when it cannot be written, and
// the old file is then intact.
void SaveDockingLayout(const QMainWindow& window, const QString& fileName);
// Restores an arrangement that SaveDockingLayout wrote. Raises an Exception when the file cannot
// be read, is no layout, or its state does not match the checksum stored beside it (a state
// without one, from before checksums, must first restore on a scratch window); the window keeps
// its arrangement then.
void LoadDockingLayout(QMainWindow& window, const QString& fileName);
