/*
 * Builds and runs the find and replace bar that is docked in the editor page of the active buffer.
 * Execute and ExecuteEx keep at most one bar, reached through TheBar, and move it from buffer to
 * buffer; the search itself is done by the engine that Engine() takes from the buffer's editor.
 * Typing restarts Timer1, whose timeout hands options and text to the engine in StartSearch, while
 * keys, buttons and menu entries all end in the same QAction objects. A step or a replacement
 * first runs a search that is still waiting and refreshes the counter afterwards. Texts and
 * options go to the history ini when the bar leaves a buffer and are read back when it is shown
 * again.
 */
#include "Services/frmSearch.h"

#include "Editor/BufferPage.h"
#include "Editor/SearchFunctionality.h"
#include "Platform/Exception.h"
#include "Platform/TMemIniFile.h"
#include "Platform/uGuardedSlot.h"
#include "Services/uAppOptions.h"
#include "Services/uSvcEditor.h"
#include "Utils/uCommonUIFunctions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

QPointer<TfrmSearch>& TheBar()
{
    // A QPointer turns null by itself when the bar is deleted, so after BufferClosing has got rid
    // of one bar the next Execute creates another instead of using a dangling pointer.
    static QPointer<TfrmSearch> bar;
    return bar;
}

// ReadHistory and WriteHistory share these names. Changing one makes the values users have already
// saved under the old name unreachable.
const QString StateSection = QStringLiteral("TfrmSearch");
const QString SearchItemsSection = QStringLiteral("TfrmSearch.cbxSearch.Items");
const QString ReplaceItemsSection = QStringLiteral("TfrmSearch.cbxReplace.Items");
const QString UseRegexpKey = QStringLiteral("TfrmSearch.UseRegexp");
const QString CaseSensitiveKey = QStringLiteral("TfrmSearch.CaseSensitive");
const QString WholeWordsKey = QStringLiteral("TfrmSearch.WholeWords");
const QString AutoMoveToFirstKey = QStringLiteral("TfrmSearch.AutoMoveToFirst");

const QColor FormColor(0xC8, 0xC8, 0xC8);
const QColor FailureColor(0xFF, 0x66, 0x66);

QAction* NewAction(QObject* parent, const char* aName, const QString& aCaption)
{
    auto* action = new QAction(aCaption, parent);
    action->setObjectName(QLatin1String(aName));
    return action;
}

template <class T> T* Named(T* aWidget, const char* aName)
{
    aWidget->setObjectName(QLatin1String(aName));
    return aWidget;
}

// The label gets no hint here; the callers set it, and eventFilter shows it as soon as the mouse
// enters the icon.
QLabel* NewHelpIcon(QWidget* parent, const char* aName)
{
    auto* icon = Named(new QLabel(parent), aName);
    const int size = parent->style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(size));
    return icon;
}

// The check box mirrors its action both ways; a click is the user's change of the option.
void BindCheckBox(QCheckBox* aBox, QAction* aAction, const std::function<void()>& aChanged)
{
    aBox->setChecked(aAction->isChecked());
    QObject::connect(aAction, &QAction::toggled, aBox, [aBox](bool on) {
        // Keeps the box from announcing a change that only repeats the action's state.
        const QSignalBlocker block(aBox);
        aBox->setChecked(on);
    });
    QObject::connect(aBox, &QCheckBox::clicked, aAction,
                     GuardedSlot("changing a search option", [aAction, aChanged](bool on) {
                         // setChecked emits the action's toggled but not its triggered, so the
                         // handlers tied to triggered stay silent and aChanged has to be called
                         // here. From the menu or a shortcut it is the other way round: triggered
                         // runs the handler and toggled updates the box, so one change starts one
                         // search either way.
                         aAction->setChecked(on);
                         aChanged();
                     }));
}

bool IsEnter(int aKey)
{
    return aKey == Qt::Key_Return || aKey == Qt::Key_Enter;
}

} // namespace

// Returns the text as it fits between the margins, ending in an ellipsis when it is too long. With
// a contents width of 104 and a margin of 2, 100 pixels are left; a label narrower than its
// margins would give a negative width, which is raised to 0.
QString TProgressLabel::DisplayedText() const
{
    const int room = contentsRect().width() - 2 * margin();
    return fontMetrics().elidedText(text(), Qt::ElideRight, qMax(room, 0));
}

// Replaces QLabel's own painting, which would clip a long text instead of shortening it. The
// label's alignment holds only while the whole text fits.
void TProgressLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QString shown = DisplayedText();
    // Cut short, the start of the message stays in view.
    const Qt::Alignment align = shown == text() ? alignment() : (Qt::AlignLeft | Qt::AlignVCenter);
    style()->drawItemText(&painter,
                          contentsRect().adjusted(margin(), margin(), -margin(), -margin()),
                          int(align), palette(), isEnabled(), shown, foregroundRole());
}

TfrmSearch::TfrmSearch(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSearch"));
    // A child widget does not paint its own background by default; without this the Window colour
    // set below would not show.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, FormColor);
    // The background is a fixed light grey whatever the theme, so the text colour is fixed as
    // well: the light text of a dark theme would be hard to read on it.
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    // Fixed in height, so that the page's layout gives spare vertical room to the editor and not
    // to the bar.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(SearchDelay);
    connect(Timer1, &QTimer::timeout, this, GuardedSlot("searching", [this] {
                Timer1->stop();
                // The bar may have been hidden during the delay; a search then would mark matches
                // for a bar nobody sees.
                if (!isHidden())
                    StartSearch();
            }));

    CreateActions();
    CreateControls();

    // Escape on a control without key preview closes the bar too.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits the key to the bar and its children, so that Escape pressed in the editor is not
    // taken.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, actClose, &QAction::trigger);

    // The callback captures this, so the registration must not outlive the bar; the destructor
    // gives the token back. Only the closing of the bar's own buffer matters, and the cast brings
    // both pointers to the same base type before they are compared.
    if (EditorService)
        fEventToken = EditorService->RegisterEventObserver([this](TEditorEventRecord& aEvent) {
            if (aEvent.EventType == eetDocumentClosing && fBuffer &&
                aEvent.ThePage == static_cast<TBasePageModel*>(fBuffer.data()))
                BufferClosing();
        });
}

TfrmSearch::~TfrmSearch()
{
    // A negative token counts as not registered, and the service may be gone by the time the bar
    // is destroyed.
    if (EditorService && fEventToken >= 0)
        EditorService->UnRegisterEventObserver(fEventToken);
}

// Must run before CreateControls, which takes captions, hints and checked states from these
// actions and connects its buttons to them.
void TfrmSearch::CreateActions()
{
    actRegexp = NewAction(this, "actRegexp", QStringLiteral("Regexp."));
    actRegexp->setShortcut(QKeySequence(Qt::ALT | Qt::Key_R));
    actWhole = NewAction(this, "actWhole", QStringLiteral("Whole words"));
    actWhole->setShortcut(QKeySequence(Qt::ALT | Qt::Key_W));
    actCase = NewAction(this, "actCase", QStringLiteral("Case sensitive"));
    actCase->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    for (QAction* option : {actRegexp, actWhole, actCase}) {
        option->setCheckable(true);
        // Together with addAction below, this makes Alt+R, Alt+W and Alt+C work only while the
        // focus is within the bar.
        option->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(option);
        // Connected to triggered, not toggled: ReadHistory sets the same actions with setChecked,
        // which must not start a search for each option it restores.
        connect(option, &QAction::triggered, this,
                GuardedSlot("changing a search option", [this] { OptionChanged(); }));
    }
    actNext = NewAction(this, "actNext", QStringLiteral("actNext"));
    connect(actNext, &QAction::triggered, this,
            GuardedSlot("finding the next match", [this] { Next(); }));
    actPrev = NewAction(this, "actPrev", QStringLiteral("actPrev"));
    connect(actPrev, &QAction::triggered, this,
            GuardedSlot("finding the previous match", [this] { Prev(); }));
    actClose = NewAction(this, "actClose", QStringLiteral("actClose"));
    connect(actClose, &QAction::triggered, this,
            GuardedSlot("closing the find bar", [this] { Close(); }));
    actReplace = NewAction(this, "actReplace", QStringLiteral("Replace"));
    actReplace->setToolTip(QStringLiteral("Replace the next matching text starting from caret"));
    connect(actReplace, &QAction::triggered, this, GuardedSlot("replacing", [this] { Replace(); }));
    actReplaceAll = NewAction(this, "actReplaceAll", QStringLiteral("Replace All"));
    actReplaceAll->setToolTip(QStringLiteral("Replace all of the matching text in the buffer."));
    connect(actReplaceAll, &QAction::triggered, this,
            GuardedSlot("replacing all", [this] { ReplaceAll(); }));
    actAutoMovetoFirst = NewAction(this, "actAutoMovetoFirst",
                                   QStringLiteral("Automatically Move To The First Result"));
    actAutoMovetoFirst->setCheckable(true);
    actAutoMovetoFirst->setChecked(true);
    // Passes the option on at once but starts no new search, unlike the three options above, since
    // it does not change what matches. ApplyOptions hands it over again with the next search.
    connect(actAutoMovetoFirst, &QAction::triggered, this,
            GuardedSlot("changing an option", [this] {
                if (TceSearchFunctionality* engine = Engine())
                    engine->SetAutoMoveToFirstResult(actAutoMovetoFirst->isChecked());
            }));
    actAtTop = NewAction(this, "actAtTop", QStringLiteral("Display At Top"));
    actAtTop->setCheckable(true);
    actAtTop->setVisible(false);
    connect(actAtTop, &QAction::triggered, this,
            GuardedSlot("moving the find bar", [this](bool on) { Dock(on); }));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({actWhole, actCase, actRegexp, actAutoMovetoFirst});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actAtTop);
}

void TfrmSearch::CreateControls()
{
    QStyle* style = this->style();

    pnlSearch = Named(new QWidget(this), "pnlSearch");
    SpeedButton2 = Named(new QToolButton(pnlSearch), "SpeedButton2");
    SpeedButton2->setIcon(style->standardIcon(QStyle::SP_TitleBarCloseButton));
    SpeedButton2->setAutoRaise(true);
    // Connected to the action instead of having it as default action, because setDefaultAction
    // would give the button the action's text and tool tip too.
    connect(SpeedButton2, &QToolButton::clicked, actClose, &QAction::trigger);
    Label2 = Named(new QLabel(QStringLiteral("Find:"), pnlSearch), "Label2");
    cbxSearch = NewHistoryCombo(QStringLiteral("cbxSearch"), pnlSearch);
    cbxSearch->setToolTip(
        QStringLiteral("<ENTER> or <DOWN> for next, <SHIFT+ENTER> or <UP> for previous."));
    cbxSearch->setMinimumWidth(200);
    // Completing from the history would search for an older, longer text than the one typed:
    // "alpha" typed with "alphabet" in the list searched for "alphabet".
    cbxSearch->setCompleter(nullptr);
    Label2->setBuddy(cbxSearch);
    // The arrow buttons show their arrows only, without a caption or a hint.
    SpeedButton1 = Named(new QToolButton(pnlSearch), "SpeedButton1");
    SpeedButton1->setIcon(style->standardIcon(QStyle::SP_ArrowDown));
    SpeedButton1->setAutoRaise(true);
    connect(SpeedButton1, &QToolButton::clicked, actNext, &QAction::trigger);
    SpeedButton3 = Named(new QToolButton(pnlSearch), "SpeedButton3");
    SpeedButton3->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
    SpeedButton3->setAutoRaise(true);
    connect(SpeedButton3, &QToolButton::clicked, actPrev, &QAction::trigger);
    cbWhole = Named(new QCheckBox(actWhole->text(), pnlSearch), "cbWhole");
    CheckBox2 = Named(new QCheckBox(actCase->text(), pnlSearch), "CheckBox2");
    CheckBox3 = Named(new QCheckBox(actRegexp->text(), pnlSearch), "CheckBox3");
    BindCheckBox(cbWhole, actWhole, [this] { OptionChanged(); });
    BindCheckBox(CheckBox2, actCase, [this] { OptionChanged(); });
    BindCheckBox(CheckBox3, actRegexp, [this] { OptionChanged(); });
    lblProgress = Named(new TProgressLabel(pnlSearch), "lblProgress");
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long error must not widen the bar, and with it the editor window and its neighbours.
    lblProgress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Room for a counter with four digits on each side, such as 1234/5678; DisplayedText shortens
    // what is wider.
    lblProgress->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000/0000")));
    Image1 = NewHelpIcon(pnlSearch, "Image1");
    Image1->setToolTip(cbxSearch->toolTip());

    auto* searchRow = new QHBoxLayout(pnlSearch);
    searchRow->setContentsMargins(2, 2, 2, 2);
    searchRow->addWidget(SpeedButton2);
    searchRow->addWidget(Label2);
    searchRow->addWidget(cbxSearch, 1);
    searchRow->addWidget(SpeedButton1);
    searchRow->addWidget(SpeedButton3);
    searchRow->addWidget(cbWhole);
    searchRow->addWidget(CheckBox2);
    searchRow->addWidget(CheckBox3);
    searchRow->addWidget(lblProgress, 1);
    searchRow->addWidget(Image1);

    pnlReplace = Named(new QWidget(this), "pnlReplace");
    Label3 = Named(new QLabel(QStringLiteral("Replace:"), pnlReplace), "Label3");
    cbxReplace = NewHistoryCombo(QStringLiteral("cbxReplace"), pnlReplace);
    cbxReplace->setToolTip(
        QStringLiteral("<ENTER> to replace, <CTRL+ENTER> to replace and move to next."));
    cbxReplace->setMinimumWidth(200);
    cbxReplace->setCompleter(nullptr);
    Label3->setBuddy(cbxReplace);
    Button1 = Named(new QPushButton(actReplace->text(), pnlReplace), "Button1");
    Button1->setToolTip(actReplace->toolTip());
    connect(Button1, &QPushButton::clicked, actReplace, &QAction::trigger);
    Button2 = Named(new QPushButton(actReplaceAll->text(), pnlReplace), "Button2");
    Button2->setToolTip(actReplaceAll->toolTip());
    connect(Button2, &QPushButton::clicked, actReplaceAll, &QAction::trigger);
    for (QPushButton* button : {Button1, Button2}) {
        // Enter in a field belongs to the field, never to a default button.
        button->setAutoDefault(false);
        // The buttons can be reached with Tab, but a click leaves the focus where it is, so the
        // user can go on typing in the field after replacing.
        button->setFocusPolicy(Qt::TabFocus);
    }
    Image2 = NewHelpIcon(pnlReplace, "Image2");
    Image2->setToolTip(cbxReplace->toolTip());

    auto* replaceRow = new QHBoxLayout(pnlReplace);
    replaceRow->setContentsMargins(2, 0, 2, 2);
    replaceRow->addWidget(Label3);
    replaceRow->addWidget(cbxReplace, 1);
    replaceRow->addWidget(Button1);
    replaceRow->addWidget(Button2);
    replaceRow->addStretch(1);
    replaceRow->addWidget(Image2);
    // The two labels line up the fields.
    const int labelWidth = qMax(Label2->sizeHint().width(), Label3->sizeHint().width());
    Label2->setMinimumWidth(labelWidth);
    // The search row has the close button and one spacing before its label, and the replace row
    // makes up for them with a wider label. With labels of 30 and 50, a button of 22 and a spacing
    // of 6, Label2 gets 50 and Label3 gets 78, so both fields begin at the same x. This relies on
    // both rows having the same left margin.
    Label3->setMinimumWidth(labelWidth + SpeedButton2->sizeHint().width() + searchRow->spacing());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pnlSearch);
    column->addWidget(pnlReplace);

    for (QWidget* w :
         std::initializer_list<QWidget*>{pnlSearch, lblProgress, cbWhole, CheckBox2, CheckBox3}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position arrives in the coordinates of the widget that was clicked, so each
        // connection keeps its own w for the conversion.
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& pos) { PopupMenu1->popup(w->mapToGlobal(pos)); });
    }
    // Key preview: every control that can hold the focus. The keys reach the combo box (the
    // focus widget under X11) or its line edit (when it was focused itself); the combo box would
    // pass them to the line edit without any filter.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus || w == cbxSearch->lineEdit() ||
            w == cbxReplace->lineEdit())
            w->installEventFilter(this);
    // The icons are plain labels without a focus policy, so the loop above passes them over; they
    // need the filter for their mouse-enter event.
    Image1->installEventFilter(this);
    Image2->installEventFilter(this);
    connect(cbxSearch, &QComboBox::editTextChanged, this, [this] {
        // Restarted by every change, so that quick typing searches once.
        Timer1->stop();
        Timer1->start(SearchDelay);
    });
}

// Null until Execute has created a bar, and again after that bar has been deleted.
TfrmSearch* TfrmSearch::Instance()
{
    return TheBar();
}

// Shows the bar for the active buffer, with or without the replace row; without an active buffer
// nothing happens. A new bar has no parent at first: AttachToBuffer docks it into the page.
void TfrmSearch::Execute(bool ShowReplace)
{
    TBufferPage* buffer = EditorService ? EditorService->ActiveBuffer() : nullptr;
    if (!buffer)
        return;
    if (!TheBar())
        TheBar() = new TfrmSearch;
    TfrmSearch* bar = TheBar();
    // Has to be read before setVisible below changes the row's state. isHidden tells whether the
    // row itself was hidden, even while the whole bar is not on screen.
    const bool replaceAppears = ShowReplace && bar->pnlReplace->isHidden();
    bar->pnlReplace->setVisible(ShowReplace);
    if (replaceAppears && bar->fBuffer == buffer && !bar->isHidden()) {
        // Replace asked for from the open bar: the keys stay in the bar instead of going back to
        // the editor, ready for the replace text.
        bar->FocusSearchField();
        return;
    }
    bar->AttachToBuffer(buffer);
}

// Find next or previous from outside the bar. When the bar belongs to the active buffer the step
// is made even if the bar is hidden, because Close leaves fBuffer set; otherwise the bar is opened
// first and no step is made.
void TfrmSearch::ExecuteEx(bool Backwards)
{
    TBufferPage* buffer = EditorService ? EditorService->ActiveBuffer() : nullptr;
    if (!buffer)
        return;
    TfrmSearch* bar = TheBar();
    if (!bar || bar->fBuffer != buffer)
        Execute(false);
    else if (Backwards)
        bar->actPrev->trigger();
    else
        bar->actNext->trigger();
}

// Looked up anew on each call, since the engine belongs to the editor of the current buffer. Null
// when there is no buffer or the buffer has no editor, so callers test the result or go through
// CanSearch.
TceSearchFunctionality* TfrmSearch::Engine() const
{
    if (!fBuffer || !fBuffer->Memo())
        return nullptr;
    return &fBuffer->Memo()->SearchFunctionality();
}

// For the buffer it has already, the bar acts as a toggle: with the focus in the search field the
// focus goes back to the editor, with the focus elsewhere it comes to the field, and a hidden bar
// is loaded and shown again. Another buffer means leaving the old one, docking into the new page
// and loading afresh.
void TfrmSearch::AttachToBuffer(TBufferPage* aBuffer)
{
    if (!aBuffer)
        return;
    if (aBuffer == fBuffer) {
        // The focus sits on the combo's line edit.
        QWidget* focused = QApplication::focusWidget();
        // isAncestorOf does not count the widget itself, hence the separate comparison, and it
        // gives false when nothing has the focus.
        if (!isHidden() && (focused == cbxSearch || cbxSearch->isAncestorOf(focused))) {
            if (TCoreEditorControl* memo = fBuffer->Memo())
                memo->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (isHidden()) {
            LoadSearchState();
            show();
        }
    } else {
        // Needs the old fBuffer, so it comes before the assignment. It also saves the history that
        // LoadSearchState reads back below.
        if (fBuffer)
            DetachFromBuffer();
        fBuffer = aBuffer;
        // A large text is marked in steps: the counter is right once the pass ends.
        disconnect(fMarkingFinished);
        // Follows the engine of the new buffer only. The connection to the former engine is
        // dropped just above, or a marking pass ending there would still refresh this counter.
        if (TceSearchFunctionality* engine = Engine())
            fMarkingFinished =
                connect(engine, &TceSearchFunctionality::MarkingFinished, this,
                        GuardedSlot("counting matches", [this] { UpdateProgress(); }));
        LoadSearchState();
        // Comes before show: a bar without a parent would appear as a window of its own, and
        // setParent hides a widget that was visible.
        Dock(false);
        show();
    }
    FocusSearchField();
    if (TceSearchFunctionality* engine = Engine())
        engine->EnableAnimation();
}

// Puts the bar first or last in the layout of the buffer's page. The check mark is set even when
// there is no page or no box layout to dock into.
void TfrmSearch::Dock(bool aAtTop)
{
    actAtTop->setChecked(aAtTop);
    QWidget* sheet = fBuffer ? fBuffer->UnderlyingControl() : nullptr;
    if (!sheet)
        return;
    // Skipped for the same page, because changing the parent would hide the bar when it only moves
    // between top and bottom.
    if (parentWidget() != sheet)
        setParent(sheet);
    auto* column = qobject_cast<QBoxLayout*>(sheet->layout());
    if (!column)
        return;
    // Takes the bar out of its old place first, so the layout holds it once. For a bar that was
    // not in this layout the call does nothing.
    column->removeWidget(this);
    if (aAtTop)
        column->insertWidget(0, this);
    else
        column->addWidget(this);
}

void TfrmSearch::FocusSearchField()
{
    // The editor window may be a floating one: the keys go to the window that holds the bar.
    if (QWidget* window = this->window())
        window->activateWindow();
    cbxSearch->setFocus(Qt::ShortcutFocusReason);
    // With the text selected, the first key typed replaces it.
    cbxSearch->lineEdit()->selectAll();
}

// The order matters: ReadHistory fills the combo box and sets the option actions, then the text
// from the editor replaces what is in the field, and ApplyOptions passes the restored options to
// the engine. Setting a different text also starts Timer1, so the search for it follows after the
// delay.
void TfrmSearch::LoadSearchState()
{
    ReadHistory();
    QString text;
    if (TCoreEditorControl* memo = fBuffer ? fBuffer->Memo() : nullptr)
        text = memo->SelectionIsSingleLine() ? memo->SelectedText() : memo->WordAtCursor();
    // Without an editor or a word at the cursor this empties the field. A selection that is not on
    // a single line is not used; the word at the cursor takes its place.
    cbxSearch->setEditText(text);
    if (!text.isEmpty())
        cbxSearch->lineEdit()->selectAll();
    ApplyOptions();
}

// Without a history ini the lists and options stay as they are. The check marks set here emit
// toggled only, which updates the check boxes and starts no search.
void TfrmSearch::ReadHistory()
{
    TMemIniFile* ini = AppOptions ? AppOptions->HistoryIni() : nullptr;
    if (!ini)
        return;
    IniReadComboHistory(*ini, SearchItemsSection, cbxSearch, MaxHistory);
    // The replace text stays from one showing to the next.
    const QString replaceText = cbxReplace->currentText();
    IniReadComboHistory(*ini, ReplaceItemsSection, cbxReplace, MaxHistory);
    cbxReplace->setEditText(replaceText);
    actWhole->setChecked(ini->ReadBool(StateSection, WholeWordsKey, false));
    actCase->setChecked(ini->ReadBool(StateSection, CaseSensitiveKey, false));
    actRegexp->setChecked(ini->ReadBool(StateSection, UseRegexpKey, false));
    // On when the ini has no value yet, as in CreateActions, while the other three options start
    // off.
    actAutoMovetoFirst->setChecked(ini->ReadBool(StateSection, AutoMoveToFirstKey, true));
}

void TfrmSearch::WriteHistory()
{
    TMemIniFile* ini = AppOptions ? AppOptions->HistoryIni() : nullptr;
    if (!ini)
        return;
    IniWriteComboHistory(*ini, SearchItemsSection, cbxSearch);
    IniWriteComboHistory(*ini, ReplaceItemsSection, cbxReplace);
    ini->WriteBool(StateSection, UseRegexpKey, actRegexp->isChecked());
    ini->WriteBool(StateSection, CaseSensitiveKey, actCase->isChecked());
    ini->WriteBool(StateSection, WholeWordsKey, actWhole->isChecked());
    ini->WriteBool(StateSection, AutoMoveToFirstKey, actAutoMovetoFirst->isChecked());
}

void TfrmSearch::ApplyOptions()
{
    TceSearchFunctionality* engine = Engine();
    if (!engine)
        return;
    engine->SetMatchWholeWordOnly(actWhole->isChecked());
    engine->SetMatchCaseSensitive(actCase->isChecked());
    engine->SetUseRegularExpressions(actRegexp->isChecked());
    engine->SetAutoMoveToFirstResult(actAutoMovetoFirst->isChecked());
}

// The current texts enter the lists before the lists are written; the other way round the latest
// search would be missing from the ini.
void TfrmSearch::SaveState()
{
    AddToComboHistory(cbxSearch, MaxHistory);
    AddToComboHistory(cbxReplace, MaxHistory);
    WriteHistory();
}

// Ends the search in the editor and saves, but leaves fBuffer set: AttachToBuffer replaces it,
// BufferClosing clears it, and after Close it lets ExecuteEx go on stepping in the same buffer.
void TfrmSearch::DetachFromBuffer()
{
    Timer1->stop();
    if (TceSearchFunctionality* engine = Engine()) {
        engine->SetAnimateIfPossible(false);
        engine->FinishSearching();
    }
    // The focus returns to the editor only while its buffer is the active one. When the bar is on
    // its way to another buffer, the old editor must not take the focus.
    if (fBuffer && EditorService && EditorService->ActiveBuffer() == fBuffer) {
        if (TCoreEditorControl* memo = fBuffer->Memo())
            memo->setFocus(Qt::OtherFocusReason);
    }
    SaveState();
}

void TfrmSearch::BufferClosing()
{
    // The sheet and the editor go next: the texts reach the histories now, and the bar goes with
    // its buffer instead of outliving it.
    Timer1->stop();
    SaveState();
    // From here on Engine() gives null, so a late call finds nothing to work on instead of an
    // editor that is being closed.
    fBuffer = nullptr;
    hide();
    // Takes the bar out of the page, which would otherwise delete it together with its other
    // children.
    setParent(nullptr);
    // This runs inside the observer callback that the destructor unregisters, so the deletion
    // waits until control is back in the event loop.
    deleteLater();
}

void TfrmSearch::AddToComboHistory(QComboBox* aCombo, int aMax)
{
    // A search for "Foo" and one for "foo" differ when the case matters: both are kept.
    ComboPushHistory(aCombo, aMax, Qt::CaseSensitive);
}

// The one place where a search begins, for the timer, a changed option and a step that cannot
// wait. Options and text must both be set before BeginSearching.
void TfrmSearch::StartSearch()
{
    TceSearchFunctionality* engine = Engine();
    if (!engine)
        return;
    ApplyOptions();
    engine->SetSearchText(cbxSearch->currentText());
    // A pattern that does not compile searches nothing; the engine says why.
    engine->BeginSearching();
    UpdateProgress();
}

// True only when there is an engine and it reports no error, such as a pattern that does not
// compile. After a true result the callers may use Engine() without testing it again.
bool TfrmSearch::CanSearch() const
{
    TceSearchFunctionality* engine = Engine();
    return engine && engine->ErrorString().isEmpty();
}

// Steps and replacements call this first, because the engine may lag behind the field. If "foo" is
// typed and Enter pressed within the delay, the engine still has an earlier text such as "fo" and
// would step through the matches of that.
void TfrmSearch::RunPendingSearch()
{
    if (Timer1->isActive()) {
        Timer1->stop();
        StartSearch();
    }
}

void TfrmSearch::OptionChanged()
{
    // StartSearch takes the current text anyway; a timer left running would repeat the same
    // search.
    Timer1->stop();
    StartSearch();
}

void TfrmSearch::SetFailureColors(bool aFailed)
{
    QLineEdit* field = cbxSearch->lineEdit();
    if (!aFailed) {
        // The field's own colours: white on a light theme, and still readable on a dark one.
        field->setPalette(QPalette());
        return;
    }
    // Starts from the field's present palette, so the roles not set here, such as the selection
    // colours, stay as they are.
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, FailureColor);
    colours.setColor(QPalette::Text, Qt::white);
    field->setPalette(colours);
}

// Brings field colour, label and label hint in line with the engine. An empty field is no failure:
// it gets normal colours and no counter.
void TfrmSearch::UpdateProgress()
{
    TceSearchFunctionality* engine = Engine();
    const bool empty = cbxSearch->currentText().isEmpty();
    SetFailureColors(!empty && !(engine && engine->WasSuccessful()));
    // The whole text when the label is too narrow for it.
    lblProgress->setToolTip(QString());
    // Beyond this point the engine exists, and so do fBuffer and its editor, which the caret
    // lookup below uses without a test.
    if (empty || !engine) {
        lblProgress->clear();
        return;
    }
    if (!engine->ErrorString().isEmpty()) {
        lblProgress->setText(engine->ErrorString());
        lblProgress->setToolTip(engine->ErrorString());
        return;
    }
    // Past the last match there is no current one: 0, not -1.
    const int current = qMax(engine->CurrentMatchIndex(fBuffer->Memo()->CaretPos()), 0);
    // With 12 matches and a current index of -1 the label shows 0/12.
    lblProgress->setText(QStringLiteral("%1/%2").arg(current).arg(engine->MatchCount()));
}

// When the search cannot run, no step is made, but UpdateProgress still shows the reason. Prev,
// Replace and ReplaceAll follow the same three steps.
void TfrmSearch::Next()
{
    RunPendingSearch();
    if (CanSearch())
        Engine()->FindNext(-1);
    UpdateProgress();
}

void TfrmSearch::Prev()
{
    RunPendingSearch();
    if (CanSearch())
        Engine()->FindPrevious();
    UpdateProgress();
}

void TfrmSearch::Close()
{
    // Hiding comes first because Qt may pass the focus on when a focused field disappears;
    // DetachFromBuffer then has the last word and puts it in the editor. The bar itself is kept
    // for the next Execute.
    hide();
    DetachFromBuffer();
}

void TfrmSearch::Replace()
{
    // Makes sure the text replaced is the one now in the search field, not that of the search
    // before it.
    RunPendingSearch();
    if (CanSearch())
        Engine()->ReplaceNext(cbxReplace->currentText(), -1);
    UpdateProgress();
}

void TfrmSearch::ReplaceAll()
{
    RunPendingSearch();
    if (CanSearch())
        Engine()->ReplaceAll(cbxReplace->currentText());
    UpdateProgress();
}

// Returns true when the key is used up and must not reach the combo box, which would step through
// its history on a plain Up or Down. Down and Enter go to the next match, Up and Shift+Enter to
// the previous one.
bool TfrmSearch::SearchFieldKey(int aKey, Qt::KeyboardModifiers aModifiers)
{
    if ((aKey == Qt::Key_Down && aModifiers == Qt::NoModifier) ||
        (IsEnter(aKey) && aModifiers == Qt::NoModifier)) {
        actNext->trigger();
        return true;
    }
    if ((aKey == Qt::Key_Up && aModifiers == Qt::NoModifier) ||
        (IsEnter(aKey) && aModifiers == Qt::ShiftModifier)) {
        actPrev->trigger();
        return true;
    }
    // Enter with other modifiers, such as Ctrl+Enter, does nothing here but is still kept from the
    // combo box. Other keys, Shift+Down among them, go on to it.
    return IsEnter(aKey);
}

bool TfrmSearch::ReplaceFieldKey(int aKey, Qt::KeyboardModifiers aModifiers)
{
    // Only a plain Enter replaces; Ctrl+Enter does nothing, whatever the field's hint says.
    if (IsEnter(aKey)) {
        if (aModifiers == Qt::NoModifier)
            actReplace->trigger();
        return true;
    }
    // The arrows step through the matches from this field as well, so one can skip a match and
    // replace the next without leaving it.
    if (aKey == Qt::Key_Down && aModifiers == Qt::NoModifier) {
        actNext->trigger();
        return true;
    }
    if (aKey == Qt::Key_Up && aModifiers == Qt::NoModifier) {
        actPrev->trigger();
        return true;
    }
    return false;
}

// Only looks the action up and leaves triggering to eventFilter. Null means the key is not one of
// the bar's own.
QAction* TfrmSearch::BarKeyAction(const QKeyEvent* aKey) const
{
    if (aKey->key() == Qt::Key_Escape && aKey->modifiers() == Qt::NoModifier)
        return actClose;
    // Key and modifiers together form one sequence: W with Alt equals the shortcut of actWhole,
    // while W alone or with Ctrl and Alt equals none.
    const QKeySequence keys(aKey->keyCombination());
    for (QAction* option : {actRegexp, actWhole, actCase})
        if (option->shortcut() == keys)
            return option;
    return nullptr;
}

bool TfrmSearch::eventFilter(QObject* watched, QEvent* event)
{
    // The bar's own keys win over the window's shortcuts (the ribbon's key tips use Alt too),
    // which would otherwise make them ambiguous and run neither.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        if (QAction* action = BarKeyAction(static_cast<QKeyEvent*>(event))) {
            // Qt asks with ShortcutOverride before it looks for shortcuts. Accepting makes it
            // deliver the key as an ordinary KeyPress, and only that second event triggers the
            // action, so it runs once per key press.
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            else
                action->trigger();
            return true;
        }
    }
    const bool inSearch = watched == cbxSearch || watched == cbxSearch->lineEdit();
    const bool inReplace = watched == cbxReplace || watched == cbxReplace->lineEdit();
    if (event->type() == QEvent::KeyPress && (inSearch || inReplace)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter and arrows count as the main ones.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Enter on the keypad arrives as Key_Enter with KeypadModifier; with that bit removed it
        // equals NoModifier and counts as a plain Enter.
        const bool handled = inSearch ? SearchFieldKey(key->key(), modifiers)
                                      : ReplaceFieldKey(key->key(), modifiers);
        if (handled)
            return true;
    } else if (event->type() == QEvent::FocusIn && inSearch) {
        // The caret may have moved while the editor had the focus, so the current match is worked
        // out again.
        UpdateProgress();
    } else if (event->type() == QEvent::Enter && (watched == Image1 || watched == Image2)) {
        // The help icons show their hint at once.
        QToolTip::showText(QCursor::pos(), static_cast<QWidget*>(watched)->toolTip(),
                           static_cast<QWidget*>(watched));
    }
    // Reached by everything not used up above, unhandled keys included; the base class returns
    // false, and the event goes on to the watched widget.
    return QWidget::eventFilter(watched, event);
}
