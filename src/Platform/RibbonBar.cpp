/*
 * Builds a ribbon: a row of tabs above a stack of pages, where a page is a row of groups and a
 * group holds buttons and boxes. The tab bar's current index decides which page the stack shows. A
 * change inside a group reaches its page through ScheduleFit, and the page then shrinks its groups
 * from right to left until they fit its width. While the ribbon is minimised, the page stack moves
 * into a popup for as long as that is open and returns to the bar when it hides. A collapsed group
 * keeps its content in a popup of its own until it is expanded again.
 */
#include "RibbonBar.h"

#include "uThemeIcons.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const int kSmallIcon = 16;
const int kLargeIcon = 32;
const int kRowSpacing = 1;
const int kBandHeight = 3;

// Long captions of large buttons break into two lines, as a ribbon shows them.
QString WrapLarge(const QString& aText)
{
    // Short texts and texts without a space stay on one line, so the loop below is sure to find a
    // space.
    if (aText.size() < 11 || !aText.contains(' '))
        return aText;
    const int middle = aText.size() / 2;
    // The space nearest the middle wins, the earlier one on a tie. "Find and Replace" has 16
    // characters, so the middle is 8; of the spaces at 4 and 8 the second is taken, which gives
    // "Find and" above "Replace".
    int best = -1;
    for (int i = 0; i < aText.size(); ++i)
        if (aText[i] == ' ' && (best < 0 || qAbs(i - middle) < qAbs(best - middle)))
            best = i;
    return aText.left(best) + '\n' + aText.mid(best + 1);
}

// Qt takes a single ampersand in a caption for a mnemonic mark, so each one is doubled: "Cut &
// Paste" becomes "Cut && Paste".
QString EscapeMnemonics(QString aText)
{
    return aText.replace('&', QLatin1String("&&"));
}

QFrame* NewSeparator(QWidget* aParent)
{
    auto* line = new QFrame(aParent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The height of one small row: a small button or a box, whichever the style makes taller.
int SmallRowHeight()
{
    // The button and the box are never shown, only asked for their size hints under the current
    // style. The button carries both a text and an icon so that both count towards its height.
    QToolButton button;
    button.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button.setIconSize(QSize(kSmallIcon, kSmallIcon));
    button.setAutoRaise(true);
    button.setText(QStringLiteral("Xg"));
    button.setIcon(DrawnIcon(QStringLiteral("document-new")));
    QComboBox box;
    return qMax(button.sizeHint().height(), box.sizeHint().height());
}

} // namespace

// The tab row's bar: draws the context band and tint, and reports key tips that Qt's mnemonic
// handling of the captions selected a tab by.
class TRibbonTabBar : public QTabBar
{
public:
    explicit TRibbonTabBar(RibbonBar* aBar) : QTabBar(aBar), fBar(aBar) {}

protected:
    // Qt's own handling goes on to a press, which would open the popup of the ribbon that the
    // double click has just minimised.
    void mouseDoubleClickEvent(QMouseEvent* aEvent) override
    {
        if (aEvent->button() == Qt::LeftButton && tabAt(aEvent->position().toPoint()) >= 0)
            fBar->SetMinimized(!fBar->IsMinimized());
        // Accepted beside the tabs as well, so that the double click does not travel on to the
        // parent widgets.
        aEvent->accept();
    }

    // QTabBar answers the shortcut of a caption's mnemonic by making that tab current, so the
    // ribbon is told only afterwards, when currentIndex is the chosen tab. This also catches the
    // key of the tab that is current already, for which currentChanged is not emitted; a minimised
    // ribbon must open its popup then too.
    bool event(QEvent* aEvent) override
    {
        const bool handled = QTabBar::event(aEvent);
        if (aEvent->type() == QEvent::Shortcut && handled)
            fBar->KeyTipUsed(currentIndex());
        return handled;
    }

    void paintEvent(QPaintEvent* aEvent) override
    {
        QTabBar::paintEvent(aEvent);
        const int index = fBar->ContextIndex();
        if (index < 0 || index >= count())
            return;
        const QRect tab = tabRect(index);
        QPainter p(this);
        QColor tint = fBar->ContextColor();
        // The tint is painted over the finished tab, so it is only about 16 percent opaque (40 of
        // 255) and the caption shows through.
        tint.setAlpha(40);
        p.fillRect(tab.adjusted(1, kBandHeight, -1, 0), tint);
        p.fillRect(QRect(tab.left() + 1, tab.top(), tab.width() - 2, kBandHeight),
                   fBar->ContextColor());
    }

private:
    RibbonBar* fBar;
};

// The popup that shows the current page while the ribbon is minimised. It borrows the page
// stack and gives it back when it hides.
class TRibbonPopup : public QFrame
{
public:
    explicit TRibbonPopup(RibbonBar* aBar) : QFrame(aBar, Qt::Popup), fBar(aBar)
    {
        setFrameShape(QFrame::StyledPanel);
        // A press outside closes the popup and must not reach the tab row a second time: a click
        // on a tab would open the popup again at once.
        setAttribute(Qt::WA_NoMouseReplay);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
    }

protected:
    void mousePressEvent(QMouseEvent* aEvent) override
    {
        if (!rect().contains(aEvent->position().toPoint())) {
            const QPoint global = aEvent->globalPosition().toPoint();
            // Closing comes first: its hide event gives the page stack back to the bar, and only
            // then may PopupPressedOutside open the popup again or restore the ribbon.
            close();
            fBar->PopupPressedOutside(global);
            return;
        }
        QFrame::mousePressEvent(aEvent);
    }

    // Whatever hides the popup, a press outside, a click on an item or a key, the page stack is
    // given back from this one place.
    void hideEvent(QHideEvent* aEvent) override
    {
        QFrame::hideEvent(aEvent);
        fBar->PopupHidden();
    }

private:
    RibbonBar* fBar;
};

// ---- RibbonGroup ----

RibbonGroup::RibbonGroup(const QString& aCaption, int aRowHeight, QWidget* aParent)
    : QWidget(aParent), fRowHeight(aRowHeight)
{
    // The outer layout puts the column of content and caption beside the separator that ends the
    // group.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    fColumn = new QVBoxLayout;
    fColumn->setContentsMargins(2, 2, 2, 0);
    fColumn->setSpacing(0);
    fContent = new QWidget(this);
    // Room for three small rows and the two gaps between them, however few items there are. With
    // rows of 24 pixels that is 3 * 24 + 2 * 1 = 74, which is also the height of a large button.
    fContent->setFixedHeight(3 * fRowHeight + 2 * kRowSpacing);
    fColumns = new QHBoxLayout(fContent);
    fColumns->setContentsMargins(0, 0, 0, 0);
    fColumns->setSpacing(2);
    fColumn->addWidget(fContent);
    fCaption = new QLabel(aCaption, this);
    fCaption->setAlignment(Qt::AlignCenter);
    ShadeCaption();
    // A fixed height keeps a group without a caption as high as its neighbours.
    fCaption->setFixedHeight(fCaption->fontMetrics().height() + 4);
    fColumn->addWidget(fCaption);
    outer->addLayout(fColumn);
    outer->addWidget(NewSeparator(this));

    // Collapsed, the group is one large button as high as its items and caption together.
    fCollapsedButton = new QToolButton(this);
    fCollapsedButton->setObjectName(QStringLiteral("RibbonGroupButton"));
    fCollapsedButton->setAutoRaise(true);
    fCollapsedButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    fCollapsedButton->setIconSize(QSize(kLargeIcon, kLargeIcon));
    fCollapsedButton->setFixedHeight(fContent->height() + fCaption->height());
    fCollapsedButton->setMinimumWidth(fRowHeight * 2);
    fCollapsedButton->hide();
    connect(fCollapsedButton, &QToolButton::clicked, this, &RibbonGroup::ShowCollapsedPopup);

    fPopup = new QFrame(this, Qt::Popup);
    fPopup->setObjectName(QStringLiteral("RibbonGroupPopup"));
    fPopup->setFrameShape(QFrame::StyledPanel);
    auto* popupLayout = new QVBoxLayout(fPopup);
    popupLayout->setContentsMargins(4, 4, 4, 2);
    popupLayout->setSpacing(0);
    fPopupCaption = new QLabel(aCaption, fPopup);
    fPopupCaption->setAlignment(Qt::AlignCenter);
    fPopupCaption->setFixedHeight(fCaption->height());
    popupLayout->addWidget(fPopupCaption);
    // A click on one of its buttons closes the popup, as a menu closes.
    connect(this, &RibbonGroup::ItemClicked, fPopup, &QWidget::hide);
}

// Mixes three parts of the text colour with two parts of the background: black on white gives (0 *
// 3 + 255 * 2) / 5 = 102 in each channel. The colours are read from the group's palette and not
// from the label's, so calling this again does not fade the caption further.
void RibbonGroup::ShadeCaption()
{
    const QColor text = palette().color(QPalette::WindowText);
    const QColor back = palette().color(QPalette::Window);
    QPalette shaded = fCaption->palette();
    shaded.setColor(QPalette::WindowText, QColor((text.red() * 3 + back.red() * 2) / 5,
                                                 (text.green() * 3 + back.green() * 2) / 5,
                                                 (text.blue() * 3 + back.blue() * 2) / 5));
    fCaption->setPalette(shaded);
}

void RibbonGroup::changeEvent(QEvent* aEvent)
{
    // A new theme changes the colours the caption's shade is made of.
    if (aEvent->type() == QEvent::PaletteChange) {
        ShadeCaption();
        fPopupCaption->setPalette(fCaption->palette());
    }
    QWidget::changeEvent(aEvent);
}

QString RibbonGroup::Caption() const
{
    return fCaption->text();
}

// Makes a button in the group's style whose click is passed on as ItemClicked, the signal that
// closes the popups. The button becomes an item only when the caller hands it to AddItem.
QToolButton* RibbonGroup::NewButton(TItemSize aSize)
{
    auto* button = new QToolButton(fContent);
    button->setAutoRaise(true);
    StyleButton(button, aSize == isLarge && fReduction == rdFull);
    connect(button, &QToolButton::clicked, this, &RibbonGroup::ItemClicked);
    return button;
}

void RibbonGroup::StyleButton(QToolButton* aButton, bool aLarge) const
{
    if (aLarge) {
        aButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        aButton->setIconSize(QSize(kLargeIcon, kLargeIcon));
        aButton->setFixedHeight(fContent->height());
        aButton->setMinimumWidth(fRowHeight * 2);
    } else {
        aButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        aButton->setIconSize(QSize(kSmallIcon, kSmallIcon));
        aButton->setFixedHeight(fRowHeight);
        aButton->setMinimumWidth(0);
    }
}

// Only rdSmall makes a large item small; in a collapsed group it stays large, for the popup.
RibbonGroup::TItemSize RibbonGroup::ShownSize(const TItem& aItem) const
{
    return aItem.Size == isLarge && fReduction != rdSmall ? isLarge : isSmall;
}

// Tells whether rdSmall would change this group at all. Large items that are not shown do not
// count, as shrinking them gains no width.
bool RibbonGroup::HasLargeItems() const
{
    for (const TItem& item : fItems)
        if (item.Size == isLarge && item.Shown)
            return true;
    return false;
}

// Moves the content widget between the group and its popup when the group collapses or expands,
// then restyles the buttons. Between rdFull and rdSmall only the buttons change. fReduction is set
// before anything else because ShownSize, UpdateButton and Relayout all read it.
void RibbonGroup::SetReduction(TReduction aReduction)
{
    if (aReduction == fReduction)
        return;
    const bool wasCollapsed = fReduction == rdCollapsed;
    fReduction = aReduction;
    if (aReduction == rdCollapsed && !wasCollapsed) {
        // The popup shows the group at full size.
        fPopup->hide();
        // Inserting the content here also makes the popup its parent and takes it out of the
        // group's column. Index 0 puts it above the popup's caption.
        static_cast<QVBoxLayout*>(fPopup->layout())->insertWidget(0, fContent);
        fCaption->hide();
        fCollapsedButton->show();
        fColumn->insertWidget(0, fCollapsedButton);
        UpdateCollapsedButton();
    } else if (aReduction != rdCollapsed && wasCollapsed) {
        fPopup->hide();
        fColumn->removeWidget(fCollapsedButton);
        fCollapsedButton->hide();
        fContent->setParent(this);
        fColumn->insertWidget(0, fContent);
        // A change of parent hides a widget, so the content has to be shown again explicitly.
        fContent->show();
        fCaption->show();
    }
    // Rows made by AddWidget are not tool buttons and keep their size. StyleButton comes before
    // UpdateButton, which wraps the caption for the size now shown.
    for (TItem& item : fItems)
        if (auto* button = qobject_cast<QToolButton*>(item.Widget)) {
            StyleButton(button, ShownSize(item) == isLarge);
            UpdateButton(item);
        }
    Relayout();
}

// The collapsed button shows the group's caption, or for a group without one the label of its
// first item, and the icon of its first shown item that has one.
void RibbonGroup::UpdateCollapsedButton()
{
    QString name = Caption();
    // Runs only for a group without a caption and goes on to the next item until one yields a
    // text. Button texts hold doubled ampersands; these are undone here because the name is
    // escaped again below.
    for (qsizetype i = 0; name.isEmpty() && i < fItems.size(); ++i) {
        if (const auto* label = fItems[i].Widget->findChild<QLabel*>())
            name = label->text();
        else if (const auto* button = qobject_cast<const QToolButton*>(fItems[i].Widget))
            name = button->text().replace(QLatin1String("&&"), QLatin1String("&"));
    }
    // A label such as "Zoom:" serves as a name without its colon.
    if (name.endsWith(u':'))
        name.chop(1);
    // Wrapped before it is escaped, so that doubled ampersands do not count towards the length at
    // which a caption breaks. The triangle gets a line of its own below the name.
    fCollapsedButton->setText(EscapeMnemonics(WrapLarge(name)) + QStringLiteral("\n\u25BE"));
    fCollapsedButton->setToolTip(name);
    for (const TItem& item : fItems) {
        const auto* button = qobject_cast<const QToolButton*>(item.Widget);
        if (item.Shown && button && !button->icon().isNull()) {
            fCollapsedButton->setIcon(button->icon());
            return;
        }
    }
    // None of the shown items has an icon, so one left from an earlier call must go.
    fCollapsedButton->setIcon(QIcon());
}

void RibbonGroup::ShowCollapsedPopup()
{
    if (fReduction != rdCollapsed)
        return;
    // The position below is worked out from the popup's width and height, so its size must be
    // settled first.
    fPopup->adjustSize();
    QPoint at = fCollapsedButton->mapToGlobal(QPoint(0, fCollapsedButton->height()));
    // Kept on the screen: a group at the right end opens to the left.
    if (const QScreen* screen = fCollapsedButton->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919, a
        // popup 300 wide under a button at 1800 moves to 1920 - 300 = 1620. The outer qMax has the
        // last word, so a popup wider than the screen starts at its left edge.
        at.setX(qMax(area.left(), qMin(at.x(), area.right() + 1 - fPopup->width())));
        // Without room below, the popup goes above the button, but not beyond the top of the
        // screen.
        if (at.y() + fPopup->height() > area.bottom() + 1)
            at.setY(qMax(area.top(),
                         fCollapsedButton->mapToGlobal(QPoint(0, 0)).y() - fPopup->height()));
    }
    fPopup->move(at);
    fPopup->show();
}

// Adds a button that follows an action. The item has no caption of its own, so UpdateButton takes
// the action's icon text until SetItemCaption gives another.
QToolButton* RibbonGroup::AddAction(QAction* aAction, TItemSize aSize)
{
    QToolButton* button = NewButton(aSize);
    button->setObjectName(aAction->objectName());
    button->setDefaultAction(aAction);
    AddItem({button, aSize, aAction, QString(), false, true});
    // The button takes the action's new state in its own action event, which comes before
    // this signal; text and visibility are ours to put right after it.
    connect(aAction, &QAction::changed, button, [this, button] {
        // The item is looked up by its button at each change, as a pointer into fItems would not
        // survive the list growing.
        for (TItem& item : fItems)
            if (item.Widget == button)
                UpdateButton(item);
    });
    return button;
}

// Adds a button without an action. Its text is kept as the item's caption, from which UpdateButton
// makes the wrapped or the plain form each time the size changes; the tool tip keeps the text
// unwrapped.
QToolButton* RibbonGroup::AddButton(const QString& aObjectName, const QString& aText,
                                    const QIcon& aIcon, TItemSize aSize)
{
    QToolButton* button = NewButton(aSize);
    button->setObjectName(aObjectName);
    button->setIcon(aIcon);
    button->setToolTip(aText);
    AddItem({button, aSize, nullptr, aText, false, true});
    return button;
}

// Puts the widget, with its label if there is one, into a row one small button high. The answer is
// the row and not aWidget: the row is the item, so SetItemHidden, IsItemShown and ItemSize have to
// be given the row.
QWidget* RibbonGroup::AddWidget(QWidget* aWidget, const QString& aLabel)
{
    auto* row = new QWidget(fContent);
    row->setObjectName(aWidget->objectName() + QLatin1String("_row"));
    row->setFixedHeight(fRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    if (!aLabel.isEmpty()) {
        auto* label = new QLabel(aLabel, row);
        label->setBuddy(aWidget);
        layout->addWidget(label);
    }
    layout->addWidget(aWidget);
    AddItem({row, isSmall, nullptr, QString(), false, true});
    return row;
}

void RibbonGroup::AddItem(const TItem& aItem)
{
    fItems.append(aItem);
    // The stored copy is updated, not aItem. Items come in marked as shown, and this call takes
    // the mark back when the action is invisible.
    UpdateButton(fItems.last());
    Relayout();
}

const RibbonGroup::TItem* RibbonGroup::Find(const QWidget* aItem) const
{
    for (const TItem& item : fItems)
        if (item.Widget == aItem)
            return &item;
    return nullptr;
}

// A caption set here wins over the action's text; an empty one gives the button back to the
// action's text. A button that is not in the group is ignored.
void RibbonGroup::SetItemCaption(QToolButton* aButton, const QString& aCaption)
{
    for (TItem& item : fItems)
        if (item.Widget == aButton) {
            item.Caption = aCaption;
            UpdateButton(item);
        }
}

// Hidden is kept apart from the action's visibility: an item is shown only when it is not hidden
// here and its action, if it has one, is visible. An action that becomes visible therefore does
// not bring back an item hidden here.
void RibbonGroup::SetItemHidden(QWidget* aItem, bool aHidden)
{
    for (TItem& item : fItems)
        if (item.Widget == aItem) {
            item.Hidden = aHidden;
            UpdateButton(item);
        }
}

bool RibbonGroup::IsItemShown(QWidget* aItem) const
{
    const TItem* item = Find(aItem);
    return item && item->Shown;
}

QList<QWidget*> RibbonGroup::Items() const
{
    QList<QWidget*> items;
    for (const TItem& item : fItems)
        items << item.Widget;
    return items;
}

// Answers the size the item was added with, not the one a reduced group shows it at; a widget that
// is not an item counts as small.
RibbonGroup::TItemSize RibbonGroup::ItemSize(QWidget* aItem) const
{
    const TItem* item = Find(aItem);
    return item ? item->Size : isSmall;
}

// Brings an item's text and its Shown mark in line with its caption, its action and the group's
// reduction. Rows skip the part about the text but go through the one about visibility.
void RibbonGroup::UpdateButton(TItem& aItem)
{
    if (auto* button = qobject_cast<QToolButton*>(aItem.Widget)) {
        QString text = aItem.Caption;
        if (text.isEmpty() && aItem.Action)
            text = aItem.Action->iconText();
        text = EscapeMnemonics(text);
        text = ShownSize(aItem) == isLarge ? WrapLarge(text) : text;
        // Comparing first keeps an unchanged text from asking the page for another fit.
        if (button->text() != text) {
            button->setText(text);
            // A longer text may no longer fit where the page put the group.
            if (auto* page = qobject_cast<RibbonPage*>(parentWidget()))
                page->ScheduleFit();
        }
    }
    const bool shown = !aItem.Hidden && (!aItem.Action || aItem.Action->isVisible());
    // Shown must be stored before Relayout, which places the items by it.
    if (shown != aItem.Shown) {
        aItem.Shown = shown;
        Relayout();
    }
}

// Columns are rebuilt from the items shown, so that a hidden item leaves no gap.
void RibbonGroup::Relayout()
{
    // Deleting what takeAt hands out frees the old columns but not the buttons and rows in them,
    // which belong to the content widget.
    while (QLayoutItem* item = fColumns->takeAt(0))
        delete item;
    QList<QVBoxLayout*> columns;
    for (const TItem& item : fItems) {
        item.Widget->setVisible(item.Shown);
        // A large item ends the column before it even while hidden, so that the small items
        // after it keep to their own columns.
        if (ShownSize(item) == isLarge) {
            if (item.Shown)
                fColumns->addWidget(item.Widget);
            // The null entry stands for the large item and makes the next small item start a
            // column of its own.
            columns.append(nullptr);
            continue;
        }
        if (!item.Shown)
            continue;
        // A column takes three small items. Two small, one large and four small items give a
        // column of two, the large button, a column of three and a column of one.
        if (columns.isEmpty() || !columns.last() || columns.last()->count() == 3) {
            auto* column = new QVBoxLayout;
            column->setSpacing(kRowSpacing);
            fColumns->addLayout(column);
            columns.append(column);
        }
        columns.last()->addWidget(item.Widget, 0, Qt::AlignLeft);
    }
    // The stretch at the bottom keeps the items of a column that is not full at the top.
    for (QVBoxLayout* column : columns)
        if (column)
            column->addStretch(1);
    if (fReduction == rdCollapsed)
        UpdateCollapsedButton();
    // A request that comes from a fit in progress is dropped by ScheduleFit, so rebuilding the
    // columns during FitGroups does not start another round.
    if (auto* page = qobject_cast<RibbonPage*>(parentWidget()))
        page->ScheduleFit();
}

// ---- RibbonPage ----

RibbonPage::RibbonPage(RibbonBar* aBar, const QString& aCaption, QChar aKeyTip)
    : QWidget(nullptr), fBar(aBar), fCaption(aCaption), fKeyTip(aKeyTip)
{
    fLayout = new QHBoxLayout(this);
    fLayout->setContentsMargins(4, 2, 4, 0);
    fLayout->setSpacing(4);
    // The stretch stays the last entry of the layout: AddGroup inserts before it, which keeps the
    // groups at the left.
    fLayout->addStretch(1);
}

QSize RibbonPage::minimumSizeHint() const
{
    // With a least width of 0 the window can become narrower than the groups need. Otherwise the
    // layout would hold the page at their width and they would never be reduced.
    return QSize(0, QWidget::minimumSizeHint().height());
}

// The groups change once the layout that resized the page is done: changing them while it runs
// would leave the bar with sizes from before.
void RibbonPage::resizeEvent(QResizeEvent* aEvent)
{
    QWidget::resizeEvent(aEvent);
    // Only the width matters for the fit; a change of height alone costs nothing.
    if (width() != fFittedWidth)
        ScheduleFit();
}

void RibbonPage::showEvent(QShowEvent* aEvent)
{
    QWidget::showEvent(aEvent);
    if (width() != fFittedWidth)
        ScheduleFit();
}

// Gathers all requests made before the event loop runs again into a single fit. Requests made
// during a fit come from the fit's own changes and are dropped, as each fit would otherwise
// schedule the next.
void RibbonPage::ScheduleFit()
{
    if (fFitting || fFitPending)
        return;
    fFitPending = true;
    QTimer::singleShot(0, this, [this] {
        fFitPending = false;
        FitGroups();
    });
}

// Adds up the width the groups want in their present reduction, with margins and gaps. Groups of
// 200 and 150 need 4 + 4 for the margins, 350 for themselves and 4 for the gap, 362 in all.
int RibbonPage::NeededWidth() const
{
    const QMargins margins = fLayout->contentsMargins();
    int width = margins.left() + margins.right();
    int shown = 0;
    for (RibbonGroup* group : fGroups) {
        // isHidden and not the opposite of isVisible: the groups of a page that is itself not on
        // the screen must still count.
        if (group->isHidden())
            continue;
        // Nested layouts keep their old sizes until told: a group's buttons have just changed.
        for (QLayout* layout : group->findChildren<QLayout*>())
            layout->invalidate();
        width += group->sizeHint().width();
        ++shown;
    }
    return width + qMax(0, shown - 1) * fLayout->spacing();
}

// Puts every group back to full size, then makes groups small from right to left, and only if that
// is not enough goes from right to left once more and collapses them. It stops as soon as the rest
// fits. If 600 are needed in a room of 500 and the last two groups save 60 and 50 by going small,
// 490 remain and nothing is collapsed. If even the last step leaves too much, the groups stay
// collapsed.
void RibbonPage::FitGroups()
{
    if (fFitting)
        return;
    fFitting = true;
    const int room = width();
    fFittedWidth = room;
    for (RibbonGroup* group : fGroups)
        group->SetReduction(RibbonGroup::rdFull);
    for (RibbonGroup::TReduction step : {RibbonGroup::rdSmall, RibbonGroup::rdCollapsed}) {
        for (qsizetype i = fGroups.size() - 1; i >= 0 && NeededWidth() > room; --i) {
            RibbonGroup* group = fGroups[i];
            // Without large items the small form is no narrower, so the group waits for the second
            // round.
            if (step == RibbonGroup::rdSmall && !group->HasLargeItems())
                continue;
            group->SetReduction(step);
        }
    }
    // Laid out at once, outer to inner, so that no button is ever shown at a size from before.
    for (RibbonGroup* group : fGroups)
        for (QLayout* layout : group->findChildren<QLayout*>())
            layout->invalidate();
    fLayout->invalidate();
    fLayout->activate();
    for (RibbonGroup* group : fGroups) {
        // The content's layout is activated by itself because the content is a widget with its own
        // layout, and in a collapsed group it sits in the popup.
        group->layout()->activate();
        group->fContent->layout()->activate();
    }
    updateGeometry();
    fFitting = false;
}

RibbonGroup* RibbonPage::AddGroup(const QString& aObjectName, const QString& aCaption)
{
    auto* group = new RibbonGroup(aCaption, fBar->RowHeight(), this);
    group->setObjectName(aObjectName);
    fLayout->insertWidget(fLayout->count() - 1, group);
    fGroups.append(group);
    // A click on an item closes the popup in which a minimised ribbon shows the page; with no such
    // popup open the call does nothing.
    connect(group, &RibbonGroup::ItemClicked, fBar, &RibbonBar::ClosePagePopup);
    return group;
}

// ---- RibbonBar ----

RibbonBar::RibbonBar(QWidget* aParent) : QWidget(aParent), fRowHeight(SmallRowHeight())
{
    fLayout = new QVBoxLayout(this);
    fLayout->setContentsMargins(0, 0, 0, 0);
    fLayout->setSpacing(0);

    // The row holds, from left to right, the application button, the quick-access buttons, a
    // separator, the tabs, the corner widget, the minimise button and the help button.
    fTabRow = new QWidget(this);
    fTabRowLayout = new QHBoxLayout(fTabRow);
    fTabRowLayout->setContentsMargins(2, 2, 2, 0);
    fTabRowLayout->setSpacing(2);

    fApplicationButton = new QToolButton(fTabRow);
    fApplicationButton->setObjectName(QStringLiteral("RibbonApplicationButton"));
    fApplicationButton->setAutoRaise(true);
    fApplicationButton->setAccessibleName(tr("Application Menu"));
    fApplicationButton->setIcon(ThemeIcon(QStringLiteral("open-menu")));
    fApplicationButton->setIconSize(QSize(kSmallIcon, kSmallIcon));
    fApplicationButton->setPopupMode(QToolButton::InstantPopup);
    fApplicationButton->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    fApplicationMenu = new QMenu(this);
    fApplicationMenu->setObjectName(QStringLiteral("RibbonApplicationMenu"));
    fApplicationButton->setMenu(fApplicationMenu);
    fTabRowLayout->addWidget(fApplicationButton);

    fQuickAccessLayout = new QHBoxLayout;
    fQuickAccessLayout->setSpacing(0);
    fTabRowLayout->addLayout(fQuickAccessLayout);
    fTabRowLayout->addWidget(NewSeparator(fTabRow));

    fTabBar = new TRibbonTabBar(this);
    // The tab bar is created with the ribbon as its argument because it calls back into it; its
    // place among the widgets is in the tab row.
    fTabBar->setParent(fTabRow);
    fTabBar->setObjectName(QStringLiteral("RibbonTabBar"));
    fTabBar->setDocumentMode(true);
    fTabBar->setDrawBase(false);
    fTabBar->setExpanding(false);
    // Without focus on the tabs, a click on one leaves the keyboard focus where it was.
    fTabBar->setFocusPolicy(Qt::NoFocus);
    fTabRowLayout->addWidget(fTabBar, 0, Qt::AlignBottom);

    fCornerLayout = new QHBoxLayout;
    fCornerLayout->setContentsMargins(6, 0, 6, 0);
    // The corner takes all the room left over, which pushes the buttons after it to the right end.
    fTabRowLayout->addLayout(fCornerLayout, 1);

    fMinimizeButton = new QToolButton(fTabRow);
    fMinimizeButton->setObjectName(QStringLiteral("RibbonMinimizeButton"));
    fMinimizeButton->setAutoRaise(true);
    fMinimizeButton->setIconSize(QSize(kSmallIcon, kSmallIcon));
    connect(fMinimizeButton, &QToolButton::clicked, this, [this] { SetMinimized(!fMinimized); });
    fTabRowLayout->addWidget(fMinimizeButton);

    fHelpButton = new QToolButton(fTabRow);
    fHelpButton->setObjectName(QStringLiteral("RibbonHelpButton"));
    fHelpButton->setAutoRaise(true);
    fHelpButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    fHelpButton->setIconSize(QSize(kSmallIcon, kSmallIcon));
    // Stays hidden until SetHelpAction gives it an action.
    fHelpButton->hide();
    fTabRowLayout->addWidget(fHelpButton);
    fLayout->addWidget(fTabRow);

    fStack = new QStackedWidget(this);
    fStack->setObjectName(QStringLiteral("RibbonPages"));
    fStack->setFrameShape(QFrame::StyledPanel);
    fStack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fLayout->addWidget(fStack);

    fPopup = new TRibbonPopup(this);

    // The tab bar holds the current index and the stack follows it. AddTab adds to both in the
    // same order, so one index serves tabs and pages alike. The stack is switched before
    // CurrentChanged goes out, so listeners find the new page in place.
    connect(fTabBar, &QTabBar::currentChanged, this, [this](int aIndex) {
        fStack->setCurrentIndex(aIndex);
        Q_EMIT CurrentChanged(aIndex);
    });
    // This signal also reports a press on the tab that is current already, where currentChanged
    // stays silent; a minimised ribbon opens its popup by it.
    connect(fTabBar, &QTabBar::tabBarClicked, this, &RibbonBar::TabClicked);
    UpdateMinimizeButton();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

RibbonBar::~RibbonBar()
{
    // The popup may hold the page stack; nothing may be handed back while both go.
    fPopup->hide();
}

RibbonPage* RibbonBar::AddTab(const QString& aObjectName, const QString& aCaption, QChar aKeyTip)
{
    auto* page = new RibbonPage(this, aCaption, aKeyTip);
    page->setObjectName(aObjectName);
    // The page goes into the list and the stack before its tab is added: the first tab becomes
    // current at once, and whoever hears of that must find the page.
    fPages.append(page);
    fStack->addWidget(page);

    // A letter of the caption becomes its mnemonic (underlined, handled by the tab bar); any
    // other key tip gets a shortcut of its own. Either way a shared key is ambiguous and Qt hands
    // repeated presses to each tab in turn.
    QString text = EscapeMnemonics(aCaption);
    // The first match counts, in either case. "View" with the key tip V becomes "&View"; "Home"
    // with X has no match, so -1 leads to a separate shortcut for Alt+X below.
    const int at = aKeyTip.isNull() ? -1 : text.indexOf(aKeyTip, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.insert(at, '&');
    const int index = fTabBar->addTab(text);
    if (!aKeyTip.isNull()) {
        const QKeySequence keys(
            QKeyCombination(Qt::AltModifier, Qt::Key(aKeyTip.toUpper().unicode())));
        fTabBar->setTabToolTip(index, keys.toString(QKeySequence::NativeText));
        if (at < 0) {
            auto* shortcut = new QShortcut(keys, this);
            auto select = [this, page] { KeyTipUsed(IndexOf(page)); };
            // Both signals are needed: when several shortcuts share the key, Qt emits
            // activatedAmbiguously in place of activated.
            connect(shortcut, &QShortcut::activated, this, select);
            connect(shortcut, &QShortcut::activatedAmbiguously, this, select);
        }
    }
    return page;
}

int RibbonBar::Count() const
{
    return fPages.size();
}

RibbonPage* RibbonBar::Page(int aIndex) const
{
    return aIndex >= 0 && aIndex < fPages.size() ? fPages[aIndex] : nullptr;
}

// Answers -1 for a page that is not in this ribbon. The cast serves only the comparison with the
// list's non-const pointers.
int RibbonBar::IndexOf(const RibbonPage* aPage) const
{
    return fPages.indexOf(const_cast<RibbonPage*>(aPage));
}

int RibbonBar::CurrentIndex() const
{
    return fTabBar->currentIndex();
}

void RibbonBar::SetCurrentIndex(int aIndex)
{
    fTabBar->setCurrentIndex(aIndex);
}

QTabBar* RibbonBar::TabBar() const
{
    return fTabBar;
}

QToolButton* RibbonBar::AddQuickAccessAction(QAction* aAction)
{
    auto* button = new QToolButton(fTabRow);
    button->setObjectName(aAction->objectName());
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(kSmallIcon, kSmallIcon));
    button->setDefaultAction(aAction);
    // In a narrow window the corner widget and the tabs give way; a quick-access button never
    // shrinks below its glyph and drop-down arrow.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Ties the button's visibility to the action's, now and at each later change; with the button
    // as context the connection ends when the button goes.
    button->setVisible(aAction->isVisible());
    connect(aAction, &QAction::changed, button,
            [button, aAction] { button->setVisible(aAction->isVisible()); });
    fQuickAccessLayout->addWidget(button);
    fQuickAccessButtons.append(button);
    return button;
}

QMenu* RibbonBar::AddRecentItemsMenu(const QString& aTitle)
{
    fRecentMenu = fApplicationMenu->addMenu(aTitle);
    fRecentMenu->setObjectName(QStringLiteral("RibbonRecentItemsMenu"));
    // Items may have been set before there was a menu; SetRecentItems keeps them in fRecentItems,
    // and they fill the new menu here.
    SetRecentItems(fRecentItems);
    return fRecentMenu;
}

void RibbonBar::SetRecentItems(const QStringList& aItems)
{
    fRecentItems = aItems;
    if (!fRecentMenu)
        return;
    fRecentMenu->clear();
    for (const QString& item : aItems) {
        QAction* action = fRecentMenu->addAction(EscapeMnemonics(item));
        action->setData(item);
        // The signal carries the item as it was given, not the menu text with its doubled
        // ampersands.
        connect(action, &QAction::triggered, this,
                [this, item] { Q_EMIT RecentItemTriggered(item); });
    }
    // With no items the submenu's entry stays in the application menu but is disabled.
    fRecentMenu->menuAction()->setEnabled(!aItems.isEmpty());
}

// Marks one tab with a coloured label at its right side; TRibbonTabBar paints the band and the
// tint from the same colour. One tab is marked at a time, and an index outside the tabs only
// clears the mark.
void RibbonBar::SetContext(int aIndex, const QString& aCaption, const QColor& aColor)
{
    if (aIndex < 0 || aIndex >= Count())
        return ClearContext();
    // For the tab marked already the label is kept and changed in place.
    if (fContextIndex != aIndex)
        ClearContext();
    fContextIndex = aIndex;
    fContextCaption = aCaption;
    fContextColor = aColor;
    if (!fContextLabel) {
        fContextLabel = new QLabel(fTabBar);
        fContextLabel->setObjectName(QStringLiteral("RibbonContextLabel"));
        fContextLabel->setAlignment(Qt::AlignCenter);
    }
    // Dark text on light colours (lime), light text on dark ones (red).
    const QColor text = qGray(aColor.rgb()) > 140 ? Qt::black : Qt::white;
    // At the threshold of 140, yellow (255, 255, 0) has a grey value of 215 and gets black text,
    // while red (255, 0, 0) has 87 and gets white.
    fContextLabel->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 3px;"
                       " padding: 0px 4px; }")
            .arg(aColor.name(), text.name()));
    fContextLabel->setText(EscapeMnemonics(aCaption));
    fContextLabel->adjustSize();
    // Setting the same button again would hide it; setting the text again makes the tab take
    // the label's new width.
    if (fTabBar->tabButton(aIndex, QTabBar::RightSide) != fContextLabel)
        fTabBar->setTabButton(aIndex, QTabBar::RightSide, fContextLabel);
    else
        fTabBar->setTabText(aIndex, fTabBar->tabText(aIndex));
    fTabBar->update();
}

void RibbonBar::ClearContext()
{
    if (fContextIndex >= 0 && fContextLabel) {
        // Setting no button takes the label off the tab but does not delete it, so that is done
        // separately, once the tab no longer refers to it.
        fTabBar->setTabButton(fContextIndex, QTabBar::RightSide, nullptr);
        delete fContextLabel;
    }
    fContextIndex = -1;
    fContextCaption.clear();
    fContextColor = QColor();
    fTabBar->update();
}

// Does nothing, and emits nothing, when the state is the same already.
void RibbonBar::SetMinimized(bool aMinimized)
{
    if (aMinimized == fMinimized)
        return;
    // The popup must go first: its closing brings the page stack back into the bar, where the
    // visibility set below belongs.
    ClosePagePopup();
    fMinimized = aMinimized;
    fStack->setVisible(!fMinimized);
    UpdateMinimizeButton();
    Q_EMIT MinimizedChanged(fMinimized);
}

void RibbonBar::UpdateMinimizeButton()
{
    fMinimizeButton->setIcon(
        ThemeIcon(fMinimized ? QStringLiteral("go-down") : QStringLiteral("go-up")));
    fMinimizeButton->setToolTip(fMinimized ? tr("Expand the Ribbon") : tr("Minimize the Ribbon"));
}

bool RibbonBar::IsPagePopupVisible() const
{
    return fPopup->isVisible();
}

// Selects a tab and, in a minimised ribbon, opens its page below the tab row. In an expanded
// ribbon selecting is all there is to do.
void RibbonBar::ShowPagePopup(int aIndex)
{
    if (aIndex < 0 || aIndex >= Count())
        return;
    // Selected before the popup is measured and shown, so that it opens with the right page.
    SetCurrentIndex(aIndex);
    if (!fMinimized)
        return;
    // Adding the stack to the popup's layout takes it out of the bar. SetMinimized has hidden it,
    // so it must be shown explicitly. A stack that is in the popup already is left there.
    if (fStack->parentWidget() != fPopup) {
        fPopup->layout()->addWidget(fStack);
        fStack->show();
    }
    const QPoint at = fTabRow->mapToGlobal(QPoint(0, fTabRow->height()));
    // The popup is as wide as the ribbon, so the page fits its groups as it would in the bar. The
    // 2 are the popup layout's margins of 1 above and below.
    fPopup->setFixedSize(width(), fStack->sizeHint().height() + 2);
    fPopup->move(at);
    fPopup->show();
    // PopupPressedOutside measures from here whether a press is the second one of a double click.
    fPopupShown.start();
}

// Closing sends the popup a hide event, and with it the page stack goes back through PopupHidden.
void RibbonBar::ClosePagePopup()
{
    if (fPopup->isVisible())
        fPopup->close();
}

void RibbonBar::PopupHidden()
{
    // The stack is in the bar already, so there is nothing to take back.
    if (fStack->parentWidget() == this)
        return;
    fLayout->addWidget(fStack);
    // In a minimised ribbon the stack returns to the bar hidden; adding it to the layout alone
    // does not settle that.
    fStack->setVisible(!fMinimized);
}

// Does the tab bar's work for the press that closed the popup, since that press is not replayed to
// the widget below it. The position comes in global coordinates because the popup and the tab bar
// are different windows. A press beside the tabs only closes the popup.
void RibbonBar::PopupPressedOutside(const QPoint& aGlobalPos)
{
    const int index = fTabBar->tabAt(fTabBar->mapFromGlobal(aGlobalPos));
    if (index < 0)
        return;
    // The second press of a double click on the tab that opened the popup restores the ribbon;
    // a press on another tab shows that tab's page instead.
    if (index == CurrentIndex()) {
        // With a double-click interval of 400 ms, a press 150 ms after the popup opened expands
        // the ribbon; one after 900 ms just leaves the popup closed.
        if (fPopupShown.isValid() && fPopupShown.elapsed() < QApplication::doubleClickInterval())
            SetMinimized(false);
        return;
    }
    ShowPagePopup(index);
}

// An expanded ribbon needs nothing here, as currentChanged switches its page. A negative index
// comes from a press beside the tabs.
void RibbonBar::TabClicked(int aIndex)
{
    if (fMinimized && aIndex >= 0)
        ShowPagePopup(aIndex);
}

// Both kinds of key tip end here: the mnemonics through TRibbonTabBar, the other keys through the
// shortcuts made in AddTab.
void RibbonBar::KeyTipUsed(int aIndex)
{
    if (fMinimized)
        ShowPagePopup(aIndex);
    else
        SetCurrentIndex(aIndex);
}

// Takes over the widget: it becomes a child of the tab row and is deleted when another one
// replaces it. Null leaves the corner empty.
void RibbonBar::SetCornerWidget(QWidget* aWidget)
{
    // Without this test, passing the same widget again would delete it and then use it.
    if (fCornerWidget == aWidget)
        return;
    delete fCornerWidget;
    fCornerWidget = aWidget;
    if (aWidget) {
        aWidget->setParent(fTabRow);
        fCornerLayout->addWidget(aWidget);
        aWidget->show();
    }
}

// Null takes the action away and hides the button again.
void RibbonBar::SetHelpAction(QAction* aAction)
{
    fHelpButton->setDefaultAction(aAction);
    fHelpButton->setVisible(aAction != nullptr);
}

// A button with a default action keeps it for a click and opens the menu from its arrow; a button
// without one opens the menu wherever it is pressed. The default action must therefore be set
// before this call.
void RibbonBar::SetDropDown(QToolButton* aButton, QMenu* aMenu)
{
    aButton->setMenu(aMenu);
    aButton->setPopupMode(aButton->defaultAction() ? QToolButton::MenuButtonPopup
                                                   : QToolButton::InstantPopup);
}

void RibbonBar::contextMenuEvent(QContextMenuEvent* aEvent)
{
    QMenu menu(this);
    QAction* minimize = menu.addAction(tr("Minimize the Ribbon"));
    minimize->setCheckable(true);
    minimize->setChecked(fMinimized);
    // Choosing the entry toggles its check mark before exec returns, so isChecked is already the
    // state wanted. A menu closed without a choice answers null and changes nothing.
    if (menu.exec(aEvent->globalPos()) == minimize)
        SetMinimized(minimize->isChecked());
}
