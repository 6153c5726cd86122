#pragma once

// Private to the detection library: a text as a reader sees it on screen,
// for the detectors to scan.

#include "VeilbrookKit/Locus.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace veilbrook {

// A text with what hides an identifier from the detectors folded away, and a
// map from ranges of the folded text back to ranges of the text itself:
// - NUL, format characters (category Cf: zero-width space and joiners, word
//   joiner, soft hyphen, byte-order marks, bidirectional marks and controls)
//   and other default-ignorable characters are dropped, as a screen draws
//   them (not at all). A run of them between a lower-case letter and an
//   upper-case one is read as one space, the word break it stands for;
// - every space separator (no-break, thin, narrow, ideographic spaces) is an
//   ASCII space;
// - fullwidth forms of ASCII (U+FF01 to U+FF5E) are their ASCII characters,
//   save those that delimit the fields of JSON and delimited files (quotes,
//   comma, semicolon, bar, backslash, brackets and braces), which stay as
//   written so that the folded text parses as the text itself does.
// The text itself is never changed; every finding over the folded text is
// carried back to the characters it came from.
class FoldedText {
public:
    // Nothing when the text holds nothing to fold: then it is read as it is,
    // with no copy and no map. Throws Error for a text to fold of 2^31 units
    // or more.
    static std::optional<FoldedText> of(const QString& text);

    const QString& text() const { return m_text; }

    // The range of the text itself that holds `folded`, widened over the
    // dropped characters inside it and at both of its ends, so that an
    // invisible character inside or against an identifier is covered with
    // it (save one at the very start of the text, which joins nothing).
    TextRange original(const TextRange& folded) const;

    // Where the ranges carried back last stood among the dropped runs. Ranges carried back one after another
    // mostly stand near one another: each is found by steps out from the last rather than over every run.
    struct Hint {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    // `original`, found from `hint`, which is left where this range stands.
    TextRange original(const TextRange& folded, Hint& hint) const;

private:
    // A run of dropped characters: where it lies in the folded text, where it
    // lies in the text itself, and its length there; `spacer` when the run is
    // read as one space.
    struct Run {
        std::uint32_t folded;
        std::uint32_t original;
        std::uint32_t length : 31;
        std::uint32_t spacer : 1;

        qsizetype foldedEnd() const { return qsizetype(folded) + (spacer ? 1 : 0); }
        qsizetype originalEnd() const { return qsizetype(original) + qsizetype(length); }
    };
    qsizetype originalStart(qsizetype folded) const;
    qsizetype originalEnd(qsizetype folded) const;
    // The same, given the first run ending after `folded` (`after`) or starting at or after it (`from`).
    qsizetype originalStartAt(qsizetype folded, std::size_t after) const;
    qsizetype originalEndAt(qsizetype folded, std::size_t from) const;
    // The first run ending after `folded`, and the first starting at or after it, found from `hint`.
    std::size_t runEndingAfter(qsizetype folded, std::size_t hint) const;
    std::size_t runStartingFrom(qsizetype folded, std::size_t hint) const;

    QString m_text;
    std::vector<Run> m_runs;
    // The runs (their indices, in order) that are the rest of a character
    // read as one unit: a reference after its "&", the second unit of a pair.
    std::vector<std::uint32_t> m_tails;
};

} // namespace veilbrook
