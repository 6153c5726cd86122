#include "VeilbrookKit/RedactionPlan.h"

#include "VeilbrookPlatform/Parallel.h"

#include <QByteArray>
#include <QStringEncoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

namespace veilbrook {

namespace {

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
bool writeInSlices(const RedactionPlan::ByteSink& sink, const QString& text, const RedactionPlan& plan,
    const QByteArray& tokenBytes, const std::vector<std::size_t>& tokenAt, bool* begun)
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
            const auto size = static_cast<std::size_t>(ends[k] - buffers[k].get());
            if (size > 0 && !sink(buffers[k].get(), size))
                return false;
        }
    }
    return true;
}

} // namespace

// Writes the redacted text as the plan makes it, encoded a slice at a time
// into one buffer, so the redacted text is never held whole; a slice never
// ends between the halves of a surrogate pair. The text is mostly plain ASCII
// between short tokens: ASCII is copied unit by unit and only the rest goes
// through the encoder, and each token is encoded once, however often it
// stands in the text.
bool RedactionPlan::writeUtf8(const QString& text, const ByteSink& sink) const
{
    constexpr qsizetype kSlice = 1 << 20;
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Every token's bytes one after another; tokens are mostly ASCII, so
    // their length in units is about what they take.
    std::vector<std::size_t> tokenAt(tokens.size() + 1, 0);
    QByteArray tokenBytes;
    qsizetype units = 0;
    for (const QString& token : tokens)
        units += token.size();
    tokenBytes.reserve(units);
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const qsizetype at = tokenBytes.size();
        tokenBytes.resize(at + encoder.requiredSpace(tokens[t].size()));
        tokenBytes.truncate(encoder.appendToBuffer(tokenBytes.data() + at, tokens[t]) - tokenBytes.constData());
        tokenAt[t + 1] = static_cast<std::size_t>(tokenBytes.size());
    }
    if (text.size() >= kEncodeApart && usableCores() > 1) {
        // Out of memory before the first byte leaves it to the one buffer below.
        bool begun = false;
        try {
            return writeInSlices(sink, text, *this, tokenBytes, tokenAt, &begun);
        } catch (const std::bad_alloc&) {
            if (begun)
                return false;
        }
    }
    QByteArray buffer(encoder.requiredSpace(kSlice + 1) + 4096, Qt::Uninitialized);
    char* const start = buffer.data();
    char* end = start;
    auto flush = [&] {
        const auto size = static_cast<std::size_t>(end - start);
        end = start;
        return size == 0 || sink(start, size);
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
    const auto writeToken = [&](std::uint32_t token) {
        const qsizetype bytes = qsizetype(tokenAt[token + 1] - tokenAt[token]);
        if (bytes > buffer.size() - (end - start)) {
            if (!flush())
                return false;
            if (bytes > buffer.size())
                return sink(tokenBytes.constData() + tokenAt[token], std::size_t(bytes));
        }
        end = std::copy_n(tokenBytes.constData() + tokenAt[token], bytes, end);
        return true;
    };
    qsizetype copied = 0;
    for (const Replacement& r : replacements) {
        if (r.start > copied && !writeStretch(QStringView(text).sliced(copied, r.start - copied)))
            return false;
        if (!writeToken(r.token))
            return false;
        copied = r.end;
    }
    if (copied < text.size() && !writeStretch(QStringView(text).sliced(copied)))
        return false;
    return flush();
}

} // namespace veilbrook
