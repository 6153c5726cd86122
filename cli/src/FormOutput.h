#pragma once

#include "VeilbrookKit/DocumentRedaction.h"
#include "VeilbrookKit/OutputMode.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace veilbrook::cli {

// The options the document forms share: --mode (redact only), --report,
// --allow-unchecked, and their paths.
struct DocumentOptions {
    OutputMode mode = OutputMode::redact;
    bool report = false;
    bool allowUnchecked = false;
    QStringList paths;

    // Nothing when an argument is not one of these; `flag` is the form's own
    // flag (such as "--doc"), taken out when present.
    static std::optional<DocumentOptions> parse(const QStringList& args, const QString& flag, bool* sawFlag);
};

void complain(const QString& message);
QMap<QString, qint64> toQMap(const std::map<QString, std::int64_t>& counts);
// {"counts": {...}} on standard error; false when it could not be written.
bool printCounts(const std::map<QString, std::int64_t>& counts);
// A sentence for a failed document redaction.
QString describeFailure(const std::exception& error);
// The sentence for a report that could not be written.
inline const char* reportUnwritable()
{
    return "the report could not be written to standard error";
}

} // namespace veilbrook::cli
