#pragma once

#include <QStringView>
#include <QtGlobal>

#include <vector>

namespace veilbrook {

// The name-type tag of one token.
enum class NameTag { personalName, placeName, organizationName, otherTag, none };

// One word-level token: a UTF-16 range of the tagged text and its tag. A
// multi-word name is one token.
struct NameToken {
    qsizetype start = 0;
    qsizetype length = 0;
    NameTag tag = NameTag::none;
    friend bool operator==(const NameToken&, const NameToken&) = default;
};

// A named-entity tagger over the name-type scheme: enumerates the word tokens
// of the whole text (punctuation and white space omitted, names joined) in
// text order. Implementations are immutable and safe to call from any thread.
class NameTagger {
public:
    virtual ~NameTagger() = default;
    virtual std::vector<NameToken> tokens(QStringView text) const = 0;
    // Whether a personal name of two or more words could be tagged inside
    // `text` when it stands between white space in a longer text, whatever
    // that text says around it. False only when no surrounding text can make
    // one; a tagger that cannot tell answers true.
    virtual bool mayHoldFullName(QStringView text) const
    {
        Q_UNUSED(text);
        return true;
    }
};

} // namespace veilbrook
