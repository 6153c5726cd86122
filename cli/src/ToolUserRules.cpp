/*
 * Loads the custom rules from the shared folder, compiles them and builds the text pipeline over
 * them. Loading passes three gates in order: the file as a whole, its single entries, then the
 * compiled patterns. The first to fail throws ToolRulesError through refuse, so a returned
 * detector has no rule missing.
 */
#include "ToolUserRules.h"

#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookKit/UserRuleError.h"
#include "VeilbrookKit/UserRuleStore.h"

#include <QDir>

namespace veilbrook::cli {

namespace {

// Joins entry numbers for a message: {3} gives "entry 3", {2, 5, 9} gives "entries 2, 5 and 9".
// The list must not be empty, since takeLast needs an element; the caller checks that first.
QString entryList(const std::vector<qint64>& entries)
{
    QStringList numbers;
    for (qint64 n : entries)
        numbers << QString::number(n);
    if (numbers.size() == 1)
        return QStringLiteral("entry ") + numbers.front();
    const QString last = numbers.takeLast();
    return QStringLiteral("entries ") + numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

[[noreturn]] void refuse(const QString& sentence)
{
    throw ToolRulesError(sentence.toStdString());
}

} // namespace

std::shared_ptr<const UserRuleDetector> loadToolUserRules()
{
    const QString folder = UserRuleStore::directForCLI();
    const QString path = QDir(folder).filePath(UserRuleStore::fileName);
    const auto loaded = UserRuleStore::loadDetailed(folder);
    using Problem = UserRuleStore::LoadResult::Problem;
    // The cases need no break after refuse, which never returns. Passing both values to one arg
    // call keeps a "%2" inside the path from being taken for a placeholder.
    switch (loaded.problem) {
    case Problem::none:
        break;
    case Problem::unreadable:
        refuse(QStringLiteral("The custom rules file %1 could not be read (%2), so nothing was redacted.")
                   .arg(path, loaded.detail));
    case Problem::damaged:
        refuse(QStringLiteral("The custom rules file %1 is damaged (%2), so nothing was redacted.")
                   .arg(path, loaded.detail));
    case Problem::newerVersion:
        refuse(QStringLiteral("The custom rules file %1 was saved by a newer version of VeilBrook (format %2), so "
                              "nothing was redacted.")
                   .arg(path, loaded.detail));
    }
    if (!loaded.skippedEntries.empty())
        refuse(QStringLiteral("The custom rules file %1 has %2 that could not be read as a rule, so nothing was "
                              "redacted.")
                   .arg(path, entryList(loaded.skippedEntries)));
    std::shared_ptr<const UserRuleDetector> compiled = UserRuleDetector::compile(loaded.rules);
    // Only the first rejected rule is named, even when several fail to compile.
    if (!compiled->rejected().empty()) {
        const auto& first = compiled->rejected().front();
        refuse(QString::fromUtf8(UserRuleError::invalidPattern(first.name, first.reason).what())
            + QStringLiteral(" (in %1), so nothing was redacted.").arg(path));
    }
    return compiled;
}

// `rules` is dereferenced unchecked, so it must not be null.
RedactionPipeline toolTextPipeline(const std::shared_ptr<const UserRuleDetector>& rules)
{
    const RedactionPipeline library = RedactionPipeline::makeWithModel(*rules);
    return RedactionPipeline(library.engine().requiringEveryDetector(), library.diagnostics());
}

} // namespace veilbrook::cli
