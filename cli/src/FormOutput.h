#pragma once

#include "VeilbrookKit/DocumentRedaction.h"

#include <QMap>
#include <QString>

#include <map>

namespace veilbrook::cli {

// What the document forms write to standard error besides their output.

// One sentence, after "veilbrook: ".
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
