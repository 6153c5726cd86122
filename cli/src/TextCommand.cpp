#include "TextCommand.h"

#include "MappedInput.h"
#include "ToolPseudonymiser.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/EntityReportRow.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/TextRedactor.h"
#include "VeilbrookPlatform/DataDetector.h"
#include "VeilbrookPlatform/Parallel.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

#include <malloc.h>
#include <nlohmann/json.hpp>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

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

// Asks for the whole 2 MB pages inside a large buffer to be backed by 2 MB
// pages. The first touch of each 4 KB page is a fault, and on a virtual
// machine a fault costs about as much as detecting a kilobyte of text; the
// input and its decoded copy are written once from end to end, so they use
// every page they are given.
void preferLargePages(void* data, qsizetype bytes)
{
    constexpr std::uintptr_t large = std::uintptr_t(2) << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + large - 1) & ~(large - 1);
    const std::uintptr_t end = (at + static_cast<std::uintptr_t>(bytes)) & ~(large - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only: failure costs nothing
}

struct StandardInput {
    QByteArray bytes;
    bool tooLarge = false;
};

// Where standard input stands in the regular file it is, and how many of the
// file's bytes lie after that.
struct FileStand {
    off_t at = 0;
    off_t unread = 0;
};

// Nothing when `fd` is no regular file.
std::optional<FileStand> fileStand(int fd)
{
    struct stat file { };
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode))
        return std::nullopt;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    return FileStand { at, at >= 0 && at < file.st_size ? file.st_size - at : 0 };
}

// The whole of standard input, or nothing when it cannot be read. Reading
// stops one byte past the cap, which is enough to refuse the input; a file
// whose unread part is already past the cap is refused unread.
std::optional<StandardInput> readAll(std::FILE* in)
{
    StandardInput input;
    if (const std::optional<FileStand> file = fileStand(fileno(in))) {
        const off_t unread = file->unread;
        if (unread > maxTextInputBytes) {
            input.tooLarge = true;
            return input;
        }
        if (unread > 0) {
            input.bytes.reserve(static_cast<qsizetype>(unread));
            preferLargePages(input.bytes.data(), input.bytes.capacity());
        }
    }
    // A file is read straight into the room made for it above; only what
    // comes beyond that goes through the buffer.
    if (const qsizetype room = input.bytes.capacity() - input.bytes.size(); room > 0) {
        const qsizetype held = input.bytes.size();
        input.bytes.resize(held + room);
        const size_t got = std::fread(input.bytes.data() + held, 1, static_cast<size_t>(room), in);
        input.bytes.truncate(held + static_cast<qsizetype>(got));
    }
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        input.bytes.append(buffer, static_cast<qsizetype>(n));
        if (input.bytes.size() > maxTextInputBytes) {
            input.tooLarge = true;
            return input;
        }
    }
    if (std::ferror(in))
        return std::nullopt;
    return input;
}

// UTF-16 units that valid UTF-8 `bytes` decode to: one per byte that starts a
// character, one more for each that starts a four-byte one.
qsizetype utf16Units(QByteArrayView bytes)
{
    qsizetype units = 0;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
#if defined(__SSE2__)
    // Read as signed, a byte that starts a character is above -65 (0xBF), and
    // one that starts a four-byte one is -16 (0xF0) to -1. A byte lane adds at
    // most two a block, so it counts up to 127 blocks before the lanes are
    // summed.
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(0xBF));
    const __m128i beforeFour = _mm_set1_epi8(static_cast<char>(0xEF));
    const __m128i zero = _mm_setzero_si128();
    while (end - at >= 16) {
        const qsizetype blocks = std::min<qsizetype>((end - at) / 16, 127);
        __m128i counts = zero;
        for (qsizetype k = 0; k < blocks; ++k, at += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            counts = _mm_sub_epi8(counts, _mm_cmpgt_epi8(b, continuation));
            counts = _mm_sub_epi8(counts, _mm_and_si128(_mm_cmpgt_epi8(b, beforeFour), _mm_cmplt_epi8(b, zero)));
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        units += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; at < end; ++at) {
        const auto b = static_cast<unsigned char>(*at);
        units += qsizetype((b & 0xC0) != 0x80) + qsizetype(b >= 0xF0);
    }
    return units;
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

QStringDecoder strictUtf8()
{
    return QStringDecoder(
        QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
}

// Decodes `bytes` into exactly the `room` units at `out`, a slice at a time;
// false when they are not UTF-8, which is so too when they do not decode to
// exactly `room` units (valid UTF-8 does). No byte decodes to more than one
// unit of its own, so a slice with no more bytes than the room left is
// decoded in place; one that might not fit goes through a small buffer.
bool decodeInto(char16_t* out, qsizetype room, QByteArrayView bytes)
{
    constexpr qsizetype kSlice = 1 << 16;
    QStringDecoder decoder = strictUtf8();
    std::vector<char16_t> buffer;
    qsizetype written = 0;
    for (qsizetype at = 0; at < bytes.size();) {
        // A slice ends before a byte that starts a character; valid UTF-8
        // has one within three bytes.
        qsizetype end = std::min(bytes.size(), at + kSlice);
        for (int step = 0; step < 3 && end < bytes.size() && isContinuation(bytes[end]); ++step)
            ++end;
        const QByteArrayView slice = bytes.sliced(at, end - at);
        qsizetype units = 0;
        if (slice.size() <= room - written) {
            QChar* const to = reinterpret_cast<QChar*>(out + written);
            units = decoder.appendToBuffer(to, slice) - to;
            if (decoder.hasError())
                return false;
        } else {
            if (buffer.empty())
                buffer.resize(static_cast<std::size_t>(decoder.requiredSpace(kSlice + 3)));
            const QChar* const filled = decoder.appendToBuffer(reinterpret_cast<QChar*>(buffer.data()), slice);
            units = filled - reinterpret_cast<const QChar*>(buffer.data());
            if (decoder.hasError() || units > room - written)
                return false;
            std::copy_n(buffer.data(), units, out + written);
        }
        written += units;
        at = end;
    }
    return written == room;
}

// `bytes` read as strict UTF-8 (a byte-order mark is kept like any other
// character), or nothing when they are not UTF-8. A long input is decoded in
// parts on several threads: the first write to each page of the text is a
// fault in which the kernel clears the page, and from one thread those
// faults cost several times the decoding. Parts are cut before bytes that
// start a character, so each part is UTF-8 exactly when the whole is; each is
// first counted to find where its text goes. There are several parts per
// thread, taken in turn, so a thread that waits for its core or its pages
// holds back no other.
std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    constexpr qsizetype kPart = qsizetype(1) << 19;
    const auto threads = static_cast<std::size_t>(usableCores());
    const auto parts = static_cast<std::size_t>(bytes.size() / kPart);
    if (threads < 2 || parts < 4) {
        QStringDecoder decoder = strictUtf8();
        QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
        preferLargePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
        text.truncate(decoder.appendToBuffer(text.data(), bytes) - text.constData());
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    std::vector<qsizetype> cut(parts + 1, bytes.size());
    cut[0] = 0;
    for (std::size_t part = 1; part < parts; ++part) {
        qsizetype at = std::max(cut[part - 1], bytes.size() / qsizetype(parts) * qsizetype(part));
        while (at < bytes.size() && isContinuation(bytes[at]))
            ++at;
        cut[part] = at;
    }
    auto partBytes = [&](std::size_t part) { return bytes.sliced(cut[part], cut[part + 1] - cut[part]); };
    std::vector<qsizetype> units(parts, 0);
    inParallelParts(parts, threads, [&](std::size_t part) { units[part] = utf16Units(partBytes(part)); });
    std::vector<qsizetype> start(parts + 1, 0);
    for (std::size_t part = 0; part < parts; ++part)
        start[part + 1] = start[part] + units[part];
    QString text(start[parts], Qt::Uninitialized);
    preferLargePages(text.data(), text.size() * qsizetype(sizeof(QChar)));
    char16_t* const out = reinterpret_cast<char16_t*>(text.data());
    // Out of memory in any part is rethrown here once every part is done.
    std::vector<char> decoded(parts, 0);
    inParallelParts(parts, threads,
        [&](std::size_t part) { decoded[part] = decodeInto(out + start[part], units[part], partBytes(part)) ? 1 : 0; });
    if (std::find(decoded.begin(), decoded.end(), 0) != decoded.end())
        return std::nullopt;
    return text;
}

// Standard input as far as it could be read and decoded.
struct DecodedInput {
    bool tooLarge = false;
    std::optional<QString> text; // nothing when the input is too large or not UTF-8
};

// Files from this many bytes on are decoded from where the system holds them.
constexpr off_t kMapFrom = off_t(1) << 20;

// Standard input decoded straight from the file it is, when it is a long one;
// nothing when it is not, or when the file did not keep still while it was
// read (it was cut short, or it grew), which leaves it to be read as a stream.
// It is then left at its end.
std::optional<DecodedInput> decodeMapped(std::FILE* in)
{
    const int fd = fileno(in);
    const std::optional<FileStand> file = fileStand(fd);
    if (!file)
        return std::nullopt;
    const auto [at, unread] = *file;
    if (unread < kMapFrom || unread > maxTextInputBytes)
        return std::nullopt;
    const std::optional<MappedInput> mapped = MappedInput::map(fd, at, static_cast<qsizetype>(unread));
    if (!mapped)
        return std::nullopt;
    DecodedInput decoded;
    if (!mapped->readWhole([&] { decoded.text = decodeUtf8(mapped->bytes()); }))
        return std::nullopt;
    char beyond = 0;
    if (pread(fd, &beyond, 1, at + unread) != 0 || lseek(fd, at + unread, SEEK_SET) < 0)
        return std::nullopt;
    return decoded;
}

// Standard input read whole and decoded, or nothing when it cannot be read.
// Only the decoded text is kept.
std::optional<DecodedInput> readAndDecode(std::FILE* in)
{
    if (std::optional<DecodedInput> mapped = decodeMapped(in))
        return mapped;
    std::optional<StandardInput> input = readAll(in);
    if (!input)
        return std::nullopt;
    DecodedInput decoded;
    decoded.tooLarge = input->tooLarge;
    if (!decoded.tooLarge)
        decoded.text = decodeUtf8(input->bytes);
    return decoded;
}

// Copies the plain ASCII units at the start of [at, end) to `out`, each as
// its byte; where the first other unit is, and where the bytes end, come back.
std::pair<const char16_t*, char*> copyAscii(const char16_t* at, const char16_t* end, char* out)
{
#if defined(__SSE2__)
    while (end - at >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if (_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128()))
            != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
        at += 8;
        out += 8;
    }
#endif
    while (at < end && *at < 0x80)
        *out++ = static_cast<char>(*at++);
    return { at, out };
}

// Writes the UTF-8 of the units [from, to) at `out`, and where it ends comes
// back: plain ASCII is copied unit by unit and only the rest goes through the
// encoder. A run of other units ends
// before an ASCII unit, never between the halves of a pair.
char* encodeStretch(QStringEncoder& encoder, const char16_t* from, const char16_t* const to, char* out)
{
    while (from < to) {
        std::tie(from, out) = copyAscii(from, to, out);
        const char16_t* other = from;
        while (other < to && *other >= 0x80)
            ++other;
        if (other > from)
            out = encoder.appendToBuffer(out, QStringView(from, other));
        from = other;
    }
    return out;
}

// Text from this many units on is encoded on several threads.
constexpr qsizetype kEncodeApart = qsizetype(4) << 20;

// Writes the redacted text of a long text in slices of at most about a million
// units, cut between replacements and never between the halves of a pair:
// each round encodes a slice per thread, each into a buffer of its own, and
// then writes them in order. The buffers are made before anything is
// written (`begun` says when writing began).
bool writeInSlices(std::FILE* out, const QString& text, const RedactionPlan& plan, const QByteArray& tokenBytes,
    const std::vector<std::size_t>& tokenAt, bool* begun)
{
    constexpr qsizetype kSlice = qsizetype(1) << 20;
    const std::vector<RedactionPlan::Replacement>& replacements = plan.replacements;
    const qsizetype n = text.size();
    // A whole number of slices per thread, so that no round leaves threads idle.
    const auto cores = static_cast<std::size_t>(usableCores());
    const auto slices = (static_cast<std::size_t>((n + kSlice - 1) / kSlice) + cores - 1) / cores * cores;
    const auto startsAfter = [&](qsizetype at) {
        return std::upper_bound(replacements.begin(), replacements.end(), at,
            [](qsizetype a, const RedactionPlan::Replacement& r) { return a < qsizetype(r.start); });
    };
    std::vector<qsizetype> cut(slices + 1, n);
    cut[0] = 0;
    for (std::size_t slice = 1; slice < slices; ++slice) {
        qsizetype at = std::max(cut[slice - 1], n / qsizetype(slices) * qsizetype(slice));
        // Not inside the replacement that starts last at or before it.
        if (const auto r = startsAfter(at); r != replacements.begin() && qsizetype(std::prev(r)->end) > at)
            at = std::prev(r)->end;
        if (at > 0 && at < n && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate())
            ++at;
        cut[slice] = std::min(at, n);
    }
    // The first replacement of each slice: those that start in it end in it.
    std::vector<std::size_t> first(slices + 1, replacements.size());
    for (std::size_t slice = 0; slice < slices; ++slice)
        first[slice] = static_cast<std::size_t>(
            std::lower_bound(replacements.begin(), replacements.end(), cut[slice],
                [](const RedactionPlan::Replacement& r, qsizetype a) { return qsizetype(r.start) < a; })
            - replacements.begin());
    const auto threads = std::min(slices, cores);
    // At most three bytes a unit, and the tokens.
    std::vector<std::size_t> bound(slices, 0);
    inParallelParts(slices, threads, [&](std::size_t slice) {
        std::size_t bytes = 3 * static_cast<std::size_t>(cut[slice + 1] - cut[slice]);
        for (std::size_t r = first[slice]; r < first[slice + 1]; ++r)
            bytes += tokenAt[replacements[r].token + 1] - tokenAt[replacements[r].token];
        bound[slice] = bytes;
    });
    std::vector<std::unique_ptr<char[]>> buffers(threads);
    const std::size_t most = *std::max_element(bound.begin(), bound.end());
    for (auto& buffer : buffers)
        buffer.reset(new char[most]);
    std::vector<char*> ends(threads, nullptr);
    *begun = true;
    for (std::size_t round = 0; round < slices; round += threads) {
        const std::size_t count = std::min(threads, slices - round);
        inParallelParts(count, threads, [&](std::size_t k) {
            const std::size_t slice = round + k;
            QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const char16_t* const units = reinterpret_cast<const char16_t*>(text.utf16());
            char* end = buffers[k].get();
            qsizetype copied = cut[slice];
            for (std::size_t r = first[slice]; r < first[slice + 1]; ++r) {
                const RedactionPlan::Replacement& replacement = replacements[r];
                if (qsizetype(replacement.start) > copied)
                    end = encodeStretch(encoder, units + copied, units + replacement.start, end);
                const std::size_t token = replacement.token;
                end = std::copy_n(tokenBytes.constData() + tokenAt[token], tokenAt[token + 1] - tokenAt[token], end);
                copied = replacement.end;
            }
            if (copied < cut[slice + 1])
                end = encodeStretch(encoder, units + copied, units + cut[slice + 1], end);
            ends[k] = end;
        });
        for (std::size_t k = 0; k < count; ++k) {
            const auto size = static_cast<size_t>(ends[k] - buffers[k].get());
            if (std::fwrite(buffers[k].get(), 1, size, out) != size)
                return false;
        }
    }
    return std::fflush(out) == 0;
}

// Writes the redacted text as the plan makes it, encoded a slice at a time
// into one buffer, so the redacted text is never held whole; a slice never
// ends between the halves of a surrogate pair. The text is mostly plain ASCII
// between short tokens: ASCII is copied unit by unit and only the rest goes
// through the encoder, and each token is encoded once, however often it
// stands in the text.
bool writeText(std::FILE* out, const QString& text, const RedactionPlan& plan)
{
    constexpr qsizetype kSlice = 1 << 20;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Every token's bytes one after another; tokens are mostly ASCII, so
    // their length in units is about what they take.
    std::vector<std::size_t> tokenAt(plan.tokens.size() + 1, 0);
    QByteArray tokenBytes;
    qsizetype units = 0;
    for (const QString& token : plan.tokens)
        units += token.size();
    tokenBytes.reserve(units);
    for (std::size_t t = 0; t < plan.tokens.size(); ++t) {
        const qsizetype at = tokenBytes.size();
        tokenBytes.resize(at + encoder.requiredSpace(plan.tokens[t].size()));
        tokenBytes.truncate(encoder.appendToBuffer(tokenBytes.data() + at, plan.tokens[t]) - tokenBytes.constData());
        tokenAt[t + 1] = static_cast<std::size_t>(tokenBytes.size());
    }
    if (text.size() >= kEncodeApart && usableCores() > 1) {
        // Out of memory before the first byte leaves it to the one buffer below.
        bool begun = false;
        try {
            return writeInSlices(out, text, plan, tokenBytes, tokenAt, &begun);
        } catch (const std::bad_alloc&) {
            if (begun)
                return false;
        }
    }
    QByteArray buffer(encoder.requiredSpace(kSlice + 1) + 4096, Qt::Uninitialized);
    char* const start = buffer.data();
    char* end = start;
    auto flush = [&] {
        const auto size = static_cast<size_t>(end - start);
        end = start;
        return std::fwrite(start, 1, size, out) == size;
    };
    const auto room = [&](qsizetype bytes) { return (end - start) + bytes <= buffer.size() || flush(); };
    const auto writeStretch = [&](QStringView stretch) {
        for (qsizetype at = 0; at < stretch.size();) {
            qsizetype next = std::min(stretch.size(), at + kSlice);
            if (next < stretch.size() && stretch.at(next - 1).isHighSurrogate())
                ++next;
            if (!room(encoder.requiredSpace(next - at)))
                return false;
            end = encodeStretch(encoder, stretch.utf16() + at, stretch.utf16() + next, end);
            at = next;
        }
        return true;
    };
    const bool written = plan.write(text, writeStretch, [&](std::uint32_t token) {
        const qsizetype bytes = qsizetype(tokenAt[token + 1] - tokenAt[token]);
        if (bytes > buffer.size() - (end - start)) {
            if (!flush())
                return false;
            if (bytes > buffer.size())
                return std::fwrite(tokenBytes.constData() + tokenAt[token], 1, size_t(bytes), out) == size_t(bytes);
        }
        end = std::copy_n(tokenBytes.constData() + tokenAt[token], bytes, end);
        return true;
    });
    return written && flush() && std::fflush(out) == 0;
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

    // A long text is detected in chunks on several threads, one per core.
    // Left alone, the heap would grow up to eight arenas per core, each
    // keeping what its chunks let go; two arenas shared by every thread cost
    // a fifth of the wall time in lock waits on eight cores. One arena per
    // core runs without those waits for a few percent more memory.
    mallopt(M_ARENA_MAX, std::max(2, usableCores()));

    // The phone library builds its tables once per process, which takes about
    // as long as reading and decoding a long input. Standard input is read
    // and decoded on a thread of its own meanwhile, and the tables are built
    // here, so the detectors do not all wait for them at their first phone
    // number, and what building them lets go stays in this thread's heap for
    // the detectors to reuse. A failure to build them is met again, and
    // reported, there.
    Aside<std::optional<DecodedInput>> reading;
    try {
        reading = startAside([] { return readAndDecode(stdin); });
    } catch (const std::system_error&) {
        // Read here once the tables are built.
    }
    try {
        DataDetector::prepare();
    } catch (...) {
    }
    auto input = reading.valid() ? reading.get() : readAndDecode(stdin);
    if (!input) {
        fail(QStringLiteral("cannot read standard input"));
        return exitFailure;
    }
    if (input->tooLarge) {
        fail(QString::fromLatin1(inputTooLarge()));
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
