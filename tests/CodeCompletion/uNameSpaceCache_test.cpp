/*
 * Checks a cache of parsed Python outlines against real files in a temporary directory and against
 * editor buffers faked in memory. A test parses on the spot through ForceAccess or in the
 * background through ForceAccessAsync, whose result is queued and then installed from the main
 * thread's event loop. Locking events, waiting for the parses, changing the buffers and unlocking
 * again puts an edit, a rename or another access between a parse and its installation. The logged
 * events and the entry's dirty flag then tell whether the result was taken or dropped.
 */
#include "CacheTestSupport.h"

#include <QStringEncoder>

#include <atomic>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Members are destroyed in reverse order: the log goes before the cache it listens to, and the
// cache before the buffers it was given by address. Keep that order when adding members.
class NameSpaceCacheTest : public ::testing::Test
{
protected:
    NameSpaceCacheTest()
    {
        // Set before the thread starts, so that no background parse can run without the buffers.
        cache.SetTextSource(&buffers);
        cache.StartSynchronizerThread();
    }

    // Writing the same name again replaces the content on disk without telling the cache. Tests
    // that take their text from a buffer pass empty content just to have the file exist.
    QString File(const QString& name, const QByteArray& content)
    {
        const QString path = dir.path() + "/" + name;
        WriteFile(path, content);
        return path;
    }
    // Gives the path without creating anything, for files that must be missing or live in a buffer
    // alone.
    QString Path(const QString& name) const { return dir.path() + "/" + name; }
    // Waits until every background parse has queued its outline.
    void WaitForParses() { cache.StopSynchronizerThread(); }
    // Locks events and parses the file in the background: its outline waits in the queue.
    void ParseAndHold(const QString& name)
    {
        // Locked before the request, so that even a very quick parse cannot be installed early.
        // The lock stays on: the caller must call UnlockEvents to let the result through. The name
        // is a full path here.
        cache.LockEvents();
        cache.ForceAccessAsync(name);
        WaitForParses();
    }
    bool WaitForEvents(int count)
    {
        // An installed parse logs two events, updating and updated, so the counts run in twos from
        // the start of the test or the last clear. More events than asked for also pass, so a test
        // that must show nothing else came compares the exact size afterwards.
        return WaitUntil([&] { return log.Events.size() >= count; });
    }

    QTemporaryDir dir;
    TFakeBuffers buffers;
    TCustomNameSpaceCache cache;
    TCacheEventLog log{cache};
};

TEST_F(NameSpaceCacheTest, ParsesOnceUntilMarkedDirty)
{
    const QString a = File("a.py", "class A:\n    pass\n");
    TModuleNameSpace* first = cache.ForceAccess(a);
    EXPECT_EQ(ScopeNames(first), QStringList({"A"}));
    // The same pointer shows that nothing was parsed again; equal names would not.
    EXPECT_EQ(cache.ForceAccess(a), first);
    EXPECT_EQ(log.Events, QStringList({"updating a.py", "updated a.py"}));

    // A change on disk alone is not noticed: class A is still the answer until SetDirty.
    File("a.py", "class B:\n    pass\n");
    EXPECT_EQ(ScopeNames(cache.ForceAccess(a)), QStringList({"A"}));
    cache.SetDirty(a);
    EXPECT_EQ(ScopeNames(cache.ForceAccess(a)), QStringList({"B"}));
    // Two parses with two events each; the access before SetDirty added none.
    EXPECT_EQ(log.Events.size(), 4);
    EXPECT_FALSE(cache.FindItem(a)->IsDirty);
}

// Needs a file system that tells m.py from M.py, or the second write would replace the first. The
// folder "sub" used below is never created, so that path can be matched only by cleaning it as
// text.
TEST_F(NameSpaceCacheTest, KeysAreExactPathsWithTheirCase)
{
    const QString lower = File("m.py", "def f(): pass\n");
    const QString upper = File("M.py", "def g(): pass\n");
    EXPECT_EQ(ScopeNames(cache.ForceAccess(lower)), QStringList({"f"}));
    EXPECT_EQ(ScopeNames(cache.ForceAccess(upper)), QStringList({"g"}));
    EXPECT_EQ(cache.Count(), 2);
    // The same file spelt another way is the same entry.
    EXPECT_EQ(cache.ForceAccess(dir.path() + "/sub/../m.py"), cache.ForceAccess(lower));
    EXPECT_EQ(cache.FindItem(upper)->FileName, upper);
    // Still two: neither the other spelling nor the look-up added an entry.
    EXPECT_EQ(cache.Count(), 2);
}

TEST_F(NameSpaceCacheTest, ReadsTheOpenBufferBeforeTheFile)
{
    const QString a = File("a.py", "class OnDisk: pass\n");
    // The class names differ, so the name found tells which source was read.
    buffers.Texts[a] = "class InBuffer: pass\n";
    EXPECT_EQ(ScopeNames(cache.ForceAccess(a)), QStringList({"InBuffer"}));
}

TEST_F(NameSpaceCacheTest, UnreadableFilesGiveAnEmptyOutline)
{
    QDir().mkpath(Path("folder.py"));
    // Opening a fifo for reading normally blocks until a writer appears, so a cache that simply
    // opened the path would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("fifo.py")).constData(), 0600), 0);
    for (const char* name : {"missing.py", "folder.py", "fifo.py"}) {
        SCOPED_TRACE(name);
        TModuleNameSpace* module = cache.ForceAccess(Path(name));
        // Callers get a module even for a path that cannot be read, with neither names nor errors
        // in it.
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->Names().Count(), 0);
        EXPECT_EQ(module->ErrorList().Count(), 0);
    }
}

TEST_F(NameSpaceCacheTest, DecodesFilesSoThatLinesAgreeWithTheEditor)
{
    // A mark left in the text would move the class one column to the right.
    const QString body = QStringLiteral("class K: pass\n# caf\u00e9\n");
    // The accented letter tells the encodings apart: in Latin-1 it is the single byte E9, and
    // followed by a line break that is not valid UTF-8.
    const struct
    {
        const char* name;
        QByteArray bytes;
        // Where the name K starts, counted from 1: "class " takes six characters, so K is at 7,
        // and three characters in front of it move it to 10.
        unsigned column;
    } cases[] = {
        {"utf8.py", body.toUtf8(), 7},
        {"bom.py", "\xEF\xBB\xBF" + body.toUtf8(), 7},
        {"utf16.py",
         QByteArray("\xFF\xFE", 2) +
             QByteArray(reinterpret_cast<const char*>(body.utf16()), body.size() * 2),
         7},
        {"latin.py", body.toLatin1(), 7},
        // A mark followed by bytes that are no UTF-8: still read, byte for byte, and the editor
        // shows the mark's three bytes as three characters.
        {"badmark.py", "\xEF\xBB\xBF" + body.toLatin1(), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TModuleNameSpace* module = cache.ForceAccess(File(c.name, c.bytes));
        ASSERT_EQ(ScopeNames(module), QStringList({"K"}));
        EXPECT_EQ(module->SubNamespaces()[0]->LineNo, 1u);
        EXPECT_EQ(module->SubNamespaces()[0]->OffSet, c.column);
    }
}

// The sources have neither a byte order mark nor a coding line, so the character set has to be
// worked out from the bytes.
TEST_F(NameSpaceCacheTest, OutlinesFilesWithTheNamesOfTheirOwnCharacterSet)
{
    const struct
    {
        const char* charset;
        QString source;
        QStringList names;
    } cases[] = {
        {"Shift_JIS",
         QString::fromUtf8("# 日本語のコメントです。これはテストです。\nclass 名前:\n    pass\n"
                           "def 関数(引数):\n    return 引数\n"),
         {QString::fromUtf8("名前"), QString::fromUtf8("関数")}},
        {"EUC-KR",
         QString::fromUtf8("# 이것은 한국어 주석입니다. 인코딩 감지를 테스트합니다.\n"
                           "class 이름:\n    pass\ndef 함수():\n    return \"문자열\"\n"),
         {QString::fromUtf8("이름"), QString::fromUtf8("함수")}},
        {"windows-1250",
         QString::fromUtf8("# Zażółć gęślą jaźń, komentarz po polsku\nclass Źdźbło:\n    pass\n"
                           "def zażółć():\n    return \"gęślą jaźń\"\n"),
         {QString::fromUtf8("Źdźbło"), QString::fromUtf8("zażółć")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        // Qt knows these character sets by name only when it is built with ICU.
        QStringEncoder encoder(c.charset, QStringConverter::Flag::Stateless);
        const QString name = QString::fromLatin1(c.charset) + ".py";
        TModuleNameSpace* module = cache.ForceAccess(File(name, encoder(c.source)));
        EXPECT_EQ(ScopeNames(module), c.names);
        EXPECT_EQ(module->SubNamespaces()[1]->LineNo, 4u);
    }
}

TEST_F(NameSpaceCacheTest, InstallsBackgroundParsesOfDirtyEntries)
{
    const QString a = File("a.py", "");
    buffers.Texts[a] = "class First: pass\n";
    cache.ForceAccess(a);
    buffers.Texts[a] = "class Second: pass\n";
    cache.SetDirty(a);
    cache.ForceAccessAsync(a);
    // Two events from the first access and two from the background parse.
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(ScopeNames(cache.FindItem(a)->Module), QStringList({"Second"}));
    EXPECT_FALSE(cache.FindItem(a)->IsDirty);
    // Built on another thread, the outline must belong to this one once installed, because a
    // QObject is to be used and deleted on its own thread.
    EXPECT_EQ(cache.FindItem(a)->Module->thread(), QThread::currentThread());
}

// Declarations are made when first read, long after the parse: they must still say what was
// parsed, on the main thread, whatever the buffer holds by then.
TEST_F(NameSpaceCacheTest, ADeclarationReadAfterAnEditGivesTheParsedText)
{
    const QString a = File("a.py", "");
    buffers.Texts[a] = "limit = 10\nclass A:\n    size = limit * 2\n";
    cache.ForceAccessAsync(a);
    ASSERT_TRUE(WaitForEvents(2));
    TModuleNameSpace* module = cache.FindItem(a)->Module;
    ASSERT_NE(module, nullptr);
    // From here a declaration taken from the buffer would read 99 or 0 instead of the parsed text.
    buffers.Texts[a] = "limit = 99\nclass A:\n    size = 0\n";
    cache.SetDirty(a);
    auto* limit = module->Names().FindByName(QStringLiteral("limit"));
    auto* size = module->SubNamespaces()[0]->Names().FindByName(QStringLiteral("size"));
    ASSERT_NE(limit, nullptr);
    ASSERT_NE(size, nullptr);
    ASSERT_NE(size->DeclAST(), nullptr);
    // The expression comes back without the blanks of the source, "limit * 2".
    EXPECT_EQ(size->DeclAST()->AsString, QStringLiteral("limit*2"));
    EXPECT_EQ(size->DeclAST()->thread(), QThread::currentThread());
    EXPECT_EQ(limit->DeclText(), QStringLiteral("10"));
    EXPECT_EQ(limit->DeclAST()->AsString, QStringLiteral("10"));
}

TEST_F(NameSpaceCacheTest, AnEditDuringAParseIsNotLost)
{
    const QString a = File("a.py", "");
    buffers.Texts[a] = "class Old: pass\n";
    cache.ForceAccess(a);
    // Needed for the held parse to start at all, since a clean entry starts none.
    cache.SetDirty(a);
    ParseAndHold(a);
    // The user types again while the first parse waits to be installed.
    buffers.Texts[a] = "class New: pass\n";
    // This second mark comes after the held parse read its text, and installing that parse must
    // not clear it.
    cache.SetDirty(a);
    cache.UnlockEvents();
    // Both parses so far give class Old, so it is the count of four that shows the held one was
    // installed.
    ASSERT_TRUE(WaitForEvents(4));
    EXPECT_EQ(ScopeNames(cache.FindItem(a)->Module), QStringList({"Old"}));
    EXPECT_TRUE(cache.FindItem(a)->IsDirty);
    // The idle parse after that edit is installed, not refused.
    cache.ForceAccessAsync(a);
    ASSERT_TRUE(WaitForEvents(6));
    EXPECT_EQ(ScopeNames(cache.FindItem(a)->Module), QStringList({"New"}));
    EXPECT_FALSE(cache.FindItem(a)->IsDirty);
}

TEST_F(NameSpaceCacheTest, RefusesParsesForEntriesAlreadyRefreshed)
{
    const QString a = File("a.py", "");
    buffers.Texts[a] = "class One: pass\n";
    cache.ForceAccess(a);
    cache.SetDirty(a);
    ParseAndHold(a);
    // Changed without SetDirty, so the cache knows of no edit between the two parses; the new name
    // just shows which result was installed.
    buffers.Texts[a] = "class Two: pass\n";
    cache.ForceAccessAsync(a);
    WaitForParses();
    cache.UnlockEvents();
    // The first to finish is installed, the second freed without events.
    ASSERT_TRUE(WaitForEvents(4));
    // Runs the event loop a little longer, so that a wrongly installed second parse would have
    // time to show up in the log.
    QTest::qWait(50);
    EXPECT_EQ(log.Events.size(), 4);
    EXPECT_EQ(ScopeNames(cache.FindItem(a)->Module), QStringList({"One"}));

    // A parse whose entry a synchronous access refreshed meanwhile is dropped too.
    cache.SetDirty(a);
    ParseAndHold(a);
    buffers.Texts[a] = "class Three: pass\n";
    // The entry is still dirty because the held parse is not installed, so this parses on the spot
    // and logs events five and six.
    TModuleNameSpace* refreshed = cache.ForceAccess(a);
    cache.UnlockEvents();
    QTest::qWait(50);
    EXPECT_EQ(log.Events.size(), 6);
    // The held parse saw class Two; had it been installed, the pointer would differ.
    EXPECT_EQ(cache.FindItem(a)->Module, refreshed);
}

TEST_F(NameSpaceCacheTest, DropsParsesOfBuffersClosedOrRenamedMeanwhile)
{
    const QString closed = File("closed.py", "class OnDisk: pass\n");
    const QString renamed = File("renamed.py", "");
    const QString target = Path("target.py");
    const QString unknown = Path("unknown.py");
    buffers.Texts[closed] = "class Unsaved: pass\n";
    buffers.Texts[renamed] = "class R: pass\n";
    buffers.Texts[unknown] = "class U: pass\n";
    cache.ForceAccess(closed);
    cache.ForceAccess(renamed);
    cache.SetDirty(closed);
    cache.SetDirty(renamed);
    // Drops the four events of the two accesses above, so that any event from here on means a
    // parse was wrongly installed.
    log.Events.clear();

    cache.LockEvents();
    cache.ForceAccessAsync(closed);
    cache.ForceAccessAsync(renamed);
    cache.ForceAccessAsync(unknown);
    WaitForParses();
    buffers.Texts.remove(closed);
    buffers.Texts.remove(renamed);
    buffers.Texts[target] = "class R: pass\n";
    // The held parse still carries the old path, which has no entry after this.
    cache.UpdateFileName(renamed, target);
    buffers.Texts.remove(unknown);
    cache.UnlockEvents();
    QTest::qWait(100);

    EXPECT_TRUE(log.Events.isEmpty()) << log.Events.join(", ").toStdString();
    EXPECT_EQ(cache.FindItem(renamed), nullptr);
    // The request itself made this entry. With its parse dropped it stays without a module and
    // dirty, so a null check is needed before using Module.
    EXPECT_EQ(cache.FindItem(unknown)->Module, nullptr);
    EXPECT_TRUE(cache.FindItem(unknown)->IsDirty);
    // The closed file's entry now follows the file on disk.
    EXPECT_EQ(ScopeNames(cache.ForceAccess(closed)), QStringList({"OnDisk"}));
}

TEST_F(NameSpaceCacheTest, BackgroundParsesOfAnUncachedBufferLeaveItClean)
{
    const QString fresh = Path("fresh.py");
    buffers.Texts[fresh] = "class Fresh: pass\n";
    // Two idle periods before the first parse is installed, no edit in between.
    cache.ForceAccessAsync(fresh);
    // The entry has no module yet, and asking again must not count as an edit, or the installed
    // outline would be left dirty.
    cache.ForceAccessAsync(fresh);
    ASSERT_TRUE(WaitForEvents(2));
    WaitForParses();
    QTest::qWait(50);
    // One installation for two requests.
    EXPECT_EQ(log.Events.size(), 2);
    EXPECT_EQ(ScopeNames(cache.FindItem(fresh)->Module), QStringList({"Fresh"}));
    EXPECT_FALSE(cache.FindItem(fresh)->IsDirty);
}

TEST_F(NameSpaceCacheTest, IdleTimeAfterACleanParseStartsNoOtherParse)
{
    const QString a = File("a.py", "");
    buffers.Texts[a] = "class Opened: pass\n";
    cache.ForceAccess(a);
    // The entry is clean, so this request should start nothing and the wait has nothing to wait
    // for.
    ParseAndHold(a);
    // Had it run, this edit would let that parse be installed.
    buffers.Texts[a] = "class Typed: pass\n";
    cache.SetDirty(a);
    cache.UnlockEvents();
    QTest::qWait(50);
    EXPECT_EQ(log.Events.size(), 2);
    EXPECT_EQ(ScopeNames(cache.FindItem(a)->Module), QStringList({"Opened"}));
}

TEST_F(NameSpaceCacheTest, ParsesAFileThatNoBufferHoldsInTheBackground)
{
    const QString a = File("a.py", "class OnDisk: pass\n");
    cache.ForceAccessAsync(a);
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(ScopeNames(cache.FindItem(a)->Module), QStringList({"OnDisk"}));
    EXPECT_FALSE(cache.FindItem(a)->IsDirty);
}

// What a preparer made of one outline, and on which threads it was made and freed.
class TNotedView : public TPreparedView
{
public:
    // Copies the names as strings on the thread that runs the preparer, so a test can read them
    // later without touching the outline.
    explicit TNotedView(const TModuleNameSpace& aModule)
        : Names(ScopeNames(&aModule)), MadeOn(QThread::currentThread())
    {}
    ~TNotedView() override { FreedOnMainThread = QThread::currentThread() == qApp->thread(); }

    const QStringList Names;
    QThread* const MadeOn;
    // Static because it is read after the view is gone, and atomic because the view may be freed
    // on another thread. It tells of the view freed last.
    static inline std::atomic<bool> FreedOnMainThread{false};
};

TEST_F(NameSpaceCacheTest, AViewPreparedWhereABufferWasParsedGoesWithThatOutline)
{
    // Set before the first request, so that the parses below all have it.
    cache.SetViewPreparer(
        [](TModuleNameSpace& aModule) { return std::make_shared<TNotedView>(aModule); });
    const QString a = File("a.py", "class OnDisk: pass\n");
    // Looks the entry up afresh at each call, since an installation replaces the view; gives null
    // when there is none.
    const auto noted = [&] {
        return dynamic_cast<const TNotedView*>(cache.FindItem(a)->Prepared.get());
    };
    // Only an open buffer's outline is worth a view.
    cache.ForceAccessAsync(a);
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(cache.FindItem(a)->Prepared, nullptr);

    buffers.Texts[a] = "class First: pass\n";
    cache.SetDirty(a);
    cache.ForceAccessAsync(a);
    ASSERT_TRUE(WaitForEvents(4));
    ASSERT_NE(noted(), nullptr);
    EXPECT_EQ(noted()->Names, QStringList({"First"}));
    EXPECT_NE(noted()->MadeOn, QThread::currentThread());

    // Replaced by the next background parse: the view goes with its outline, off the window's
    // thread.
    buffers.Texts[a] = "class Second: pass\n";
    cache.SetDirty(a);
    cache.ForceAccessAsync(a);
    ASSERT_TRUE(WaitForEvents(6));
    WaitForParses();
    ASSERT_NE(noted(), nullptr);
    EXPECT_EQ(noted()->Names, QStringList({"Second"}));
    EXPECT_FALSE(TNotedView::FreedOnMainThread);

    // An outline parsed on the main thread has none.
    buffers.Texts[a] = "class Third: pass\n";
    cache.SetDirty(a);
    EXPECT_EQ(ScopeNames(cache.ForceAccess(a)), QStringList({"Third"}));
    // The view of Second must go too, as it describes an outline that has been replaced.
    EXPECT_EQ(cache.FindItem(a)->Prepared, nullptr);
}

TEST_F(NameSpaceCacheTest, RemoveTellsBeforeTheOutlineGoes)
{
    const QString a = File("a.py", "class A: pass\n");
    cache.ForceAccess(a);
    QString seen;
    // Reads the module inside the callback, which works only if the cache calls it before freeing
    // the outline.
    cache.OnItemRemoving = [&](TnsCacheItem* item) { seen = ScopeNames(item->Module).join(","); };
    // Removing a path without an entry must not call back.
    cache.Remove(Path("unknown.py"));
    EXPECT_TRUE(seen.isEmpty());
    cache.Remove(a);
    EXPECT_EQ(seen, "A");
    EXPECT_EQ(cache.FindItem(a), nullptr);
}

TEST_F(NameSpaceCacheTest, RenamingKeepsTheCleanOutlineUnderTheNewName)
{
    const QString a = File("a.py", "class A: pass\n");
    const QString b = File("b.py", "class B: pass\n");
    TModuleNameSpace* outline = cache.ForceAccess(a);
    cache.ForceAccess(b);
    log.Events.clear();

    cache.UpdateFileName(a, b);
    // The entry that was under the new name goes, and says so.
    EXPECT_EQ(log.Events, QStringList({"removing b.py"}));
    EXPECT_EQ(cache.FindItem(a), nullptr);
    // The same pointer means the outline moved with the name; a new parse would have read class B
    // from the file.
    EXPECT_EQ(cache.ForceAccess(b), outline);
    EXPECT_EQ(outline->FileName(), b);
    EXPECT_EQ(outline->Name, "b");
    EXPECT_FALSE(cache.FindItem(b)->IsDirty);
    EXPECT_EQ(cache.Count(), 1);

    // Renaming a path without an entry must not create one under the new name.
    cache.UpdateFileName(Path("nothing.py"), Path("else.py"));
    EXPECT_EQ(cache.Count(), 1);
}

TEST_F(NameSpaceCacheTest, BuiltinModulesStayTheirAddersOwn)
{
    TModuleNameSpace* builtin =
        TCustomNameSpaceCache::ParseSource("def len(): pass\n", Path("builtins.py")).release();
    // The cache gets a plain pointer and must not free it. This owner dies before the fixture's
    // cache does, so RemoveBuiltinModules has to run before the test ends, or the cache would keep
    // a pointer to a freed module.
    std::unique_ptr<TModuleNameSpace> owner(builtin);
    cache.AddBuiltinModule(builtin);
    EXPECT_EQ(cache.ForceAccess(Path("builtins.py")), builtin);
    EXPECT_TRUE(cache.FindItem(Path("builtins.py"))->IsBuiltIn);
    cache.RemoveBuiltinModules();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_TRUE(log.Events.isEmpty());
    // Reading the module after its entry is gone shows that the cache did not free it.
    EXPECT_EQ(ScopeNames(builtin), QStringList({"len"}));
}

TEST_F(NameSpaceCacheTest, LockedEventsQueueParsesAndInstallThemOldestFirst)
{
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        const QString name = Path(QString("f%1.py").arg(i));
        buffers.Texts[name] = QString("class C%1: pass\n").arg(i);
        names << QFileInfo(name).fileName();
    }
    cache.LockEvents();
    for (int i = 0; i < 5; ++i) {
        cache.ForceAccessAsync(Path(QString("f%1.py").arg(i)));
        // One at a time, so that the queue's order is known.
        WaitForParses();
    }
    // Runs the event loop with the lock still on: the five finished parses must stay queued.
    QTest::qWait(50);
    EXPECT_TRUE(log.Events.isEmpty());
    cache.UnlockEvents();
    ASSERT_TRUE(WaitForEvents(10));
    QStringList expected;
    for (const QString& name : names)
        expected << "updating " + name << "updated " + name;
    // The order also shows that the pairs do not mix: f0 is updated before f1 starts updating.
    EXPECT_EQ(log.Events, expected);
}

// Works without the fixture, because the cache has to be destroyed in the middle of the test.
TEST(NameSpaceCacheLifetime, FreesEverythingWithParsesInFlight)
{
    QTemporaryDir dir;
    TFakeBuffers buffers;
    QString big;
    for (int i = 0; i < 2000; ++i)
        big += QString("class C%1:\n    def m(self):\n        self.x = %1\n").arg(i);
    // The rounds wait 0, 20 and 40 ms, so the cache is destroyed at different stages of the same
    // work.
    for (int round = 0; round < 3; ++round) {
        auto cache = std::make_unique<TCustomNameSpaceCache>();
        cache->SetTextSource(&buffers);
        cache->StartSynchronizerThread();
        int events = 0;
        // Counts through a reference to a local declared after the cache, which would therefore
        // die first.
        cache->OnItemUpdated = [&](TnsCacheItem*) { ++events; };
        for (int i = 0; i < 20; ++i) {
            const QString name = dir.path() + QString("/m%1.py").arg(i);
            buffers.Texts[name] = big;
            cache->ForceAccessAsync(name);
        }
        // Some parses are done and queued, others still running, when the cache goes.
        QTest::qWait(round * 20);
        // The explicit reset destroys the cache while the counter its callback writes to is still
        // alive.
        cache.reset();
        // Twenty files asked for once each give at most twenty installations, and fewer when the
        // cache goes early.
        EXPECT_LE(events, 20);
    }
}

} // namespace
