#pragma once
// The go-to bar of the main window: while the user types it proposes the project's files and the
// recently used files whose path holds the typed text; Enter runs the text as a command ("file://"
// opens a path, "?" searches the project, ">" runs a line of Python, a number goes to that line
// of the active editor).
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>

#include <memory>
#include <optional>
#include <vector>

class QCompleter;
class TCustom_ProjectEventObserver;
class QListView;
class QTimer;
class TAwesomeResultModel;

struct TAwesomeSearchResultItem
{
    QString Text;    // a full path
    QString Context; // "in project" or "in history"
};

using TAwesomeSearchResultList = std::vector<TAwesomeSearchResultItem>;

class TAwesomeEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TAwesomeEdit(QWidget* aOwner = nullptr);
    ~TAwesomeEdit() override;

    // Runs one command; leading blanks do not count.
    Q_INVOKABLE void HandleCommand(const QString& aCommand);

    // Rebuilds the proposals for the text now and drops the list down when there are any (what
    // the delay timer does when it fires).
    void DelayTimerFired();
    // The proposals for aText: the project's items (at most MaxProjectProposals), then the
    // history's entries, whose path holds it (case-sensitive; an empty text matches nothing).
    TAwesomeSearchResultList Search(const QString& aText);
    // The drop-down's text of one proposal: the path in style 1 with the match in style 2, every
    // backslash of the path doubled, then the context in style 3 in the right-hand column.
    static QString DisplayText(const QString& aPath, const QString& aFragment,
                               const QString& aContext);
    // The line a command names: an optional sign and decimal digits, blanks around allowed.
    // Values beyond the int range come back clamped to it; anything else gives nothing.
    static std::optional<int> ParseLineNumber(const QString& aCommand);
    // The hints the empty box can show, longest first.
    static const QStringList& PlaceholderTexts();

    // The project's tree may have changed: the next search walks it again.
    void ForgetProjectPaths() { fPathsStale = true; }

    const TAwesomeSearchResultList& SearchResults() const { return fSearchResults; }
    QTimer* DelayTimer() const { return fDelayTimer; }
    QCompleter* Completer() const { return fCompleter; }
    QListView* Popup() const { return fPopup; }
    // The three text styles of the drop-down: the path, the match, the context.
    const QTextCharFormat& Style(int aIndex) const;

    // How long after the last keystroke the proposals are rebuilt.
    static constexpr int DelayMs = 200;
    // The project's items proposed at the most, the first in the walk's order; the history's
    // entries follow them all.
    static constexpr std::size_t MaxProjectProposals = 1000;

protected:
    void keyPressEvent(QKeyEvent* aEvent) override;
    void resizeEvent(QResizeEvent* aEvent) override;
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
    void changeEvent(QEvent* aEvent) override;

private:
    // Shows the longest hint that fits the box's width.
    void FitPlaceholder();
    void TextEdited();
    void SetStyles();
    // True when the text is one of the command forms rather than part of a file name.
    static bool IsCommandText(const QString& aText);
    // Enter: the highlighted proposal, else the first when the text is part of a name, else the
    // text itself.
    void RunEnter();

    // The paths of the project's visible items in the walk's order, kept from one search to the
    // next: the walk past the ignore patterns costs far more than the matching. Any project
    // event, and any save or rename (the IDE may have added a file), makes it stale.
    const std::vector<QString>& ProjectPaths();

    std::vector<QString> fProjectPaths;
    const void* fPathsProject = nullptr;
    const void* fPathsTop = nullptr;
    bool fPathsStale = true;
    std::unique_ptr<TCustom_ProjectEventObserver> fProjectObserver;
    int fEditorObserverToken = 0;

    QTimer* fDelayTimer;
    QCompleter* fCompleter;
    QListView* fPopup;
    TAwesomeResultModel* fModel;
    TAwesomeSearchResultList fSearchResults;
    QTextCharFormat fStyles[3];
};
