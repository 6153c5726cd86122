#include "TextCommand.h"

#include "StandardInput.h"
#include "ToolPseudonymiser.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/EntityReportRow.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/TextRedactor.h"
#include "VeilbrookKit/WideEncoding.h"
#include "VeilbrookPlatform/DataDetector.h"
#include "VeilbrookPlatform/Parallel.h"

#include <QByteArray>

#include <malloc.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace veilbrook::cli {

namespace {

void fail(const QString& message)
{
    std::fputs(("veilbrook: " + message + "\n").toUtf8().constData(), stderr);
}

// Writes the redacted text to `out` as the plan makes it.
bool writeText(std::FILE* out, const QString& text, const RedactionPlan& plan)
{
    return plan.writeUtf8(text, [out](const char* bytes, std::size_t size) {
        return std::fwrite(bytes, 1, size, out) == size;
    }) && std::fflush(out) == 0;
}

// The number of tokened rows of each type, by its identifier.
// Many rows are counted a part per thread, each part on its own.
std::map<QString, qint64> countsByType(const RedactionPlan& plan)
{
    constexpr std::size_t kPart = std::size_t(1) << 16;
    const std::vector<RedactionPlan::TokenedRow>& rows = plan.tokenedRows;
    const std::size_t parts = std::max<std::size_t>(1, rows.size() / kPart);
    std::vector<std::vector<qint64>> partCounts(parts, std::vector<qint64>(plan.held.types().size(), 0));
    inParallelParts(parts, static_cast<std::size_t>(usableCores()), [&](std::size_t part) {
        std::vector<qint64>& counts = partCounts[part];
        const std::size_t end = part + 1 == parts ? rows.size() : (part + 1) * kPart;
        for (std::size_t i = part * kPart; i < end; ++i)
            ++counts[plan.held[rows[i].row].type];
    });
    std::vector<qint64> byType(plan.held.types().size(), 0);
    for (const std::vector<qint64>& counts : partCounts)
        for (std::size_t type = 0; type < byType.size(); ++type)
            byType[type] += counts[type];
    std::map<QString, qint64> counts;
    for (std::size_t type = 0; type < byType.size(); ++type)
        if (byType[type] > 0)
            counts[plan.held.types()[type].identifier()] += byType[type];
    return counts;
}

bool writeBytes(std::FILE* out, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// Writes the report, one JSON object and a line end, a slice of rows at a
// time: a long text's rows are never held as one document, and the bytes are
// those the whole object would be written as (compact, keys in record order).
// The tokened rows come ordered by the clusters they start at, as the rows
// are: each row is made as it is written, counted through the index the
// findings brought along. `byType` holds the plan's counts (countsByType).
bool writeReport(std::FILE* out, const RedactionPlan& plan, const std::map<QString, qint64>& byType)
{
    JsonStyle style;
    style.sortedKeys = false;
    style.escapeSlashes = false;
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [identifier, n] : byType)
        counts[toStd(identifier)] = n;
    std::string slice = "{\"counts\":" + writeJson(counts, style) + ",\"findings\":[";
    bool first = true;
    const GraphemeIndex& index = plan.held.index();
    for (const RedactionPlan::TokenedRow& t : plan.tokenedRows) {
        const HeldFindings::Row& row = plan.held[t.row];
        // Counted as the redactor replaces it: whole characters.
        const auto off = index.coveringOffsets(row.range());
        if (!off)
            continue;
        const EntityReport report { plan.held.type(row).identifier(), plan.tokens[t.token], row.confidence,
            rawValue(row.source()), off->start, off->length };
        if (!first)
            slice += ',';
        first = false;
        slice += writeJson(nlohmann::ordered_json(report), style);
        if (slice.size() >= (std::size_t(1) << 20)) {
            if (!writeBytes(out, slice))
                return false;
            slice.clear();
        }
    }
    slice += ']';
    // Pseudonyms lengthened so that no two values share one: said only when
    // there were some, so every other report keeps its form.
    if (plan.lengthenedPseudonyms > 0)
        slice += ",\"lengthenedPseudonyms\":" + std::to_string(plan.lengthenedPseudonyms);
    slice += "}\n";
    return writeBytes(out, slice) && std::fflush(out) == 0;
}

// Whether `fd` is a regular file whose unread part may be cut into chunks
// read on several threads (see LineChunkLayout): at least twice a chunk, as
// every UTF-16 unit takes a byte or more.
bool longFile(int fd)
{
    constexpr off_t kLong = 2 * 256 * 1024;
    struct stat file { };
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
        return false;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return at >= 0 && file.st_size - at >= kLong;
}

} // namespace

bool TextCommand::accepts(const QStringList& args) const
{
    QString error;
    return parseOptions(args, standardInputShape(), nullptr, &error) || !error.isEmpty();
}

int TextCommand::run(const QStringList& args)
{
    QString error;
    const auto options = parseOptions(args, standardInputShape(), nullptr, &error);
    if (!options) {
        fail(error);
        printUsage(stderr);
        return exitUsage;
    }
    if (args.isEmpty() && isatty(STDIN_FILENO)) {
        printUsage(stderr);
        return exitUsage;
    }

    // A long text is detected in chunks on several threads, one per core.
    // Left alone, the heap would grow up to eight arenas per core, each
    // keeping what its chunks let go; two arenas shared by every thread cost
    // a fifth of the wall time in lock waits on eight cores. One arena per
    // core runs without those waits for a few percent more memory.
    mallopt(M_ARENA_MAX, std::max(2, usableCores()));

    // The phone library builds its tables once per process, which takes about
    // as long as reading and decoding a long input. For a file long enough
    // to be cut into chunks, standard input is read and decoded on a thread
    // of its own meanwhile, and the tables are built here, so the detectors
    // do not all wait for them at their first phone number, and what building
    // them lets go stays in this thread's heap for the detectors to reuse. A
    // failure to build them is met again, and reported, there. For anything
    // else (a shorter file, read in one chunk, or a pipe, whose length is not
    // known before it is read) they are built at the first phone number a
    // detector reads, and not at all for a text that holds none: for a short
    // text, building them costs more than the rest of its reading together.
    // Asked before the reading moves the file's offset.
    const bool prepareTables = longFile(STDIN_FILENO);
    Aside<std::optional<StandardInput>> reading;
    try {
        reading = startAside([] { return StandardInput::read(stdin); });
    } catch (const std::system_error&) {
        // Read here once the tables are built.
    }
    if (prepareTables) {
        try {
            DataDetector::prepare();
        } catch (...) {
        }
    }
    auto input = reading.valid() ? reading.get() : StandardInput::read(stdin);
    if (!input) {
        fail(QStringLiteral("cannot read standard input"));
        return exitFailure;
    }
    if (input->tooLarge) {
        fail(QString::fromLatin1(inputTooLarge()));
        return exitFailure;
    }
    if (input->wideText) {
        const QString encoding = encodingName(*input->wideText);
        fail(QStringLiteral("standard input is %1 text without a byte-order mark, not UTF-8; convert it first "
                            "(for example with iconv -f %1 -t UTF-8); nothing was redacted")
                 .arg(encoding));
        return exitFailure;
    }
    if (!input->text) {
        fail(QStringLiteral("standard input is not valid UTF-8; nothing was redacted"));
        return exitFailure;
    }
    const QString text = std::move(*input->text);
    input.reset();

    RedactionPlan plan;
    try {
        std::optional<Pseudonymiser> pseudonymiser;
        try {
            pseudonymiser = toolPseudonymiser(options->mode);
        } catch (const std::exception& e) {
            fail(pseudonymKeyUnavailable(e, QLatin1String("nothing was redacted")));
            return exitFailure;
        }
        const RedactionPipeline pipeline = toolTextPipeline(loadToolUserRules());
        // Every detector has completed before anything is written: the
        // redacted text is written from the plan, never held whole.
        plan = TextRedactor().plan(
            text, pipeline.detectHeld(text), options->mode, pseudonymiser ? &*pseudonymiser : nullptr);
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
    const std::map<QString, qint64> byType = countsByType(plan);
    if (options->report && !writeReport(stderr, plan, byType)) {
        fail(QStringLiteral("the report could not be written to standard error; nothing was written to standard "
                            "output"));
        return exitFailure;
    }
    if (!writeText(stdout, text, plan)) {
        fail(QStringLiteral("cannot write standard output"));
        return exitFailure;
    }
    QMap<QString, qint64> counts;
    for (const auto& [identifier, n] : byType)
        counts.insert(identifier, n);
    try {
        logRun(CLICommandKind::text, options->mode, counts);
    } catch (const std::exception&) {
        // The redaction is done; an unreadable usage-log switch is not its failure.
    }
    return exitOk;
}

} // namespace veilbrook::cli
