#include "Toolboxes/OutputConsoleMemo.h"

#include "Editor/uCoreEditorDataModule.h"
#include "Platform/SyntEdit/SyntRuleAnalyzer.h"
#include "Services/uSvcEditor.h"

#include <QMouseEvent>

#include <cstdint>

namespace {

using SB = QsciScintillaBase;

constexpr int kTracebackToken = 1;

} // namespace

TOutputConsoleMemo::TOutputConsoleMemo(QWidget* AOwner) : TceBaseCoreEditorControl(AOwner)
{
    setReadOnly(true);
    // Nobody undoes output, and the history would grow with every line written.
    SendScintilla(SB::SCI_SETUNDOCOLLECTION, 0L);
    // The lexer learns of each change from the notices sent before it; QScintilla answers the
    // notices sent after a change by counting the characters up to it, which would make every
    // write cost all the output so far.
    SendScintilla(SB::SCI_SETMODEVENTMASK,
                  static_cast<long>(SB::SC_MOD_BEFOREINSERT | SB::SC_MOD_BEFOREDELETE));
    if (CoreEditorDataModule)
        SetSyntaxAnalyzer(*this, CoreEditorDataModule->OutputLexer.get());
    // The hand over links follows the mouse without a button held.
    viewport()->setMouseTracking(true);
}

void TOutputConsoleMemo::Write(const QString& S)
{
    WriteUtf8(S.toUtf8());
}

void TOutputConsoleMemo::WriteUtf8(const QByteArray& aBytes)
{
    setReadOnly(false);
    SendScintilla(SB::SCI_APPENDTEXT, static_cast<uintptr_t>(aBytes.size()), aBytes.constData());
    setReadOnly(true);
}

void TOutputConsoleMemo::ReplaceLeadingText(long aCut, const QByteArray& aNote)
{
    setReadOnly(false);
    SendScintilla(SB::SCI_DELETERANGE, static_cast<uintptr_t>(0), aCut);
    SendScintilla(SB::SCI_INSERTTEXT, static_cast<uintptr_t>(0), aNote.constData());
    setReadOnly(true);
    // A change at the start makes the editor ask for the styles of everything up to the view
    // again, though the lines after the note keep theirs. Lexing the note and the line after it
    // shows the lexer that nothing further changed, and it tells the editor so.
    if (auto* client = qobject_cast<TSyntAnalyzerClient*>(lexer()); client && LineCount() > 2) {
        TSyntTokenInfo token;
        client->TokenAt(SendScintilla(SB::SCI_POSITIONFROMLINE, 2L), token);
    }
}

bool TOutputConsoleMemo::ParseTracebackLink(const QString& aToken, QString& aFileName, int& aLine)
{
    const qsizetype open = aToken.indexOf(u'"');
    const qsizetype close = open < 0 ? -1 : aToken.indexOf(u'"', open + 1);
    if (close < 0)
        return false;
    const QString name = aToken.mid(open + 1, close - open - 1);
    // The interpreter's names for code without a file would only make the editor say it is
    // missing.
    if (name.isEmpty() || (name.startsWith(u'<') && name.endsWith(u'>')))
        return false;
    const qsizetype comma = aToken.indexOf(u',', aToken.indexOf(name) + name.size());
    if (comma < 0)
        return false;
    QString digits;
    for (qsizetype i = comma + 1; i < aToken.size() && aToken[i] != u','; ++i) {
        if (aToken[i].isDigit())
            digits += aToken[i];
    }
    bool ok = false;
    const int line = digits.toInt(&ok);
    if (!ok)
        return false;
    aFileName = name;
    aLine = line;
    return true;
}

bool TOutputConsoleMemo::TokenAtPoint(QPoint aPoint, int& aType, QString& aText)
{
    auto* client = qobject_cast<TSyntAnalyzerClient*>(lexer());
    if (!client)
        return false;
    const long pos =
        SendScintilla(SB::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(aPoint.x()),
                      static_cast<long>(aPoint.y()));
    TSyntTokenInfo token;
    if (pos < 0 || !client->TokenAt(pos, token))
        return false;
    const QPoint start = XYOfBytePos(token.StartPos);
    const QPoint end = XYOfBytePos(token.EndPos);
    aType = token.Type;
    aText = LineText(start.y()).mid(start.x() - 1, end.y() == start.y() ? end.x() - start.x() : -1);
    return true;
}

void TOutputConsoleMemo::mouseMoveEvent(QMouseEvent* event)
{
    TceBaseCoreEditorControl::mouseMoveEvent(event);
    int type = -1;
    QString text;
    HltToken = TokenAtPoint(event->position().toPoint(), type, text) ? type : -1;
    viewport()->setCursor(HltToken == kTracebackToken ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TOutputConsoleMemo::mouseReleaseEvent(QMouseEvent* event)
{
    TceBaseCoreEditorControl::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    int type = -1;
    QString text;
    if (TokenAtPoint(event->position().toPoint(), type, text) && HltToken != -1 && !SelAvail()) {
        QString fileName;
        int line = 0;
        if (ParseTracebackLink(text, fileName, line) && EditorService)
            EditorService->Locate(fileName, line, -1, TLocateOptions());
    }
    event->accept();
}
