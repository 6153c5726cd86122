#pragma once

#include "VeilbrookKit/GraphemeIndex.h"
#include "VeilbrookPlatform/NameTagger.h"

#include <QString>
#include <QStringView>

namespace veilbrook {

// A unit of ASCII standing alone, title-cased, a word starting at it if `wordStart`, which then tells whether
// one starts after it: only letters change, and only letters and digits keep a word going.
inline char16_t titleCasedAscii(char16_t c, bool& wordStart)
{
    if (unsigned((c | 0x20) - u'a') < 26u) {
        c = static_cast<char16_t>(wordStart ? c & ~0x20 : c | 0x20);
        wordStart = false;
    } else {
        wordStart = unsigned(c - u'0') >= 10u;
    }
    return c;
}

// One cluster title-cased: upper-cased at a word's start, else lower-cased; kept as it is where the mapping
// would not give one cluster ("ß" upper-cased is two).
QString titleCasedCluster(QStringView cluster, bool wordStart);

// The title-cased text (NameEntityDetector::titleCased) read where the text is, a range at a time, when
// title-casing moves no unit. A word starts after a cluster that is neither a letter nor a number.
class TitleCasing final : public UnitRewrite {
public:
    enum class Reading : std::uint8_t {
        unchanged, // title-casing changes nothing
        inPlace, // it changes letters into letters of as many units, which break into clusters alike
        moved, // anything else: only a title-cased copy gives the reading
    };

    // Reads the whole text once to tell which. `index` is the text's; both must outlive this.
    TitleCasing(const QString& text, const GraphemeIndex& index);

    Reading reading() const { return m_reading; }

    // The title-cased units from `from` to `to`, for a reading in place.
    void rewrite(qsizetype from, qsizetype to, char16_t* out) const override;

private:
    const QString& m_text;
    const GraphemeIndex& m_index;
    Reading m_reading = Reading::unchanged;

    bool wordStartAt(qsizetype clusterStart) const;
    template <typename Ascii, typename Cluster, typename GoOn = bool (*)(qsizetype)>
    void walk(
        qsizetype from, qsizetype to, bool wordStart, Ascii ascii, Cluster cluster,
        GoOn goOn = [](qsizetype) { return true; }, char16_t* blocks = nullptr) const;
};

} // namespace veilbrook
