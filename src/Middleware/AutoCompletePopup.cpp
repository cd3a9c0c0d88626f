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

// The results as two columns, kind and name; rows follow the popup's own list.
class TAutoCompleteModel : public QAbstractTableModel
{
public:
    explicit TAutoCompleteModel(const TceCodeCompletionResults& aResults, QObject* parent)
        : QAbstractTableModel(parent), fResults(aResults)
    {
        fBold.setBold(true);
    }

    // The list changed: the view learns the new row count.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void Appended(int aOldCount)
    {
        if (fResults.Count() <= aOldCount)
            return;
        beginInsertRows(QModelIndex(), aOldCount, fResults.Count() - 1);
        endInsertRows();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : fResults.Count();
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= fResults.Count())
            return {};
        const TceCodeCompletionResultItem& item = *fResults.Items(index.row());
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
    fTree->viewport()->installEventFilter(this);

    // The hint stands beside the list, in a window of its own that does not take the focus.
    fHint = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    fHint->setObjectName(QStringLiteral("fHint"));
    fHint->setAttribute(Qt::WA_ShowWithoutActivating);
    fHint->setWordWrap(true);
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
    // The model reads the list: it goes first.
    delete fTree;
    delete fModel;
}

void TceAutoCompleteVT::SetSyntMemo(TSyntMemo* Value)
{
    if (fMemo == Value)
        return;
    if (isVisible())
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
    bool canShow = true;
    if (OnExecute)
        OnExecute(this, canShow);
    if (!canShow || !fMemo)
        return false;
    resize(fHackSize.x(), fHackSize.y());
    MoveTo(FStart);
    show();
    raise();
    QString prefix;
    if (TypedPrefix(prefix))
        Filter(prefix);
    return isVisible();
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
    fHint->clear();
    fHint->hide();
    if (isVisible())
        fHackSize = QPoint(width(), height());
    TceCodeCompletionResultItem* item = Accept ? FocusedItem() : nullptr;
    hide();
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
    fModel->Appended(before);
    QString prefix;
    if (TypedPrefix(prefix))
        Filter(prefix);
}

void TceAutoCompleteVT::ClearResults()
{
    fResults->Clear();
    fModel->Reset();
    fHint->clear();
    fHint->hide();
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
    const QString prefix = aPrefix.toLower();
    int first = -1;
    for (int row = 0; row < fResults->Count(); ++row) {
        const bool shown =
            prefix.isEmpty() || fResults->Items(row)->DisplayName.toLower().startsWith(prefix);
        fTree->setRowHidden(row, QModelIndex(), !shown);
        if (shown && first < 0)
            first = row;
    }
    if (first < 0) {
        fTree->selectionModel()->clear();
        fTree->setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex index = fModel->index(first, 0);
    fTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    fTree->scrollTo(index);
}

TceCodeCompletionResultItem* TceAutoCompleteVT::FocusedItem() const
{
    const QModelIndex index = fTree->currentIndex();
    if (!index.isValid() || index.row() >= fResults->Count() ||
        fTree->isRowHidden(index.row(), QModelIndex()))
        return nullptr;
    return fResults->Items(index.row());
}

void TceAutoCompleteVT::ShowHint()
{
    const TceCodeCompletionResultItem* item = FocusedItem();
    const QString text = item ? item->HelpText : QString();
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
    if (!isVisible() || fClosing)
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
    if (watched == fMemo && isVisible()) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The list keys stay with the popup, whatever the main window binds them to.
            auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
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
    } else if (watched == fTree->viewport() && event->type() == QEvent::Wheel) {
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
