/*
 * Shows a message box, an optional address line and a Send button, and posts the two texts from a
 * worker thread so that the window keeps responding. Send copies the texts on the main thread and
 * starts a TSendThread; run does the network work and queues the outcome back to the main thread,
 * where PostDone updates the frame. The pointer to the waiting frame is touched on the main
 * thread, while the list of running threads has a mutex. At shutdown, WaitForPosts blocks until
 * the listed threads have ended.
 */
#include "Dialogs/uFrmFeedback.h"

#include "Dialogs/uDlgAbout.h"
#include "Platform/uEndpoints.h"
#include "Platform/uFinalizing.h"
#include "Platform/uGuardedSlot.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHttpMultiPart>
#include <QLineEdit>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

const QString TfrmFeedback::PromptText = QStringLiteral(
    "Any thoughts, suggestions, bug reports, anything and everything you'd like to say to me "
    "you might say it here and it will drop into my inbox directly. I'm all ears :)");

namespace {

// The frame whose Send started the running post; its answer goes nowhere once it is gone.
QPointer<TfrmFeedback> RunningPostFrame;

QMutex RunningLock;
QList<QPointer<TSendThread>>& RunningPosts()
{
    // Entries turn null once deleteLater has destroyed their thread, so readers must test them;
    // Send drops the null ones.
    static QList<QPointer<TSendThread>> posts;
    return posts;
}

QHttpPart TextPart(const char* aName, const QString& aValue)
{
    QHttpPart part;
    // The name goes between the quotes unescaped, so it must be Latin-1 text without quotes:
    // "from" gives form-data; name="from".
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(aName)));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
    part.setBody(aValue.toUtf8());
    return part;
}

} // namespace

TfrmFeedback::TfrmFeedback(QWidget* parent)
    : QWidget(parent), Memo1(new QPlainTextEdit(this)), Edit1(new QLineEdit(this)),
      BitBtn1(new QPushButton(QStringLiteral("Send"), this))
{
    setObjectName(QStringLiteral("frmFeedback1"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setPlainText(PromptText);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The address stays empty until typed; the hint is only shown.
    Edit1->setPlaceholderText(QStringLiteral("Your email (optional)"));
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this,
            GuardedSlot("sending the feedback", [this] { Send(); }));
    // The application-wide signal is used because focus lands on the child widgets, which the
    // frame's own focus events would not report.
    connect(qApp, &QApplication::focusChanged, this, &TfrmFeedback::FocusChanged);
    SetMemoColor(QColor(0x80, 0x80, 0x80));

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Edit1, 1);
    row->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1, 1);
    layout->addWidget(panel);
}

TfrmFeedback::~TfrmFeedback() = default;

int& TfrmFeedback::TimeoutMs()
{
    // Milliseconds, handed out by reference so that callers can assign it. The worker reads it
    // when it builds its request, so change it before Send.
    static int timeout = 20000;
    return timeout;
}

void TfrmFeedback::SetMemoColor(const QColor& aColor)
{
    QPalette palette = Memo1->palette();
    palette.setColor(QPalette::Text, aColor);
    Memo1->setPalette(palette);
}

// Reacts only when focus crosses the frame's border. Going from Memo1 to Edit1 makes both wasIn
// and isIn true, and nothing changes.
void TfrmFeedback::FocusChanged(QWidget* aOld, QWidget* aNow)
{
    const bool wasIn = aOld && isAncestorOf(aOld);
    const bool isIn = aNow && isAncestorOf(aNow);
    if (isIn && !wasIn) {
        // Taken from the frame's palette, since Memo1's own holds the grey at this point.
        SetMemoColor(palette().color(QPalette::Text));
        if (Memo1->toPlainText() == PromptText)
            Memo1->clear();
    } else if (wasIn && !isIn) {
        SetMemoColor(QColor(0x80, 0x80, 0x80));
        if (Memo1->toPlainText().isEmpty())
            Memo1->setPlainText(PromptText);
    }
}

void TfrmFeedback::Send()
{
    auto* thread = new TSendThread(Edit1->text(), Memo1->toPlainText());
    RunningPostFrame = this;
    // Blocks a second post from this frame until PostDone enables the button again.
    BitBtn1->setEnabled(false);
    // Connected before the start, so that even a thread that ends at once is deleted.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    {
        QMutexLocker lock(&RunningLock);
        RunningPosts().removeAll(nullptr);
        RunningPosts().append(thread);
    }
    thread->start(QThread::LowPriority);
}

void TfrmFeedback::PostDone(bool aSent)
{
    if (aSent) {
        Memo1->setPlainText(QStringLiteral("Message sent. Thank you for your time :)"));
    } else {
        Memo1->setPlainText(Memo1->toPlainText() + QStringLiteral("\n\n") +
                            QStringLiteral("CONNECTION ERROR!!! Could't send your "
                                           "feedback.Please try again later or email me at ") +
                            MakerContactAddress() + QLatin1Char('.'));
    }
    BitBtn1->setEnabled(true);
    emit PostFinished(aSent);
}

void TfrmFeedback::WaitForPosts()
{
    QList<QPointer<TSendThread>> posts;
    {
        // The list is copied so that the lock is free during the waits, which can last as long as
        // a post.
        QMutexLocker lock(&RunningLock);
        posts = RunningPosts();
        RunningPosts().clear();
    }
    // Call this on the main thread: deleteLater runs there, so an entry cannot vanish between the
    // test and the wait. Waiting does not deliver the outcome; PostDone still needs the event loop
    // to run.
    for (const QPointer<TSendThread>& post : posts)
        if (post)
            post->wait();
}

TSendThread::TSendThread(const QString& aFrom, const QString& aMessage)
    : fFrom(aFrom), fMessage(aMessage)
{}

void TSendThread::run()
{
    bool sent = false;
    if (EndpointConfigured()) {
        // Created inside run because network objects belong to the thread that made them.
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        form->append(TextPart("from", fFrom));
        form->append(TextPart("message", fMessage));
        QNetworkRequest request(EndpointUrl(QStringLiteral("/feedback_collector/")));
        request.setTransferTimeout(TfrmFeedback::TimeoutMs());
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Mozilla/3.0 (compatible; Velmor News form)"));
        std::unique_ptr<QNetworkReply> reply(manager.post(request, form));
        // The upload reads from the form, so it has to live as long as the reply, which now
        // deletes it.
        form->setParent(reply.get());
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer finalizing;
        // Looks ten times a second whether the IDE is closing. The abort finishes the reply and so
        // ends the loop, which keeps WaitForPosts from sitting out the full timeout.
        QObject::connect(&finalizing, &QTimer::timeout, reply.get(), [r = reply.get()] {
            if (IsIDEFinalizing())
                r->abort();
        });
        finalizing.start(100);
        // A reply that has already finished will not signal again, so nothing would quit the loop.
        if (!reply->isFinished())
            loop.exec();
        // Without an HTTP answer the attribute is empty and toInt gives 0, which fails the range
        // test; 204 counts as sent, 404 does not.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        sent = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    }
    // Widgets may be used on the main thread only. The frame is tested there too, so it cannot be
    // destroyed between the test and the call.
    QMetaObject::invokeMethod(
        qApp,
        [sent] {
            if (TfrmFeedback* frame = RunningPostFrame)
                frame->PostDone(sent);
        },
        Qt::QueuedConnection);
}
