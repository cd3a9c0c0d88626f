/*
 * Edits one theme style in place: colours, font, borders, flags and extra values are written
 * straight into the style object as the user changes them, and OnChange then tells the owner.
 * SetStyle brings a style in and fills the controls, and a null style leaves them disabled.
 * Choosing a style type decides which controls are enabled. A three-state check box stands for a
 * value plus an override flag, its middle state meaning that the flag is off. Filling the controls
 * must not count as an edit, so handlers use signals that only the user sets off, or check
 * FSelfChange.
 */
#include "Dialogs/uFrmThemeStyleEditor.h"

#include "Editor/ThemeStyle.h"
#include "Platform/uGuardedSlot.h"
#include "Utils/uCommonFunctions.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// QComboBox::addItem puts its user data under Qt::UserRole, so this role must keep that value for
// Selected and SetSelected to find the colours stored by AddColor.
constexpr int ColorRole = Qt::UserRole;
constexpr int CustomRole = Qt::UserRole + 1;

// clNone gets a transparent box crossed by a diagonal, so it can't be mistaken for a real colour.
// Any other value goes through ColorToRGB for painting only; the item itself keeps the TColor it
// was given.
QIcon Swatch(TColor aColor)
{
    QPixmap pixmap(16, 12);
    if (aColor == clNone) {
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setPen(QPen(Qt::gray));
        // A one-pixel outline drawn by drawRect covers one pixel more than the given width and
        // height, so 15 by 11 reaches exactly the last column and row of the 16 by 12 pixmap.
        painter.drawRect(0, 0, 15, 11);
        painter.drawLine(0, 11, 15, 0);
    } else {
        pixmap.fill(TColorToQColor(ColorToRGB(aColor)));
        QPainter painter(&pixmap);
        painter.setPen(QPen(Qt::gray));
        painter.drawRect(0, 0, 15, 11);
    }
    return QIcon(pixmap);
}

// Draws each border line style as a line across the item, in the text colour.
class TLineStyleDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption,
               const QModelIndex& aIndex) const override
    {
        QStyleOptionViewItem option = aOption;
        initStyleOption(&option, aIndex);
        option.text.clear();
        // The base class paints first, so that the selection background lies under the line and
        // does not cover it.
        QStyledItemDelegate::paint(aPainter, option, aIndex);
        // A selected row needs the highlight's text colour, or the line could vanish against the
        // highlight background.
        const bool selected = aOption.state & QStyle::State_Selected;
        const QColor color =
            aOption.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // The row number itself is taken as the line type, so the combo box must list its entries
        // in the order of TceBorderLineType.
        PaintLine(aPainter, aOption.rect, TceBorderLineType(aIndex.row()), color);
    }

    QSize sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override
    {
        // The width is fixed at 60 whatever the entry's name, while the height follows the style's
        // normal row height.
        return QSize(60, QStyledItemDelegate::sizeHint(aOption, aIndex).height());
    }

    static void PaintLine(QPainter* aPainter, const QRect& aRect, TceBorderLineType aType,
                          const QColor& aColor)
    {
        const int left = aRect.left() + 2;
        const int right = aRect.right() - 2;
        const int y = aRect.center().y();
        // The painter is shared with the rest of the view, so the pen and the antialiasing hint
        // are put back on every way out, including the early return for blNone.
        aPainter->save();
        // Only the wave is smoothed. Straight lines stay on whole pixels, where antialiasing would
        // blur them.
        aPainter->setRenderHint(QPainter::Antialiasing, aType == blWavyLine);
        QPen pen(aColor, 1);
        switch (aType) {
        case blNone:
            aPainter->restore();
            return;
        case blDash:
            pen.setStyle(Qt::DashLine);
            break;
        case blDot:
            pen.setStyle(Qt::DotLine);
            break;
        case blDashDot:
            pen.setStyle(Qt::DashDotLine);
            break;
        case blDashDotDot:
            pen.setStyle(Qt::DashDotDotLine);
            break;
        case blSolid2:
            pen.setWidth(2);
            break;
        case blSolid3:
            pen.setWidth(3);
            break;
        default:
            break;
        }
        aPainter->setPen(pen);
        if (aType == blWavyLine) {
            QPainterPath path(QPointF(left, y));
            // Each step is a four-pixel arc whose control point lies 3 above or below the middle
            // line in turn. With left = 2, x runs 2, 6, 10, and x / 4 gives 0, 1, 2, so the arcs
            // bend up, down, up.
            for (int x = left; x < right; x += 4)
                path.quadTo(QPointF(x + 1, (x / 4) % 2 ? y + 3 : y - 3), QPointF(x + 4, y));
            aPainter->drawPath(path);
        } else if (aType == blDouble) {
            // The two strokes lie on rows y - 1 and y + 2, which leaves rows y and y + 1 free
            // between them so that they read as separate lines.
            aPainter->drawLine(left, y - 1, right, y - 1);
            aPainter->drawLine(left, y + 2, right, y + 2);
        } else {
            aPainter->drawLine(left, y, right, y);
        }
        aPainter->restore();
    }
};

} // namespace

// ---- TColorBox -----------------------------------------------------------------------------

TColorBox::TColorBox(bool aSystemAndNone, QWidget* aParent) : QComboBox(aParent)
{
    // Must match the pixmap size in Swatch, so that the swatches are shown unscaled.
    setIconSize(QSize(16, 12));
    const struct
    {
        const char* Name;
        TColor Color;
    } standard[] = {{"Black", clBlack},
                    {"Maroon", clMaroon},
                    {"Green", clGreen},
                    {"Olive", clOlive},
                    {"Navy", clNavy},
                    {"Purple", clPurple},
                    {"Teal", clTeal},
                    {"Gray", clGray},
                    {"Silver", clSilver},
                    {"Red", clRed},
                    {"Lime", clLime},
                    {"Yellow", clYellow},
                    {"Blue", clBlue},
                    {"Fuchsia", clFuchsia},
                    {"Aqua", clAqua},
                    {"White", clWhite},
                    {"Money Green", RGBColor(0xC0, 0xDC, 0xC0)},
                    {"Sky Blue", RGBColor(0xA6, 0xCA, 0xF0)},
                    {"Cream", RGBColor(0xFF, 0xFB, 0xF0)},
                    {"Medium Gray", RGBColor(0xA4, 0xA0, 0xA0)}};
    for (const auto& c : standard)
        AddColor(QLatin1String(c.Name), c.Color);
    // The border boxes are built without these entries. A system colour or clNone can still be
    // shown there, because SetSelected puts any value it does not find into the custom item.
    if (aSystemAndNone) {
        const struct
        {
            const char* Name;
            TColor Color;
        } system[] = {{"Window", clWindow},       {"Window Text", clWindowText},
                      {"Highlight", clHighlight}, {"Highlight Text", clHighlightText},
                      {"Button Face", clBtnFace}, {"Gray Text", clGrayText}};
        for (const auto& c : system)
            AddColor(QLatin1String(c.Name), c.Color);
        AddColor(QStringLiteral("None"), clNone);
    }
    // Has to be added after all the colours: CustomIndex takes the last item to be the custom one.
    // It carries no colour until SetSelected gives it one.
    addItem(QStringLiteral("Custom..."));
    setItemData(count() - 1, true, CustomRole);
    // activated comes only from a choice by the user, not from setCurrentIndex, so SetSelected can
    // be called while loading without emitting ColorChosen. It also comes when the current item is
    // picked again, which lets the user reopen the dialog on the custom item.
    connect(this, &QComboBox::activated, this,
            GuardedSlot("choosing a colour", [this](int aIndex) { Activated(aIndex); }));
}

void TColorBox::AddColor(const QString& aName, TColor aColor)
{
    // The colour is stored as qint64, and the readers must ask for the same type before turning it
    // back into a TColor.
    addItem(Swatch(aColor), aName, QVariant::fromValue<qint64>(aColor));
}

int TColorBox::CustomIndex() const
{
    return count() - 1;
}

// Yields clNone when the current item has no colour, as with the custom item before its first use,
// or when no item is current.
TColor TColorBox::Selected() const
{
    const QVariant value = currentData(ColorRole);
    return value.isValid() ? TColor(value.value<qint64>()) : clNone;
}

// Selects the first listed item with exactly this value, or else turns the custom item into it,
// replacing its icon, its text and any earlier custom colour. A border colour of clNone, for
// instance, is not listed in a border box, so the last item becomes the crossed swatch with the
// text for none. Emits nothing.
void TColorBox::SetSelected(TColor aColor)
{
    // The loop stops before the custom item, so a colour left there earlier is never matched; it
    // is simply written again below.
    for (int i = 0; i < CustomIndex(); ++i)
        if (TColor(itemData(i, ColorRole).value<qint64>()) == aColor) {
            setCurrentIndex(i);
            return;
        }
    const int custom = CustomIndex();
    setItemData(custom, QVariant::fromValue<qint64>(aColor), ColorRole);
    setItemIcon(custom, Swatch(aColor));
    setItemText(custom, ColorOrNoneToText(aColor));
    setCurrentIndex(custom);
}

void TColorBox::Activated(int aIndex)
{
    if (aIndex == CustomIndex()) {
        const QColor chosen = QColorDialog::getColor(TColorToQColor(ColorToRGB(Selected())), this);
        // An invalid colour means the dialog was cancelled: the custom item keeps its data and
        // ColorChosen is not emitted.
        if (!chosen.isValid())
            return;
        // A picked colour that is also in the list selects its named row: pure red ends on "Red",
        // not on the custom item.
        SetSelected(QColorToTColor(chosen));
    }
    emit ColorChosen();
}

// ---- TfrmThemeStyleEditor ------------------------------------------------------------------

TfrmThemeStyleEditor::TfrmThemeStyleEditor(QWidget* aParent) : QWidget(aParent)
{
    setObjectName(QStringLiteral("StyleEditorFrame"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // General
    auto* general = new QWidget;
    lblStyleType = new QLabel(QStringLiteral("Style type:"), general);
    ComboBox1 = new QComboBox(general);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // The index is cast straight to TceFormatType and back, so these captions must keep the order
    // of that enumeration. The capitalization and vertical alignment lists on the next tab are
    // tied to their enumerations in the same way.
    ComboBox1->addItems({QStringLiteral("Custom font"), QStringLiteral("Font style & colors"),
                         QStringLiteral("Back- and Fore-ground"),
                         QStringLiteral("Only Background")});
    lblStyleType->setBuddy(ComboBox1);
    ColorBox1 = new TColorBox(true, general);
    ColorBox1->setObjectName(QStringLiteral("ColorBox1"));
    ColorBox2 = new TColorBox(true, general);
    ColorBox2->setObjectName(QStringLiteral("ColorBox2"));
    edtColor1 = new QLineEdit(general);
    edtColor1->setObjectName(QStringLiteral("edtColor1"));
    edtColor2 = new QLineEdit(general);
    edtColor2->setObjectName(QStringLiteral("edtColor2"));
    // Each text field shares a grid cell with its colour box, so only one of the two may be
    // visible at a time. The boxes are shown first and Label10 swaps them.
    edtColor1->setVisible(false);
    edtColor2->setVisible(false);
    edtColor1->installEventFilter(this);
    edtColor2->installEventFilter(this);
    Label10 = new QPushButton(QStringLiteral("#..."), general);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setFlat(true);
    Label10->setToolTip(QStringLiteral("Type the colours as text"));
    auto* fontStyle = new QGroupBox(QStringLiteral("Font style"), general);
    // The order bold, italic, underline, strike out is fixed: position i is used as the bit number
    // in the font style and as the offset from ffBold in the format flags.
    const char* const styleNames[] = {"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5"};
    const QString styleCaptions[] = {QStringLiteral("Bo&ld"), QStringLiteral("&Italic"),
                                     QStringLiteral("&Underline"), QStringLiteral("S&trike out")};
    auto* fontStyleLayout = new QGridLayout(fontStyle);
    for (int i = 0; i < 4; ++i) {
        FontStyleBoxes[i] = new QCheckBox(styleCaptions[i], fontStyle);
        FontStyleBoxes[i]->setObjectName(QLatin1String(styleNames[i]));
        // The middle state means that the style does not set this attribute. Clicks go round from
        // unchecked to the middle state, to checked and back to unchecked.
        FontStyleBoxes[i]->setTristate(true);
        fontStyleLayout->addWidget(FontStyleBoxes[i], i / 2, i % 2);
    }
    Button3 = new QPushButton(QStringLiteral("Se&t custom font ..."), general);
    Button3->setObjectName(QStringLiteral("Button3"));
    auto* generalLayout = new QGridLayout(general);
    generalLayout->addWidget(lblStyleType, 0, 0);
    generalLayout->addWidget(ComboBox1, 0, 1, 1, 2);
    generalLayout->addWidget(new QLabel(QStringLiteral("Background"), general), 1, 0);
    generalLayout->addWidget(ColorBox1, 1, 1);
    generalLayout->addWidget(edtColor1, 1, 1);
    generalLayout->addWidget(new QLabel(QStringLiteral("Font color"), general), 2, 0);
    generalLayout->addWidget(ColorBox2, 2, 1);
    generalLayout->addWidget(edtColor2, 2, 1);
    generalLayout->addWidget(Label10, 1, 2, 2, 1);
    generalLayout->addWidget(fontStyle, 3, 0, 1, 3);
    generalLayout->addWidget(Button3, 4, 0, 1, 3);
    generalLayout->setRowStretch(5, 1);
    generalLayout->setColumnStretch(1, 1);
    PageControl1->addTab(general, QStringLiteral("General"));

    // Other
    auto* other = new QWidget;
    CheckBox1 = new QCheckBox(QStringLiteral("&Hidden"), other);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setTristate(true);
    CheckBox7 = new QCheckBox(QStringLiteral("&ReadOnly"), other);
    CheckBox7->setObjectName(QStringLiteral("CheckBox7"));
    CheckBox7->setTristate(true);
    CheckBox6 = new QCheckBox(QStringLiteral("&Multiline border"), other);
    CheckBox6->setObjectName(QStringLiteral("CheckBox6"));
    ComboBox7 = new QComboBox(other);
    ComboBox7->setObjectName(QStringLiteral("ComboBox7"));
    ComboBox7->addItems({QStringLiteral("Unchanged"), QStringLiteral("Upper case"),
                         QStringLiteral("Lower case"), QStringLiteral("Toggle case"),
                         QStringLiteral("Initial caps")});
    ComboBox2 = new QComboBox(other);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(
        {QStringLiteral("Top"), QStringLiteral("Center"), QStringLiteral("Bottom")});
    auto* caseLabel = new QLabel(QStringLiteral("Ca&pitalization effect"), other);
    caseLabel->setBuddy(ComboBox7);
    auto* alignLabel = new QLabel(QStringLiteral("&Vertical alignment"), other);
    alignLabel->setBuddy(ComboBox2);
    grpBorders = new QGroupBox(QStringLiteral("Borders ..."), other);
    grpBorders->setObjectName(QStringLiteral("grpBorders"));
    grpBorders->setToolTip(QStringLiteral("Double click: the left colour for all four sides"));
    grpBorders->installEventFilter(this);
    auto* bordersLayout = new QGridLayout(grpBorders);
    // The index in this list is the side number passed to SetBorderType and SetBorderColor, and
    // CopyLeftBorderColor relies on the left side being 0.
    const QString sides[] = {QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Right"),
                             QStringLiteral("Bottom")};
    auto* lineDelegate = new TLineStyleDelegate(this);
    for (int i = 0; i < 4; ++i) {
        BorderTypeBoxes[i] = new QComboBox(grpBorders);
        // Numbering goes on from ComboBox2, so i = 0 to 3 gives ComboBox3 to ComboBox6. The colour
        // boxes are numbered the same way.
        BorderTypeBoxes[i]->setObjectName(QStringLiteral("ComboBox%1").arg(3 + i));
        BorderTypeBoxes[i]->addItems(BorderLineTypeNames());
        BorderTypeBoxes[i]->setItemDelegate(lineDelegate);
        BorderColorBoxes[i] = new TColorBox(false, grpBorders);
        BorderColorBoxes[i]->setObjectName(QStringLiteral("ColorBox%1").arg(3 + i));
        bordersLayout->addWidget(new QLabel(sides[i], grpBorders), i, 0);
        bordersLayout->addWidget(BorderTypeBoxes[i], i, 1);
        bordersLayout->addWidget(BorderColorBoxes[i], i, 2);
    }
    auto* otherLayout = new QGridLayout(other);
    otherLayout->addWidget(CheckBox1, 0, 0);
    otherLayout->addWidget(CheckBox7, 0, 1);
    otherLayout->addWidget(CheckBox6, 1, 0, 1, 2);
    otherLayout->addWidget(caseLabel, 2, 0);
    otherLayout->addWidget(ComboBox7, 2, 1);
    otherLayout->addWidget(alignLabel, 3, 0);
    otherLayout->addWidget(ComboBox2, 3, 1);
    otherLayout->addWidget(grpBorders, 4, 0, 1, 2);
    otherLayout->setRowStretch(5, 1);
    PageControl1->addTab(other, QStringLiteral("Other"));

    // Advanced
    auto* advanced = new QWidget;
    memoExtraValues = new QPlainTextEdit(advanced);
    memoExtraValues->setObjectName(QStringLiteral("memoExtraValues"));
    auto* advancedLayout = new QVBoxLayout(advanced);
    advancedLayout->addWidget(memoExtraValues);
    PageControl1->addTab(advanced, QStringLiteral("Advanced"));

    memoDesc = new QPlainTextEdit(this);
    memoDesc->setObjectName(QStringLiteral("memoDesc"));
    memoDesc->setReadOnly(true);
    memoDesc->setMaximumHeight(60);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(memoDesc);

    // Edits
    connect(ComboBox1, &QComboBox::activated, this, GuardedSlot("changing the style type", [this] {
                if (!Editing())
                    return;
                FStyle->SetFormatType(TceFormatType(ComboBox1->currentIndex()));
                // A custom font also switches on the overrides for name, size, charset and
                // vertical alignment. Flags already set stay set, and choosing another type later
                // does not remove these four.
                if (FStyle->FormatType() == ftCustomFont)
                    FStyle->SetFormatFlags(FStyle->FormatFlags() | 1u << ffFontName |
                                           1u << ffFontSize | 1u << ffFontCharset |
                                           1u << ffVertAlign);
                // The new type may allow more or fewer controls, so their enabled state is worked
                // out again at once.
                UpdateControlStates();
                Changed();
            }));
    connect(ColorBox1, &TColorBox::ColorChosen, this,
            GuardedSlot("changing the background", [this] { BackgroundChosen(); }));
    connect(ColorBox2, &TColorBox::ColorChosen, this,
            GuardedSlot("changing the font colour", [this] { FontColorChosen(); }));
    // Enter in a colour field takes the colour as leaving the field does.
    connect(
        edtColor1, &QLineEdit::returnPressed, this,
        GuardedSlot("changing the background", [this] { ColorTextExit(edtColor1, ColorBox1); }));
    connect(
        edtColor2, &QLineEdit::returnPressed, this,
        GuardedSlot("changing the font colour", [this] { ColorTextExit(edtColor2, ColorBox2); }));
    connect(Label10, &QPushButton::clicked, this, [this] {
        // isVisible is also false when a parent is hidden, but a click on the button means its
        // page is on screen, so here it tells which of the two editors is showing.
        const bool boxes = !ColorBox1->isVisible();
        ColorBox1->setVisible(boxes);
        ColorBox2->setVisible(boxes);
        edtColor1->setVisible(!boxes);
        edtColor2->setVisible(!boxes);
    });
    // clicked, unlike a state-change signal, is not sent by setCheckState, so loading a style does
    // not come back here as an edit.
    for (QCheckBox* box : FontStyleBoxes)
        connect(box, &QCheckBox::clicked, this, GuardedSlot("changing the font style", [this] {
                    if (!Editing())
                        return;
                    TFontStyles styles = 0;
                    // The whole set is rebuilt from the four boxes, not just the one clicked: bold
                    // and underline checked give 1 | 4 = 5. A box in the middle state adds no bit,
                    // and StoreFontStyleOverrides then leaves its flag off as well.
                    for (int i = 0; i < 4; ++i)
                        if (FontStyleBoxes[i]->checkState() == Qt::Checked)
                            styles |= 1u << i;
                    FStyle->Font().Style = styles;
                    StoreFontStyleOverrides();
                    Changed();
                }));
    connect(CheckBox1, &QCheckBox::clicked, this, GuardedSlot("changing the style", [this] {
                if (!Editing())
                    return;
                // The middle state stores false here. The override flags are written after the
                // value, so the state of the boxes has the last word on them.
                FStyle->SetHidden(CheckBox1->checkState() == Qt::Checked);
                StoreFontStyleOverrides();
                Changed();
            }));
    connect(CheckBox7, &QCheckBox::clicked, this, GuardedSlot("changing the style", [this] {
                if (!Editing())
                    return;
                FStyle->SetReadOnly(CheckBox7->checkState() == Qt::Checked);
                StoreFontStyleOverrides();
                Changed();
            }));
    connect(Button3, &QPushButton::clicked, this,
            GuardedSlot("choosing the style's font", [this] { ChooseFont(); }));
    connect(ComboBox2, &QComboBox::activated, this, GuardedSlot("changing the style", [this] {
                if (!Editing())
                    return;
                FStyle->SetVertAlignment(TceVertAlignment(ComboBox2->currentIndex()));
                Changed();
            }));
    connect(ComboBox7, &QComboBox::activated, this, GuardedSlot("changing the style", [this] {
                if (!Editing())
                    return;
                FStyle->SetChangeCase(TceChangeCase(ComboBox7->currentIndex()));
                Changed();
            }));
    connect(CheckBox6, &QCheckBox::clicked, this, GuardedSlot("changing the style", [this] {
                if (!Editing())
                    return;
                // This box has two states and no override flag is stored for it, so the plain
                // value is enough.
                FStyle->SetMultiLineBorder(CheckBox6->isChecked());
                Changed();
            }));
    for (int i = 0; i < 4; ++i) {
        // The side number is captured by value, as the handler runs long after the loop variable
        // is gone.
        connect(BorderTypeBoxes[i], &QComboBox::activated, this,
                GuardedSlot("changing a border", [this, i] {
                    if (!Editing())
                        return;
                    FStyle->SetBorderType(i, TceBorderLineType(BorderTypeBoxes[i]->currentIndex()));
                    Changed();
                }));
        connect(BorderColorBoxes[i], &TColorBox::ColorChosen, this,
                GuardedSlot("changing a border", [this, i] {
                    if (!Editing())
                        return;
                    FStyle->SetBorderColor(i, BorderColorBoxes[i]->Selected());
                    Changed();
                }));
    }
    connect(memoExtraValues, &QPlainTextEdit::textChanged, this,
            GuardedSlot("changing the extra values", [this] {
                // textChanged is also sent when SetStyle fills the memo. Without this check,
                // loading a style would write its extra values back and report a change.
                if (FSelfChange)
                    return;
                if (FStyle)
                    FStyle->SetExtraValues(memoExtraValues->toPlainText().split(QLatin1Char('\n')));
                // Called without a style too; the page ignores it then.
                if (OnChange)
                    OnChange(FStyle);
            }));

    LoadStyleIntoControls();
}

void TfrmThemeStyleEditor::Changed()
{
    if (OnChange)
        OnChange(FStyle);
}

// Keeps the pointer, not a copy: edits go directly into Value, so it must stay alive until another
// style or null is set here.
void TfrmThemeStyleEditor::SetStyle(TceThemeStyle* Value)
{
    FStyle = Value;
    LoadStyleIntoControls();
    // Set again because LoadStyleIntoControls clears the flag before it returns, while filling
    // memoExtraValues below still sends textChanged.
    FSelfChange = true;
    edtColor1->setText(FStyle ? ColorOrNoneToText(FStyle->BgColor()) : QString());
    edtColor2->setText(FStyle ? ColorOrNoneToText(FStyle->Font().Color) : QString());
    memoDesc->setPlainText(FStyle ? FStyle->Description() : QString());
    memoExtraValues->setPlainText(FStyle ? FStyle->ExtraValues().join(QLatin1Char('\n'))
                                         : QString());
    FSelfChange = false;
}

// Copies the style into the controls. With no style the old values stay in place and are only
// disabled. FullEdit is read here and in UpdateControlStates, so a change to it shows after the
// next load.
void TfrmThemeStyleEditor::LoadStyleIntoControls()
{
    lblStyleType->setVisible(!FullEdit);
    ComboBox1->setVisible(!FullEdit);
    if (FStyle) {
        FSelfChange = true;
        const TceFormatFlags flags = FStyle->FormatFlags();
        // The override flag is looked at before the value: without the flag the box goes to the
        // middle state, whatever the style holds.
        const auto setTri = [flags](QCheckBox* aBox, TceFormatFlag aFlag, bool aValue) {
            aBox->setCheckState(!(flags & 1u << aFlag) ? Qt::PartiallyChecked
                                : aValue               ? Qt::Checked
                                                       : Qt::Unchecked);
        };
        ColorBox1->SetSelected(FStyle->BgColor());
        ColorBox2->SetSelected(FStyle->Font().Color);
        for (int i = 0; i < 4; ++i)
            setTri(FontStyleBoxes[i], TceFormatFlag(ffBold + i), FStyle->Font().Style & 1u << i);
        setTri(CheckBox1, ffHidden, FStyle->Hidden());
        setTri(CheckBox7, ffReadOnly, FStyle->ReadOnly());
        CheckBox6->setChecked(FStyle->MultiLineBorder());
        ComboBox1->setCurrentIndex(FStyle->FormatType());
        ComboBox2->setCurrentIndex(FStyle->VertAlignment());
        for (int i = 0; i < 4; ++i) {
            BorderTypeBoxes[i]->setCurrentIndex(FStyle->BorderType(i));
            BorderColorBoxes[i]->SetSelected(FStyle->BorderColor(i));
        }
        ComboBox7->setCurrentIndex(FStyle->ChangeCase());
        FSelfChange = false;
    }
    UpdateControlStates();
}

// Each condition narrows the one before. ftColor, for example, gives fontColor true but fontAttrs
// and customFont false, so both colours can be edited while the style boxes, vertical alignment
// and font button are off; ftBackGround leaves only the background of these. FullEdit lifts the
// limits of the type but still needs a style.
void TfrmThemeStyleEditor::UpdateControlStates()
{
    const bool has = FStyle != nullptr;
    // Without a style the type is just a filler, since has already makes all the conditions below
    // false.
    const TceFormatType type = has ? FStyle->FormatType() : ftFontAttr;
    const bool fontColor = has && (FullEdit || type != ftBackGround);
    const bool fontAttrs = fontColor && (FullEdit || type != ftColor);
    const bool customFont = fontAttrs && (FullEdit || type == ftCustomFont);
    ComboBox1->setEnabled(has && !DisableStyle);
    lblStyleType->setEnabled(has);
    ColorBox1->setEnabled(has);
    edtColor1->setEnabled(has);
    ColorBox2->setEnabled(fontColor);
    edtColor2->setEnabled(fontColor);
    ComboBox2->setEnabled(fontAttrs);
    for (QCheckBox* box : FontStyleBoxes)
        box->setEnabled(fontAttrs);
    Button3->setEnabled(customFont);
    for (QWidget* w : std::initializer_list<QWidget*>{CheckBox1, CheckBox7, CheckBox6, ComboBox7,
                                                      grpBorders, memoExtraValues})
        w->setEnabled(has);
}

void TfrmThemeStyleEditor::StoreFontStyleOverrides()
{
    // (1u << n) - 1 has bits 0 to n - 1 set, so this clears every flag below ffFontName and keeps
    // that one and those above it. The font name override thus survives a click on a check box.
    // The cleared flags are then rebuilt from the boxes that are not in the middle state.
    TceFormatFlags flags = FStyle->FormatFlags() & ~((1u << ffFontName) - 1);
    for (int i = 0; i < 4; ++i)
        if (FontStyleBoxes[i]->checkState() != Qt::PartiallyChecked)
            flags |= 1u << (ffBold + i);
    if (CheckBox1->checkState() != Qt::PartiallyChecked)
        flags |= 1u << ffHidden;
    if (CheckBox7->checkState() != Qt::PartiallyChecked)
        flags |= 1u << ffReadOnly;
    FStyle->SetFormatFlags(flags);
}

// Reads the colour from the box, so ColorTextExit must set the box before calling this. The text
// field is refreshed from the style, which keeps both editors in step and puts typed text into its
// standard form.
void TfrmThemeStyleEditor::BackgroundChosen()
{
    if (!Editing())
        return;
    FStyle->SetBgColor(ColorBox1->Selected());
    edtColor1->setText(ColorOrNoneToText(FStyle->BgColor()));
    Changed();
}

void TfrmThemeStyleEditor::FontColorChosen()
{
    if (!Editing())
        return;
    FStyle->Font().Color = ColorBox2->Selected();
    edtColor2->setText(ColorOrNoneToText(FStyle->Font().Color));
    Changed();
}

void TfrmThemeStyleEditor::ColorTextExit(QLineEdit* aEdit, TColorBox* aBox)
{
    if (!Editing())
        return;
    // SetSelected emits no signal, so the matching handler is called directly below. Typed and
    // picked colours thus take the same path into the style.
    aBox->SetSelected(TextToColorOrNone(aEdit->text()));
    if (aBox == ColorBox1)
        BackgroundChosen();
    else
        FontColorChosen();
}

void TfrmThemeStyleEditor::ChooseFont()
{
    if (!Editing())
        return;
    TceStyleFont& font = FStyle->Font();
    QFont initial(font.Name);
    // QFont accepts only point sizes above zero, so a style with size 0 opens the dialog at 1.
    initial.setPointSize(qMax(1, font.PointSize()));
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, this);
    if (!ok)
        return;
    font.Name = chosen.family();
    font.SetPointSize(chosen.pointSize());
    // The fs values are bit numbers here, and they have to agree with the positions 0 to 3 that
    // the check boxes use for the same attributes.
    TFontStyles styles = 0;
    if (chosen.bold())
        styles |= 1u << fsBold;
    if (chosen.italic())
        styles |= 1u << fsItalic;
    if (chosen.underline())
        styles |= 1u << fsUnderline;
    if (chosen.strikeOut())
        styles |= 1u << fsStrikeOut;
    font.Style = styles;
    // The dialog changed the style behind the controls, so they are filled again before the owner
    // is told.
    LoadStyleIntoControls();
    Changed();
}

// Goes through the boxes so that they and the style show the same colour, also when it has to go
// into the custom item. OnChange is called once for each of the three sides.
void TfrmThemeStyleEditor::CopyLeftBorderColor()
{
    if (!Editing())
        return;
    for (int i = 1; i < 4; ++i) {
        BorderColorBoxes[i]->SetSelected(BorderColorBoxes[0]->Selected());
        FStyle->SetBorderColor(i, BorderColorBoxes[i]->Selected());
        Changed();
    }
}

bool TfrmThemeStyleEditor::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    // Qt does not support exceptions that leave an event handler, so they are caught and reported
    // here.
    try {
        if (aEvent->type() == QEvent::FocusOut && aWatched == edtColor1)
            ColorTextExit(edtColor1, ColorBox1);
        else if (aEvent->type() == QEvent::FocusOut && aWatched == edtColor2)
            ColorTextExit(edtColor2, ColorBox2);
        else if (aEvent->type() == QEvent::MouseButtonDblClick && aWatched == grpBorders)
            CopyLeftBorderColor();
    } catch (const std::exception& e) {
        ReportSlotException("editing the style", QString::fromUtf8(e.what()));
    }
    // The event is not consumed, so the field still handles its loss of focus and the group box
    // its double click in the usual way.
    return QWidget::eventFilter(aWatched, aEvent);
}
