/*
 * Checks a bounded undo and redo history of snapshots. The caller pushes the state it is about to
 * leave, and hands its present state to undo or redo, which keeps it for the opposite direction
 * and returns the state to restore. A call with no step to take returns an empty optional.
 */
#include "Workspace/EditHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veilbrook;

namespace {

// A state told apart by its number of marks.
EditSnapshot state(std::size_t marks)
{
    EditSnapshot snapshot;
    snapshot.annotations.resize(marks);
    return snapshot;
}

std::size_t marksOf(const std::optional<EditSnapshot>& snapshot)
{
    // The cast of -1 gives the largest size_t, so a missing snapshot cannot pass for one with zero
    // marks.
    return snapshot ? snapshot->annotations.size() : std::size_t(-1);
}

} // namespace

TEST(EditHistory, UndoAndRedoTradeTheStateLeftForTheStateGoneBackTo)
{
    EditHistory history(60);
    EXPECT_FALSE(history.undo(state(9)).has_value());
    EXPECT_FALSE(history.canRedo()) << "an undo with no step keeps nothing to redo";

    // States 0 and 1 are pushed while 2 is current. Undoing from 2 gives 1 and then 0, leaving 2
    // and 1 to redo, so the redos return 1 and then 2.
    history.push(state(0));
    history.push(state(1));
    EXPECT_EQ(marksOf(history.undo(state(2))), 1u);
    EXPECT_EQ(marksOf(history.undo(state(1))), 0u);
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(marksOf(history.redo(state(0))), 1u);
    EXPECT_EQ(marksOf(history.redo(state(1))), 2u);
    EXPECT_FALSE(history.redo(state(2)).has_value());
    EXPECT_EQ(history.undoDepth(), 2u);
}

TEST(EditHistory, KeepsTheNewestStepsUpToItsLimitAndANewStepDropsTheRedos)
{
    struct Case {
        std::string name;
        std::size_t pushes;
        std::size_t undos;
        std::size_t pushesAfter;
        std::size_t undoDepth;
        std::size_t redoDepth;
    };
    // The limit is 3. Three pushes and two undos leave 1 step to undo and 2 to redo; one more push
    // makes that 2 and 0.
    const std::vector<Case> cases {
        { "under the limit", 3, 0, 0, 3, 0 },
        { "over the limit keeps the newest", 5, 0, 0, 3, 0 },
        { "undos wait to be redone", 3, 2, 0, 1, 2 },
        { "a new step drops the redos", 3, 2, 1, 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditHistory history(3);
        for (std::size_t i = 0; i < c.pushes; ++i)
            history.push(state(i));
        // Only the depths are compared here, so the mark counts 100 and 200 have no effect on the
        // result.
        for (std::size_t i = 0; i < c.undos; ++i)
            history.undo(state(100));
        for (std::size_t i = 0; i < c.pushesAfter; ++i)
            history.push(state(200));
        EXPECT_EQ(history.undoDepth(), c.undoDepth);
        EXPECT_EQ(history.redoDepth(), c.redoDepth);
    }

    EditHistory history(3);
    for (std::size_t i = 0; i < 5; ++i)
        history.push(state(i));
    // Pushing 0 to 4 with room for three leaves 2, 3 and 4, which come back newest first.
    EXPECT_EQ(marksOf(history.undo(state(5))), 4u);
    EXPECT_EQ(marksOf(history.undo(state(4))), 3u);
    EXPECT_EQ(marksOf(history.undo(state(3))), 2u) << "the oldest steps went first";
    EXPECT_FALSE(history.canUndo());
}

TEST(EditHistory, ResetForgetsBothDirectionsAndTellsWhetherThereWasAny)
{
    EditHistory history(60);
    EXPECT_FALSE(history.reset());
    history.push(state(0));
    history.push(state(1));
    // This undo puts one step on each side, so the reset has both directions to clear.
    history.undo(state(2));
    EXPECT_TRUE(history.reset());
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
    EXPECT_FALSE(history.reset());
}
