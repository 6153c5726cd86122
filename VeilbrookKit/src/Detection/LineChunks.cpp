#include "Detection/LineChunks.h"

#include "Detection/LanguageSupport.h"
#include "VeilbrookKit/Error.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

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

// The findings of `detectWhole` over the span of `c`, moved into `text`:
// those of the text that start in the chunk's own part, in place, in order.
std::vector<DetectedEntity> chunkFindings(
    const QString& text, const LineChunk& c, std::stop_token stop, const WholeTextDetect& detectWhole)
{
    std::vector<DetectedEntity> found = detectWhole(sharedPart(text, c.span), stop);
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
    return found;
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QString sharedPart(const QString& text, TextRange range)
{
    QString::DataPointer whole = text.data_ptr();
    if (!whole.isMutable())
        return text.mid(range.start, range.length());
    whole.ref(); // the part's own reference
    return QString(QString::DataPointer(whole.d_ptr(), whole.data() + range.start, range.length()));
}

const LineChunkLayout& LineChunkLayout::current()
{
    static const LineChunkLayout layout = [] {
        LineChunkLayout l;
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
                std::vector<DetectedEntity> found = chunkFindings(text, c, stop, detectWhole);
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

    inParallel(
        std::min<std::size_t>(static_cast<std::size_t>(usableCores()), chunks.size()), [&](std::size_t) { work(); });
    if (error) {
        // A pass that was stopped ends as cancelled, whichever chunk failed first.
        throwIfStopped(stop);
        std::rethrow_exception(error);
    }
}

void detectInStages(const QString& text, std::stop_token stop, const std::vector<TextStage>& stages,
    const StageHandIn& handIn, const LineChunkLayout& layout)
{
    const std::vector<LineChunk> chunks = lineChunks(text, layout);
    // The languages found for the chunks are kept for the stages after the
    // first that reads them, and let go with the last.
    struct ForgetChunkSpans {
        const QString& text;
        bool cut;
        ~ForgetChunkSpans()
        {
            if (cut)
                LanguageSupport::forgetSpansOf(text);
        }
    } forgetChunkSpans { text, chunks.size() > 1 };
    // The work, stage by stage: each chunk of a line-local stage when the
    // text is cut, else the stage at once.
    struct Work {
        std::size_t stage;
        std::size_t chunk;
    };
    std::vector<Work> queue;
    std::vector<std::size_t> firstOf(stages.size());
    std::vector<std::size_t> lastOf(stages.size());
    const auto inChunks = [&](std::size_t stage) { return stages[stage].lineLocal && chunks.size() > 1; };
    for (std::size_t s = 0; s < stages.size(); ++s) {
        firstOf[s] = queue.size();
        for (std::size_t k = 0; k < (inChunks(s) ? chunks.size() : 1); ++k)
            queue.push_back({ s, k });
        lastOf[s] = queue.size() - 1;
    }

    // Blocks found ahead of earlier work wait here for their turn, as found
    // or, with handIn.ready, as made ready.
    struct Blocks {
        std::vector<std::vector<DetectedEntity>> found;
        std::vector<std::unique_ptr<ReadyBlock>> ready;
    };
    std::vector<Blocks> waiting(queue.size());
    std::vector<char> ready(queue.size(), 0);
    std::size_t handedIn = 0;
    std::vector<std::exception_ptr> failures(stages.size());
    std::vector<char> cancelled(stages.size(), 0);
    std::vector<std::atomic<bool>> failed(stages.size());
    std::mutex lock;
    std::atomic<bool> ended { false };
    std::exception_ptr ending;

    // Under the lock: the stage's first failure stays, unless a cancellation comes.
    auto fail = [&](std::size_t stage, std::exception_ptr failure) {
        if (isCancellation(failure)) {
            if (!cancelled[stage])
                failures[stage] = std::move(failure);
            cancelled[stage] = 1;
        } else if (!failures[stage]) {
            failures[stage] = std::move(failure);
        }
        failed[stage] = true;
    };

    // Under the lock: hands in what is ready, in order.
    auto handInReady = [&] {
        while (!ended && handedIn < queue.size() && ready[handedIn]) {
            const std::size_t stage = queue[handedIn].stage;
            try {
                if (handedIn == firstOf[stage])
                    handIn.begin(stage);
                // Each block is kept until one fails the stage.
                const auto keepEach = [&](auto& blocks, const auto& keep) {
                    for (auto& block : blocks) {
                        if (failed[stage])
                            break;
                        try {
                            keep(std::move(block));
                        } catch (...) {
                            fail(stage, std::current_exception());
                        }
                    }
                };
                keepEach(waiting[handedIn].found, handIn.keep);
                keepEach(waiting[handedIn].ready, handIn.keepReady);
                Blocks().found.swap(waiting[handedIn].found);
                Blocks().ready.swap(waiting[handedIn].ready);
                if (handedIn == lastOf[stage]) {
                    std::exception_ptr failure = failures[stage];
                    // A stage read in chunks that was stopped ends as
                    // cancelled, whichever chunk failed first.
                    if (failure && inChunks(stage) && stop.stop_requested())
                        failure = std::make_exception_ptr(Cancelled());
                    handIn.end(stage, std::move(failure));
                }
            } catch (...) {
                ending = std::current_exception();
                ended = true;
                return;
            }
            ++handedIn;
        }
    };

    // Does the work at `at` in the queue and hands in what is ready.
    auto run = [&](std::size_t at) {
        const Work& w = queue[at];
        const TextStage& stage = stages[w.stage];
        Blocks blocks;
        if (!failed[w.stage]) {
            try {
                if (inChunks(w.stage))
                    blocks.found.push_back(chunkFindings(text, chunks[w.chunk], stop, stage.lineLocal));
                else if (stage.lineLocal)
                    blocks.found.push_back(stage.lineLocal(text, stop));
                else
                    // A stage that hands in several blocks has each made ready
                    // as it comes, so that it is not held twice meanwhile.
                    stage.whole([&](std::vector<DetectedEntity>&& block) {
                        if (handIn.ready)
                            blocks.ready.push_back(handIn.ready(std::move(block)));
                        else
                            blocks.found.push_back(std::move(block));
                    });
                if (handIn.ready) {
                    blocks.ready.reserve(blocks.found.size());
                    for (std::vector<DetectedEntity>& block : blocks.found)
                        blocks.ready.push_back(handIn.ready(std::move(block)));
                    blocks.found.clear();
                }
            } catch (...) {
                blocks = Blocks();
                const std::lock_guard guard(lock);
                fail(w.stage, std::current_exception());
            }
        }
        const std::lock_guard guard(lock);
        waiting[at] = std::move(blocks);
        ready[at] = 1;
        handInReady();
    };

    // A stage that is not line-local runs on this thread, as it would on its
    // own: what it keeps per thread (the pass a user rule's time-out counts
    // against, for one) is this thread's. Any thread takes the rest in turn.
    std::vector<std::size_t> anyThread;
    std::vector<std::size_t> thisThread;
    for (std::size_t at = 0; at < queue.size(); ++at)
        (stages[queue[at].stage].lineLocal ? anyThread : thisThread).push_back(at);
    std::atomic<std::size_t> next { 0 };
    auto takeInTurn = [&] {
        for (std::size_t k = next++; k < anyThread.size() && !ended; k = next++)
            run(anyThread[k]);
    };
    // A long text that could not be cut is read by one stage at a time: each
    // holds working memory several times the text's size while it reads it.
    const bool oneAtATime = chunks.size() == 1 && text.size() > 2 * layout.chunk;
    const std::size_t threads
        = oneAtATime ? 1 : std::min<std::size_t>(static_cast<std::size_t>(usableCores()), anyThread.size() + 1);
    if (threads == 1) {
        for (std::size_t at = 0; at < queue.size() && !ended; ++at)
            run(at);
    } else {
        // The first part is this thread's; a part no other thread takes
        // finds nothing left to take.
        inParallel(threads, [&](std::size_t part) {
            for (std::size_t k = 0; part == 0 && k < thisThread.size() && !ended; ++k)
                run(thisThread[k]);
            takeInTurn();
        });
    }
    if (ending)
        std::rethrow_exception(ending);
}

std::vector<DetectedEntity> detectInLineChunks(
    const QString& text, std::stop_token stop, const WholeTextDetect& detectWhole, const LineChunkLayout& layout)
{
    return joinedBlocks([&](const FindingBlocks& keep) { detectInLineChunks(text, stop, detectWhole, keep, layout); });
}

std::vector<DetectedEntity> joinedBlocks(const std::function<void(const FindingBlocks&)>& handOut)
{
    std::vector<std::vector<DetectedEntity>> blocks;
    handOut([&](std::vector<DetectedEntity>&& block) { blocks.push_back(std::move(block)); });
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
