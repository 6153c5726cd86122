#include "DeidCommand.h"

#include "VeilbrookKit/CLIUsageLog.h"
#include "VeilbrookKit/FileDeidentifier.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QUuid>

namespace veilbrook::cli {

namespace {

void printError(const QString& message)
{
    std::fprintf(stderr, "veilbrook: %s\n", message.toUtf8().constData());
}

// Adds the run to the usage log while its switch is on. The log is a
// convenience: failing to write it never fails the run.
void logRun()
{
    try {
        const QString folder = CLIUsageLog::directForCLI();
        const auto config = CLIUsageLog::loadConfig(folder);
        if (!config || !config->loggingEnabled)
            return;
        CLIUsageLog::append(CLIUsageRecord { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), OutputMode::redact,
                                CLICommandKind::deid, {} },
            folder);
    } catch (const std::exception&) {
    }
}

} // namespace

bool DeidCommand::accepts(const QStringList& args) const
{
    return !args.isEmpty() && args.first() == QLatin1String("--deid");
}

int DeidCommand::run(const QStringList& args)
{
    if (args.size() != 3) {
        printUsage(stderr);
        return exitUsage;
    }
    const QString& input = args[1];
    const QString& output = args[2];

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("Couldn't read the file %1: %2").arg(input, file.errorString()));
        return exitFailure;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        printError(QStringLiteral("Couldn't read the file %1: %2").arg(input, file.errorString()));
        return exitFailure;
    }
    file.close();

    auto format = FileDeidentifier::format(input);
    if (!format)
        format = FileDeidentifier::detect(data);
    const auto result = format ? FileDeidentifier::deidentify(data, *format) : std::nullopt;
    if (!result) {
        printError(QStringLiteral("Not a supported file: %1 isn't a DICOM or EDF file, or its structure isn't "
                                  "recognised.")
                       .arg(input));
        return exitFailure;
    }

    try {
        writeFileAtomically(output, result->data);
    } catch (const std::exception& error) {
        printError(QStringLiteral("Save failed: %1").arg(QString::fromLocal8Bit(error.what())));
        return exitFailure;
    }
    for (const QString& line : result->summary)
        std::printf("%s\n", line.toUtf8().constData());
    logRun();
    return exitOk;
}

} // namespace veilbrook::cli
