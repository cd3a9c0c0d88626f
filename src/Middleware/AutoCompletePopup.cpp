#include "Middleware/AutoCompletePopup.h"

#include "Platform/SyntEdit/SyntCommands.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using SB = QsciScintillaBase;

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

constexpr QRgb kNavy = 0x000080;
constexpr QRgb kSilver = 0xC0C0C0;
constexpr int kKindColumnWidth = 50;

} // namespace

// The shown results as two columns, kind and name: the rows are the indices of the popup's list
// that pass the typed prefix, so narrowing the list is one pass over names and one reset of the
// view, whatever the number of results.
class TAutoCompleteModel : public QAbstractTableModel
{
public:
    explicit TAutoCompleteModel(const TceCodeCompletionResults& aResults, QObject* parent)
        : QAbstractTableModel(parent), fResults(aResults)
    {
        fBold.setBold(true);
    }

    void SetRows(std::vector<int> aRows)
    {
        beginResetModel();
        fRows = std::move(aRows);
        endResetModel();
    }
    // Results appended to the list and shown as they are.
    void AppendRows(int aFrom, int aTo)
    {
        if (aTo <= aFrom)
            return;
        beginInsertRows(QModelIndex(), int(fRows.size()), int(fRows.size()) + aTo - aFrom - 1);
        for (int i = aFrom; i < aTo; ++i)
            fRows.push_back(i);
        endInsertRows();
    }
    const std::vector<int>& Rows() const { return fRows; }
    // The result shown on a row; -1 for none.
    int ResultAt(int aRow) const
    {
        return aRow >= 0 && aRow < int(fRows.size()) ? fRows[size_t(aRow)] : -1;
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(fRows.size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const int result = index.isValid() ? ResultAt(index.row()) : -1;
        if (result < 0 || result >= fResults.Count())
            return {};
        const TceCodeCompletionResultItem& item = *fResults.Items(result);
        switch (role) {
        case Qt::DisplayRole:
            return index.column() == 0 ? item.CompletionTypeStr : item.DisplayName;
        case Qt::ForegroundRole:
            return index.column() == 0 ? QVariant(QColor(kNavy)) : QVariant();
        case Qt::FontRole:
            return index.column() == 1 ? QVariant(fBold) : QVariant();
        default:
            return {};
        }
    }

private:
    const TceCodeCompletionResults& fResults;
    std::vector<int> fRows;
    QFont fBold;
};

TceAutoCompleteVT::TceAutoCompleteVT(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint),
      fResults(std::make_unique<TceCodeCompletionResults>())
{
    setObjectName(QStringLiteral("TceAutoCompleteVT"));
    // The editor keeps the focus, so that typing reaches it while the list narrows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);

    FTimer = new QTimer(this);
    FTimer->stop();

    fModel = new TAutoCompleteModel(*fResults, this);
    fTree = new QTreeView(this);
    fTree->setObjectName(QStringLiteral("fTree"));
    fTree->setModel(fModel);
    fTree->setFrameStyle(QFrame::NoFrame);
    fTree->setFocusPolicy(Qt::NoFocus);
    fTree->setHeaderHidden(true);
    fTree->setRootIsDecorated(false);
    fTree->setItemsExpandable(false);
    fTree->setUniformRowHeights(true);
    fTree->setAllColumnsShowFocus(true);
    fTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    fTree->setSelectionMode(QAbstractItemView::SingleSelection);
    fTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fTree->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    fTree->header()->setStretchLastSection(true);
    fTree->header()->setMinimumSectionSize(kKindColumnWidth);
    fTree->setColumnWidth(0, kKindColumnWidth);
    QPalette palette = fTree->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(kSilver));
    fTree->setPalette(palette);
    fTreeViewport = fTree->viewport();
    fTreeViewport->installEventFilter(this);

    // The hint stands beside the list, in a window of its own that does not take the focus.
    fHint = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    fHint->setObjectName(QStringLiteral("fHint"));
    fHint->setAttribute(Qt::WA_ShowWithoutActivating);
    fHint->setWordWrap(true);
    fHint->setTextFormat(Qt::PlainText);
    fHint->setMaximumWidth(400);
    fHint->setMargin(4);
    fHint->setFrameStyle(QFrame::Box | QFrame::Plain);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(fTree);
    auto* grip = new QSizeGrip(this);
    layout->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);

    connect(fTree->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowHint(); });
    connect(fTree, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { CloseUp(index.isValid()); });
    resize(fHackSize.x(), fHackSize.y());
}

TceAutoCompleteVT::~TceAutoCompleteVT()
{
    SetSyntMemo(nullptr);
    // The viewport dies with the tree, after the tree has stopped being a scroll area: its last
    // events must not reach this filter.
    if (fTreeViewport)
        fTreeViewport->removeEventFilter(this);
    // The model reads the list: it goes first.
    delete fTree;
    delete fModel;
}

void TceAutoCompleteVT::SetSyntMemo(TSyntMemo* Value)
{
    if (fMemo == Value)
        return;
    if (fArmed)
        CloseUp(false);
    if (fMemo) {
        fMemo->removeEventFilter(this);
        fMemo->RemoveClient(this);
        disconnect(fMemo, nullptr, this, nullptr);
    }
    fMemo = Value;
    if (!fMemo)
        return;
    // Ahead of the memo's key-mapping dispatch, so that the list keys reach the list.
    fMemo->installEventFilter(this);
    fMemo->AddClient(this);
    connect(fMemo, &TSyntMemo::textChanged, this, &TceAutoCompleteVT::MemoChanged);
    connect(fMemo, &TSyntMemo::CaretMoved, this, &TceAutoCompleteVT::MemoChanged);
}

void TceAutoCompleteVT::BeforeCommand(TSyntMemo& /*memo*/, int command, void* /*data*/,
                                      bool& handled)
{
    if (command != SyntCommand::AutoCompletion)
        return;
    handled = true;
    Execute();
}

void TceAutoCompleteVT::AfterCommand(TSyntMemo& /*memo*/, int /*command*/, void* /*data*/,
                                     bool& /*handled*/)
{}

bool TceAutoCompleteVT::Execute()
{
    FTimer->stop();
    if (!fMemo || (fMemo->SelAvail() && fMemo->SelectMode() == msColumn) ||
        fMemo->SendScintilla(SB::SCI_SELECTIONISRECTANGLE))
        return false;
    const QPoint caret = fMemo->CaretXY();
    const QString line = fMemo->LineText(caret.y());
    int x = std::min(caret.x() - 1, int(line.size()));
    while (x > 0 && IsWordChar(line[x - 1]))
        --x;
    FStart = QPoint(x, caret.y() - 1);
    if (fMemo->SelAvail()) {
        const long start = fMemo->BytePosOfXY({FStart.x() + 1, FStart.y() + 1});
        if (fMemo->SendScintilla(SB::SCI_GETSELECTIONSTART) < start)
            return false;
    }
    if (isVisible())
        Conceal();
    // Armed first: a handler may hand its results over before OnExecute returns.
    fArmed = true;
    fShownValid = false;
    bool canShow = true;
    if (OnExecute)
        OnExecute(this, canShow);
    if (!canShow || !fMemo) {
        fArmed = false;
        Conceal();
        return false;
    }
    QString prefix;
    if (TypedPrefix(prefix))
        Filter(prefix);
    else
        ShowIfFilled();
    return isVisible();
}

void TceAutoCompleteVT::ShowIfFilled()
{
    // No rows, no popup: results may still come, and typing may bring rows back.
    if (!fArmed || fModel->Rows().empty()) {
        if (isVisible())
            Conceal();
        return;
    }
    if (isVisible())
        return;
    resize(fHackSize.x(), fHackSize.y());
    MoveTo(FStart);
    show();
    raise();
    ShowHint();
}

void TceAutoCompleteVT::Conceal()
{
    if (isVisible())
        fHackSize = QPoint(width(), height());
    fHint->hide();
    hide();
}

void TceAutoCompleteVT::MoveTo(QPoint aStart)
{
    const long pos = fMemo->BytePosOfXY({aStart.x() + 1, aStart.y() + 1});
    const int x = static_cast<int>(fMemo->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0L, pos));
    const int y = static_cast<int>(fMemo->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0L, pos)) +
                  static_cast<int>(fMemo->SendScintilla(SB::SCI_TEXTHEIGHT, long(aStart.y())));
    QPoint at = fMemo->viewport()->mapToGlobal(QPoint(x, y));
    // Above the word when there is no room below it.
    if (const QScreen* screen = fMemo->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + height() > area.bottom() && at.y() - height() >= area.top())
            at.ry() -= height() + static_cast<int>(fMemo->SendScintilla(SB::SCI_TEXTHEIGHT, 0L));
        at.setX(std::max(area.left(), std::min(at.x(), area.right() - width())));
    }
    move(at);
}

void TceAutoCompleteVT::CloseUp(bool Accept)
{
    if (fClosing)
        return;
    fClosing = true;
    fArmed = false;
    fHint->clear();
    TceCodeCompletionResultItem* item = Accept && isVisible() ? FocusedItem() : nullptr;
    Conceal();
    if (item && fMemo)
        Complete(*item);
    fClosing = false;
}

void TceAutoCompleteVT::Complete(TceCodeCompletionResultItem& aItem)
{
    TSyntMemo& memo = *fMemo;
    memo.SetSelectMode(msNormal);
    const QPoint caret = memo.CaretXY();
    const QString line = memo.LineText(FStart.y() + 1);
    // The rest of an identifier right of the caret is replaced too.
    int end = FStart.x();
    const int caretColumn = caret.y() == FStart.y() + 1 ? caret.x() - 1 : FStart.x();
    while (end < line.size() && (IsWordChar(line[end]) || end < caretColumn))
        ++end;
    memo.SetSelectionXY({FStart.x() + 1, FStart.y() + 1}, {end + 1, FStart.y() + 1});
    QString text = aItem.DisplayName;
    memo.ExecCommand(SyntCommand::String, &text);
    if (OnAfterComplete)
        OnAfterComplete(this, &aItem);
}

void TceAutoCompleteVT::UpdateResults(const TceCodeCompletionResults& anotherResultsList)
{
    const int before = fResults->Count();
    fResults->Extend(anotherResultsList);
    fLowerNames.reserve(size_t(fResults->Count()));
    for (int i = before; i < fResults->Count(); ++i)
        fLowerNames.push_back(fResults->Items(i)->DisplayName.toLower());
    QString prefix;
    if (!TypedPrefix(prefix)) {
        fModel->AppendRows(before, fResults->Count());
        fShownValid = false;
        ShowIfFilled();
        return;
    }
    if (!fShownValid || prefix.toLower() != fShownPrefix) {
        Filter(prefix);
        return;
    }
    // Only the new results are looked at; they go below the rows shown, and the focused row
    // stays where the user put it.
    const bool hadRows = !fModel->Rows().empty();
    const int current = fTree->currentIndex().row();
    std::vector<int> rows = fModel->Rows();
    const QString typed = TypedWord(prefix);
    for (int i = before; i < fResults->Count(); ++i)
        if (Matches(i, fShownPrefix, typed))
            rows.push_back(i);
    fModel->SetRows(std::move(rows));
    SelectRow(hadRows && current >= 0 ? current : 0);
    ShowIfFilled();
}

void TceAutoCompleteVT::ClearResults()
{
    fModel->SetRows({});
    fResults->Clear();
    fLowerNames.clear();
    fShownPrefix.clear();
    fShownValid = false;
    fHint->clear();
    fHint->hide();
}

bool TceAutoCompleteVT::IsShown(int aResultIndex) const
{
    const std::vector<int>& rows = fModel->Rows();
    return std::find(rows.begin(), rows.end(), aResultIndex) != rows.end();
}

bool TceAutoCompleteVT::Matches(int aResultIndex, const QString& aLowerPrefix,
                                const QString& aTypedWord) const
{
    // Runs for every result at every key: plain comparisons of UTF-16 units, no case folding.
    const QString& lower = fLowerNames[size_t(aResultIndex)];
    const qsizetype length = aLowerPrefix.size();
    if (lower.size() < length ||
        std::memcmp(lower.constData(), aLowerPrefix.constData(), size_t(length) * sizeof(QChar)))
        return false;
    // The word being typed is an identifier of the text too; offering it would complete nothing.
    return aTypedWord.isEmpty() || lower.size() != aTypedWord.size() ||
           fResults->Items(aResultIndex)->DisplayName != aTypedWord;
}

QString TceAutoCompleteVT::TypedWord(const QString& aPrefix) const
{
    // Only a word that ends at the caret: accepting its own name then changes nothing.
    const QPoint caret = fMemo->CaretXY();
    const QString line = fMemo->LineText(caret.y());
    const int column = caret.x() - 1;
    return column >= 0 && column < line.size() && IsWordChar(line[column]) ? QString() : aPrefix;
}

void TceAutoCompleteVT::SelectRow(int aRow)
{
    if (fModel->Rows().empty()) {
        fTree->selectionModel()->clear();
        fTree->setCurrentIndex(QModelIndex());
        ShowHint();
        return;
    }
    const QModelIndex index = fModel->index(std::clamp(aRow, 0, int(fModel->Rows().size()) - 1), 0);
    fTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    fTree->scrollTo(index);
}

bool TceAutoCompleteVT::TypedPrefix(QString& aPrefix) const
{
    if (!fMemo)
        return false;
    const QPoint caret = fMemo->CaretXY();
    const int column = caret.x() - 1;
    if (caret.y() - 1 != FStart.y() || column < FStart.x())
        return false;
    const QString line = fMemo->LineText(caret.y());
    aPrefix = FStart.x() < line.size() ? line.mid(FStart.x(), column - FStart.x()) : QString();
    if (aPrefix.size() != column - FStart.x())
        return false;
    return std::all_of(aPrefix.cbegin(), aPrefix.cend(), IsWordChar);
}

void TceAutoCompleteVT::Filter(const QString& aPrefix)
{
    std::vector<int> rows;
    const QString typed = TypedWord(aPrefix);
    const QString lower = aPrefix.toLower();
    // A longer prefix only narrows: the rows shown already are the ones to look at.
    if (fShownValid && lower.startsWith(fShownPrefix)) {
        for (int i : fModel->Rows())
            if (Matches(i, lower, typed))
                rows.push_back(i);
    } else {
        rows.reserve(size_t(fResults->Count()));
        for (int i = 0; i < fResults->Count(); ++i)
            if (Matches(i, lower, typed))
                rows.push_back(i);
    }
    // A key that leaves the rows as they are costs the view no new layout.
    if (rows != fModel->Rows())
        fModel->SetRows(std::move(rows));
    fShownPrefix = lower;
    fShownValid = true;
    SelectRow(0);
    ShowIfFilled();
}

TceCodeCompletionResultItem* TceAutoCompleteVT::FocusedItem() const
{
    const QModelIndex index = fTree->currentIndex();
    const int result = index.isValid() ? fModel->ResultAt(index.row()) : -1;
    if (result < 0 || result >= fResults->Count())
        return nullptr;
    return fResults->Items(result);
}

void TceAutoCompleteVT::ShowHint()
{
    const TceCodeCompletionResultItem* item = FocusedItem();
    QString text = item ? item->HelpText : QString();
    // Help texts break their lines with CR LF; a label shows a CR as a glyph of its own.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    fHint->setText(text);
    if (text.isEmpty() || !isVisible()) {
        fHint->hide();
        return;
    }
    fHint->adjustSize();
    QPoint at = mapToGlobal(QPoint(width(), 0));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        if (at.x() + fHint->width() > area.right())
            at.setX(mapToGlobal(QPoint(0, 0)).x() - fHint->width());
    }
    fHint->move(at);
    fHint->show();
}

void TceAutoCompleteVT::MemoChanged()
{
    if (!fArmed || fClosing)
        return;
    QString prefix;
    if (TypedPrefix(prefix))
        Filter(prefix);
    else
        CloseUp(false);
}

bool TceAutoCompleteVT::HandleKey(QKeyEvent* aEvent)
{
    if (aEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (aEvent->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CloseUp(true);
        return true;
    case Qt::Key_Escape:
        CloseUp(false);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        QKeyEvent copy(aEvent->type(), aEvent->key(), Qt::NoModifier);
        QApplication::sendEvent(fTree, &copy);
        return true;
    }
    default:
        return false;
    }
}

bool TceAutoCompleteVT::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fMemo && fArmed) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The list keys stay with the popup, whatever the main window binds them to.
            auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            if (isVisible() &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                (k == Qt::Key_Tab || k == Qt::Key_Return || k == Qt::Key_Enter ||
                 k == Qt::Key_Escape || k == Qt::Key_Up || k == Qt::Key_Down ||
                 k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Home ||
                 k == Qt::Key_End)) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress:
            // While no row is shown the keys are the editor's, and Escape ends the request.
            if (!isVisible()) {
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                    CloseUp(false);
                break;
            }
            if (HandleKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::FocusOut:
        case QEvent::Hide:
            CloseUp(false);
            break;
        default:
            break;
        }
    } else if (watched == fTreeViewport && event->type() == QEvent::Wheel) {
        // One row per wheel message, up for a positive delta.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (delta != 0) {
            QScrollBar* bar = fTree->verticalScrollBar();
            bar->setValue(bar->value() + (delta > 0 ? -1 : 1));
        }
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TceAutoCompleteVT::hideEvent(QHideEvent* event)
{
    fHint->hide();
    QFrame::hideEvent(event);
}
