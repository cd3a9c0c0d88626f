/*
 * Checks an observer list that may be changed while it is being walked. Probes log their names
 * when told and can run an action that adds, removes or notifies again, so the log shows who was
 * reached and in what order. Pointers are registered once and removed by value; closures are
 * registered anew each time and removed by token.
 */
#include "Platform/ObserverList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// An observer that logs its name and then does what the test asks of it.
struct TProbe
{
    QString Name;
    std::function<void()> OnTold;
};

class ObserverListTest : public ::testing::Test
{
protected:
    void Tell()
    {
        list.Notify([this](TProbe* probe) {
            // The name is logged before the action runs, so output of a nested walk follows the
            // name of the probe that started it.
            log << probe->Name;
            if (probe->OnTold)
                probe->OnTold();
        });
    }

    QStringList TellAndTakeLog()
    {
        log.clear();
        Tell();
        return log;
    }

    TObserverList<TProbe*> list;
    QStringList log;
    TProbe a{"a", {}}, b{"b", {}}, c{"c", {}};
};

TEST_F(ObserverListTest, APointerIsRegisteredOnceAndKeepsItsPlace)
{
    const int token = list.Add(&a);
    list.Add(&b);
    // Adding a known pointer hands back its first token and does not move it behind b.
    EXPECT_EQ(list.Add(&a), token);
    EXPECT_EQ(TellAndTakeLog(), QStringList({"a", "b"}));
    list.Remove(&a);
    EXPECT_FALSE(list.Contains(&a));
    EXPECT_EQ(TellAndTakeLog(), QStringList({"b"}));
}

TEST_F(ObserverListTest, ChangesDuringAWalkApplyFromTheNextObserverOn)
{
    // a is told first in every case and changes the list the first time it is told.
    const struct
    {
        const char* What;
        QList<TProbe*> Registered;
        // A removal takes effect within the running walk, but an addition waits for the next one.
        // So b, removed and added back, is skipped now and comes after c next time.
        std::function<void()> ATold;
        QStringList ThisWalk;
        QStringList NextWalk;
    } cases[] = {
        {"a removes a later observer",
         {&a, &b, &c},
         [this] { list.Remove(&b); },
         {"a", "c"},
         {"a", "c"}},
        {"a removes itself",
         {&a, &b, &c},
         [this] { list.Remove(&a); },
         {"a", "b", "c"},
         {"b", "c"}},
        {"a removes and adds back a later observer",
         {&a, &b, &c},
         [this] {
             list.Remove(&b);
             list.Add(&b);
         },
         {"a", "c"},
         {"a", "c", "b"}},
        {"a adds an observer", {&a, &b}, [this] { list.Add(&c); }, {"a", "b"}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        list = TObserverList<TProbe*>();
        for (TProbe* probe : c.Registered)
            list.Add(probe);
        bool first = true;
        a.OnTold = [&] {
            // Only the first call changes the list. Otherwise the second walk of the add-back case
            // would remove b again and log a, c instead of a, c, b.
            if (std::exchange(first, false))
                c.ATold();
        };
        EXPECT_EQ(TellAndTakeLog(), c.ThisWalk);
        EXPECT_EQ(TellAndTakeLog(), c.NextWalk);
    }
}

TEST_F(ObserverListTest, ARemovedObserverIsNotCalledEvenWhenItIsFreed)
{
    auto doomed = std::make_unique<TProbe>(TProbe{"doomed", {}});
    list.Add(&a);
    list.Add(doomed.get());
    a.OnTold = [&] {
        // Removal must come before the reset, after which get() would return null and the freed
        // pointer would stay listed.
        list.Remove(doomed.get());
        doomed.reset();
    };
    EXPECT_EQ(TellAndTakeLog(), QStringList({"a"}));
}

TEST_F(ObserverListTest, ANestedNotificationSeesTheListAsItIsAndItsRemovalsHoldOutside)
{
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    bool nested = false;
    a.OnTold = [&] {
        // Ends the recursion: the inner walk tells a again, which must not start another.
        if (nested)
            return;
        nested = true;
        list.Add(&b); // already there: no second call
        log << "(";
        // Tell and not TellAndTakeLog, which would clear what the outer walk has logged. The inner
        // walk reaches a and b, b removes c, and the outer walk then goes on with b and finds c
        // gone.
        Tell();
        log << ")";
        nested = false;
    };
    b.OnTold = [&] {
        if (nested)
            list.Remove(&c);
    };
    EXPECT_EQ(TellAndTakeLog(), QStringList({"a", "(", "a", "b", ")", "b"}));
}

TEST_F(ObserverListTest, AWalkStopsWhenAnObserverAnswersFalse)
{
    list.Add(&a);
    list.Add(&b);
    const bool completed = list.Notify([this](TProbe* probe) {
        log << probe->Name;
        // Answering false for a ends the walk before b, and Notify passes that on as its own
        // result.
        return probe != &a;
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(log, QStringList({"a"}));
    EXPECT_TRUE(list.Notify([](TProbe*) { return true; }));
}

TEST(ObserverListClosures, EachRegistrationIsACallOfItsOwnRemovedByItsToken)
{
    TObserverList<std::function<void(QStringList&)>> list;
    const auto tell = [&list] {
        QStringList log;
        list.Notify([&log](auto& closure) { closure(log); });
        return log;
    };
    const auto say = [](const char* text) { return [text](QStringList& log) { log << text; }; };
    const int first = list.Add(say("x"));
    const int second = list.Add(say("x"));
    EXPECT_NE(first, second);
    // Declared ahead and captured by reference, because the token is known only once Add has
    // returned.
    int self = 0;
    // A closure that removes itself while it runs is still whole until it returns.
    self = list.Add([&list, &self, text = QString("once")](QStringList& log) {
        list.RemoveToken(self);
        log << text;
    });
    EXPECT_EQ(tell(), QStringList({"x", "x", "once"}));
    list.RemoveToken(first);
    // A token that was never given out is ignored.
    list.RemoveToken(12345);
    EXPECT_EQ(tell(), QStringList({"x"}));
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
