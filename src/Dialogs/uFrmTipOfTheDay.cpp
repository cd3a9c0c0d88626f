/*
 * Shows one line of a text file at a time as HTML and steps through the lines in a circle.
 * LoadTips reads and splits the file, picks a starting index and lets NextTip show that tip; the
 * button calls NextTip too. fTipIndex names the tip to come, so it runs one ahead of the tip on
 * screen. The view stays empty until LoadTips is called.
 */
#include "Dialogs/uFrmTipOfTheDay.h"

#include "Services/uAppOptions.h"
#include "Utils/uCommonUIFunctions.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QRandomGenerator>
#include <QStringConverter>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The largest tips file read; a few dozen tips take a few KB.
constexpr qint64 MaxTipsFileSize = 1024 * 1024;
} // namespace

TfrmTipOfTheDay::TfrmTipOfTheDay(QWidget* parent)
    : QWidget(parent), SpeedButton1(new QToolButton(this)), HTMLViewer1(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("frmTipOfTheDay1"));
    auto* heading = new QLabel(QStringLiteral("Tip Of The Day"), this);
    heading->setObjectName(QStringLiteral("lblTipHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Next >"));
    SpeedButton1->setAutoRaise(true);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { NextTip(); });
    HTMLViewer1->setObjectName(QStringLiteral("HTMLViewer1"));
    HTMLViewer1->setFrameShape(QFrame::NoFrame);
    // With open links off the browser does not follow a link itself but still emits anchorClicked,
    // which is handled below.
    HTMLViewer1->setOpenLinks(false);
    HTMLViewer1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HTMLViewer1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HTMLViewer1->document()->setDefaultStyleSheet(
        QStringLiteral("body { font-family: serif; } pre, code { font-family: monospace; }"));
    // Links in tips open like links everywhere else on the page: the web ones only.
    connect(HTMLViewer1, &QTextBrowser::anchorClicked, this, [](const QUrl& aUrl) {
        const QString scheme = aUrl.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            ShellOpen(aUrl.toString());
    });
    auto* top = new QHBoxLayout;
    top->addWidget(heading, 1);
    top->addWidget(SpeedButton1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(HTMLViewer1, 1);
}

QString TfrmTipOfTheDay::TipsFileName()
{
    // Beside the helper scripts, wherever the program found them.
    const QString folder = AppPaths.HelperFolder.isEmpty()
                               ? QCoreApplication::applicationDirPath() + QLatin1Char('/')
                               : AppPaths.HelperFolder;
    return folder + QStringLiteral("tips.txt");
}

void TfrmTipOfTheDay::LoadTips()
{
    LoadTips(TipsFileName());
}

void TfrmTipOfTheDay::LoadTips(const QString& aFileName)
{
    // Emptied before the file is opened, so that after a failed load NextTip finds no tips and
    // leaves the message standing.
    fTips.clear();
    fTipIndex = 0;
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxTipsFileSize) {
        HTMLViewer1->setHtml(QStringLiteral("Can not load tips.txt!"));
        return;
    }
    const QByteArray bytes = file.readAll();
    // A byte order mark chooses the encoding; without one the text is read as UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    fTips = text.split(QLatin1Char('\n'));
    // The line break that ends the file starts no tip.
    if (!fTips.isEmpty() && fTips.last().isEmpty())
        fTips.removeLast();
    if (fTips.isEmpty())
        return;
    // bounded leaves out its upper limit: five tips give bounded(4), an index from 0 to 3, so the
    // last tip is not the first one shown. A single tip takes index 0 without a draw.
    fTipIndex = fTips.size() >= 2 ? int(QRandomGenerator::global()->bounded(fTips.size() - 1)) : 0;
    NextTip();
}

void TfrmTipOfTheDay::NextTip()
{
    // After the last of three tips the index is 3, equal to the size, and goes back to 0. Without
    // tips the next test fails and the view keeps what it shows.
    if (fTipIndex == fTips.size())
        fTipIndex = 0;
    if (fTipIndex < fTips.size())
        ShowTip(fTipIndex);
    ++fTipIndex;
}

void TfrmTipOfTheDay::ShowTip(int aIndex)
{
    // The line goes in as HTML, so a tip can carry its own markup and links.
    HTMLViewer1->setHtml(QStringLiteral("<p style=\"margin-top:0px\">") + fTips.at(aIndex) +
                         QStringLiteral("</p>"));
}
