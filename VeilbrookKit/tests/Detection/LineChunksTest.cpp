#include "Detection/LineChunks.h"

#include "VeilbrookKit/Error.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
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
    auto slowFirst = [](const QString& chunk, std::stop_token stop) {
        if (chunk.startsWith(u"row 0:"))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return findIds(chunk, stop);
    };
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
