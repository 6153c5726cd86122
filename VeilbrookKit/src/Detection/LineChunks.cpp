#include "Detection/LineChunks.h"

#include "VeilbrookKit/Error.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace veilbrook {

namespace {

bool isLineEnd(char16_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The start of the line holding `at` (a position after a line end, or 0).
qsizetype lineStartAtOrBefore(const QString& text, qsizetype at)
{
    // Between the two halves of a CR LF pair: the pair ends the line before.
    if (at > 0 && at < text.size() && text.at(at - 1) == u'\r' && text.at(at) == u'\n')
        --at;
    while (at > 0 && !isLineEnd(text.at(at - 1).unicode()))
        --at;
    return at;
}

// The first line start at or after `at` (a CR LF pair is one line end), or
// the text's length.
qsizetype lineStartAtOrAfter(const QString& text, qsizetype at)
{
    const qsizetype n = text.size();
    if (at <= 0)
        return 0;
    while (at < n && !isLineEnd(text.at(at - 1).unicode()))
        ++at;
    if (at < n && text.at(at - 1) == u'\r' && text.at(at) == u'\n')
        ++at;
    return std::min(at, n);
}

} // namespace

const LineChunkLayout& LineChunkLayout::current()
{
    static const LineChunkLayout layout = [] {
        LineChunkLayout l;
        // Every thread holds the working memory of the chunk it reads, several
        // times the chunk's own size, and the first touch of each page of it
        // is a fault. With a thread per core, shorter chunks keep that memory
        // (and its faults) to about half for a few percent more reading in the
        // overlaps; on one thread the longer chunks cost less.
        if (usableCores() > 1)
            l.chunk /= 2;
        bool ok = false;
        const qsizetype units = qEnvironmentVariable("VEILBROOK_TEXT_CHUNK").toLongLong(&ok);
        if (ok && units > 0) {
            l.chunk = std::max<qsizetype>(units, 256);
            l.overlap = std::min(l.overlap, l.chunk);
        }
        return l;
    }();
    return layout;
}

std::vector<LineChunk> lineChunks(const QString& text, const LineChunkLayout& layout)
{
    const qsizetype n = text.size();
    std::vector<LineChunk> chunks;
    if (n <= 2 * layout.chunk) {
        chunks.push_back({ { 0, n }, { 0, n } });
        return chunks;
    }
    qsizetype start = 0;
    while (start < n) {
        qsizetype end
            = n - start <= layout.chunk + layout.chunk / 2 ? n : lineStartAtOrAfter(text, start + layout.chunk);
        if (end <= start)
            end = n;
        chunks.push_back({ { start, end }, {} });
        start = end;
    }
    for (LineChunk& c : chunks)
        c.span = { lineStartAtOrBefore(text, std::max<qsizetype>(0, c.own.start - layout.overlap)),
            lineStartAtOrAfter(text, std::min(n, c.own.end + layout.overlap)) };
    return chunks;
}

void detectInLineChunks(const QString& text, std::stop_token stop, const WholeTextDetect& detectWhole,
    const FindingBlocks& keep, const LineChunkLayout& layout)
{
    const std::vector<LineChunk> chunks = lineChunks(text, layout);
    if (chunks.size() == 1) {
        keep(detectWhole(text, stop));
        return;
    }

    // Chunks found ahead of an earlier one wait here for their turn.
    std::vector<std::vector<DetectedEntity>> waiting(chunks.size());
    std::vector<bool> ready(chunks.size(), false);
    std::size_t handedIn = 0;
    std::mutex keepLock;
    std::atomic<std::size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::mutex errorLock;
    std::exception_ptr error;
    bool cancelled = false;

    auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= chunks.size() || failed.load())
                return;
            const LineChunk& c = chunks[k];
            try {
                std::vector<DetectedEntity> found = detectWhole(text.mid(c.span.start, c.span.length()), stop);
                // Kept in place, in order: those of the text that start in the own part.
                auto kept = found.begin();
                for (DetectedEntity& f : found) {
                    if (f.locus.isText()) {
                        const TextRange r = f.locus.range();
                        const TextRange moved { r.start + c.span.start, r.end + c.span.start };
                        if (moved.start < c.own.start || moved.start >= c.own.end)
                            continue;
                        f.locus = Locus::text(moved);
                    }
                    if (&*kept != &f)
                        *kept = std::move(f);
                    ++kept;
                }
                found.erase(kept, found.end());
                const std::lock_guard lock(keepLock);
                waiting[k] = std::move(found);
                ready[k] = true;
                while (handedIn < chunks.size() && ready[handedIn] && !failed.load()) {
                    try {
                        keep(std::move(waiting[handedIn]));
                    } catch (...) {
                        // Marked while the lock is held, so no other thread
                        // hands in a block after this one failed.
                        failed = true;
                        throw;
                    }
                    std::vector<DetectedEntity>().swap(waiting[handedIn]);
                    ++handedIn;
                }
            } catch (const Cancelled&) {
                const std::lock_guard lock(errorLock);
                if (!cancelled)
                    error = std::current_exception();
                cancelled = true;
                failed = true;
            } catch (...) {
                const std::lock_guard lock(errorLock);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    };

    const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(usableCores()), chunks.size()));
    {
        std::vector<std::jthread> workers;
        workers.reserve(static_cast<std::size_t>(threads - 1));
        try {
            for (int t = 1; t < threads; ++t)
                workers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than hoped: the ones running, and this one, share the chunks.
        }
        work();
    }
    if (error) {
        // A pass that was stopped ends as cancelled, whichever chunk failed first.
        throwIfStopped(stop);
        std::rethrow_exception(error);
    }
}

std::vector<DetectedEntity> detectInLineChunks(
    const QString& text, std::stop_token stop, const WholeTextDetect& detectWhole, const LineChunkLayout& layout)
{
    std::vector<std::vector<DetectedEntity>> blocks;
    detectInLineChunks(
        text, stop, detectWhole, [&](std::vector<DetectedEntity>&& block) { blocks.push_back(std::move(block)); },
        layout);
    if (blocks.size() == 1)
        return std::move(blocks.front());
    std::size_t total = 0;
    for (const auto& block : blocks)
        total += block.size();
    std::vector<DetectedEntity> out;
    out.reserve(total);
    for (auto& block : blocks) {
        out.insert(out.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
        std::vector<DetectedEntity>().swap(block);
    }
    return out;
}

std::vector<DetectedEntity> detectLineLocal(
    const DetectionInput& input, std::stop_token stop, const WholeTextDetect& detectWhole)
{
    const QString* text = input.textValue();
    if (!text || text->isEmpty())
        return {};
    return detectInLineChunks(*text, stop, detectWhole);
}

void detectLineLocal(
    const DetectionInput& input, std::stop_token stop, const WholeTextDetect& detectWhole, const FindingBlocks& keep)
{
    const QString* text = input.textValue();
    if (!text || text->isEmpty())
        return;
    detectInLineChunks(*text, stop, detectWhole, keep);
}

} // namespace veilbrook
