#include "VeilbrookKit/UnsureLines.h"

#include "VeilbrookKit/CutLines.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace veilbrook::UnsureLines {

namespace {

// A line with at least this many digits may hold a number that identifies
// (a phone number, a record number, a date) in groups of two digits.
constexpr int identifyingDigits = 4;

// A word this much of whose box lies within a sure line was read surely there.
constexpr double readSurelyShare = 0.6;

QStringView trimmedOfPunctuation(QStringView word)
{
    static const QString edge = QStringLiteral(".,;:!?'\"()[]{}\u2018\u2019\u201c\u201d");
    while (!word.isEmpty() && edge.contains(word.front()))
        word = word.mid(1);
    while (!word.isEmpty() && edge.contains(word.back()))
        word.chop(1);
    return word;
}

// An address's shape: one at sign with a letter or digit before it and a
// letter after it.
bool addressShaped(const QString& word)
{
    const QStringView bare = trimmedOfPunctuation(word);
    const qsizetype at = bare.indexOf(QLatin1Char('@'));
    if (at <= 0 || bare.count(QLatin1Char('@')) != 1)
        return false;
    const QStringView after = bare.mid(at + 1);
    return bare[at - 1].isLetterOrNumber()
        && std::any_of(after.begin(), after.end(), [](QChar c) { return c.isLetter(); });
}

int digitCount(QStringView word)
{
    return static_cast<int>(std::count_if(word.begin(), word.end(), [](QChar c) { return c.isDigit(); }));
}

// A number's shape: digits with their separators and at most as many
// letters (a letter may be a misread digit, or part of a record number).
// Round marks on texture read as digits come mixed with at signs.
bool numberShaped(const QString& word, int digitsOfLine)
{
    const int digits = digitCount(word);
    const auto letters = std::count_if(word.begin(), word.end(), [](QChar c) { return c.isLetter(); });
    return !word.contains(QLatin1Char('@')) && letters <= digits
        && (digits >= 3 || (digits >= 2 && digitsOfLine >= identifyingDigits));
}

// A capitalised word of letters, at least two of them small: how a name is
// written.
bool nameShaped(QStringView word)
{
    word = trimmedOfPunctuation(word);
    if (word.size() < 3 || !word.front().isUpper())
        return false;
    qsizetype small = 0;
    for (QChar c : word.mid(1)) {
        if (c.isLower())
            ++small;
        else if (c != QLatin1Char('-') && c != QLatin1Char('\''))
            return false;
    }
    return small >= 2;
}

// A word that may introduce a name: one ending in a colon, or an ordinary
// word of letters ("Patient", "Name", "by").
bool labelShaped(const QString& word)
{
    if (word.size() >= 2 && word.endsWith(QLatin1Char(':')))
        return true;
    const QStringView bare = trimmedOfPunctuation(word);
    return bare.size() >= 2 && std::all_of(bare.begin(), bare.end(), [](QChar c) { return c.isLetter(); })
        && CutLines::plainWords(bare.toString());
}

// Which words of a line may be identifiers.
std::vector<bool> suspectWords(const QStringList& words)
{
    std::vector<bool> suspect(static_cast<std::size_t>(words.size()), false);
    int digits = 0;
    for (const QString& word : words)
        digits += digitCount(word);
    for (qsizetype i = 0; i < words.size(); ++i)
        suspect[static_cast<std::size_t>(i)] = numberShaped(words[i], digits) || addressShaped(words[i]);
    // A name after its label, and the capitalised words that go on with it.
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!labelShaped(words[i - 1]) || !nameShaped(words[i]) || CutLines::plainWords(words[i]))
            continue;
        for (qsizetype j = i; j < words.size() && nameShaped(words[j]); ++j)
            suspect[static_cast<std::size_t>(j)] = true;
    }
    return suspect;
}

bool readSurely(const QRectF& box, const std::vector<OCRObservation>& sure)
{
    const double area = box.width() * box.height();
    return area > 0 && std::any_of(sure.begin(), sure.end(), [&](const OCRObservation& line) {
        const QRectF shared = line.box.intersected(box);
        return shared.width() * shared.height() >= readSurelyShare * area;
    });
}

DetectedEntity cover(const QRectF& box)
{
    return DetectedEntity::make(
        EntityType::other(typeLabel), QString(), 1.0, DetectionSource::vision, Locus::region(box));
}

} // namespace

std::vector<DetectedEntity> covers(const std::vector<OCRObservation>& unsure, const std::vector<OCRObservation>& sure)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    std::vector<DetectedEntity> result;
    for (const OCRObservation& line : unsure) {
        const QStringList words = line.text.split(blanks, Qt::SkipEmptyParts);
        const std::vector<bool> suspect = suspectWords(words);
        if (std::none_of(suspect.begin(), suspect.end(), [](bool s) { return s; }))
            continue;
        if (line.wordBoxes.size() != static_cast<std::size_t>(words.size())) {
            // Without the words' places the whole line is the identifier's.
            if (!readSurely(line.box, sure))
                result.push_back(cover(line.box));
            continue;
        }
        // One cover for each run of neighbouring suspect words.
        std::optional<QRectF> run;
        for (std::size_t i = 0; i <= suspect.size(); ++i) {
            const bool covered = i < suspect.size() && suspect[i] && !readSurely(line.wordBoxes[i].box, sure);
            if (covered) {
                run = run ? run->united(line.wordBoxes[i].box) : line.wordBoxes[i].box;
                continue;
            }
            if (run)
                result.push_back(cover(*run));
            run.reset();
        }
    }
    return result;
}

} // namespace veilbrook::UnsureLines
