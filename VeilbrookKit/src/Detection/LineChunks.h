#pragma once

// Private to the detection library: runs a detector whose findings depend only
// on the lines around them over a long text in chunks, several at a time.

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionInput.h"
#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookPlatform/Parallel.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace veilbrook {

// One chunk of a text: the part whose findings it keeps (`own`, by where a
// finding starts) and the part it scans (`span`: `own` widened on both sides
// by the overlap, out to whole lines). Offsets are UTF-16, half-open.
struct LineChunk {
    TextRange own;
    TextRange span;
    friend bool operator==(const LineChunk&, const LineChunk&) = default;
};

struct LineChunkLayout {
    // Own part of a chunk, in UTF-16 units; texts up to twice this are not cut.
    // Shorter chunks would hold less working memory per thread, but each costs
    // its overlaps and its own set-up: on one core, halving them reads a long
    // text about a tenth slower.
    qsizetype chunk = 256 * 1024;
    // Lines read on each side beyond the own part, at least this many units.
    qsizetype overlap = 4096;

    // The layout in effect: the default, or VEILBROOK_TEXT_CHUNK (units per
    // chunk, at least 256) when set, which lets tests cut small texts. It never
    // depends on how many cores this process may use: where a text is cut
    // decides which words a name found in one chunk reaches, and the same text
    // must come out the same on every machine.
    static const LineChunkLayout& current();
};

// The units of `range` of `text` as a string of their own that shares the
// text's block, as a copy of the text would, instead of copying them: every
// line-local stage reads every chunk, and a copy for each would be written,
// and its pages faulted in, once per stage. The part is not followed by a
// NUL, and while it lives the block is shared, so neither the text nor the
// part is ever changed in place. A text that does not own its units gives
// them as `mid` does.
QString sharedPart(const QString& text, TextRange range);

// Cuts `text` at line ends into chunks; one chunk covering everything when the
// text is short or has no line end to cut at.
std::vector<LineChunk> lineChunks(const QString& text, const LineChunkLayout& layout);

// Runs `detectWhole` on each chunk's span (in parallel, on at most as many
// threads as this process may use), moves each finding's range back into
// `text` and keeps those that start in the chunk's own part. Each chunk's
// findings go to `keep` as one block, in the order of the chunks, as soon as
// every earlier chunk's have gone (one call at a time, from whichever thread
// finished that chunk). A short text goes to `detectWhole` as it is. The first
// failure of any chunk, or of `keep`, is rethrown (cancellation first) once all
// have stopped; no block goes to `keep` after a failure.
void detectInLineChunks(const QString& text, std::stop_token stop, const WholeTextDetect& detectWhole,
    const FindingBlocks& keep, const LineChunkLayout& layout = LineChunkLayout::current());

// The findings a call hands to `keep` as blocks, joined into one list in the
// order the blocks came; each block's room is given back once it is moved.
std::vector<DetectedEntity> joinedBlocks(const std::function<void(const FindingBlocks&)>& handOut);

// The same, with the chunks' findings joined into one list.
std::vector<DetectedEntity> detectInLineChunks(const QString& text, std::stop_token stop,
    const WholeTextDetect& detectWhole, const LineChunkLayout& layout = LineChunkLayout::current());

// One detector's part of a pass run by detectInStages: a line-local
// detector's findings over one text, run on each chunk of a long text (or on
// the whole of a short one), or else the detector run once over the whole
// text, handing in its blocks.
struct TextStage {
    WholeTextDetect lineLocal;
    std::function<void(const FindingBlocks&)> whole;
};

// A block of findings as a hand-in made it ready to be kept.
struct ReadyBlock {
    virtual ~ReadyBlock() = default;
};

// Where the stages' findings go, in the order of the stages and, within one,
// in the order they were found: `begin(stage)`, then its blocks to `keep`,
// then `end(stage, failure)`, the stage's first failure or null. Calls come
// one at a time, from whichever thread finished the work that let them.
struct StageHandIn {
    std::function<void(std::size_t)> begin;
    FindingBlocks keep;
    std::function<void(std::size_t, std::exception_ptr)> end;
    // When set, each block goes first to `ready`, on the thread that found it
    // and outside the lock that keeps the calls above one at a time, and what
    // it makes of the block goes in its turn to `keepReady` instead of `keep`:
    // work on a block that needs nothing but the block is then done on the
    // threads in parallel. A failure of `ready` is a failure of the stage.
    std::function<std::unique_ptr<ReadyBlock>(std::vector<DetectedEntity>&&)> ready;
    std::function<void(std::unique_ptr<ReadyBlock>)> keepReady;
};

// Runs the stages over `text` as one queue of work, on at most as many
// threads as this process may use: a stage's work starts while the stage
// before it is still being finished, so no core waits for the last chunk of
// each. A stage that is not line-local runs on the calling thread, as it would
// on its own; a long text that has no line end to cut at is read by one stage
// at a time, on that thread. A stage fails as a whole: its first failure (cancellation first, or
// cancellation when `stop` was requested, for one read in chunks) goes to
// `end`, and none of its blocks go to `keep` after a block failed there. When
// `end` throws, nothing more is handed in, and its exception is rethrown once
// every thread has stopped.
void detectInStages(const QString& text, std::stop_token stop, const std::vector<TextStage>& stages,
    const StageHandIn& handIn, const LineChunkLayout& layout = LineChunkLayout::current());

// The same over the text of `input`; nothing for an empty text or another
// kind of input. What the line-local detectors do for `detect` and
// `detectInBlocks`.
std::vector<DetectedEntity> detectLineLocal(
    const DetectionInput& input, std::stop_token stop, const WholeTextDetect& detectWhole);
void detectLineLocal(
    const DetectionInput& input, std::stop_token stop, const WholeTextDetect& detectWhole, const FindingBlocks& keep);

} // namespace veilbrook
