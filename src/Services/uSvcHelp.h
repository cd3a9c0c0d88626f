#pragma once
// The help service: opens the current Python environment's documentation and the IDE's own help
// pages with the desktop's default program. Where there is nothing to open, or nothing could
// open it, the user is told so in a dialog.
#include "Services/uServiceManager.h"

class THelpService : public TCustomIDEService
{
    Q_OBJECT

public:
    THelpService();

    // Opens the current environment's help file or address.
    Q_INVOKABLE void ShowPythonHelp();
    // The same help; the word at the editor's cursor plays no part.
    Q_INVOKABLE void ShowPythonHelpKeyword(const QString& aWord);
    // Opens the page at aPath of the maker's site (the IDE's help is "/help/v1/"); aMissing is
    // said instead when the build has no address for the site.
    Q_INVOKABLE void ShowSitePage(const QString& aPath, const QString& aMissing);

    // The text the last failed request showed, empty after a successful one (tests read it).
    QString LastMessage() const { return fLastMessage; }

private:
    // Opens aTarget; false (and said) when nothing could open it.
    bool Open(const QString& aTarget);
    void Say(const QString& aMessage);

    QString fLastMessage;
};

extern THelpService* HelpService;
