// The --mode list and the checks of a command line before anything is read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "varnel/app/run_plan.h"

using namespace varnel;

// A list is checked item by item: first that each is a number, then that the mode exists, is not
// repeated and may share a list. Modes 6 and 8 are valid only alone, so "1,6" is refused although
// "6" passes.
TEST(ModeList, KeepsTheOrderGivenAndRefusesWhatCannotRun) {
    using R = ModeListResult;
    const struct {
        const char *text;
        ModeListResult result;
        std::vector<int32_t> modes;
        // The item that caused the refusal. It is empty for "1," and ",1" because the faulty item
        // there is itself the empty text beside the comma.
        const char *bad;
    } cases[] = {
        {"1", R::Valid, {1}, ""},
        {"6", R::Valid, {6}, ""},
        {"8", R::Valid, {8}, ""},
        {"1,2,7", R::Valid, {1, 2, 7}, ""},
        {"7,3,2,1", R::Valid, {7, 3, 2, 1}, ""},
        {"1,2,3,4,5,7", R::Valid, {1, 2, 3, 4, 5, 7}, ""},
        {"01", R::Valid, {1}, ""},
        {"", R::NotANumber, {}, ""},
        {"1,", R::NotANumber, {}, ""},
        {",1", R::NotANumber, {}, ""},
        {"1;2", R::NotANumber, {}, "1;2"},
        {"+1", R::NotANumber, {}, "+1"},
        {"1 ", R::NotANumber, {}, "1 "},
        {"1000", R::NotANumber, {}, "1000"},
        {"0", R::NoSuchMode, {}, "0"},
        {"9", R::NoSuchMode, {}, "9"},
        {"1,2,1", R::Repeated, {}, "1"},
        {"1,6", R::NotInList, {}, "6"},
        {"8,2", R::NotInList, {}, "8"},
    };
    for (const auto &c : cases) {
        // The stale 99 shows that the parser replaces what the caller passed in: a refused list
        // must leave the vector empty, and a valid one must not append to it.
        std::vector<int32_t> modes = {99};
        std::string bad;
        EXPECT_EQ(parseModeList(c.text, modes, bad), c.result) << c.text;
        EXPECT_EQ(modes, c.modes) << c.text;
        EXPECT_EQ(bad, c.bad) << c.text;
    }
}

TEST(RunPlan, OptionsNeedADatabaseAndRunMode8NeedsTwoFiles) {
    const struct {
        // The rows fill the command by position: the fifth value is the mode list, and the last
        // two are the assignments and the database files. A member inserted in between would shift
        // the values after it.
        VarnelCommand command;
        PlanResult result;
    } cases[] = {
        {VarnelCommand{}, PlanResult::Ready}, // no options: the documented restart message
        {VarnelCommand{false, false, true, true, "2", false, "", {}, {}}, PlanResult::NoDatabase},
        {VarnelCommand{false, false, true, true, "8", false, "", {}, {"a.txt"}},
         PlanResult::NoSecondFile},
        {VarnelCommand{false, false, true, true, "8", false, "", {}, {"a.txt", "b.txt"}},
         PlanResult::Ready},
        {VarnelCommand{false, false, true, false, "", false, "", {"MAXITER=2", "ZMIN"}, {"s.csv"}},
         PlanResult::BadAssignment},
        {VarnelCommand{false, false, true, true, "1,9", false, "", {}, {"s.csv"}},
         PlanResult::BadModeList},
    };
    // Both reasons and the plan are fresh for each row, so no result can leak from the row before.
    for (const auto &c : cases) {
        RunPlan plan;
        ModeListResult why = ModeListResult::Valid;
        PairJobsResult pairJobsWhy;
        std::string bad;
        EXPECT_EQ(planRun(c.command, plan, why, pairJobsWhy, bad), c.result) << c.command.modeList;
    }
    VarnelCommand command{false, false, true, true, "1,2", true, "f.txt", {"MAXITER=2"}, {"s.csv"}};
    RunPlan plan;
    ModeListResult why;
    PairJobsResult pairJobsWhy;
    std::string bad;
    // An ASSERT stops here on a refusal, so the checks below read only a plan that was filled in.
    ASSERT_EQ(planRun(command, plan, why, pairJobsWhy, bad), PlanResult::Ready);
    EXPECT_TRUE(plan.unattended);
    EXPECT_TRUE(plan.announceSettings);
    EXPECT_EQ(plan.modes, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(plan.settingsFile, "f.txt");
    EXPECT_EQ(plan.assignments, std::vector<std::string>{"MAXITER=2"});
}
