/*
 * Builds the about box in its constructor: a picture on the left, a title and a table of captions
 * and values on the right, and one button that accepts. The homepage and mail rows are link labels
 * that hand their address to ShellOpen when activated. The picture's mouse events pass through
 * eventFilter(), which opens the diagnostics form on a right press.
 */
#include "Dialogs/uDlgAbout.h"

#include "Dialogs/uDlgTopSecretDebugForm.h"
#include "Platform/uThemeIcons.h"
#include "Services/uAppTitle.h"
#include "Utils/uCommonUIFunctions.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef VELMOR_HOMEPAGE
// The fallback applies only when the build defines no value; a definition must be a quoted string
// literal, since QStringLiteral takes it as it is.
#define VELMOR_HOMEPAGE "https://velmor.invalid/"
#endif
#ifndef VELMOR_CONTACT_ADDRESS
#define VELMOR_CONTACT_ADDRESS "feedback@velmor.invalid"
#endif

QString MakerHomepage()
{
    return QStringLiteral(VELMOR_HOMEPAGE);
}

QString MakerContactAddress()
{
    return QStringLiteral(VELMOR_CONTACT_ADDRESS);
}

namespace {
// Both texts are escaped because the label renders rich text, where a bare "&" or "<" would be
// read as markup. The label does not open links itself, so the click arrives as linkActivated and
// goes to ShellOpen.
QLabel* LinkLabel(const QString& aName, const QString& aHref, const QString& aText,
                  QWidget* aParent)
{
    auto* label = new QLabel(aParent);
    label->setObjectName(aName);
    label->setTextFormat(Qt::RichText);
    label->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(aHref.toHtmlEscaped(), aText.toHtmlEscaped()));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(aHref);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& aLink) { ShellOpen(aLink); });
    return label;
}
} // namespace

TdlgAbout::TdlgAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgAbout"));
    setWindowTitle(QStringLiteral("About Velmor"));

    auto* title = new QLabel(QStringLiteral("Velmor v1.0"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont big = title->font();
    // Scaled from the label's own font, so the title follows the user's setting: 9 points become
    // 18.
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    title->setFont(big);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(ThemeIcon(QStringLiteral("text-x-python")).pixmap(64, 64));
    // A 64 pixel picture centred in 72 leaves a margin of 4 on each side, which belongs to the
    // label and so takes the right click too.
    Image1->setFixedSize(72, 72);
    Image1->setAlignment(Qt::AlignCenter);
    // A QLabel has no click signal, so the dialog watches its events instead.
    Image1->installEventFilter(this);

    lblVersion = new QLabel(QLatin1String(VersionLabel), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblBuild = new QLabel(QLatin1String(BuildId), this);
    lblBuild->setObjectName(QStringLiteral("lblBuild"));
    const QString homepage = MakerHomepage();
    JvLabel4 = LinkLabel(QStringLiteral("JvLabel4"), homepage, homepage, this);
    const QString mail = MakerContactAddress();
    JvLabel5 = LinkLabel(QStringLiteral("JvLabel5"), QStringLiteral("mailto:") + mail, mail, this);

    auto* grid = new QGridLayout;
    // The order here is the order on screen: r counts the grid rows from 0, with the caption in
    // column 0 and the value in column 1.
    const struct
    {
        const char* Caption;
        QLabel* Value;
    } rows[] = {{"Version:", lblVersion},
                {"Build:", lblBuild},
                {"Homepage:", JvLabel4},
                {"EMail:", JvLabel5}};
    int r = 0;
    for (const auto& row : rows) {
        grid->addWidget(new QLabel(QLatin1String(row.Caption), this), r, 0);
        grid->addWidget(row.Value, r, 1);
        ++r;
    }
    grid->setColumnStretch(1, 1);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addLayout(grid);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    btnOK->setFocus();
}

bool TdlgAbout::eventFilter(QObject* aWatched, QEvent* aEvent)
{
    // The cast is valid only after the type test, so the order of the conditions matters.
    // Answering true consumes the press; other events go on to QDialog.
    if (aWatched == Image1 && aEvent->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(aEvent)->button() == Qt::RightButton) {
        TdlgTopSecretDebugForm form(this);
        form.exec();
        return true;
    }
    return QDialog::eventFilter(aWatched, aEvent);
}
