#include "Detection/LineChunks.h"

#include "VeilbrookKit/Error.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using namespace veilbrook;

namespace {

QString lines(int count, const QString& line)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << line.arg(i);
    return out.join(u'\n') + u'\n';
}

bool isLineStart(const QString& text, qsizetype at)
{
    if (at == 0 || at == text.size())
        return true;
    const char16_t before = text.at(at - 1).unicode();
    const bool afterEnd = before == u'\n' || before == u'\r' || before == 0x2028;
    return afterEnd && !(before == u'\r' && text.at(at) == u'\n');
}

// Reports every occurrence of "ID-" followed by digits, and the line it is in.
std::vector<DetectedEntity> findIds(const QString& text, std::stop_token)
{
    std::vector<DetectedEntity> out;
    for (qsizetype at = text.indexOf(u"ID-"); at >= 0; at = text.indexOf(u"ID-", at + 1)) {
        qsizetype end = at + 3;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        out.push_back(DetectedEntity::make(
            EntityType::Kind::mrn, text.mid(at, end - at), 0.9, DetectionSource::regex, Locus::text({ at, end })));
    }
    return out;
}

// The same, slow on the chunk that starts the text, so that it ends last.
std::vector<DetectedEntity> slowFirst(const QString& chunk, std::stop_token stop)
{
    if (chunk.startsWith(u"row 0:"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return findIds(chunk, stop);
}

} // namespace

TEST(LineChunks, ShortTextsAndTextsWithoutLineEndsStayWhole)
{
    const LineChunkLayout layout { 100, 20 };
    const QString shortText = lines(5, QStringLiteral("line %1"));
    EXPECT_EQ(lineChunks(shortText, layout),
        (std::vector<LineChunk> { { { 0, shortText.size() }, { 0, shortText.size() } } }));
    const QString oneLine(1000, u'x');
    EXPECT_EQ(lineChunks(oneLine, layout).size(), 1u);
}

TEST(LineChunks, ChunksTileTheTextAtLineStartsAndReadWholeLinesAround)
{
    const LineChunkLayout layout { 100, 30 };
    for (const QString& ending : { QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\u2028") }) {
        QString text = lines(200, QStringLiteral("patient %1 seen, ID-%1 noted")).replace(u'\n', ending);
        const auto chunks = lineChunks(text, layout);
        ASSERT_GT(chunks.size(), 10u);
        qsizetype at = 0;
        for (const LineChunk& c : chunks) {
            EXPECT_EQ(c.own.start, at);
            EXPECT_TRUE(isLineStart(text, c.own.end));
            EXPECT_TRUE(isLineStart(text, c.span.start));
            EXPECT_TRUE(isLineStart(text, c.span.end));
            EXPECT_LE(c.span.start, std::max<qsizetype>(0, c.own.start - layout.overlap));
            EXPECT_GE(c.span.end, std::min(text.size(), c.own.end + layout.overlap));
            at = c.own.end;
        }
        EXPECT_EQ(at, text.size());
    }
}

// Every finding comes back once, at its place in the whole text, however the
// chunks fall: the same list as a run over the whole text.
TEST(LineChunks, FindingsMatchAWholeRunExactlyOnce)
{
    const QString text = lines(3000, QStringLiteral("row %1: ID-%1 and ID-9%1 here"));
    const LineChunkLayout layout { 500, 100 };
    ASSERT_GT(lineChunks(text, layout).size(), 50u);
    const auto whole = findIds(text, {});
    const auto inChunks = detectInLineChunks(text, {}, findIds, layout);
    ASSERT_EQ(inChunks.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(inChunks[i].locus, whole[i].locus) << i;
        EXPECT_EQ(inChunks[i].value, whole[i].value) << i;
    }
}

// Each chunk's findings come as one block, in the order of the chunks even
// when a later chunk is done first, and never two blocks at once.
TEST(LineChunks, ChunksHandInTheirFindingsInOrderOneBlockAtATime)
{
    const QString text = lines(3000, QStringLiteral("row %1: ID-%1 and ID-9%1 here"));
    const LineChunkLayout layout { 500, 100 };
    const auto chunks = lineChunks(text, layout);
    std::vector<std::vector<DetectedEntity>> blocks;
    std::atomic<int> inside { 0 };
    bool together = false;
    detectInLineChunks(
        text, {}, slowFirst,
        [&](std::vector<DetectedEntity>&& block) {
            together = together || ++inside > 1;
            blocks.push_back(std::move(block));
            --inside;
        },
        layout);
    EXPECT_FALSE(together);
    ASSERT_EQ(blocks.size(), chunks.size());
    const auto whole = findIds(text, {});
    std::size_t at = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        for (const DetectedEntity& f : blocks[k]) {
            EXPECT_GE(f.locus.range().start, chunks[k].own.start);
            EXPECT_LT(f.locus.range().start, chunks[k].own.end);
            ASSERT_LT(at, whole.size());
            EXPECT_EQ(f.locus, whole[at++].locus);
        }
    }
    EXPECT_EQ(at, whole.size());

    // A hand-in that fails stops the run: nothing comes after it, and its
    // failure is what the run throws.
    int handedIn = 0;
    EXPECT_THROW(detectInLineChunks(
                     text, {}, findIds,
                     [&](std::vector<DetectedEntity>&&) {
                         if (++handedIn == 2)
                             throw std::runtime_error("full");
                     },
                     layout),
        std::runtime_error);
    EXPECT_EQ(handedIn, 2);
}

TEST(LineChunks, AFailingChunkFailsTheWholeRunAndCancellationComesFirst)
{
    const QString text = lines(3000, QStringLiteral("row %1: ID-%1"));
    const LineChunkLayout layout { 500, 100 };
    std::atomic<int> calls { 0 };
    auto failing = [&](const QString& chunk, std::stop_token stop) {
        if (++calls == 3)
            throw std::runtime_error("out of patience");
        return findIds(chunk, stop);
    };
    EXPECT_THROW(detectInLineChunks(text, {}, failing, layout), std::runtime_error);

    // A cancelled pass ends as cancelled, whatever else failed on the way.
    std::stop_source source;
    source.request_stop();
    auto cancelling = [&](const QString& chunk, std::stop_token stop) -> std::vector<DetectedEntity> {
        if (chunk.contains(u"row 1500:"))
            throw std::runtime_error("a failure beside the cancellation");
        throwIfStopped(stop);
        return findIds(chunk, stop);
    };
    EXPECT_THROW(detectInLineChunks(text, source.get_token(), cancelling, layout), Cancelled);
}

namespace {

// What a run of stages handed in, as it came: "begin s", "keep s n" (a block
// of n findings of stage s), "end s" or "end s: failure".
struct StageLog {
    std::vector<std::string> events;
    std::vector<std::vector<DetectedEntity>> blocks;
    std::size_t stage = 0;
    std::atomic<int> inside { 0 };
    bool together = false;

    StageHandIn handIn(std::function<void(std::size_t, std::exception_ptr)> onEnd = {})
    {
        return { [this](std::size_t s) {
                    stage = s;
                    events.push_back("begin " + std::to_string(s));
                },
            [this](std::vector<DetectedEntity>&& block) {
                together = together || ++inside > 1;
                events.push_back("keep " + std::to_string(stage));
                blocks.push_back(std::move(block));
                --inside;
            },
            [this, onEnd](std::size_t s, std::exception_ptr failure) {
                std::string event = "end " + std::to_string(s);
                if (failure) {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const std::exception& e) {
                        event += std::string(": ") + e.what();
                    }
                }
                events.push_back(event);
                if (onEnd)
                    onEnd(s, failure);
            } };
    }
};

} // namespace

// Every stage's blocks come between its begin and end, stage after stage,
// each line-local stage's chunk by chunk, even when later work is done first;
// a stage that is not line-local runs on the calling thread.
TEST(LineChunks, StagesHandInStageByStageInOrder)
{
    const QString text = lines(3000, QStringLiteral("row %1: ID-%1 and ID-9%1 here"));
    const LineChunkLayout layout { 500, 100 };
    const auto chunks = lineChunks(text, layout);
    std::thread::id wholeRanOn;
    const std::vector<TextStage> stages {
        { slowFirst, {} },
        { {},
            [&](const FindingBlocks& keep) {
                wholeRanOn = std::this_thread::get_id();
                keep(findIds(text.first(100), {}));
                keep({});
            } },
        { findIds, {} },
    };
    StageLog log;
    detectInStages(text, {}, stages, log.handIn(), layout);
    EXPECT_FALSE(log.together);
    EXPECT_EQ(wholeRanOn, std::this_thread::get_id());

    std::vector<std::string> expected { "begin 0" };
    expected.insert(expected.end(), chunks.size(), "keep 0");
    expected.insert(expected.end(), { "end 0", "begin 1", "keep 1", "keep 1", "end 1", "begin 2" });
    expected.insert(expected.end(), chunks.size(), "keep 2");
    expected.push_back("end 2");
    EXPECT_EQ(log.events, expected);

    const auto whole = findIds(text, {});
    for (const std::size_t first : { std::size_t(0), chunks.size() + 2 }) {
        std::size_t at = 0;
        for (std::size_t k = 0; k < chunks.size(); ++k)
            for (const DetectedEntity& f : log.blocks[first + k]) {
                ASSERT_LT(at, whole.size());
                EXPECT_EQ(f.locus, whole[at++].locus);
            }
        EXPECT_EQ(at, whole.size());
    }

    // A short text is not cut: each stage's work is one call over all of it.
    const QString shortText = lines(3, QStringLiteral("row %1: ID-%1"));
    StageLog small;
    detectInStages(shortText, {}, { { findIds, {} }, { findIds, {} } }, small.handIn(), layout);
    EXPECT_EQ(small.events, (std::vector<std::string> { "begin 0", "keep 0", "end 0", "begin 1", "keep 1", "end 1" }));
    EXPECT_EQ(small.blocks[0].size(), 3u);
}

// A stage fails alone: its first failure goes to its end and no block of it
// comes after one failed; the stages after it still run. Cancellation comes
// first in a stage read in chunks; an end that throws ends the whole run.
TEST(LineChunks, AStageFailsAloneUnlessItsEndThrows)
{
    const QString text = lines(3000, QStringLiteral("row %1: ID-%1"));
    const LineChunkLayout layout { 500, 100 };
    const auto chunks = lineChunks(text, layout);
    auto failingAt1500 = [](const QString& chunk, std::stop_token stop) -> std::vector<DetectedEntity> {
        if (chunk.contains(u"row 1500:"))
            throw std::runtime_error("out of patience");
        return findIds(chunk, stop);
    };
    const std::vector<TextStage> stages {
        { failingAt1500, {} },
        { {}, [](const FindingBlocks&) { throw std::runtime_error("no field found"); } },
        { findIds, {} },
    };
    StageLog log;
    detectInStages(text, {}, stages, log.handIn(), layout);
    const auto end0 = std::find(log.events.begin(), log.events.end(), "end 0: out of patience");
    ASSERT_NE(end0, log.events.end());
    EXPECT_LT(std::count(log.events.begin(), end0, "keep 0"), std::ptrdiff_t(chunks.size()));
    const std::vector<std::string> after(end0 + 1, log.events.end());
    std::vector<std::string> expected { "begin 1", "end 1: no field found", "begin 2" };
    expected.insert(expected.end(), chunks.size(), "keep 2");
    expected.push_back("end 2");
    EXPECT_EQ(after, expected);

    std::stop_source source;
    source.request_stop();
    StageLog stopped;
    detectInStages(text, source.get_token(), { { failingAt1500, {} } }, stopped.handIn(), layout);
    EXPECT_EQ(stopped.events.back(), "end 0: cancelled");

    StageLog ended;
    EXPECT_THROW(detectInStages(text, {}, stages, ended.handIn([](std::size_t, std::exception_ptr failure) {
        if (failure)
            std::rethrow_exception(failure);
    }),
                     layout),
        std::runtime_error);
    EXPECT_EQ(ended.events.back(), "end 0: out of patience");
}

namespace {

// A block as a hand-in's `ready` made it.
struct Readied : ReadyBlock {
    std::vector<DetectedEntity> found;
};

// The log's hand-in, with each block first made ready by `ready` (which may
// fail) and then kept through the log's `keep`.
StageHandIn readyingHandIn(StageLog& log, std::atomic<int>& madeApart, std::function<void(const DetectedEntity&)> check)
{
    StageHandIn handIn = log.handIn();
    const std::thread::id caller = std::this_thread::get_id();
    handIn.ready = [check, caller, &madeApart](std::vector<DetectedEntity>&& found) -> std::unique_ptr<ReadyBlock> {
        for (const DetectedEntity& f : found)
            check(f);
        auto out = std::make_unique<Readied>();
        out->found = std::move(found);
        if (std::this_thread::get_id() != caller)
            ++madeApart;
        return out;
    };
    handIn.keepReady = [keep = handIn.keep](
                           std::unique_ptr<ReadyBlock> block) { keep(std::move(static_cast<Readied&>(*block).found)); };
    return handIn;
}

} // namespace

// With a `ready`, blocks are made ready on the threads that found them and
// kept in the same order as without; a block that cannot be made ready fails
// its stage as a failure to find it would.
TEST(LineChunks, ReadyBlocksAreMadeWhereFoundAndKeptInOrder)
{
    const QString text = lines(3000, QStringLiteral("row %1: ID-%1 and ID-9%1 here"));
    const LineChunkLayout layout { 500, 100 };
    const auto chunks = lineChunks(text, layout);
    const std::vector<TextStage> stages {
        { slowFirst, {} },
        { {},
            [&](const FindingBlocks& keep) {
                keep(findIds(text.first(100), {}));
                keep({});
            } },
        { findIds, {} },
    };
    StageLog plain;
    detectInStages(text, {}, stages, plain.handIn(), layout);
    StageLog readied;
    std::atomic<int> madeApart { 0 };
    detectInStages(text, {}, stages, readyingHandIn(readied, madeApart, [](const DetectedEntity&) {}), layout);
    EXPECT_FALSE(readied.together);
    EXPECT_EQ(readied.events, plain.events);
    ASSERT_EQ(readied.blocks.size(), plain.blocks.size());
    for (std::size_t b = 0; b < plain.blocks.size(); ++b) {
        ASSERT_EQ(readied.blocks[b].size(), plain.blocks[b].size());
        for (std::size_t i = 0; i < plain.blocks[b].size(); ++i)
            EXPECT_EQ(readied.blocks[b][i].locus, plain.blocks[b][i].locus);
    }
    if (usableCores() > 1) {
        EXPECT_GT(madeApart.load(), 0);
    }

    StageLog failing;
    detectInStages(text, {}, { { findIds, {} }, { findIds, {} } },
        readyingHandIn(failing, madeApart,
            [](const DetectedEntity& f) {
                if (f.value == u"ID-1500")
                    throw std::runtime_error("not ready");
            }),
        layout);
    const auto end0 = std::find(failing.events.begin(), failing.events.end(), "end 0: not ready");
    ASSERT_NE(end0, failing.events.end());
    EXPECT_LT(std::count(failing.events.begin(), end0, "keep 0"), std::ptrdiff_t(chunks.size()));
    EXPECT_EQ(failing.events.back(), "end 1: not ready");
}

// A stage reads each chunk as its span's units, whether the text owns them or
// not; a stage that changes its chunk changes neither the text nor the chunk
// another stage reads, and none of the text stays held once the run is done.
TEST(LineChunks, ChunksAreTheirSpansAndChangingOneChangesNothingElse)
{
    const QString owned = lines(3000, QStringLiteral("row %1: ID-%1 and ID-9%1 here"));
    const QString raw = QString::fromRawData(owned.constData(), owned.size());
    const LineChunkLayout layout { 500, 100 };
    const auto chunks = lineChunks(owned, layout);
    ASSERT_GT(chunks.size(), 50u);
    for (const QString* text : { &owned, &raw }) {
        SCOPED_TRACE(text == &owned ? "owned" : "raw");
        const QString before(text->constData(), text->size());
        std::atomic<int> wrong { 0 };
        // Finds nothing, and overwrites its copy of the chunk with a line of its own.
        auto overwrite = [&](const QString& chunk, std::stop_token) -> std::vector<DetectedEntity> {
            const auto at = std::find_if(chunks.begin(), chunks.end(), [&](const LineChunk& c) {
                return c.span.length() == chunk.size()
                    && QStringView(*text).sliced(c.span.start, c.span.length()) == chunk;
            });
            wrong += at == chunks.end();
            QString mine = chunk;
            mine.replace(0, 3, QStringLiteral("ID-"));
            mine[mine.size() - 1] = u'7';
            wrong += mine.size() != chunk.size() || chunk.startsWith(u"ID-");
            return {};
        };
        StageLog log;
        detectInStages(*text, {}, { { overwrite, {} }, { findIds, {} }, { overwrite, {} } }, log.handIn(), layout);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(*text, before);
        const auto whole = findIds(before, {});
        std::vector<DetectedEntity> found;
        for (std::size_t k = 0; k < chunks.size(); ++k)
            for (DetectedEntity& f : log.blocks[chunks.size() + k])
                found.push_back(std::move(f));
        ASSERT_EQ(found.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(found[i].locus, whole[i].locus) << i;
            EXPECT_EQ(found[i].value, whole[i].value) << i;
        }
    }
    EXPECT_TRUE(owned.isDetached());
}

// A part of a text has the units of its range and shares the text's block;
// a text that does not own its units gives them as `mid` does.
TEST(LineChunks, APartSharesTheTextsBlock)
{
    const QString literal = QStringLiteral("first line\nsecond line\n");
    const QString text = QString::fromLatin1("first line\nsecond line\n");
    const QString raw = QString::fromRawData(text.constData(), text.size());
    for (const TextRange range :
        { TextRange { 0, 0 }, TextRange { 0, 10 }, TextRange { 11, 23 }, TextRange { 0, 23 } }) {
        const QString part = sharedPart(text, range);
        EXPECT_EQ(part, text.mid(range.start, range.length()));
        EXPECT_EQ(part.constData(), text.constData() + range.start);
        EXPECT_TRUE(part.isSharedWith(text));
        EXPECT_EQ(sharedPart(raw, range), part);
        EXPECT_EQ(sharedPart(literal, range), part);
    }
    EXPECT_TRUE(text.isDetached());
}
