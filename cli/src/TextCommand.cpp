#include "TextCommand.h"

#include "ToolPseudonymiser.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/EntityReportRow.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <QByteArray>
#include <QStringDecoder>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <map>
#include <new>
#include <optional>

namespace veilbrook::cli {

namespace {

struct Options {
    OutputMode mode = OutputMode::redact;
    bool report = false;
};

// Nothing when the arguments are not this form's; a mode word that is not
// one of the two gives an error message instead.
std::optional<Options> parse(const QStringList& args, QString* error = nullptr)
{
    Options options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--report")) {
            options.report = true;
        } else if (args[i] == QLatin1String("--mode") && i + 1 < args.size()) {
            const auto mode = fromRawValue<OutputMode>(args[++i]);
            if (!mode) {
                if (error)
                    *error = QStringLiteral("unknown mode '%1' (use redact or pseudonymise)").arg(args[i]);
                return std::nullopt;
            }
            options.mode = *mode;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

void fail(const QString& message)
{
    std::fputs(("veilbrook: " + message + "\n").toUtf8().constData(), stderr);
}

// The whole of standard input, or nothing when it cannot be read. Reading
// stops one byte past the cap, which is enough to refuse the input.
std::optional<QByteArray> readAll(std::FILE* in)
{
    QByteArray bytes;
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        bytes.append(buffer, static_cast<qsizetype>(n));
        if (bytes.size() > maxTextInputBytes)
            break;
    }
    if (std::ferror(in))
        return std::nullopt;
    return bytes;
}

// Encodes and writes the text a slice at a time, so a long text is never held
// twice over; a slice never ends between the halves of a surrogate pair.
bool writeText(std::FILE* out, const QString& text)
{
    constexpr qsizetype kSlice = 1 << 20;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(text.size(), at + kSlice);
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            ++end;
        const QByteArray bytes = QStringView(text).sliced(at, end - at).toUtf8();
        if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out)
            != static_cast<size_t>(bytes.size()))
            return false;
        at = end;
    }
    return std::fflush(out) == 0;
}

std::map<QString, qint64> countsByType(const std::vector<DetectedEntity>& entities)
{
    std::map<QString, qint64> counts;
    for (const DetectedEntity& e : entities)
        ++counts[e.type.identifier()];
    return counts;
}

bool writeBytes(std::FILE* out, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// Writes the report, one JSON object and a line end, a slice of rows at a
// time: a long text's rows are never held as one document, and the bytes are
// those the whole object would be written as (compact, keys in record order).
bool writeReport(std::FILE* out, const RedactionResult& result, const QString& text)
{
    JsonStyle style;
    style.sortedKeys = false;
    style.escapeSlashes = false;
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [identifier, n] : countsByType(result.entities))
        counts[toStd(identifier)] = n;
    std::string slice = "{\"counts\":" + writeJson(counts, style) + ",\"findings\":[";
    bool first = true;
    auto add = [&](const EntityReport& row) {
        if (!first)
            slice += ',';
        first = false;
        slice += writeJson(nlohmann::ordered_json(row), style);
        if (slice.size() < (std::size_t(1) << 20))
            return true;
        const bool written = writeBytes(out, slice);
        slice.clear();
        return written;
    };
    // The findings come ordered by where they start, as the rows are: each
    // row is made as it is written. Should they not be, the rows are sorted.
    const GraphemeIndex index(text);
    qint64 previous = -1;
    bool ordered = true;
    for (const DetectedEntity& e : result.entities)
        if (e.locus.isText()) {
            const auto off = index.coveringOffsets(e.locus.range());
            if (off && off->start < previous) {
                ordered = false;
                break;
            }
            previous = off ? off->start : previous;
        }
    if (ordered) {
        for (const DetectedEntity& e : result.entities)
            if (const auto row = entityReport(e, index); row && !add(*row))
                return false;
    } else {
        for (const EntityReport& row : result.reportsOver(text))
            if (!add(row))
                return false;
    }
    slice += "]}\n";
    return writeBytes(out, slice) && std::fflush(out) == 0;
}

} // namespace

bool TextCommand::accepts(const QStringList& args) const
{
    QString error;
    return parse(args, &error) || !error.isEmpty();
}

bool TextCommand::ownsArguments(const QStringList& args)
{
    return parse(args).has_value();
}

int TextCommand::run(const QStringList& args)
{
    QString error;
    const auto options = parse(args, &error);
    if (!options) {
        fail(error);
        printUsage(stderr);
        return exitUsage;
    }
    if (args.isEmpty() && isatty(STDIN_FILENO)) {
        printUsage(stderr);
        return exitUsage;
    }

    auto input = readAll(stdin);
    if (!input) {
        fail(QStringLiteral("cannot read standard input"));
        return exitFailure;
    }
    if (input->size() > maxTextInputBytes) {
        fail(QString::fromLatin1(inputTooLarge()));
        return exitFailure;
    }
    // Strict UTF-8; a byte-order mark is kept like any other character.
    QStringDecoder decoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(*input);
    if (decoder.hasError()) {
        fail(QStringLiteral("standard input is not valid UTF-8; nothing was redacted"));
        return exitFailure;
    }
    input.reset(); // the decoded text is all that is needed from here on

    RedactionResult result;
    try {
        std::optional<Pseudonymiser> pseudonymiser;
        try {
            pseudonymiser = toolPseudonymiser(options->mode);
        } catch (const std::exception&) {
            fail(QStringLiteral("the pseudonymisation key could not be read from the keyring (is a Secret Service "
                                "running and unlocked?); nothing was redacted"));
            return exitFailure;
        }
        const RedactionPipeline pipeline = toolTextPipeline(loadToolUserRules());
        result = pipeline.run(text, options->mode, pseudonymiser ? &*pseudonymiser : nullptr);
    } catch (const UserRuleError& e) {
        fail(QString::fromUtf8(e.what()));
        return exitFailure;
    } catch (const ToolRulesError& e) {
        fail(QString::fromUtf8(e.what()));
        return exitFailure;
    } catch (const DetectionIncompleteError& e) {
        fail(QString::fromUtf8(e.what()));
        return exitFailure;
    } catch (const DetectionEngineError&) {
        fail(QStringLiteral("no detector could check the text; nothing was redacted"));
        return exitFailure;
    } catch (const std::bad_alloc&) {
        fail(QString::fromLatin1(outOfMemory()));
        return exitFailure;
    } catch (const std::exception& e) {
        fail(QStringLiteral("redaction failed (%1); nothing was redacted").arg(QString::fromUtf8(e.what())));
        return exitFailure;
    }

    // The report goes first: when it cannot be written, nothing reaches
    // standard output and the run fails.
    if (options->report && !writeReport(stderr, result, text)) {
        fail(QStringLiteral("the report could not be written to standard error; nothing was written to standard "
                            "output"));
        return exitFailure;
    }
    if (!writeText(stdout, result.redactedText)) {
        fail(QStringLiteral("cannot write standard output"));
        return exitFailure;
    }
    QMap<QString, qint64> counts;
    for (const auto& [identifier, n] : countsByType(result.entities))
        counts.insert(identifier, n);
    try {
        logRun(CLICommandKind::text, options->mode, counts);
    } catch (const std::exception&) {
        // The redaction is done; an unreadable usage-log switch is not its failure.
    }
    return exitOk;
}

} // namespace veilbrook::cli
