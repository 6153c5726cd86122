// The binary Word format (Word 97 to 2003): the text of every story (body,
// footnotes, headers and footers, comments, endnotes, text boxes) is read
// through the fragment table into a Word XML document that holds that text and
// nothing else, and the document is read and written as that one. What the
// binary file keeps besides its text (formatting, pictures, embedded
// objects, properties such as the author, field instructions, the bytes of
// deleted text a fast save leaves behind) is never read and never written.
#include "Documents/CompoundFile.h"
#include "Documents/OfficeDocuments.h"
#include "Documents/XmlPart.h"
#include "Documents/ZipContainer.h"

#include <QtEndian>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace veilbrook {

namespace {

[[noreturn]] void refuse(const std::string& why)
{
    throw StyledDocumentError(why);
}

std::uint32_t u32(const QByteArray& data, qsizetype at)
{
    if (at < 0 || at + 4 > data.size())
        refuse("the Word document is damaged");
    return qFromLittleEndian<std::uint32_t>(data.constData() + at);
}

std::uint16_t u16(const QByteArray& data, qsizetype at)
{
    if (at < 0 || at + 2 > data.size())
        refuse("the Word document is damaged");
    return qFromLittleEndian<std::uint16_t>(data.constData() + at);
}

// Eight-bit text of a fragment: code page 1252.
QChar fromCodePage1252(unsigned char byte)
{
    static constexpr std::array<char16_t, 32> high { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(high[byte - 0x80]);
    return QChar(byte);
}

// The characters from `cpStart` to `cpEnd`, through the fragment table.
QString fragmentsText(
    const QByteArray& word, const QByteArray& table, qsizetype clxAt, qsizetype clxSize, std::uint32_t cpEnd)
{
    if (clxAt < 0 || clxSize <= 0 || clxAt + clxSize > table.size())
        refuse("the Word document is damaged");
    const QByteArray clx = table.mid(clxAt, clxSize);
    qsizetype at = 0;
    // Property changes kept beside the fragments come first; they hold no text.
    while (at < clx.size() && clx[at] == 0x01) {
        const auto size = static_cast<std::int16_t>(u16(clx, at + 1));
        if (size < 0)
            refuse("the Word document is damaged");
        at += 3 + size;
    }
    if (at < 0 || at >= clx.size() || clx[at] != 0x02)
        refuse("the Word document is damaged");
    const qsizetype plcSize = u32(clx, at + 1);
    const qsizetype plcAt = at + 5;
    if (plcSize < 16 || (plcSize - 4) % 12 != 0 || plcAt + plcSize > clx.size())
        refuse("the Word document is damaged");
    const qsizetype fragments = (plcSize - 4) / 12;

    QString out;
    std::uint32_t previous = 0;
    for (qsizetype i = 0; i < fragments && previous < cpEnd; ++i) {
        const std::uint32_t start = u32(clx, plcAt + 4 * i);
        const std::uint32_t end = u32(clx, plcAt + 4 * (i + 1));
        if (start != previous || end < start)
            refuse("the Word document's text could not be followed");
        const std::uint32_t count = std::min(end, cpEnd) - start;
        if (static_cast<qsizetype>(out.size()) + count > StyledDocument::maxTextLength)
            refuse("the document holds more text than can be redacted in one run");
        const std::uint32_t fc = u32(clx, plcAt + 4 * (fragments + 1) + 8 * i + 2);
        const bool compressed = (fc & 0x40000000U) != 0;
        const qsizetype offset = compressed ? (fc & 0x3FFFFFFFU) / 2 : fc & 0x3FFFFFFFU;
        const qsizetype bytes = compressed ? qsizetype(count) : qsizetype(count) * 2;
        if (offset + bytes > word.size())
            refuse("the Word document is damaged");
        const char* text = word.constData() + offset;
        if (compressed) {
            for (std::uint32_t c = 0; c < count; ++c)
                out += fromCodePage1252(static_cast<unsigned char>(text[c]));
        } else {
            for (std::uint32_t c = 0; c < count; ++c)
                out += QChar(qFromLittleEndian<char16_t>(text + 2 * c));
        }
        previous = end;
    }
    if (previous < cpEnd)
        refuse("the Word document's text could not be followed");
    return out;
}

// One story's characters as paragraphs of a Word XML body. A field shows
// its result; its instruction (a link's target, a merge field's source) is
// dropped. Marks of pictures, objects and notes are dropped too.
void appendStory(pugi::xml_node body, const QString& story)
{
    // A paragraph is begun by what it holds, so the mark ending the last
    // one leaves no empty paragraph behind.
    pugi::xml_node paragraph;
    pugi::xml_node run;
    QString pending;
    const auto begin = [&] {
        if (!paragraph)
            paragraph = body.append_child("w:p");
        if (!run)
            run = paragraph.append_child("w:r");
    };
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        begin();
        pugi::xml_node t = run.append_child("w:t");
        t.append_attribute("xml:space") = "preserve";
        t.text().set(pending.toUtf8().constData());
        pending.clear();
    };
    const auto mark = [&](const char* name) {
        flush();
        begin();
        run.append_child(name);
    };
    // For each open field, whether its result has begun.
    std::vector<bool> fields;
    const auto shown = [&] { return std::all_of(fields.begin(), fields.end(), [](bool result) { return result; }); };
    for (const QChar c : story) {
        const char16_t u = c.unicode();
        if (u == 0x13) {
            fields.push_back(false);
            continue;
        }
        if (u == 0x14) {
            if (fields.empty() || fields.back())
                refuse("the Word document's fields could not be read");
            fields.back() = true;
            continue;
        }
        if (u == 0x15) {
            if (fields.empty())
                refuse("the Word document's fields could not be read");
            fields.pop_back();
            continue;
        }
        if (!shown())
            continue;
        switch (u) {
        case 0x0D: // end of a paragraph
        case 0x07: // end of a table cell or row
        case 0x0C: // page or section break
            flush();
            if (!paragraph)
                body.append_child("w:p");
            paragraph = pugi::xml_node();
            run = pugi::xml_node();
            break;
        case 0x0B:
            mark("w:br");
            break;
        case 0x09:
            mark("w:tab");
            break;
        case 0x1E: // non-breaking hyphen
            pending += QChar(0x2011);
            break;
        case 0x1F: // optional hyphen, shown only at a line's end
            break;
        case 0xA0:
            pending += c;
            break;
        default:
            if (u < 0x20 || u == 0xFFFE || u == 0xFFFF || c.isSurrogate())
                break;
            pending += c;
        }
    }
    if (!fields.empty())
        refuse("the Word document's fields could not be read");
    flush();
}

} // namespace

std::unique_ptr<StyledDocument> readWordBinary(const QByteArray& data)
{
    const CompoundFile file = CompoundFile::read(data);
    if (file.has(QStringLiteral("EncryptedPackage")) || file.has(QStringLiteral("EncryptionInfo")))
        refuse("the document is locked with a password");
    const auto word = file.stream(QStringLiteral("WordDocument"));
    if (!word)
        refuse("the file is not a Word document");
    if (word->size() < 0x1AA || u16(*word, 0) != 0xA5EC)
        refuse("the file is not a Word document");
    if (u16(*word, 2) < 0xC0)
        refuse("the document is in the format of Word 95 or older, which is not read here; save it as .docx first");
    const std::uint16_t flags = u16(*word, 0x0A);
    if ((flags & 0x0100U) != 0 || (flags & 0x8000U) != 0)
        refuse("the document is locked with a password");
    if ((flags & 0x0004U) != 0)
        refuse("the document was fast-saved, which leaves text this reader cannot follow safely; save it again "
               "without fast saves or as .docx first");
    if (u16(*word, 0x20) < 14 || u16(*word, 0x3E) < 22 || u16(*word, 0x98) < 0x5D)
        refuse("the Word document is damaged");
    const auto table = file.stream((flags & 0x0200U) != 0 ? QStringLiteral("1Table") : QStringLiteral("0Table"));
    if (!table)
        refuse("the Word document is damaged");

    // The stories in the order they are kept: body, footnotes, headers and
    // footers, macros, comments, endnotes, text boxes, header text boxes.
    std::vector<std::uint32_t> lengths;
    std::uint64_t total = 0;
    for (int i = 0; i < 8; ++i) {
        lengths.push_back(u32(*word, 0x4C + 4 * i));
        total += lengths.back();
    }
    if (total > static_cast<std::uint64_t>(StyledDocument::maxTextLength))
        refuse("the document holds more text than can be redacted in one run");
    const QString text = fragmentsText(*word, *table, u32(*word, 0x1A2), u32(*word, 0x1A6), std::uint32_t(total));

    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("w:document");
    root.append_attribute("xmlns:w") = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    pugi::xml_node body = root.append_child("w:body");
    qsizetype at = 0;
    for (const std::uint32_t length : lengths) {
        if (length == 0)
            continue;
        if (at > 0)
            body.append_child("w:p");
        appendStory(body, text.mid(at, length));
        at += length;
    }

    ZipContainer zip;
    zip.parts.push_back({ QStringLiteral("[Content_Types].xml"),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" )"
        R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)",
        false });
    zip.parts.push_back({ QStringLiteral("_rels/.rels"),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\n"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" )"
        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
        R"(Target="word/document.xml"/></Relationships>)",
        false });
    zip.parts.push_back({ QStringLiteral("word/document.xml"),
        QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" + xmlpart::serialise(doc),
        false });
    auto document = readDocx(zip.write());
    document->m_textOnly = true;
    return document;
}

} // namespace veilbrook
