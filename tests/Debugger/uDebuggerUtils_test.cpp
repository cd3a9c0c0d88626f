// The call stack, watches and threads models, seen through the calls their tool windows get.
#include "Debugger/uDebuggerUtils.h"
#include "Platform/Exception.h"
#include "Utils/vyxCSVParser.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Stands in for the debugger tool windows, which are not built yet: it logs every call with the
// number of rows the model holds at that moment, since an item model needs the old count before
// a change and the new one after it.
class TRecordingView : public IDebugListView
{
public:
    // The models count their rows in different ways, so the view gets a function for it and can
    // serve the watches, call stack and threads alike.
    explicit TRecordingView(std::function<int()> aCount) : fCount(std::move(aCount)) {}

    // For a row added to an empty model the log reads "insert 0..0 (0)" and then "inserted (1)". A
    // model that changed its data too early would show 1 in both.
    void RowsAboutToBeInserted(int First, int Last) override { Log("insert", First, Last); }
    void RowsInserted() override { Log("inserted"); }
    void RowsAboutToBeRemoved(int First, int Last) override { Log("remove", First, Last); }
    void RowsRemoved() override { Log("removed"); }
    void RowsChanged(int First, int Last) override { Log("changed", First, Last); }
    void ModelAboutToBeReset() override { Log("reset"); }
    void ModelReset() override { Log("reset done"); }

    QStringList Calls;

private:
    // The default of -1 marks a call without a range. Row 0 is a real row, so the test below has
    // to let it through.
    void Log(const char* aWhat, int First = -1, int Last = -1)
    {
        QString line = QString::fromLatin1(aWhat);
        if (First >= 0)
            line += QStringLiteral(" %1..%2").arg(First).arg(Last);
        Calls << line + QStringLiteral(" (%1)").arg(fCount());
    }

    std::function<int()> fCount;
};

// Calls to the view and OnChange events go into the same log, which makes their order relative to
// each other part of what is checked.
class WatchesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        watches.SetView(&view);
        watches.OnChange = [this](TWatches* aSender) {
            EXPECT_EQ(aSender, &watches);
            view.Calls << QStringLiteral("OnChange");
        };
    }

    // Members are destroyed in reverse order, so the view goes before the model. Detaching it
    // first keeps the model from holding a pointer to a dead view.
    void TearDown() override { watches.SetView(nullptr); }

    QStringList Rows() const
    {
        QStringList result;
        for (int i = 0; i < watches.Count(); ++i)
            result << watches.GetWatch(i) + " = " + watches.GetValue(i);
        return result;
    }

    TWatches watches;
    TRecordingView view{[this] { return watches.Count(); }};
};

} // namespace

TEST_F(WatchesTest, AddingAnnouncesTheNewRowsAroundTheChangeAndOneChangeEvent)
{
    watches.Add("x");
    watches.Add(QStringList({"y", "len(z)"}));
    // Adding an empty list gives the view no row calls, since there is no range to name, but still
    // fires OnChange. That is the last entry expected below.
    watches.Add(QStringList());
    EXPECT_EQ(Rows(), QStringList({"x = ", "y = ", "len(z) = "}));
    // The list of two expressions is announced as one range, 1..2, because one row was there
    // before.
    EXPECT_EQ(view.Calls, QStringList({"insert 0..0 (0)", "inserted (1)", "OnChange",
                                       "insert 1..2 (1)", "inserted (3)", "OnChange", "OnChange"}));
}

TEST_F(WatchesTest, EditingAWatchClearsItsValueUntilTheNextBreak)
{
    watches.Add(QStringList({"a", "b"}));
    view.Calls.clear();
    watches.SetValue(1, "2");
    // The value "2" belonged to the old expression "b", so changing the expression has to drop it.
    watches.Change(1, "b + 1");
    EXPECT_EQ(Rows(), QStringList({"a = ", "b + 1 = "}));
    watches.SetValue(1, "3");
    EXPECT_EQ(Rows(), QStringList({"a = ", "b + 1 = 3"}));
    // A value is no change of the expressions: OnChange stays quiet.
    EXPECT_EQ(view.Calls, QStringList({"changed 1..1 (2)", "changed 1..1 (2)", "OnChange",
                                       "changed 1..1 (2)"}));
}

TEST_F(WatchesTest, ClearingKeepsTheExpressionsUnlessItWipesEverythingOut)
{
    // Three watches with values give the first Clear something to empty and the second something
    // to remove.
    watches.Add(QStringList({"a", "b", "c"}));
    for (int i = 0; i < 3; ++i)
        watches.SetValue(i, QString::number(i));
    view.Calls.clear();
    watches.Clear(false);
    EXPECT_EQ(Rows(), QStringList({"a = ", "b = ", "c = "}));
    watches.Clear(true);
    EXPECT_EQ(watches.Count(), 0);
    watches.Clear(true);
    // Clear(false) keeps the rows and reports them as changed, while Clear(true) removes them. The
    // last call meets an empty list and leaves just OnChange, as no row range exists.
    EXPECT_EQ(view.Calls, QStringList({"changed 0..2 (3)", "OnChange", "remove 0..2 (3)",
                                       "removed (0)", "OnChange", "OnChange"}));
}

TEST_F(WatchesTest, RemovingTheMiddleWatchKeepsTheOthersWithTheirValues)
{
    watches.Add(QStringList({"a", "b", "c"}));
    watches.SetValue(0, "1");
    // The value sits at index 2 now and must be found at index 1 after the removal, still beside
    // its expression "c".
    watches.SetValue(2, "3");
    view.Calls.clear();
    watches.Remove(1);
    EXPECT_EQ(Rows(), QStringList({"a = 1", "c = 3"}));
    EXPECT_EQ(view.Calls, QStringList({"remove 1..1 (3)", "removed (2)", "OnChange"}));
}

TEST_F(WatchesTest, AnIndexOutsideTheExpressionsIsRefusedAndChangesNothing)
{
    watches.Add(QStringList({"a", "b"}));
    watches.SetValue(0, "1");
    view.Calls.clear();
    // With two watches the valid indexes are 0 and 1, so -1 and 2 are the nearest ones outside.
    // Reading, editing, removing and setting a value share the same check.
    const struct
    {
        int index;
        std::function<void(int)> call;
    } cases[] = {
        {2, [this](int i) { watches.GetWatch(i); }},
        {-1, [this](int i) { watches.GetValue(i); }},
        {2, [this](int i) { watches.Change(i, "x"); }},
        {-1, [this](int i) { watches.Remove(i); }},
        {2, [this](int i) { watches.Remove(i); }},
        // A value the debugger sends for a watch that is not there.
        {2, [this](int i) { watches.SetValue(i, "surplus"); }},
    };
    for (const auto& c : cases) {
        try {
            c.call(c.index);
            ADD_FAILURE() << c.index;
        } catch (const ERangeError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Index error(%1)").arg(c.index));
        }
    }
    // The check comes before the view is told anything: a view that had heard "about to remove"
    // without the matching end would be left in the middle of a change.
    EXPECT_EQ(Rows(), QStringList({"a = 1", "b = "}));
    EXPECT_TRUE(view.Calls.isEmpty());
}

TEST(CallStack, ABreakReplacesEveryFrameInOneResetAndItsEndEmptiesThem)
{
    TCallStack stack;
    TRecordingView view([&stack] { return stack.Count(); });
    stack.SetView(&view);
    // Load takes over the frames, innermost first as given here, so the vector is not used again
    // after the move.
    std::vector<std::unique_ptr<TCallStackItem>> frames;
    frames.push_back(std::make_unique<TCallStackItem>("inner", 12, "/p/a.py"));
    frames.push_back(std::make_unique<TCallStackItem>("<module>", 3, "/p/main.py"));
    stack.Load(std::move(frames));
    ASSERT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.GetItem(0)->Name, "inner");
    EXPECT_EQ(stack.GetItem(0)->LineNo, 12);
    EXPECT_EQ(stack.GetItem(1)->FileName, "/p/main.py");
    EXPECT_THROW(stack.GetItem(2), EListError);
    stack.Clear();
    EXPECT_EQ(stack.Count(), 0);
    // Load and Clear each use one reset pair instead of row calls. The number of frames goes from
    // 0 to 2 and back to 0 between the two halves of a pair.
    EXPECT_EQ(view.Calls,
              QStringList({"reset (0)", "reset done (2)", "reset (2)", "reset done (0)"}));
    // The view was declared after the stack and is destroyed before it, so it has to be detached
    // here.
    stack.SetView(nullptr);
}

namespace {

// Detaches the view in TearDown for the same reason as the watches fixture.
class ThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override { threads.SetView(&view); }
    void TearDown() override { threads.SetView(nullptr); }

    TThreads threads;
    TRecordingView view{[this] { return int(threads.Adresses().size()); }};
};

} // namespace

TEST_F(ThreadsTest, TheFirstFieldFlagsTheActiveAddress)
{
    // The value after the first comma is the position of the active address, counted from 0: here
    // 1, which means 0x7f02. The pairs that follow supply the addresses in order.
    threads.LoadFromString("1,1;6,0x7f01;6,0x7f02;6,0x7f03;");
    EXPECT_EQ(threads.Adresses(), QStringList({"0x7f01", "0x7f02", "0x7f03"}));
    EXPECT_EQ(threads.ActiveThread(), 1);
    threads.Clear();
    EXPECT_TRUE(threads.Adresses().isEmpty());
    // Position 0 is a valid answer, so -1 stands for no active thread.
    EXPECT_EQ(threads.ActiveThread(), -1);
    EXPECT_EQ(view.Calls,
              QStringList({"reset (0)", "reset done (3)", "reset (3)", "reset done (0)"}));
}

TEST_F(ThreadsTest, ABadThreadTextRaisesAndTheWindowStillEndsItsReset)
{
    // The point of failure decides what is left. A position that is not a number fails before an
    // address is read, so the list is empty. A position outside the list is noticed after the
    // addresses are in, so they stay.
    const struct
    {
        QString text;
        QString error;
        QStringList left;
    } cases[] = {
        {"3,one;6,0x7f01;", "'one' is not a valid integer value", {}},
        {"1,3;6,0x7f01;6,0x7f02;", "List index out of bounds (3)", {"0x7f01", "0x7f02"}},
        {"2,-1;6,0x7f01;", "List index out of bounds (-1)", {"0x7f01"}},
        {"", "TvyxCSVParser finished parsing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Starts from one address with position 0 active. Anything that survived the failed load
        // would then show, and the first reset is logged with a count of 1.
        threads.LoadFromString("1,0;4,0xaa;");
        view.Calls.clear();
        try {
            threads.LoadFromString(c.text);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        EXPECT_EQ(threads.Adresses(), c.left);
        // The earlier position 0 must not outlive the failure, since it could point at an address
        // from the new text.
        EXPECT_EQ(threads.ActiveThread(), -1);
        // The closing call arrives although the load threw. An item view that saw a reset begin
        // without an end would stay blocked.
        EXPECT_EQ(view.Calls,
                  QStringList({"reset (1)", QStringLiteral("reset done (%1)").arg(c.left.size())}));
    }
}

TEST(ThreadsData, ReadsTheActiveIndexThenEveryAddressToTheEnd)
{
    QStringList many;
    QString text = "2,40;";
    for (int i = 0; i < 45; ++i) {
        // Pads to two digits, giving t00 to t44. Position 40 lies near the end, so a reader that
        // stopped early would miss it.
        many << QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
        text += "3," + many.last() + ";";
    }
    TThreadsData data;
    TvyxCSVParser parser;
    // The parsing step can be called without a model or a view, filling a plain data object and
    // using the caller's parser.
    TThreads::ReadThreadsData(data, text, parser);
    EXPECT_EQ(data.IndexOfActiveThread, 40);
    EXPECT_EQ(data.Adresses, many);
}
