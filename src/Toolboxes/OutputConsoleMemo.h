#pragma once
// The text of the output window: read-only, written at the end, with Python traceback lines as
// links to the file and line they name.
#include "Editor/CoreEditorAdapter.h"

#include <QString>

class TOutputConsoleMemo : public TceBaseCoreEditorControl
{
    Q_OBJECT

public:
    explicit TOutputConsoleMemo(QWidget* AOwner = nullptr);

    // Appends S at the end of the text. Neither the caret nor the user's selection moves: the
    // caret's byte position is turned into a character count after every change, so a caret kept
    // at the end would make each write cost all the text before it.
    Q_INVOKABLE void Write(const QString& S);
    // The same for text already in UTF-8.
    void WriteUtf8(const QByteArray& aBytes);
    // Replaces the first aCut bytes (whole lines) with aNote; the rest keeps its styles.
    void ReplaceLeadingText(long aCut, const QByteArray& aNote);

    // The file name and line of a traceback token (File "name", line 12); false when it has no
    // line number, no name, or names no file (<string>, <stdin>).
    static bool ParseTracebackLink(const QString& aToken, QString& aFileName, int& aLine);

    // The token type under the mouse: 1 over a traceback link, -1 over no token.
    int HltToken = -1;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The token of the output lexer at a point of the viewport; false over none.
    bool TokenAtPoint(QPoint aPoint, int& aType, QString& aText);
};
