/*
 * Words the failures of the document forms and writes messages and counts to standard error, which
 * leaves standard output to the forms themselves. printCounts tells its caller whether the write
 * succeeded; complain does not.
 */
#include "FormOutput.h"

#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/Json.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace veilbrook::cli {

void complain(const QString& message)
{
    std::fprintf(stderr, "veilbrook: %s\n", message.toLocal8Bit().constData());
}

QMap<QString, qint64> toQMap(const std::map<QString, std::int64_t>& counts)
{
    QMap<QString, qint64> out;
    for (const auto& [type, n] : counts)
        out.insert(type, n);
    return out;
}

bool printCounts(const std::map<QString, std::int64_t>& counts)
{
    // Made an object from the start, so that empty counts print as {} and not as null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [type, n] : counts)
        object[type.toStdString()] = n;
    nlohmann::ordered_json report;
    report["counts"] = std::move(object);
    JsonStyle style;
    style.sortedKeys = false;
    style.escapeSlashes = false;
    const std::string line = writeJson(report, style) + '\n';
    // The flush is part of the test, since a stream that buffers may fail only there.
    return std::fwrite(line.data(), 1, line.size(), stderr) == line.size() && std::fflush(stderr) == 0;
}

QString describeFailure(const std::exception& error)
{
    if (dynamic_cast<const DetectionEngineError*>(&error))
        return QStringLiteral("no detector could check the document; nothing was written");
    return QString::fromUtf8(error.what());
}

} // namespace veilbrook::cli
