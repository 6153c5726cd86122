#include "Documents/OfficeDocuments.h"
#include "Documents/XmlPart.h"
#include "Documents/XmlTextSinks.h"
#include "Documents/ZipContainer.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace veilbrook {

namespace {

bool is(const pugi::xml_node& n, const char* name)
{
    return std::strcmp(n.name(), name) == 0;
}

// Parts whose words are read: the body first, then every other part of the
// word folder (headers, footers, notes, comments) in name order.
std::vector<QString> textParts(const ZipContainer& zip)
{
    std::vector<QString> names;
    for (const auto& part : zip.parts)
        for (const char* prefix : { "word/header", "word/footer", "word/footnotes", "word/endnotes", "word/comments",
                 "word/glossary/document" })
            if (part.name.startsWith(QLatin1String(prefix)) && part.name.endsWith(QLatin1String(".xml")))
                names.push_back(part.name);
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), QStringLiteral("word/document.xml"));
    return names;
}

void walk(pugi::xml_node node, XmlTextSinks& sinks, std::vector<pugi::xml_attribute>& fields)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (is(child, "w:t") || is(child, "w:instrText")) {
            pugi::xml_node data = child.first_child();
            if (!data || data.type() != pugi::node_pcdata) {
                child.remove_children();
                data = child.append_child(pugi::node_pcdata);
            }
            sinks.text(xmlpart::text(data.value()), [child, data](const QString& t) mutable {
                data.set_value(t.toUtf8().constData());
                if (!child.attribute("xml:space"))
                    child.append_attribute("xml:space") = "preserve";
            });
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
        // A simple field's instruction may name a link target.
        if (pugi::xml_attribute instr = child.attribute("w:instr"); instr && is(child, "w:fldSimple"))
            fields.push_back(instr);
        walk(child, sinks, fields);
        if (is(child, "w:p"))
            sinks.separator(QStringLiteral("\n"));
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
}

struct Parsed {
    ZipContainer zip;
    std::list<std::pair<ZipContainer::Part*, pugi::xml_document>> docs;
    XmlTextSinks sinks;
};

void load(Parsed& p, const QByteArray& data)
{
    p.zip = ZipContainer::read(data, StyledDocument::maxUnpackedBytes, StyledDocument::maxZipEntries);
    if (!p.zip.find(QStringLiteral("word/document.xml")))
        throw StyledDocumentError("the file is not a Word document");
    std::vector<pugi::xml_attribute> fields;
    for (const QString& name : textParts(p.zip)) {
        auto& [part, doc] = p.docs.emplace_back();
        part = p.zip.find(name);
        xmlpart::parse(doc, part->data);
        sanitise(doc);
        p.sinks.partBreak();
        walk(doc, p.sinks, fields);
    }
    for (pugi::xml_attribute instr : fields) {
        p.sinks.partBreak();
        p.sinks.text(xmlpart::text(instr.value()),
            [instr](const QString& t) mutable { instr.set_value(t.toUtf8().constData()); });
    }
    // Link targets outside the document (web and mail addresses).
    for (auto& part : p.zip.parts) {
        if (!part.name.endsWith(QLatin1String(".rels")))
            continue;
        auto& [entry, doc] = p.docs.emplace_back();
        entry = &part;
        xmlpart::parse(doc, part.data);
        for (pugi::xml_node rel : doc.document_element().children("Relationship")) {
            if (std::strcmp(rel.attribute("TargetMode").value(), "External") != 0)
                continue;
            pugi::xml_attribute target = rel.attribute("Target");
            p.sinks.partBreak();
            p.sinks.text(xmlpart::text(target.value()),
                [target](const QString& t) mutable { target.set_value(t.toUtf8().constData()); });
        }
    }
}

class DocxDocument : public StyledDocument {
public:
    explicit DocxDocument(QByteArray data)
        : m_data(std::move(data))
    {
        Parsed p;
        load(p, m_data);
        m_text = p.sinks.styledText();
    }

    Format format() const override { return Format::docx; }

    QByteArray write(const StyledText& text) const override
    {
        Parsed p;
        load(p, m_data);
        p.sinks.writeBack(text);
        for (auto& [part, doc] : p.docs)
            part->data = xmlpart::serialise(doc);
        scrubProperties(p.zip);
        return p.zip.write();
    }

private:
    static void scrubProperties(ZipContainer& zip)
    {
        if (auto* core = zip.find(QStringLiteral("docProps/core.xml"))) {
            pugi::xml_document doc;
            xmlpart::parse(doc, core->data);
            xmlpart::blankTexts(doc, { "dcterms:created", "dcterms:modified" });
            core->data = xmlpart::serialise(doc);
        }
        if (auto* app = zip.find(QStringLiteral("docProps/app.xml"))) {
            pugi::xml_document doc;
            xmlpart::parse(doc, app->data);
            for (const char* name : { "Company", "Manager", "HyperlinkBase", "TitlesOfParts" })
                if (pugi::xml_node n = doc.document_element().child(name))
                    xmlpart::blankTexts(n);
            app->data = xmlpart::serialise(doc);
        }
        if (auto* custom = zip.find(QStringLiteral("docProps/custom.xml"))) {
            pugi::xml_document doc;
            xmlpart::parse(doc, custom->data);
            xmlpart::blankTexts(doc);
            custom->data = xmlpart::serialise(doc);
        }
        // Custom data parts hold the values that content controls show.
        for (auto& part : zip.parts) {
            if (!part.name.startsWith(QLatin1String("customXml/item")) || part.name.contains(QLatin1String("Props"))
                || !part.name.endsWith(QLatin1String(".xml")))
                continue;
            pugi::xml_document doc;
            xmlpart::parse(doc, part.data);
            xmlpart::blankTexts(doc);
            part.data = xmlpart::serialise(doc);
        }
        // The page picture a writer may embed shows the first page unredacted.
        std::vector<QString> thumbnails;
        for (const auto& part : zip.parts)
            if (part.name.startsWith(QLatin1String("docProps/thumbnail")))
                thumbnails.push_back(part.name);
        for (const QString& name : thumbnails)
            zip.remove(name);
        if (auto* rels = zip.find(QStringLiteral("_rels/.rels"))) {
            pugi::xml_document doc;
            xmlpart::parse(doc, rels->data);
            pugi::xml_node root = doc.document_element();
            for (pugi::xml_node rel = root.first_child(); rel;) {
                pugi::xml_node next = rel.next_sibling();
                if (std::strstr(rel.attribute("Target").value(), "thumbnail"))
                    root.remove_child(rel);
                rel = next;
            }
            rels->data = xmlpart::serialise(doc);
        }
        if (auto* types = zip.find(QStringLiteral("[Content_Types].xml"))) {
            pugi::xml_document doc;
            xmlpart::parse(doc, types->data);
            pugi::xml_node root = doc.document_element();
            for (pugi::xml_node o = root.first_child(); o;) {
                pugi::xml_node next = o.next_sibling();
                if (std::strstr(o.attribute("PartName").value(), "thumbnail"))
                    root.remove_child(o);
                o = next;
            }
            types->data = xmlpart::serialise(doc);
        }
    }

    QByteArray m_data;
};

} // namespace

std::unique_ptr<StyledDocument> readDocx(const QByteArray& data)
{
    return std::make_unique<DocxDocument>(data);
}

} // namespace veilbrook
