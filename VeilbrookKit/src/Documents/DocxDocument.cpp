#include "Documents/LinkTargets.h"
#include "Documents/OfficeDocuments.h"
#include "Documents/PictureMetadata.h"
#include "Documents/XmlPart.h"
#include "Documents/XmlTextSinks.h"
#include "Documents/ZipContainer.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace veilbrook {

namespace {

bool is(const pugi::xml_node& n, const char* name)
{
    return std::strcmp(n.name(), name) == 0;
}

// The parts a redacted copy is made of: the main document, the parts it
// needs to render (styles, list numbering), the parts that hold its words
// (headers, footers, notes, comments, charts, diagrams), the pictures they
// show and the relationships between them. Every other part (properties,
// settings, fonts, the theme, custom data, the glossary, other programs'
// files, macros) is never read and never written; the package's own two
// parts are written anew.
bool isKeptPart(const QString& name)
{
    static const QRegularExpression kept(QStringLiteral(
        "^word/((document|styles|numbering|footnotes|endnotes|comments|header[0-9]*|footer[0-9]*)\\.xml"
        "|_rels/(document|footnotes|endnotes|comments|header[0-9]*|footer[0-9]*)\\.xml\\.rels|media/[^/]+"
        "|charts/(chart(Ex)?|style|colors)[0-9]*\\.xml|charts/_rels/chart(Ex)?[0-9]*\\.xml\\.rels"
        "|diagrams/(data|drawing|layout|colors|quickStyle)[0-9]*\\.xml|diagrams/_rels/[^/]+\\.xml\\.rels)$"));
    return kept.match(name).hasMatch();
}

// The content type of a kept markup part, by its name.
QString contentType(const QString& name)
{
    static const std::pair<const char*, const char*> types[] = {
        { "^word/document\\.xml$", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml" },
        { "^word/styles\\.xml$", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml" },
        { "^word/numbering\\.xml$", "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml" },
        { "^word/footnotes\\.xml$", "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml" },
        { "^word/endnotes\\.xml$", "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml" },
        { "^word/comments\\.xml$", "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml" },
        { "^word/header[0-9]*\\.xml$", "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml" },
        { "^word/footer[0-9]*\\.xml$", "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml" },
        { "^word/charts/chart[0-9]*\\.xml$", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml" },
        { "^word/charts/chartEx[0-9]*\\.xml$", "application/vnd.ms-office.chartex+xml" },
        { "^word/charts/style[0-9]*\\.xml$", "application/vnd.ms-office.chartstyle+xml" },
        { "^word/charts/colors[0-9]*\\.xml$", "application/vnd.ms-office.chartcolorstyle+xml" },
        { "^word/diagrams/data[0-9]*\\.xml$",
            "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml" },
        { "^word/diagrams/drawing[0-9]*\\.xml$", "application/vnd.ms-office.drawingml.diagramDrawing+xml" },
        { "^word/diagrams/layout[0-9]*\\.xml$",
            "application/vnd.openxmlformats-officedocument.drawingml.diagramLayout+xml" },
        { "^word/diagrams/colors[0-9]*\\.xml$",
            "application/vnd.openxmlformats-officedocument.drawingml.diagramColors+xml" },
        { "^word/diagrams/quickStyle[0-9]*\\.xml$",
            "application/vnd.openxmlformats-officedocument.drawingml.diagramStyle+xml" },
    };
    for (const auto& [pattern, type] : types)
        if (QRegularExpression(QString::fromLatin1(pattern)).match(name).hasMatch())
            return QString::fromLatin1(type);
    return {};
}

// The markup parts read, the body first, then the others in name order.
std::vector<QString> markupParts(const ZipContainer& zip)
{
    std::vector<QString> names;
    for (const auto& part : zip.parts)
        if (part.name.endsWith(QLatin1String(".xml")) && part.name != QLatin1String("word/document.xml"))
            names.push_back(part.name);
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), QStringLiteral("word/document.xml"));
    return names;
}

// Elements whose text is the document's words: runs, field instructions,
// equations, drawing text, a chart's cached labels and values (c:v) and the
// references they come from (c:f).
bool isTextElement(const pugi::xml_node& n)
{
    for (const char* name :
        { "w:t", "w:instrText", "w:delText", "w:delInstrText", "m:t", "a:t", "c:v", "c:f", "cx:v", "cx:f" })
        if (is(n, name))
            return true;
    return false;
}

// A style's id and every reference to it (from paragraphs, runs, tables,
// numbering and other styles). Other parts refer to a style by exactly that
// text, so it is neither read nor written: one side rewritten would leave
// the other pointing at nothing. A style's shown name and aliases are read
// for what they may give away like any other value.
bool isStyleReference(const pugi::xml_node& element, const pugi::xml_attribute& a)
{
    if (is(element, "w:style"))
        return std::strcmp(a.name(), "w:styleId") == 0;
    if (std::strcmp(a.name(), "w:val") == 0)
        for (const char* name :
            { "w:pStyle", "w:rStyle", "w:tblStyle", "w:basedOn", "w:next", "w:link", "w:numStyleLink", "w:styleLink" })
            if (is(element, name))
                return true;
    return false;
}

bool hasElements(const pugi::xml_node& node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            return true;
    return false;
}

// Reads a part whole: the words of its text elements as the document's
// text, and every other text and every attribute value that is not plainly
// a number, keyword or identifier of the markup as values of their own,
// whatever element holds them (one this reader has never heard of too).
using Values = std::vector<std::pair<pugi::xml_node, pugi::xml_attribute>>;

void walk(pugi::xml_node node, XmlTextSinks& sinks, Values& values, std::vector<pugi::xml_node>& loose)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            loose.push_back(child);
            continue;
        }
        if (child.type() != pugi::node_element)
            continue;
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            if (!xmlpart::isMachineValue(a.name(), a.value()) && !isStyleReference(child, a))
                values.emplace_back(child, a);
        if (isTextElement(child) || (is(child, "cx:pt") && !hasElements(child))) {
            pugi::xml_node data = child.first_child();
            if (!data || data.type() != pugi::node_pcdata) {
                child.remove_children();
                data = child.append_child(pugi::node_pcdata);
            }
            const bool word = std::strncmp(child.name(), "w:", 2) == 0;
            sinks.text(xmlpart::text(data.value()), [child, data, word](const QString& t) mutable {
                data.set_value(t.toUtf8().constData());
                if (word && !child.attribute("xml:space"))
                    child.append_attribute("xml:space") = "preserve";
            });
            if (!word)
                sinks.separator(QStringLiteral("\n"));
            continue;
        }
        const bool inRun = is(node, "w:r");
        if (inRun && is(child, "w:tab")) {
            sinks.separator(QStringLiteral("\t"));
            continue;
        }
        if (inRun && (is(child, "w:br") || is(child, "w:cr"))) {
            sinks.separator(QStringLiteral("\n"));
            continue;
        }
        // Cells of a table are words apart.
        if (is(child, "w:tc"))
            sinks.separator(QStringLiteral("\t"));
        walk(child, sinks, values, loose);
        if (is(child, "w:p") || is(child, "a:p") || is(child, "c:pt") || is(child, "c:tx") || is(child, "m:oMath"))
            sinks.separator(QStringLiteral("\n"));
    }
}

// Embedded objects (another program's file, a spreadsheet, a control, a
// chunk of imported markup) cannot be read here: they are dropped with the
// shapes that show them, whose preview picture shows their content too.
void removeEmbeddedObjects(pugi::xml_node node)
{
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element
            && (is(child, "w:object") || is(child, "w:control") || is(child, "w:altChunk")
                || (is(child, "w:pict")
                    && child.find_node([](pugi::xml_node n) { return is(n, "o:OLEObject") || is(n, "w:control"); }))))
            node.remove_child(child);
        else
            removeEmbeddedObjects(child);
        child = next;
    }
}

// Tracked deletions and moves are dropped with their text; who wrote what
// is blanked; comments of the markup are dropped.
void sanitise(pugi::xml_document& doc)
{
    xmlpart::removeElements(doc, "w:del");
    xmlpart::removeElements(doc, "w:moveFrom");
    xmlpart::removeComments(doc);
    xmlpart::blankAttributes(doc, { "author", "initials", "providerId", "userId" });
    xmlpart::removeAttributes(doc, { "date", "dateUtc" });
    xmlpart::removeElements(doc, "w:docVars");
    removeEmbeddedObjects(doc);
    // A chart's link to the workbook its data came from, which goes.
    xmlpart::removeElements(doc, "c:externalData");
    xmlpart::removeElements(doc, "cx:externalData");
}

// The part a relationship points at, from the relationships part that
// holds it ("word/_rels/document.xml.rels" points from "word/").
QString resolvedTarget(const QString& relsName, const QString& target)
{
    const QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    if (decoded.startsWith(QLatin1Char('/')))
        return decoded.mid(1);
    const qsizetype rels = relsName.lastIndexOf(QLatin1String("_rels/"));
    const QString folder = rels < 0 ? QString() : relsName.left(rels);
    QStringList out;
    for (const QString& step : (folder + decoded).split(QLatin1Char('/'))) {
        if (step == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
        } else if (!step.isEmpty() && step != QLatin1String(".")) {
            out.append(step);
        }
    }
    return out.join(QLatin1Char('/'));
}

// The part whose relationships a relationships part holds:
// "word/_rels/document.xml.rels" holds those of "word/document.xml".
QString sourceOf(const QString& relsName)
{
    const qsizetype rels = relsName.lastIndexOf(QLatin1String("_rels/"));
    if (rels < 0 || !relsName.endsWith(QLatin1String(".rels")))
        return {};
    const QString file = relsName.mid(rels + 6);
    return relsName.left(rels) + file.left(file.size() - 5);
}

// Removes every element that refers to one of `ids` through a relationship
// attribute (r:id, r:embed and the like).
void removeReferences(pugi::xml_node node, const std::set<std::string>& ids)
{
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element) {
            bool refers = false;
            for (pugi::xml_attribute a = child.first_attribute(); a && !refers; a = a.next_attribute())
                refers = std::strncmp(a.name(), "r:", 2) == 0 && ids.count(a.value());
            if (refers)
                node.remove_child(child);
            else
                removeReferences(child, ids);
        }
        child = next;
    }
}

// Every attribute value of a part: the relationship ids it refers to are
// among them, whatever the attribute's name.
void collectValues(pugi::xml_node node, std::set<std::string>& values)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        values.insert(a.value());
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            collectValues(child, values);
}

// One relationship kept: its id, its kind, and either a kept part it points
// at or an outside link target read for identifiers.
struct Relationship {
    std::string id;
    std::string type;
    QString part; // a kept part's name
    std::shared_ptr<QString> link; // an outside link's target, redacted
};

struct Parsed {
    ZipContainer zip;
    std::list<std::pair<ZipContainer::Part*, pugi::xml_document>> docs;
    XmlTextSinks sinks;
    // The relationships of each kept relationships part, by its name.
    std::map<QString, std::vector<Relationship>> relationships;
    // The relationships left out, by the part that held them.
    std::map<QString, std::set<std::string>> droppedIds;
};

bool isKind(const std::string& type, const char* kind)
{
    return type.ends_with(std::string("/") + kind);
}

void load(Parsed& p, const QByteArray& data)
{
    // Only the parts kept are unpacked.
    p.zip = ZipContainer::read(data, StyledDocument::maxUnpackedBytes, StyledDocument::maxZipEntries, isKeptPart);
    if (!p.zip.find(QStringLiteral("word/document.xml")))
        throw StyledDocumentError("the file is not a Word document");
    qint64 markup = 0;
    for (const auto& part : p.zip.parts)
        if (part.name.endsWith(QLatin1String(".xml")) || part.name.endsWith(QLatin1String(".rels")))
            markup += part.data.size();
    if (markup > StyledDocument::maxMarkupBytes)
        throw StyledDocumentError("the document's markup is too large to be read safely");

    Values values;
    std::vector<pugi::xml_node> loose;
    for (const QString& name : markupParts(p.zip)) {
        auto& [part, doc] = p.docs.emplace_back();
        part = p.zip.find(name);
        xmlpart::parse(doc, part->data);
        sanitise(doc);
        p.sinks.partBreak();
        walk(doc, p.sinks, values, loose);
    }
    for (pugi::xml_node text : loose)
        p.sinks.value(
            xmlpart::text(text.value()), [text](const QString& t) mutable { text.set_value(t.toUtf8().constData()); });
    for (const auto& [node, attribute] : values) {
        pugi::xml_node element = node;
        pugi::xml_attribute a = attribute;
        const QString original = xmlpart::text(a.value());
        // A stored date (a date picker's value) that had something redacted
        // goes: a token is no date, and the picker shows its text anyway.
        const bool date = std::strcmp(xmlpart::localName(a.name()), "fullDate") == 0;
        p.sinks.value(original, [element, a, date, original](const QString& t) mutable {
            if (date && t != original)
                element.remove_attribute(a);
            else
                a.set_value(t.toUtf8().constData());
        });
    }

    // Relationships: to a kept part, or a link to a web or mail address
    // (whose target is read); every other one is left out, and so are the
    // elements that refer to it.
    for (const auto& part : p.zip.parts) {
        if (!part.name.endsWith(QLatin1String(".rels")))
            continue;
        const QString source = sourceOf(part.name);
        if (!p.zip.find(source))
            continue;
        pugi::xml_document doc;
        xmlpart::parse(doc, part.data);
        auto& kept = p.relationships[part.name];
        for (pugi::xml_node rel : doc.document_element().children("Relationship")) {
            Relationship r { rel.attribute("Id").value(), rel.attribute("Type").value(), {}, {} };
            if (!xmlpart::isMachineValue("Id", r.id.c_str()) || !r.type.starts_with("http://schemas.")
                || !xmlpart::isMachineValue("Type", r.type.c_str())) {
                p.droppedIds[source].insert(r.id);
                continue;
            }
            const QString target = xmlpart::text(rel.attribute("Target").value());
            if (std::strcmp(rel.attribute("TargetMode").value(), "External") == 0) {
                if (isKind(r.type, "hyperlink")) {
                    r.link = std::make_shared<QString>(target);
                    p.sinks.value(target, [link = r.link, target](const QString& t) { *link = validLink(target, t); });
                    kept.push_back(std::move(r));
                    continue;
                }
            } else {
                r.part = resolvedTarget(part.name, target);
                if (p.zip.find(r.part)) {
                    kept.push_back(std::move(r));
                    continue;
                }
            }
            p.droppedIds[source].insert(r.id);
        }
    }
}

// The relationships part of a kept part, written anew.
QByteArray relationshipsPart(const std::vector<Relationship>& relationships)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Relationships");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
    for (const Relationship& r : relationships) {
        pugi::xml_node rel = root.append_child("Relationship");
        rel.append_attribute("Id") = r.id.c_str();
        rel.append_attribute("Type") = r.type.c_str();
        if (r.link) {
            rel.append_attribute("Target") = r.link->toUtf8().constData();
            rel.append_attribute("TargetMode") = "External";
        } else {
            rel.append_attribute("Target") = ("/" + r.part).toUtf8().constData();
        }
    }
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" + xmlpart::serialise(doc);
}

class DocxDocument : public StyledDocument {
public:
    explicit DocxDocument(QByteArray data)
        : m_data(std::move(data))
        , m_parsed(std::make_unique<Parsed>())
    {
        load(*m_parsed, m_data);
        m_text = m_parsed->sinks.styledText();
        m_words = m_parsed->sinks.words();
    }

    Format format() const override { return Format::docx; }

    QByteArray write(const StyledText& text) const override
    {
        // The first write takes the markup as it was read; a later one reads
        // it again, since writing changes it.
        std::unique_ptr<Parsed> parsed = std::exchange(m_parsed, nullptr);
        if (!parsed) {
            parsed = std::make_unique<Parsed>();
            load(*parsed, m_data);
        }
        Parsed& p = *parsed;
        p.sinks.writeBack(text);
        m_written = p.sinks.writtenText();

        // Pictures: rebuilt without their metadata, under neutral names (a
        // file name such as "Marcus Delgado ID.jpg" says who is shown); a
        // picture that cannot be rebuilt is left out with what shows it.
        // A picture or link that no element shows any longer (the preview
        // of a dropped object) goes with its relationship.
        std::set<QString> shown;
        for (auto& [relsName, relationships] : p.relationships) {
            std::set<std::string> referred;
            for (auto& [part, doc] : p.docs)
                if (part->name == sourceOf(relsName))
                    collectValues(doc, referred);
            std::erase_if(relationships, [&](const Relationship& r) {
                return (isKind(r.type, "image") || isKind(r.type, "hyperlink")) && !referred.count(r.id);
            });
            for (const Relationship& r : relationships)
                if (!r.link)
                    shown.insert(r.part);
        }
        std::map<QString, QString> renamed;
        int n = 0;
        for (auto& part : p.zip.parts) {
            if (!part.name.startsWith(QLatin1String("word/media/")))
                continue;
            if (!shown.count(part.name)) {
                renamed[part.name] = QString();
                continue;
            }
            const auto picture = pictureWithoutMetadata(part.data);
            if (!picture) {
                renamed[part.name] = QString();
                continue;
            }
            part.data = *picture;
            const QString ext = picture->startsWith("\x89PNG") ? QStringLiteral("png") : QStringLiteral("jpeg");
            renamed[part.name] = QStringLiteral("word/media/image%1.%2").arg(++n).arg(ext);
        }
        for (auto& [relsName, relationships] : p.relationships) {
            const QString source = sourceOf(relsName);
            for (auto r = relationships.begin(); r != relationships.end();) {
                const auto found = r->link ? renamed.end() : renamed.find(r->part);
                if (found != renamed.end() && found->second.isEmpty()) {
                    p.droppedIds[source].insert(r->id);
                    r = relationships.erase(r);
                    continue;
                }
                if (found != renamed.end())
                    r->part = found->second;
                ++r;
            }
        }
        for (auto& [part, doc] : p.docs) {
            if (const auto dropped = p.droppedIds.find(part->name); dropped != p.droppedIds.end())
                removeReferences(doc, dropped->second);
            part->data = xmlpart::serialise(doc);
        }

        ZipContainer out;
        pugi::xml_document types;
        pugi::xml_node root = types.append_child("Types");
        root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/content-types";
        for (const auto& [ext, type] :
            { std::pair { "rels", "application/vnd.openxmlformats-package.relationships+xml" },
                std::pair { "xml", "application/xml" }, std::pair { "png", "image/png" },
                std::pair { "jpeg", "image/jpeg" } }) {
            pugi::xml_node d = root.append_child("Default");
            d.append_attribute("Extension") = ext;
            d.append_attribute("ContentType") = type;
        }
        std::vector<ZipContainer::Part> parts;
        for (auto& part : p.zip.parts) {
            if (part.name.endsWith(QLatin1String(".rels")))
                continue;
            if (part.name.startsWith(QLatin1String("word/media/"))) {
                const QString to = renamed[part.name];
                if (!to.isEmpty())
                    parts.push_back({ to, part.data, false });
                continue;
            }
            const QString type = contentType(part.name);
            pugi::xml_node o = root.append_child("Override");
            o.append_attribute("PartName") = ("/" + part.name).toUtf8().constData();
            o.append_attribute("ContentType") = type.toUtf8().constData();
            parts.push_back({ part.name, part.data, false });
            if (const auto rels = p.relationships.find(relsNameOf(part.name)); rels != p.relationships.end())
                parts.push_back({ rels->first, relationshipsPart(rels->second), false });
        }
        out.parts.push_back({ QStringLiteral("[Content_Types].xml"),
            QByteArray(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" + xmlpart::serialise(types),
            false });
        out.parts.push_back({ QStringLiteral("_rels/.rels"),
            relationshipsPart(
                { { "rId1", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
                    QStringLiteral("word/document.xml"), {} } }),
            false });
        std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
            // The main document first, as writers of this format do.
            const bool aMain = a.name == QLatin1String("word/document.xml");
            const bool bMain = b.name == QLatin1String("word/document.xml");
            return aMain != bMain ? aMain : a.name < b.name;
        });
        for (auto& part : parts)
            out.parts.push_back(std::move(part));
        return out.write();
    }

private:
    // "word/document.xml" has its relationships in "word/_rels/document.xml.rels".
    static QString relsNameOf(const QString& part)
    {
        const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
        return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    }

    QByteArray m_data;
    mutable std::unique_ptr<Parsed> m_parsed;
};

} // namespace

std::unique_ptr<StyledDocument> readDocx(const QByteArray& data)
{
    return std::make_unique<DocxDocument>(data);
}

} // namespace veilbrook
