#include "Dialogs/uFrmAwesomeBar.h"

#include "Dialogs/dlgSearchInFiles.h"
#include "Dialogs/uDlgGotoLine.h"
#include "Editor/BufferPage.h"
#include "Editor/CoreEditorAdapter.h"
#include "Platform/uClearButton.h"
#include "Platform/uGuardedSlot.h"
#include "Services/IDEHistory.h"
#include "Services/Scripting/uSvcPythonScripting.h"
#include "Services/uProject.h"
#include "Services/uSvcEditor.h"
#include "Services/uSvcGUI.h"
#include "Services/uSvcProjects.h"

#include <QAbstractListModel>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringMatcher>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTimer>

#include <climits>

namespace {

// The model puts this before each path and IsCommandText and HandleCommand look for it, so
// accepted proposals are recognised as commands.
const QString FilePrefix = QStringLiteral("file://");
const QString InProject = QStringLiteral("in project");
const QString InHistory = QStringLiteral("in history");

// One run of the drop-down's display text in one style and column.
struct TRun
{
    QString Text;
    int Style = 1;
    bool Right = false;
};

// Splits a display text at its style switches ("\S1\" to "\S3\") and its column switch ("\TR\");
// a doubled backslash is one literal backslash.
QList<TRun> ParseDisplayText(const QString& aText)
{
    // Begins with one empty run so that last() is valid from the start. "\S1\ab\S2\c\S3\\TR\in
    // project" yields "ab" in style 1, "c" in style 2 and "in project" in style 3 at the right.
    QList<TRun> runs{TRun()};
    const auto start = [&runs](int aStyle, bool aRight) {
        // Drops a run that received no text, as when two switches follow each other. The append
        // right after it keeps the list from being empty.
        if (runs.last().Text.isEmpty())
            runs.removeLast();
        runs.append(TRun{QString(), aStyle, aRight});
    };
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText.at(i);
        if (c != QLatin1Char('\\')) {
            runs.last().Text += c;
            continue;
        }
        const QStringView rest = QStringView(aText).mid(i);
        if (rest.startsWith(QLatin1String("\\\\"))) {
            runs.last().Text += c;
            // Skips the second backslash of the pair. Otherwise the escaped folder in "C:\\S1\\x"
            // would be read as a style switch.
            ++i;
        } else if (rest.size() >= 4 && rest.at(1) == QLatin1Char('S') && rest.at(3) == c &&
                   rest.at(2) >= QLatin1Char('1') && rest.at(2) <= QLatin1Char('3')) {
            start(rest.at(2).digitValue(), runs.last().Right);
            // Three here and one from the loop pass the four characters of the switch.
            i += 3;
        } else if (rest.startsWith(QLatin1String("\\TR\\"))) {
            start(runs.last().Style, true);
            i += 3;
        } else {
            // A backslash that begins no known switch is kept as ordinary text.
            runs.last().Text += c;
        }
    }
    return runs;
}

} // namespace

// The proposals as the drop-down's rows: the display text for painting, the item text
// ("file://" and the path) for completing.
class TAwesomeResultModel : public QAbstractListModel
{
public:
    TAwesomeResultModel(const TAwesomeSearchResultList& aResults, QObject* aParent)
        : QAbstractListModel(aParent), fResults(aResults)
    {}

    // The rows are in the edit's own result list; this stores the fragment to highlight and makes
    // the views read everything again. Call it after the list has been replaced.
    void Reset(const QString& aFragment)
    {
        beginResetModel();
        fFragment = aFragment;
        endResetModel();
    }

    int rowCount(const QModelIndex& aParent) const override
    {
        // The list is flat: only the invalid root index has rows.
        return aParent.isValid() ? 0 : int(fResults.size());
    }

    QVariant data(const QModelIndex& aIndex, int aRole) const override
    {
        if (!aIndex.isValid() || aIndex.row() >= int(fResults.size()))
            return QVariant();
        const TAwesomeSearchResultItem& item = fResults[std::size_t(aIndex.row())];
        switch (aRole) {
        case Qt::DisplayRole:
            return TAwesomeEdit::DisplayText(item.Text, fFragment, item.Context);
        case Qt::EditRole:
            // A completed proposal is thereby a full command, ready for HandleCommand.
            return FilePrefix + item.Text;
        case Qt::ToolTipRole:
            return item.Text;
        default:
            return QVariant();
        }
    }

private:
    // A reference to the edit's member, not a copy. That member is constructed after the model, so
    // the model's constructor may bind it but must not read it.
    const TAwesomeSearchResultList& fResults;
    QString fFragment;
};

namespace {

// Paints a proposal: the path's runs from the left, the context's at the right.
class TAwesomeDelegate : public QStyledItemDelegate
{
public:
    TAwesomeDelegate(const TAwesomeEdit* aEdit, QObject* aParent)
        : QStyledItemDelegate(aParent), fEdit(aEdit)
    {}

    void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption,
               const QModelIndex& aIndex) const override
    {
        QStyleOptionViewItem option = aOption;
        initStyleOption(&option, aIndex);
        const QList<TRun> runs = ParseDisplayText(option.text);
        // With the text removed, the style draws just the row's background and selection; the
        // marked-up string would otherwise show under the runs.
        option.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &option, aPainter, widget);

        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QRect area = option.rect.adjusted(Margin, 0, -Margin, 0);
        // The right-hand runs are measured first because their total width decides where the path
        // has to stop.
        int rightWidth = 0;
        for (const TRun& run : runs)
            if (run.Right)
                rightWidth += QFontMetrics(FontOf(option, run.Style)).horizontalAdvance(run.Text);
        aPainter->save();
        int x = area.left();
        // With a row from 0 to 399, the area is 6 to 393. A context 60 wide starts at 333 and the
        // path ends at 321, which leaves a gap of two margins.
        const int leftEnd = area.right() - rightWidth - 2 * Margin;
        int rx = area.right() - rightWidth;
        for (const TRun& run : runs) {
            const QFont font = FontOf(option, run.Style);
            aPainter->setFont(font);
            aPainter->setPen(ColourOf(option, run.Style, selected));
            const QFontMetrics metrics(font);
            if (run.Right) {
                const QRect box(rx, area.top(), area.right() - rx + 1, area.height());
                aPainter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, run.Text);
                // Path runs are elided to the room left, and those that would begin at or past
                // leftEnd are not drawn. The context is never shortened.
                rx += metrics.horizontalAdvance(run.Text);
            } else if (x < leftEnd) {
                const QString text = metrics.elidedText(run.Text, Qt::ElideRight, leftEnd - x);
                const QRect box(x, area.top(), leftEnd - x, area.height());
                aPainter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
                x += metrics.horizontalAdvance(text);
            }
        }
        aPainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex&) const override
    {
        const QFontMetrics metrics(aOption.font);
        return QSize(400, metrics.height() + 6);
    }

private:
    static constexpr int Margin = 6;

    QFont FontOf(const QStyleOptionViewItem& aOption, int aStyle) const
    {
        // Starts from the row's font and overrides only what the style sets, so size and family
        // follow the view.
        QFont font = aOption.font;
        const QTextCharFormat& format = fEdit->Style(aStyle);
        if (format.hasProperty(QTextFormat::FontWeight))
            font.setWeight(QFont::Weight(format.fontWeight()));
        if (format.hasProperty(QTextFormat::FontItalic))
            font.setItalic(format.fontItalic());
        if (format.hasProperty(QTextFormat::FontUnderline))
            font.setUnderline(format.fontUnderline());
        return font;
    }

    QColor ColourOf(const QStyleOptionViewItem& aOption, int aStyle, bool aSelected) const
    {
        // A selected row uses one colour for all its runs, to stay readable on the highlight.
        if (aSelected)
            return aOption.palette.color(QPalette::HighlightedText);
        const QTextCharFormat& format = fEdit->Style(aStyle);
        return format.hasProperty(QTextFormat::ForegroundBrush)
                   ? format.foreground().color()
                   : aOption.palette.color(QPalette::Text);
    }

    const TAwesomeEdit* fEdit;
};

} // namespace

namespace {

class TGotoBarProjectObserver : public TCustom_ProjectEventObserver
{
public:
    explicit TGotoBarProjectObserver(TAwesomeEdit* aOwner) : fOwner(aOwner) {}
    // The kind of event does not matter: marking the cache stale is cheap, and the tree is walked
    // again only at the next search.
    void OnProjectEvent(TIDEProject*, TProjectEventType, void*) override
    {
        fOwner->ForgetProjectPaths();
    }
    QString ClassName() const override { return QStringLiteral("TGotoBarProjectObserver"); }

private:
    TAwesomeEdit* fOwner;
};

} // namespace

TAwesomeEdit::TAwesomeEdit(QWidget* aOwner)
    : QLineEdit(aOwner), fDelayTimer(new QTimer(this)), fCompleter(new QCompleter(this)),
      fPopup(new QListView), fModel(new TAwesomeResultModel(fSearchResults, this))
{
    setObjectName(QStringLiteral("GotoBar"));
    // The box's width follows the window's: the hint is the longest of these that fits whole,
    // and the tooltip always has all of it.
    setToolTip(PlaceholderTexts().front());
    FitPlaceholder();
    AddClearButton(this);
    fDelayTimer->setObjectName(QStringLiteral("fDelayTimer"));
    fDelayTimer->setSingleShot(true);
    fDelayTimer->setInterval(DelayMs);
    connect(fDelayTimer, &QTimer::timeout, this,
            GuardedSlot("proposing files", [this] { DelayTimerFired(); }));

    fPopup->setObjectName(QStringLiteral("GotoBarPopup"));
    fPopup->setUniformItemSizes(true);
    fPopup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fCompleter->setObjectName(QStringLiteral("GotoBarCompleter"));
    fCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    fCompleter->setModel(fModel);
    fCompleter->setCompletionRole(Qt::EditRole);
    fCompleter->setMaxVisibleItems(12);
    // Attached, not set on the edit: the edit's own completer would pop up at every keystroke.
    fCompleter->setWidget(this);
    fCompleter->setPopup(fPopup);
    // After the popup is set: the completer puts its own delegate on it.
    fPopup->setItemDelegate(new TAwesomeDelegate(this, fPopup));
    // Runs before the completer's own filter on the popup: Enter there runs the command.
    fPopup->installEventFilter(this);
    connect(fCompleter, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& aText) { setText(aText); });
    // textEdited reports the user's typing but not setText, so filling in a chosen proposal does
    // not start another search.
    connect(this, &QLineEdit::textEdited, this, [this] { TextEdited(); });
    SetStyles();

    fProjectObserver = std::make_unique<TGotoBarProjectObserver>(this);
    if (ProjectService)
        ProjectService->RegisterEventObserver(fProjectObserver.get());
    if (EditorService)
        fEditorObserverToken = EditorService->RegisterEventObserver([this](TEditorEventRecord& e) {
            if (e.EventType == eetDocumentSaved || e.EventType == eetDocumentRenamed)
                ForgetProjectPaths();
        });
}

TAwesomeEdit::~TAwesomeEdit()
{
    fDelayTimer->stop();
    // Both observers reach back into this object, so they have to be unregistered before it goes.
    // The editor token stays 0 when nothing was registered.
    if (ProjectService)
        ProjectService->UnRegisterEventObserver(fProjectObserver.get());
    if (EditorService && fEditorObserverToken)
        EditorService->UnRegisterEventObserver(fEditorObserverToken);
}

const QTextCharFormat& TAwesomeEdit::Style(int aIndex) const
{
    // Styles are numbered from 1, and an index out of range is clamped: 0 gives the first style, 7
    // the third.
    return fStyles[qBound(1, aIndex, 3) - 1];
}

// The colours are copied from the palette, so this has to run again whenever the palette changes.
void TAwesomeEdit::SetStyles()
{
    const QPalette colours = palette();
    fStyles[0] = QTextCharFormat();
    fStyles[0].setForeground(colours.color(QPalette::Text));
    fStyles[1] = QTextCharFormat();
    fStyles[1].setForeground(colours.color(QPalette::Text));
    fStyles[1].setFontWeight(QFont::Bold);
    fStyles[1].setFontUnderline(true);
    fStyles[2] = QTextCharFormat();
    fStyles[2].setForeground(colours.color(QPalette::PlaceholderText));
    fStyles[2].setFontItalic(true);
}

void TAwesomeEdit::changeEvent(QEvent* aEvent)
{
    QLineEdit::changeEvent(aEvent);
    if (aEvent->type() == QEvent::PaletteChange)
        SetStyles();
    if (aEvent->type() == QEvent::FontChange || aEvent->type() == QEvent::StyleChange)
        FitPlaceholder();
}

void TAwesomeEdit::TextEdited()
{
    // Restarting puts the search off until typing pauses: with keystrokes at 0 and 150 ms it fires
    // at 350 ms.
    fDelayTimer->stop();
    fDelayTimer->setInterval(DelayMs);
    fDelayTimer->start();
}

const std::vector<QString>& TAwesomeEdit::ProjectPaths()
{
    TIDEProject* project = ProjectService ? ProjectService->ActiveProject() : nullptr;
    const void* top = project && project->Items() ? project->Items()->TopNode() : nullptr;
    // The cached list holds only for the same project and the same top node; the stale flag covers
    // changes inside the tree. The two pointers are compared, never dereferenced.
    if (!fPathsStale && project == fPathsProject && top == fPathsTop)
        return fProjectPaths;
    fProjectPaths.clear();
    // The keys are stored even when there is no project, so the empty result is cached as well.
    fPathsProject = project;
    fPathsTop = top;
    fPathsStale = false;
    if (top) {
        const auto iterator = project->Items()->CreateIterator(nullptr);
        fProjectPaths.reserve(std::size_t(iterator->Count()));
        while (iterator->Next())
            fProjectPaths.push_back(iterator->CurrentItemNode()->FullPath());
    }
    return fProjectPaths;
}

TAwesomeSearchResultList TAwesomeEdit::Search(const QString& aText)
{
    TAwesomeSearchResultList results;
    if (aText.isEmpty())
        return results;
    const QStringMatcher matcher(aText, Qt::CaseSensitive);
    // A longer list helps nobody and would cost the drop-down its speed: typing more narrows it.
    std::size_t fromProject = 0;
    for (const QString& path : ProjectPaths())
        if (matcher.indexIn(path) >= 0) {
            results.push_back({path, InProject});
            // The limit counts project matches alone, so history entries still follow when it is
            // reached. A path found in both places is listed twice, once with each context.
            if (++fromProject == MaxProjectProposals)
                break;
        }
    if (EditorService && EditorService->History())
        for (const QString& path : EditorService->History()->Items())
            if (path.contains(aText))
                results.push_back({path, InHistory});
    return results;
}

QString TAwesomeEdit::DisplayText(const QString& aPath, const QString& aFragment,
                                  const QString& aContext)
{
    // Doubles the backslashes so that ParseDisplayText reads them as text and not as switches.
    const auto escaped = [](QStringView aPart) {
        QString text = aPart.toString();
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        return text;
    };
    // Case-sensitive like Search, and only the first occurrence is marked. An empty fragment would
    // match at 0, so it is treated as not found.
    const qsizetype at = aFragment.isEmpty() ? -1 : aPath.indexOf(aFragment);
    QString path;
    if (at < 0) {
        path = escaped(aPath);
    } else {
        const QStringView view(aPath);
        // The path is cut before its parts are escaped, because the position counts unescaped
        // characters. "/src/main.py" with "main" becomes "\S1\/src/\S2\main\S1\.py", followed by
        // the context.
        path = escaped(view.left(at)) + QLatin1String("\\S2\\") +
               escaped(view.mid(at, aFragment.size())) + QLatin1String("\\S1\\") +
               escaped(view.mid(at + aFragment.size()));
    }
    return QLatin1String("\\S1\\") + path + QLatin1String("\\S3\\") + QLatin1String("\\TR\\") +
           aContext;
}

// The order matters: the results are replaced first, then the model is reset, and only then does
// the completer show the rows.
void TAwesomeEdit::DelayTimerFired()
{
    fDelayTimer->stop();
    SetStyles();
    fSearchResults = Search(text());
    fModel->Reset(text());
    if (fSearchResults.empty()) {
        // Hides a list left from an earlier search, whose rows no longer exist.
        fPopup->hide();
        return;
    }
    // At least 90 average characters wide, so that long paths stay readable under a narrow box.
    const int width = qMax(this->width(), fontMetrics().averageCharWidth() * 90);
    fCompleter->complete(QRect(0, 0, width, height()));
    // Part of a name: Enter takes the first proposal unless the user picks another.
    if (!IsCommandText(text()))
        fPopup->setCurrentIndex(fCompleter->completionModel()->index(0, 0));
    fPopup->viewport()->update();
}

bool TAwesomeEdit::IsCommandText(const QString& aText)
{
    const QString command = QStringView(aText).trimmed().toString();
    return command.isEmpty() || command.startsWith(FilePrefix) ||
           command.startsWith(QLatin1Char('?')) || command.startsWith(QLatin1Char('>')) ||
           ParseLineNumber(command).has_value();
}

const QStringList& TAwesomeEdit::PlaceholderTexts()
{
    static const QStringList texts{
        QStringLiteral("Go to file, ?search, >python or line number"),
        QStringLiteral("File, ?search, >python or line"),
        QStringLiteral("Go to file or line"),
        QStringLiteral("Go to"),
    };
    return texts;
}

void TAwesomeEdit::FitPlaceholder()
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    // The clear button takes a square at the right once there is text; the hint shows only
    // without text, but the room is kept so that the hint does not jump.
    int room = contents.width() - margins.left() - margins.right() - contents.height() - 4;
    const QFontMetrics metrics(font());
    const QStringList& texts = PlaceholderTexts();
    // The shortest hint is the fallback, used even when it does not fit either.
    QString fitting = texts.back();
    for (const QString& text : texts)
        if (metrics.horizontalAdvance(text) <= room) {
            fitting = text;
            break;
        }
    if (placeholderText() != fitting)
        setPlaceholderText(fitting);
}

void TAwesomeEdit::resizeEvent(QResizeEvent* aEvent)
{
    QLineEdit::resizeEvent(aEvent);
    FitPlaceholder();
}

std::optional<int> TAwesomeEdit::ParseLineNumber(const QString& aCommand)
{
    const QString text = aCommand.trimmed();
    qsizetype i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+')))
        i = 1;
    // Refuses an empty text and a sign without digits.
    if (i >= text.size())
        return std::nullopt;
    // Held in 64 bits and no longer extended once past 2147483648, so even a very long row of
    // digits cannot overflow it. "+12" gives 12, and "99999999999" ends up as INT_MAX.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Past the int range the number only needs to stay past it.
        if (value <= qint64(INT_MAX) + 1)
            value = value * 10 + (c.unicode() - '0');
    }
    if (negative)
        value = -value;
    return int(qBound(qint64(INT_MIN), value, qint64(INT_MAX)));
}

void TAwesomeEdit::HandleCommand(const QString& aCommand)
{
    // Only leading blanks are dropped here; trailing ones may belong to a path or a search text.
    qsizetype start = 0;
    while (start < aCommand.size() && aCommand.at(start).isSpace())
        ++start;
    const QString command = aCommand.mid(start);

    if (command.startsWith(FilePrefix)) {
        const QString path = command.mid(FilePrefix.size());
        if (EditorService && !path.isEmpty())
            EditorService->Open(path, TOpenOptions());
        return;
    }
    if (command.startsWith(QLatin1Char('?'))) {
        TdlgSearchInfiles* dialog = GetSearchInFilesDialog();
        dialog->cbSearchText->setEditText(command.mid(1));
        dialog->rbCurProjFiles->setChecked(true);
        dialog->Execute();
        return;
    }
    if (command.startsWith(QLatin1Char('>'))) {
        // "> print(x)": an indented first line could never run, so the blanks go.
        const QString script = command.mid(1).trimmed();
        QStringList output;
        // Stays false when there is no scripting service, which leads to the message below.
        bool ran = false;
        if (PythonScriptingSupport)
            ran = PythonScriptingSupport->WithTimeLimit(
                [&] { return PythonScriptingSupport->ExecuteScript(script, &output); });
        if (!GUIService)
            return;
        // Output comes first: whatever the script produced is written even when the call returned
        // false. The message appears only when there is neither output nor success.
        if (!output.isEmpty())
            GUIService->Write(output.join(QLatin1Char('\n')) + QLatin1Char('\n'), 3);
        else if (!ran)
            GUIService->WriteLn(QStringLiteral("Python scripting is not available."), 3);
        return;
    }
    const std::optional<int> line = ParseLineNumber(command);
    // Text that fits no command form ends here without effect, and so does -1.
    if (!line || *line == -1)
        return;
    TBufferPage* buffer = EditorService ? EditorService->ActiveBuffer() : nullptr;
    if (!buffer || !buffer->Memo())
        return;
    const int count = qMax(1, TdlgGotoLine::LineCountOf(buffer));
    TCoreEditorControl* memo = buffer->Memo();
    memo->GotoXY(-1, qBound(1, *line, count), false);
    memo->activateWindow();
    memo->setFocus();
}

void TAwesomeEdit::RunEnter()
{
    // Enter before the proposals came: they are made now, so that a name typed fast opens.
    if (fDelayTimer->isActive() && !IsCommandText(text())) {
        fDelayTimer->stop();
        fSearchResults = Search(text());
        fModel->Reset(text());
        if (!fSearchResults.empty())
            setText(FilePrefix + fSearchResults.front().Text);
    }
    // A timer still running would drop the list down after the command has been carried out.
    fDelayTimer->stop();
    HandleCommand(text());
}

void TAwesomeEdit::keyPressEvent(QKeyEvent* aEvent)
{
    if (aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter) {
        aEvent->accept();
        // GuardedSlot returns a callable, which the trailing parentheses run at once.
        GuardedSlot("running a go-to bar command", [this] { RunEnter(); })();
        return;
    }
    // While a search is pending, Escape only cancels it; at other times the key goes to the base
    // class.
    if (aEvent->key() == Qt::Key_Escape && fDelayTimer->isActive()) {
        fDelayTimer->stop();
        aEvent->accept();
        return;
    }
    QLineEdit::keyPressEvent(aEvent);
}

bool TAwesomeEdit::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    if (aWatched == fPopup && aEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(aEvent);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Taken before the popup is hidden. With no current row the typed text itself is run.
            const QModelIndex current = fPopup->currentIndex();
            fPopup->hide();
            if (current.isValid())
                setText(current.data(Qt::EditRole).toString());
            GuardedSlot("running a go-to bar command", [this] { RunEnter(); })();
            // Consumes the key, so that the completer does not handle the same Enter again.
            return true;
        }
    }
    return QLineEdit::eventFilter(aWatched, aEvent);
}
