#include "Documents/OfficeDocuments.h"
#include "Documents/PictureMetadata.h"

#include <QHash>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>

namespace veilbrook {

namespace {

// Groups whose text is not part of the document's words but which the
// document needs to render: their control words are kept and their text is
// rebuilt from what was read (fonts under a name of their family only,
// colours as their separators, shape properties when they are numbers,
// pictures rebuilt without their metadata); nothing else of them is copied.
enum class Table { none, font, color, controls, shape, picture };

Table tableOf(const QByteArray& word)
{
    if (word == "fonttbl")
        return Table::font;
    if (word == "colortbl")
        return Table::color;
    if (word == "defchp" || word == "defpap" || word == "pnseclvl" || word == "pn")
        return Table::controls;
    if (word == "shpinst")
        return Table::shape;
    if (word == "pict")
        return Table::picture;
    return Table::none;
}

// Groups dropped from the written copy: tables of styles, lists, page
// descriptions, namespaces and the theme (with the names and printed texts
// they hold), the document's properties (author, title, company), revision
// and comment authors, bookmark names, variables, form-field data and
// embedded objects' data. Any other destination marked as ignorable (\*)
// that is not read as text is dropped as well: a reader may leave those out,
// and what is not read is never copied.
const std::set<QByteArray>& droppedDestinations()
{
    static const std::set<QByteArray> names { "info", "revtbl", "atnid", "atnauthor", "atndate", "annotation",
        "atrfstart", "atrfend", "rsidtbl", "docvar", "userprops", "bkmkstart", "bkmkend", "objdata", "datafield",
        "filetbl", "generator", "datastore", "stylesheet", "listtable", "listoverridetable", "xmlnstbl", "themedata",
        "colorschememapping", "latentstyles", "panose", "falt", "pgdsctbl", "picprop", "blipuid", "lsdlockedexcept",
        "mmathPr", "wgrffmtfilter", "listpicture", "fldtype", "object", "nonshppict" };
    return names;
}

// The name a font is written under: its family's common face.
QByteArray familyFace(const QByteArray& family)
{
    if (family == "froman")
        return "Times New Roman";
    if (family == "fmodern")
        return "Courier New";
    if (family == "ftech")
        return "Symbol";
    return "Arial";
}

// Shape properties holding words (descriptions, names, tooltips, the text of
// word art); their groups are dropped.
bool isTextShapeProperty(const QByteArray& name)
{
    return name.startsWith("wz") || name.startsWith("gtext") || name == "pibName";
}

// The name of a shape property group ("{\sp{\sn NAME}{\sv VALUE}}") that
// starts at `from`, right after its \sp word.
QByteArray shapePropertyName(const QByteArray& src, qsizetype from)
{
    const qsizetype sn = src.indexOf("\\sn", from);
    if (sn < 0 || sn - from > 64)
        return {};
    qsizetype i = sn + 3;
    while (i < src.size() && src[i] == ' ')
        ++i;
    const qsizetype begin = i;
    while (i < src.size() && i - begin < 64 && std::isalnum(static_cast<unsigned char>(src[i])))
        ++i;
    return src.mid(begin, i - begin);
}

// A stretch of the source whose characters are one run of the text.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
    int ucSkip = 1; // fallback characters written after a \u escape here
    bool afterWord = false; // directly after a control word with no delimiter
};

struct Rewrite {
    qsizetype begin, end;
    QByteArray with;
};

struct Parsed {
    StyledText text;
    std::vector<Span> spans; // indexed by style
    std::vector<std::pair<qsizetype, qsizetype>> dropped; // source ranges left out of the copy
    std::vector<Rewrite> rewrites; // source ranges of tables and pictures written anew
    qsizetype end = 0; // the end of the document's outermost group
};

constexpr int maxDepth = 1000;

// The code page a font's character set stands for; 0 for the document's own.
int codePageOfCharset(long long charset)
{
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0; // ANSI, default, symbol and the rest: the document's
    }
}

// Decoders of the code pages a document uses, opened once each. Bytes above
// 127 mean different letters in each; a page this reader cannot decode ends
// the reading, since letters read wrongly would hide names from detection.
class CodePages {
public:
    QString decode(int codePage, const QByteArray& bytes)
    {
        bool ascii = true;
        for (const char c : bytes)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii)
            return QString::fromLatin1(bytes);
        UConverter* converter = converterFor(codePage);
        std::u16string out(static_cast<std::size_t>(bytes.size()) * 2 + 2, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        const int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), bytes.constData(),
            static_cast<int32_t>(bytes.size()), &status);
        if (U_FAILURE(status))
            throw StyledDocumentError("the document's text could not be decoded");
        return QString::fromUtf16(out.data(), length);
    }

private:
    struct Close {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };

    UConverter* converterFor(int codePage)
    {
        auto found = m_open.find(codePage);
        if (found != m_open.end())
            return found->second.get();
        std::vector<std::string> names;
        if (codePage == 10000)
            names = { "macintosh" };
        else if (codePage == 437 || codePage == 850)
            names = { "ibm-" + std::to_string(codePage) };
        else
            names = { "windows-" + std::to_string(codePage), "cp" + std::to_string(codePage) };
        for (const std::string& name : names) {
            UErrorCode status = U_ZERO_ERROR;
            UConverter* converter = ucnv_open(name.c_str(), &status);
            if (U_SUCCESS(status) && converter)
                return m_open.emplace(codePage, std::unique_ptr<UConverter, Close>(converter)).first->second.get();
        }
        throw StyledDocumentError(
            "the document's text is in code page " + std::to_string(codePage) + ", which cannot be read here");
    }

    std::map<int, std::unique_ptr<UConverter, Close>> m_open;
};

StyledDocumentError truncated()
{
    return StyledDocumentError("the document ends in the middle of a control word");
}

Parsed parse(const QByteArray& src)
{
    if (!src.startsWith("{\\rtf"))
        throw StyledDocumentError("the file is not an RTF document");

    struct Group {
        bool skip = false; // its characters are not part of the text
        bool drop = false; // left out of the written copy
        bool inDropped = false; // this group or one around it is dropped
        bool apart = false; // its text is read apart from the text around it
        bool fontTable = false; // inside the table of fonts
        long long font = -1; // the font in force; -1: the document's default
        int uc = 1;
        qsizetype start = 0;
        Table table = Table::none;
        bool pictureGroup = false; // the group that opens a picture
    };
    // The picture being read: its kind and its bytes.
    struct Picture {
        bool drawn = false; // PNG or JPEG, rebuilt; any other kind is dropped
        QByteArray hex;
        QByteArray binary;
    } picture;
    QByteArray fontFamily;
    std::vector<Group> stack { Group {} };
    Parsed out;
    bool destinationNext = false; // the group just opened with \*
    bool groupFresh = false; // no control word yet in the current group
    bool lastWasBareWord = false;

    const qsizetype n = src.size();
    // Text inside a table is written anew from what was read of it.
    auto tableText = [&](const char* bytes, qsizetype length, qsizetype begin, qsizetype end) {
        const Group& g = stack.back();
        if (g.table == Table::none || g.inDropped)
            return false;
        QByteArray with;
        const QByteArray read(bytes, length);
        switch (g.table) {
        case Table::font:
            for (const char c : read)
                if (c == ';')
                    with += familyFace(fontFamily) + ';';
            break;
        case Table::color:
            with = QByteArray(read.count(';'), ';');
            break;
        case Table::shape:
            if (std::all_of(read.begin(), read.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == ' ' || c == ';';
                }))
                return true;
            break;
        case Table::picture:
            for (const char c : read)
                if (std::isxdigit(static_cast<unsigned char>(c)))
                    picture.hex += c;
            break;
        case Table::controls:
        case Table::none:
            break;
        }
        out.rewrites.push_back({ begin, end, with });
        return true;
    };
    auto addText = [&](const QString& text, qsizetype begin, qsizetype end, bool afterWord) {
        if (tableText("", 0, begin, end))
            return;
        if (stack.back().skip)
            return;
        out.text.append(text, static_cast<int>(out.spans.size()));
        out.spans.push_back({ begin, end, stack.back().uc, afterWord });
    };
    auto separator = [&](const char* s) {
        if (!stack.back().skip)
            out.text.append(QString::fromLatin1(s), -1);
    };
    // Bytes of text (characters and \'hh escapes) are gathered until
    // something else comes, then decoded together in the code page of the
    // font in force: a double-byte character may be written as two escapes.
    CodePages codePages;
    int documentCodePage = 1252;
    long long defaultFont = -1;
    long long definingFont = -1;
    std::map<long long, int> fontCodePages;
    QByteArray pending;
    Span pendingSpan;
    auto addBytes = [&](const char* bytes, qsizetype length, qsizetype begin, qsizetype end, bool afterWord) {
        if (tableText(bytes, length, begin, end))
            return;
        if (stack.back().skip)
            return;
        if (pending.isEmpty()) {
            pendingSpan.begin = begin;
            pendingSpan.afterWord = afterWord;
        }
        pending.append(bytes, length);
        pendingSpan.end = end;
    };
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        const long long font = stack.back().font >= 0 ? stack.back().font : defaultFont;
        const auto found = fontCodePages.find(font);
        const int codePage = found != fontCodePages.end() && found->second != 0 ? found->second : documentCodePage;
        out.text.append(codePages.decode(codePage, pending), static_cast<int>(out.spans.size()));
        out.spans.push_back({ pendingSpan.begin, pendingSpan.end, stack.back().uc, pendingSpan.afterWord });
        pending.clear();
    };
    auto dropGroup = [&] {
        stack.back().skip = true;
        stack.back().drop = true;
        stack.back().inDropped = true;
    };

    qsizetype i = 0;
    qsizetype previous = -1;
    while (i < n) {
        // Every step reads at least one byte; a step that did not would loop
        // for ever on a hostile file.
        if (i <= previous)
            throw StyledDocumentError("the document could not be read");
        previous = i;
        const char c = src[i];
        const bool byteEscape = c == '\\' && i + 1 < n && src[i + 1] == '\'';
        if (c == '{' || c == '}' || (c == '\\' && !byteEscape))
            flush();
        if (c == '{') {
            if (stack.size() >= maxDepth)
                throw StyledDocumentError("the document nests too deeply to be read safely");
            Group g = stack.back();
            g.start = i;
            g.drop = false;
            g.apart = false;
            g.pictureGroup = false;
            stack.push_back(g);
            groupFresh = true;
            destinationNext = false;
            lastWasBareWord = false;
            ++i;
            continue;
        }
        if (c == '}') {
            if (stack.size() <= 1) {
                // A closing brace with no group open: the document ended before it.
                out.end = i;
                break;
            }
            if (stack.back().pictureGroup && !stack.back().inDropped) {
                const QByteArray bytes = picture.binary + QByteArray::fromHex(picture.hex);
                const auto rebuilt = picture.drawn ? pictureWithoutMetadata(bytes) : std::nullopt;
                if (rebuilt)
                    out.rewrites.push_back({ i, i, rebuilt->toHex() });
                else
                    stack.back().drop = true;
            }
            if (stack.back().drop)
                out.dropped.emplace_back(stack.back().start, i + 1);
            // A text read apart (a list label, a footnote) ends apart, also
            // inside a group whose own text is not read: a record number
            // printed before a paragraph never runs into its first word.
            const bool apart = stack.back().apart && !stack.back().skip;
            stack.pop_back();
            if (stack.size() == 1) {
                // Whatever follows the document's last closing brace is not
                // part of it, and is never copied.
                out.end = i + 1;
                break;
            }
            if (apart)
                out.text.append(QStringLiteral("\n"), -1);
            groupFresh = false;
            lastWasBareWord = false;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= n)
                throw truncated();
            const qsizetype begin = i;
            const char d = src[i + 1];
            if (std::isalpha(static_cast<unsigned char>(d))) {
                qsizetype j = i + 1;
                while (j < n && std::isalpha(static_cast<unsigned char>(src[j])))
                    ++j;
                const QByteArray word = src.mid(i + 1, j - i - 1);
                qsizetype k = j;
                if (k < n && (src[k] == '-' || std::isdigit(static_cast<unsigned char>(src[k])))) {
                    ++k;
                    while (k < n && std::isdigit(static_cast<unsigned char>(src[k])))
                        ++k;
                }
                const QByteArray number = src.mid(j, k - j);
                const bool hasNumber = !number.isEmpty() && number != "-";
                const long long value
                    = hasNumber ? std::clamp(number.toLongLong(), -1'000'000'000LL, 1'000'000'000LL) : 0;
                bool bare = true;
                if (k < n && src[k] == ' ') {
                    ++k;
                    bare = false;
                }
                i = k;
                if (groupFresh) {
                    const Table table = tableOf(word);
                    if (droppedDestinations().count(word)) {
                        dropGroup();
                    } else if (table != Table::none) {
                        stack.back().skip = true;
                        stack.back().table = table;
                        if (table == Table::picture) {
                            stack.back().pictureGroup = true;
                            picture = {};
                        }
                    } else if (destinationNext && word != "fldinst" && word != "footnote" && word != "pntxta"
                        && word != "pntxtb" && word != "shppict") {
                        // An ignorable destination this reader does not know
                        // (among them the Unicode copy \ud, form-field texts
                        // and the footnote separator): never copied unread.
                        dropGroup();
                    } else if (destinationNext) {
                        stack.back().skip = true;
                    }
                    if (word == "sp" && isTextShapeProperty(shapePropertyName(src, i)))
                        dropGroup();
                    // Footnotes, a field's instruction with its link targets
                    // (mail and web addresses), and the text of a shape's text
                    // box are read and redacted like the text.
                    // The printed texts before and after a paragraph's number
                    // are read too.
                    const bool printed = word == "pntxta" || word == "pntxtb";
                    if ((word == "fldinst" || word == "footnote" || word == "shptxt" || printed)
                        && !stack.back().inDropped
                        && (word == "shptxt" || printed || (stack.size() >= 2 && !stack[stack.size() - 2].skip))) {
                        stack.back().skip = false;
                        stack.back().table = Table::none;
                        stack.back().apart = true;
                        separator("\n");
                    }
                }
                groupFresh = false;
                destinationNext = false;
                if (word == "bin") {
                    // Raw bytes follow; they are never text.
                    const qsizetype length = hasNumber ? std::max<long long>(value, 0) : 0;
                    if (length > n - i)
                        throw StyledDocumentError("the document ends inside binary data");
                    // Outside a picture they are dropped; inside one they are
                    // its bytes, written again as hexadecimal.
                    if (stack.back().table == Table::picture)
                        picture.binary += src.mid(i, length);
                    out.rewrites.push_back({ begin, i + length, {} });
                    i += length;
                    lastWasBareWord = false;
                    continue;
                }
                if (word == "u" && hasNumber) {
                    char16_t unit = static_cast<char16_t>(value < 0 ? value + 65536 : value);
                    // The fallback characters that follow belong to this escape.
                    qsizetype end = i;
                    for (int s = 0; s < stack.back().uc && end < n; ++s) {
                        if (src[end] == '\\' && end + 3 < n && src[end + 1] == '\'')
                            end += 4;
                        else if (src[end] == '\\' || src[end] == '{' || src[end] == '}')
                            break;
                        else
                            ++end;
                    }
                    i = end;
                    addText(QString(QChar(unit)), begin, end, lastWasBareWord);
                    lastWasBareWord = false;
                    continue;
                }
                if (word == "ansicpg" && hasNumber)
                    documentCodePage = value > 0 ? static_cast<int>(value) : 1252;
                else if (word == "mac")
                    documentCodePage = 10000;
                else if (word == "pc")
                    documentCodePage = 437;
                else if (word == "pca")
                    documentCodePage = 850;
                else if (word == "deff" && hasNumber)
                    defaultFont = value;
                else if (word == "fonttbl")
                    stack.back().fontTable = true;
                else if (stack.back().table == Table::font && word.startsWith('f') && word.size() > 2 && !hasNumber)
                    fontFamily = word;
                else if (word == "pngblip" || word == "jpegblip")
                    picture.drawn = stack.back().table == Table::picture;
                else if (word == "f" && hasNumber && stack.back().fontTable) {
                    definingFont = value;
                    fontFamily.clear();
                } else if (word == "f" && hasNumber)
                    stack.back().font = value;
                else if (word == "fcharset" && hasNumber && stack.back().fontTable)
                    fontCodePages[definingFont] = codePageOfCharset(value);
                else if (word == "cpg" && hasNumber && stack.back().fontTable)
                    fontCodePages[definingFont] = static_cast<int>(value);
                if (word == "uc" && hasNumber)
                    stack.back().uc = static_cast<int>(std::clamp(value, 0LL, 10LL));
                else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row")
                    separator("\n");
                else if (word == "tab" || word == "cell")
                    separator("\t");
                else if (word == "emdash")
                    addText(QString(QChar(0x2014)), begin, i, lastWasBareWord);
                else if (word == "endash")
                    addText(QString(QChar(0x2013)), begin, i, lastWasBareWord);
                lastWasBareWord = bare;
                continue;
            }
            if (d == '*') {
                destinationNext = groupFresh;
                if (groupFresh)
                    stack.back().skip = true;
                i += 2;
                continue;
            }
            if (d == '\'') {
                if (i + 4 > n)
                    throw truncated();
                bool ok = false;
                const int hex = src.mid(i + 2, 2).toInt(&ok, 16);
                i += 4;
                groupFresh = false;
                if (ok) {
                    const char byte = static_cast<char>(hex);
                    addBytes(&byte, 1, begin, i, lastWasBareWord);
                }
                lastWasBareWord = false;
                continue;
            }
            groupFresh = false;
            i += 2;
            if (d == '\\' || d == '{' || d == '}')
                addText(QString(QLatin1Char(d)), begin, i, lastWasBareWord);
            else if (d == '~')
                addText(QString(QChar(0x00A0)), begin, i, lastWasBareWord);
            else if (d == '_')
                addText(QString(QChar(0x2011)), begin, i, lastWasBareWord);
            else if (d == '\n' || d == '\r')
                separator("\n");
            lastWasBareWord = false;
            continue;
        }
        // Plain characters up to the next special one form one span.
        const qsizetype begin = i;
        while (i < n && src[i] != '\\' && src[i] != '{' && src[i] != '}' && src[i] != '\r' && src[i] != '\n')
            ++i;
        groupFresh = false;
        addBytes(src.constData() + begin, i - begin, begin, i, lastWasBareWord);
        lastWasBareWord = false;
    }
    flush();
    if (out.end == 0)
        out.end = n; // groups never closed: the whole file was read
    return out;
}

QByteArray escape(const QString& text, const Span& span)
{
    QByteArray out;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += static_cast<char>(u);
        } else {
            out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + ' ';
            out += QByteArray(span.ucSkip, '?');
        }
    }
    // A letter or digit right after a bare control word would join its name.
    if (span.afterWord && !out.isEmpty() && (std::isalnum(static_cast<unsigned char>(out[0])) || out[0] == ' '))
        out.prepend(' ');
    return out;
}

class RtfDocument : public StyledDocument {
public:
    explicit RtfDocument(QByteArray data)
        : m_data(std::move(data))
    {
        Parsed p = parse(m_data);
        m_text = p.text;
    }

    Format format() const override { return Format::rtf; }

    QByteArray write(const StyledText& text) const override
    {
        const Parsed p = parse(m_data);
        m_written = text.string();
        std::vector<QString> texts(p.spans.size());
        for (const StyledRun& run : text.runs())
            if (run.style >= 0 && static_cast<std::size_t>(run.style) < texts.size())
                texts[static_cast<std::size_t>(run.style)] += run.text;

        struct Edit {
            qsizetype begin, end;
            QByteArray with;
        };
        std::vector<Edit> edits;
        for (std::size_t s = 0; s < p.spans.size(); ++s)
            edits.push_back({ p.spans[s].begin, p.spans[s].end, escape(texts[s], p.spans[s]) });
        for (const auto& [b, e] : p.dropped)
            edits.push_back({ b, e, {} });
        for (const Rewrite& r : p.rewrites)
            edits.push_back({ r.begin, r.end, r.with });
        std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });

        QByteArray out;
        out.reserve(m_data.size());
        qsizetype at = 0;
        for (const Edit& e : edits) {
            if (e.begin < at)
                continue; // inside a dropped group
            out += m_data.mid(at, e.begin - at);
            out += e.with;
            at = e.end;
        }
        out += m_data.mid(at, p.end - at);
        return out;
    }

private:
    QByteArray m_data;
};

} // namespace

std::unique_ptr<StyledDocument> readRtf(const QByteArray& data)
{
    return std::make_unique<RtfDocument>(data);
}

} // namespace veilbrook
