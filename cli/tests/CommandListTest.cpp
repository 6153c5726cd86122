/*
 * Checks how a command list picks the form that runs. Two recording forms are added in a fixed
 * order, the arguments of a case go through the list, and the returned status and both run
 * counters are compared with the table. The counters belong to the test and outlive the forms,
 * which are handed over to the list.
 */
#include "CommandList.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

using namespace veilbrook::cli;

namespace {

// A form that accepts arguments holding its word and notes that it ran.
class Recording : public Command {
public:
    Recording(QString word, int* ran, bool outOfMemory = false)
        : m_word(std::move(word))
        , m_ran(ran)
        , m_outOfMemory(outOfMemory)
    {
    }
    bool accepts(const QStringList& args) const override { return args.contains(m_word); }
    int run(const QStringList&) override
    {
        // Counted before the throw, so a form that runs out of memory still shows as run. The last
        // case relies on it: the second counter is 1 while the list answers with the failure
        // status.
        ++*m_ran;
        if (m_outOfMemory)
            throw std::bad_alloc();
        return 7;
    }

private:
    QString m_word;
    int* m_ran;
    bool m_outOfMemory;
};

} // namespace

TEST(CommandList, RunsTheFirstFormThatAcceptsTheArguments)
{
    const struct {
        const char* name;
        QStringList args;
        int status;
        int firstRan;
        int secondRan;
    } cases[] = {
        { "the first form's", { "one" }, 7, 1, 0 },
        { "both forms' go to the first", { "two", "one" }, 7, 1, 0 },
        { "the second form's", { "two" }, 7, 0, 1 },
        { "no form's", { "three" }, exitUsage, 0, 0 },
        { "help before any form", { "one", "--help" }, exitOk, 0, 0 },
        { "short help", { "-h" }, exitOk, 0, 0 },
        { "out of memory", { "two", "oom" }, exitFailure, 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int first = 0;
        int second = 0;
        CommandList commands;
        commands.add(std::make_unique<Recording>(QStringLiteral("one"), &first));
        commands.add(std::make_unique<Recording>(QStringLiteral("two"), &second, c.args.contains("oom")));
        EXPECT_EQ(commands.run(c.args), c.status);
        EXPECT_EQ(first, c.firstRan);
        EXPECT_EQ(second, c.secondRan);
    }
}
