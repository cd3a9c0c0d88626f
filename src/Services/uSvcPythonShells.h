#pragma once
// Interactive Python shells: pages of the editor window whose console hands each line to an
// interpreter, either a separate interpreter process ("Shell") or the one embedded in the IDE
// ("Internal IDE Shell ;)").
#include "Editor/CustomShell.h"
#include "Editor/PageMasterModel.h"
#include "Services/uServiceManager.h"

#include <QElapsedTimer>
#include <QPointer>

class TDravoShell;

class TPythonShellService : public TCustomIDEService
{
    Q_OBJECT

public:
    TPythonShellService();

    // Registers the two page classes with the editor service.
    void Initialize() override;

    // A current Python environment is set.
    Q_INVOKABLE bool CanOpenEmbeddedShell() const;
    // Opens a new "Shell" page on the current environment's interpreter.
    Q_INVOKABLE void OpenEmbeddedShell();
    // Opens a new "Internal IDE Shell ;)" page on the embedded interpreter.
    Q_INVOKABLE void OpenDebugShell();
    // Nothing in the shells depends on the code-service options.
    void CodeServiceOptionsChanged() {}

    static inline const QString EmbeddedShellName = QStringLiteral("ide://TEmbeddedShellPage/");
    static inline const QString InternalShellName = QStringLiteral("ide://TInternalShellPage/");
};

// What both shell pages share: the console filling the page.
class TShellPageBase : public TBasePageModel
{
    Q_OBJECT

public:
    explicit TShellPageBase(TPageMasterModel* aMaster);
    ~TShellPageBase() override;

    TceCustomShell* Shell() const { return fShell; }

protected:
    // Makes the console, captions the page and hands the console's input to AcceptInput.
    void MakeShell(const QString& aCaption);
    virtual void AcceptInput(const QString& aLine, bool& aNeedMoreLines) = 0;
    // Writes output (when any) and a new prompt.
    void Answer(const QString& aOutput);

    QPointer<TceCustomShell> fShell;
};

// A shell in an interpreter process of the current Python environment.
class TEmbeddedShellPage : public TShellPageBase
{
    Q_OBJECT

public:
    explicit TEmbeddedShellPage(TPageMasterModel* aMaster);
    ~TEmbeddedShellPage() override;

    void DoUnderlyingControlReady() override;
    TDravoShell* Dravo() const { return fDravo; }

protected:
    void AcceptInput(const QString& aLine, bool& aNeedMoreLines) override;

private:
    // Starts the interpreter and connects; false (with the reason written) when it failed.
    bool StartShell();
    // Says that the interpreter is gone, with no prompt: the next Enter starts another.
    void SayDead();
    void Interrupt();

    TDravoShell* fDravo = nullptr;
    // Since the first Ctrl+C of the running line.
    QElapsedTimer fFirstInterrupt;
    // The last line sent was not empty: it may have opened a block, which an empty line ends.
    bool fMaybeInBlock = false;
};

// A shell in the interpreter embedded in the IDE.
class TInternalShellPage : public TShellPageBase
{
    Q_OBJECT

public:
    explicit TInternalShellPage(TPageMasterModel* aMaster);

    void DoUnderlyingControlReady() override;

protected:
    void AcceptInput(const QString& aLine, bool& aNeedMoreLines) override;

private:
    // The last line opened or continued a statement: an empty line ends it.
    bool fMore = false;
};

extern TPythonShellService* PythonShellService;
