// Every test program runs with a private HOME and XDG folders and on Qt's offscreen platform, so
// that a test never touches a real user's files and every test can run alone.
#include "TestPrompts.h"
#include "uStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace {

// QTest keeps its own record of the mouse buttons held down, and its double click leaves the
// button down in it: a later press, in the next test of a shuffled run, would carry that button.
// Each test starts with the mouse as a test run alone finds it.
class TMouseStateReset : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/velmor-test-XXXXXX");
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    const struct
    {
        const char* name;
        const char* sub;
    } folders[] = {{"HOME", ""},
                   {"XDG_CONFIG_HOME", "/.config"},
                   {"XDG_DATA_HOME", "/.local/share"},
                   {"XDG_CACHE_HOME", "/.cache"},
                   {"XDG_RUNTIME_DIR", "/runtime"}};
    for (const auto& f : folders) {
        const QByteArray path = root + f.sub;
        QDir().mkpath(QString::fromLocal8Bit(path));
        setenv(f.name, path.constData(), 1);
    }
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!getenv("VELMOR_ENDPOINT_BASE"))
        setenv("VELMOR_ENDPOINT_BASE", "http://127.0.0.1:9/", 1);

    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // A prompt that no test scripted fails that test instead of waiting for a click forever.
    TTestPrompts unscripted;
    ConnectLayers();
    ::testing::UnitTest::GetInstance()->listeners().Append(new TMouseStateReset);
    return RUN_ALL_TESTS();
}
