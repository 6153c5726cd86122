#include "Documents/OfficeDocuments.h"
#include "Documents/XmlPart.h"
#include "Documents/XmlTextSinks.h"
#include "Documents/ZipContainer.h"

#include <cstring>
#include <list>

namespace veilbrook {

namespace {

bool is(const pugi::xml_node& n, const char* name)
{
    return std::strcmp(n.name(), name) == 0;
}

void walk(pugi::xml_node node, XmlTextSinks& sinks, bool inParagraph, std::vector<pugi::xml_attribute>& links)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata) {
            if (inParagraph)
                sinks.text(xmlpart::text(child.value()),
                    [child](const QString& t) mutable { child.set_value(t.toUtf8().constData()); });
            continue;
        }
        if (child.type() != pugi::node_element)
            continue;
        if (pugi::xml_attribute href = child.attribute("xlink:href"); href && is(child, "text:a"))
            links.push_back(href);
        if (inParagraph && is(child, "text:s")) {
            const int count = std::max(1, child.attribute("text:c").as_int(1));
            sinks.separator(QString(std::min(count, 10'000), QLatin1Char(' ')));
            continue;
        }
        if (inParagraph && is(child, "text:tab")) {
            sinks.separator(QStringLiteral("\t"));
            continue;
        }
        if (inParagraph && is(child, "text:line-break")) {
            sinks.separator(QStringLiteral("\n"));
            continue;
        }
        const bool paragraph = is(child, "text:p") || is(child, "text:h");
        walk(child, sinks, inParagraph || paragraph, links);
        if (paragraph)
            sinks.separator(QStringLiteral("\n"));
    }
}

// Tracked changes (their deleted text and authors) are dropped; the names
// and dates on comments are dropped; comments of the markup are dropped.
void sanitise(pugi::xml_document& doc)
{
    xmlpart::removeElements(doc, "text:tracked-changes");
    xmlpart::removeElements(doc, "dc:creator");
    xmlpart::removeElements(doc, "dc:date");
    xmlpart::removeComments(doc);
}

struct Parsed {
    ZipContainer zip;
    std::list<std::pair<ZipContainer::Part*, pugi::xml_document>> docs;
    XmlTextSinks sinks;
};

void load(Parsed& p, const QByteArray& data)
{
    p.zip = ZipContainer::read(data, StyledDocument::maxUnpackedBytes, StyledDocument::maxZipEntries);
    if (!p.zip.find(QStringLiteral("content.xml")))
        throw StyledDocumentError("the file is not an OpenDocument text");
    std::vector<pugi::xml_attribute> links;
    // The body, then the page styles with their headers and footers.
    for (const char* name : { "content.xml", "styles.xml" }) {
        ZipContainer::Part* part = p.zip.find(QString::fromLatin1(name));
        if (!part)
            continue;
        auto& [entry, doc] = p.docs.emplace_back();
        entry = part;
        xmlpart::parse(doc, part->data);
        sanitise(doc);
        p.sinks.partBreak();
        walk(doc, p.sinks, false, links);
    }
    for (pugi::xml_attribute href : links) {
        p.sinks.partBreak();
        p.sinks.text(
            xmlpart::text(href.value()), [href](const QString& t) mutable { href.set_value(t.toUtf8().constData()); });
    }
}

class OdtDocument : public StyledDocument {
public:
    explicit OdtDocument(QByteArray data)
        : m_data(std::move(data))
    {
        Parsed p;
        load(p, m_data);
        m_text = p.sinks.styledText();
    }

    Format format() const override { return Format::odt; }

    QByteArray write(const StyledText& text) const override
    {
        Parsed p;
        load(p, m_data);
        p.sinks.writeBack(text);
        for (auto& [part, doc] : p.docs)
            part->data = xmlpart::serialise(doc);

        if (auto* meta = p.zip.find(QStringLiteral("meta.xml"))) {
            pugi::xml_document doc;
            xmlpart::parse(doc, meta->data);
            xmlpart::blankTexts(doc,
                { "meta:creation-date", "dc:date", "meta:editing-duration", "meta:editing-cycles", "meta:generator" });
            xmlpart::blankAttributes(doc, { "title", "href" });
            meta->data = xmlpart::serialise(doc);
        }
        // The page picture shows the first page unredacted.
        std::vector<QString> thumbnails;
        for (const auto& part : p.zip.parts)
            if (part.name.startsWith(QLatin1String("Thumbnails/")))
                thumbnails.push_back(part.name);
        for (const QString& name : thumbnails)
            p.zip.remove(name);
        if (auto* manifest = p.zip.find(QStringLiteral("META-INF/manifest.xml"))) {
            pugi::xml_document doc;
            xmlpart::parse(doc, manifest->data);
            pugi::xml_node root = doc.document_element();
            for (pugi::xml_node e = root.first_child(); e;) {
                pugi::xml_node next = e.next_sibling();
                if (std::strncmp(e.attribute("manifest:full-path").value(), "Thumbnails/", 11) == 0)
                    root.remove_child(e);
                e = next;
            }
            manifest->data = xmlpart::serialise(doc);
        }
        // The type marker stays the first part, stored without compression.
        if (auto* mimetype = p.zip.find(QStringLiteral("mimetype")))
            mimetype->stored = true;
        return p.zip.write();
    }

private:
    QByteArray m_data;
};

} // namespace

std::unique_ptr<StyledDocument> readOdt(const QByteArray& data)
{
    return std::make_unique<OdtDocument>(data);
}

} // namespace veilbrook
