#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace veilbrook {

// The name-type tag of one token.
enum class NameTag : std::uint8_t { personalName, placeName, organizationName, otherTag, none };

// One word-level token: a UTF-16 range of the tagged text and its tag. A
// multi-word name is one token.
struct NameToken {
    qsizetype start = 0;
    qsizetype length = 0;
    NameTag tag = NameTag::none;
    friend bool operator==(const NameToken&, const NameToken&) = default;
};

// A stretch of a tagged text: its UTF-16 start and length.
struct TextStretch {
    qsizetype start = 0;
    qsizetype length = 0;
};

// A rewriting of a text that keeps every unit in its place and changes letters only, each into a letter of
// as many units (a change of letter case): white space, punctuation, digits and marks read the same
// rewritten as written.
class UnitRewrite {
public:
    virtual ~UnitRewrite() = default;
    // Writes the rewritten units of the text from `from` to `to` to `out`, `to - from` of them.
    virtual void rewrite(qsizetype from, qsizetype to, char16_t* out) const = 0;
};

// A named-entity tagger over the name-type scheme: enumerates the word tokens
// of the whole text (punctuation and white space omitted, names joined) in
// text order. Implementations are immutable and safe to call from any thread.
class NameTagger {
public:
    virtual ~NameTagger() = default;
    virtual std::vector<NameToken> tokens(QStringView text) const = 0;
    // The tokens of `text` that carry a tag, without the untagged words.
    virtual std::vector<NameToken> names(QStringView text) const
    {
        std::vector<NameToken> all = tokens(text);
        std::erase_if(all, [](const NameToken& t) { return t.tag == NameTag::none; });
        return all;
    }
    // `names` of `before`, `text` and `after` read as one text, with offsets into that whole. Where `before`
    // ends with a space and `after` starts with one, a tagger may read the three where they are.
    virtual std::vector<NameToken> namesBetween(QStringView before, QStringView text, QStringView after) const
    {
        QString whole;
        whole.reserve(before.size() + text.size() + after.size());
        whole.append(before).append(text).append(after);
        return names(whole);
    }
    // `namesBetween`, for a reader that wants the names of two words or more alone: a tagger may leave out any
    // name of one word.
    virtual std::vector<NameToken> longNamesBetween(QStringView before, QStringView text, QStringView after) const
    {
        return namesBetween(before, text, after);
    }
    // `names` of `text` as `rewrite` rewrites it. A tagger may read the rewritten text a part at a time
    // instead of making the whole. `text` is a string, not a view, so that a tagger can tell by its block that
    // it is a text it read before.
    virtual std::vector<NameToken> namesRewritten(const QString& text, const UnitRewrite& rewrite) const
    {
        QString rewritten(text.size(), Qt::Uninitialized);
        rewrite.rewrite(0, text.size(), reinterpret_cast<char16_t*>(rewritten.data()));
        return names(rewritten);
    }
    // `names`, and in `nameRuns` the runs of joined words of `text` that
    // could make a personal name of two or more words. A line of `text` that
    // meets none of them makes no such name wherever it stands between white
    // space, whatever surrounds it, and such a name it makes lies within one
    // run. A tagger that cannot tell gives the whole text as one run.
    virtual std::vector<NameToken> namesWithNameRuns(const QString& text, std::vector<TextStretch>& nameRuns) const
    {
        nameRuns.assign(1, { 0, text.size() });
        return names(text);
    }
};

} // namespace veilbrook
