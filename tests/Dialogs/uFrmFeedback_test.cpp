// The feedback form against a real HTTP server on 127.0.0.1: nothing leaves before Send, what a
// post carries, and what a failed one leaves for another try.
#include "Dialogs/uFrmFeedback.h"

#include "Dialogs/uDlgAbout.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Types into a feedback form, presses its send button and compares what the local server received
// with what the form shows afterwards. A TEndpointBaseScope in the test decides where the post
// goes: to the fixture's server or to an address that cannot answer. Send clicks the button and
// runs the event loop until PostFinished arrives, so the texts and the request list are read only
// after the post has ended.
class FeedbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The frame beside another field, as on the start page.
        window = std::make_unique<QWidget>();
        outside = new QLineEdit(window.get());
        frame = new TfrmFeedback(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(outside);
        layout->addWidget(frame);
        window->show();
        QApplication::setActiveWindow(window.get());
        // The focus starts outside the form, so the message box still shows its prompt when a test
        // begins.
        outside->setFocus();
        server.Routes["/feedback_collector/"] = {200, "ok"};
    }
    void TearDown() override
    {
        // The form goes first, then posts still running are waited for, and last the events they
        // queued are handled, so nothing of one test reaches into the next.
        window.reset();
        TfrmFeedback::WaitForPosts();
        QApplication::processEvents();
    }

    void TypeMessage(const QString& aText)
    {
        frame->Memo1->setFocus();
        QTest::keyClicks(frame->Memo1, aText);
    }

    bool Send()
    {
        bool done = false;
        // Connected before the click, so that even a post which fails at once is noticed.
        QObject::connect(frame, &TfrmFeedback::PostFinished, frame, [&done] { done = true; });
        QTest::mouseClick(frame->BitBtn1, Qt::LeftButton);
        // The button is off while the post runs, which keeps a second click from sending the
        // message twice.
        EXPECT_FALSE(frame->BitBtn1->isEnabled());
        return QTest::qWaitFor([&done] { return done; }, 10000);
    }

    TLocalHttpServer server;
    std::unique_ptr<QWidget> window;
    QLineEdit* outside = nullptr;
    TfrmFeedback* frame = nullptr;
};

} // namespace

TEST_F(FeedbackTest, ThePromptGivesWayWhenTheFocusComesIn)
{
    EXPECT_EQ(frame->Memo1->toPlainText(), TfrmFeedback::PromptText);
    frame->Memo1->setFocus();
    EXPECT_TRUE(frame->Memo1->toPlainText().isEmpty());
    outside->setFocus();
    EXPECT_EQ(frame->Memo1->toPlainText(), TfrmFeedback::PromptText);
    // A message typed stays when the focus leaves.
    TypeMessage("hi");
    outside->setFocus();
    EXPECT_EQ(frame->Memo1->toPlainText(), "hi");
}

TEST_F(FeedbackTest, NothingIsSentUntilSendAndThenTheFieldsInOrder)
{
    const TEndpointBaseScope base(server.Base());
    TypeMessage("It works.");
    QTest::keyClick(frame->Memo1, Qt::Key_Return);
    QTest::keyClicks(frame->Memo1, "Thanks!");
    frame->Edit1->setFocus();
    QTest::keyClicks(frame->Edit1, "me@example.org");
    // Gives a request sent too early time to arrive; without the wait the empty list would prove
    // little.
    QTest::qWait(50);
    EXPECT_TRUE(server.Requests.isEmpty());

    ASSERT_TRUE(Send());
    ASSERT_EQ(server.Requests.size(), 1);
    const auto& request = server.Requests.first();
    EXPECT_TRUE(request.Head.startsWith("POST /feedback_collector/ "));
    const qsizetype from = request.Body.indexOf("name=\"from\"");
    const qsizetype message = request.Body.indexOf("name=\"message\"");
    ASSERT_GE(from, 0);
    EXPECT_GT(message, from);
    EXPECT_TRUE(request.Body.contains("me@example.org"));
    // The Return typed between the two lines travels as a bare line feed, not as a carriage return
    // and line feed.
    EXPECT_TRUE(request.Body.contains("It works.\nThanks!"));
    EXPECT_EQ(frame->Memo1->toPlainText(), "Message sent. Thank you for your time :)");
    EXPECT_TRUE(frame->BitBtn1->isEnabled());
}

TEST_F(FeedbackTest, AnUntouchedAddressIsSentEmpty)
{
    const TEndpointBaseScope base(server.Base());
    TypeMessage("hello");
    ASSERT_TRUE(Send());
    ASSERT_EQ(server.Requests.size(), 1);
    const QByteArray& body = server.Requests.first().Body;
    const qsizetype from = body.indexOf("name=\"from\"");
    // In a multipart body an empty line ends a part's headers, and the 4 skips those two line
    // ends. With an empty value the line end before the next boundary follows at once, so the two
    // bytes there are "\r\n".
    const qsizetype valueStart = body.indexOf("\r\n\r\n", from) + 4;
    EXPECT_EQ(body.mid(valueStart, 2), "\r\n");
}

TEST_F(FeedbackTest, AFailedPostKeepsTheMessageAndSaysHowElseToReachUs)
{
    // Two ways to fail: a local port where a refused connection is expected, and a host under
    // .invalid, a domain reserved so that it never resolves.
    for (const QString& base : {QString("http://127.0.0.1:9"), QString("https://velmor.invalid")}) {
        const TEndpointBaseScope scope(base);
        // The failed post before left its message and the error text in the box, which would
        // otherwise be sent along again.
        frame->Memo1->clear();
        TypeMessage("keep me");
        ASSERT_TRUE(Send()) << qPrintable(base);
        EXPECT_EQ(frame->Memo1->toPlainText(),
                  "keep me\n\nCONNECTION ERROR!!! Could't send your feedback.Please try again "
                  "later or email me at " +
                      MakerContactAddress() + ".")
            << qPrintable(base);
        EXPECT_TRUE(frame->BitBtn1->isEnabled());
    }
    EXPECT_TRUE(server.Requests.isEmpty());
}
