#include "Documents/OfficeDocuments.h"
#include "Documents/XmlPart.h"
#include "Documents/XmlTextSinks.h"
#include "Documents/ZipContainer.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <set>

namespace veilbrook {

namespace {

bool is(const pugi::xml_node& n, const char* name)
{
    return std::strcmp(n.name(), name) == 0;
}

// Parts of drawings kept apart from the text: charts (their titles, labels
// and the values they show) and diagrams (the text of their shapes).
bool isDrawingPart(const QString& name)
{
    static const QRegularExpression drawing(
        QStringLiteral("^word/(charts/chart(Ex)?[0-9]*|diagrams/(data|drawing)[0-9]*)\\.xml$"));
    return drawing.match(name).hasMatch();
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
    for (const auto& part : zip.parts)
        if (isDrawingPart(part.name))
            names.push_back(part.name);
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), QStringLiteral("word/document.xml"));
    return names;
}

// Attributes that hold words: bookmark names (a writer may name a heading's
// bookmark after its text), link anchors and tooltips, pictures' names,
// titles and descriptions, content controls' names and tags, form fields'
// names, defaults and help texts, and simple fields' instructions.
bool holdsWords(const pugi::xml_node& element, const pugi::xml_attribute& a)
{
    const char* attribute = a.name();
    const char* local = xmlpart::localName(attribute);
    for (const char* name :
        { "descr", "title", "tooltip", "alt", "anchor", "docLocation", "instr", "href", "embeddedHtml" })
        if (std::strcmp(local, name) == 0)
            return true;
    // The words of word art.
    if (std::strcmp(local, "string") == 0)
        return is(element, "v:textpath");
    if (std::strcmp(local, "name") == 0)
        return is(element, "w:bookmarkStart") || is(element, "wp:docPr") || is(element, "pic:cNvPr")
            || is(element, "wps:cNvPr") || is(element, "wpg:cNvPr") || is(element, "a:hlinkClick");
    if (std::strcmp(attribute, "w:val") == 0) {
        for (const char* name :
            { "w:alias", "w:tag", "w:default", "w:helpText", "w:statusText", "w:listEntry", "w:placeholder" })
            if (is(element, name))
                return true;
        return is(element, "w:name") && is(element.parent(), "w:ffData");
    }
    return false;
}

bool hasElements(const pugi::xml_node& node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            return true;
    return false;
}

void walk(pugi::xml_node node, XmlTextSinks& sinks, std::vector<pugi::xml_attribute>& values)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            if (holdsWords(child, a))
                values.push_back(a);
        // Drawing text (a:t), a chart's cached labels and values (c:v) and
        // the references they come from (c:f).
        if (is(child, "w:t") || is(child, "w:instrText") || is(child, "a:t") || is(child, "c:v") || is(child, "c:f")
            || is(child, "cx:v") || is(child, "cx:f") || (is(child, "cx:pt") && !hasElements(child))) {
            pugi::xml_node data = child.first_child();
            if (!data || data.type() != pugi::node_pcdata) {
                child.remove_children();
                data = child.append_child(pugi::node_pcdata);
            }
            const bool word = is(child, "w:t") || is(child, "w:instrText");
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
        walk(child, sinks, values);
        if (is(child, "w:p") || is(child, "a:p") || is(child, "c:pt") || is(child, "c:tx"))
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
    removeEmbeddedObjects(doc);
    // A chart's link to the workbook its data came from, which goes.
    xmlpart::removeElements(doc, "c:externalData");
    xmlpart::removeElements(doc, "cx:externalData");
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
    std::vector<pugi::xml_attribute> values;
    for (const QString& name : textParts(p.zip)) {
        auto& [part, doc] = p.docs.emplace_back();
        part = p.zip.find(name);
        xmlpart::parse(doc, part->data);
        sanitise(doc);
        p.sinks.partBreak();
        walk(doc, p.sinks, values);
    }
    for (pugi::xml_attribute a : values)
        p.sinks.value(xmlpart::text(a.value()), [a](const QString& t) mutable { a.set_value(t.toUtf8().constData()); });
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
            p.sinks.value(xmlpart::text(target.value()),
                [target](const QString& t) mutable { target.set_value(t.toUtf8().constData()); });
        }
    }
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

// Rewrites every relationship whose target is one of `renamed` (old part
// name to new, or to nothing: the relationship is removed) and the content
// type overrides of those parts.
//
// Returns the ids of the removed relationships by the part that held them
// (the package itself being the empty name).
std::map<QString, std::set<std::string>> retarget(ZipContainer& zip, const std::map<QString, QString>& renamed)
{
    std::map<QString, std::set<std::string>> removed;
    for (auto& part : zip.parts) {
        if (!part.name.endsWith(QLatin1String(".rels")))
            continue;
        pugi::xml_document doc;
        xmlpart::parse(doc, part.data);
        pugi::xml_node root = doc.document_element();
        bool changed = false;
        for (pugi::xml_node rel = root.first_child(); rel;) {
            pugi::xml_node next = rel.next_sibling();
            if (std::strcmp(rel.attribute("TargetMode").value(), "External") != 0) {
                const auto found
                    = renamed.find(resolvedTarget(part.name, xmlpart::text(rel.attribute("Target").value())));
                if (found != renamed.end()) {
                    if (found->second.isEmpty()) {
                        removed[sourceOf(part.name)].insert(rel.attribute("Id").value());
                        root.remove_child(rel);
                    } else {
                        rel.attribute("Target").set_value(("/" + found->second).toUtf8().constData());
                    }
                    changed = true;
                }
            }
            rel = next;
        }
        if (changed)
            part.data = xmlpart::serialise(doc);
    }
    if (auto* types = zip.find(QStringLiteral("[Content_Types].xml"))) {
        pugi::xml_document doc;
        xmlpart::parse(doc, types->data);
        pugi::xml_node root = doc.document_element();
        for (pugi::xml_node o = root.first_child(); o;) {
            pugi::xml_node next = o.next_sibling();
            const QString name = xmlpart::text(o.attribute("PartName").value()).mid(1);
            if (const auto found = renamed.find(name); found != renamed.end()) {
                if (found->second.isEmpty())
                    root.remove_child(o);
                else
                    o.attribute("PartName").set_value(("/" + found->second).toUtf8().constData());
            }
            o = next;
        }
        types->data = xmlpart::serialise(doc);
    }
    return removed;
}

// Pictures and other media keep their content under neutral names: a file
// name such as "Marcus Delgado ID.jpg" says who is shown.
void renameMedia(ZipContainer& zip)
{
    static const QRegularExpression plainExtension(QStringLiteral("^[a-z0-9]{1,5}$"));
    std::map<QString, QString> renamed;
    int n = 0;
    for (const auto& part : zip.parts) {
        if (!part.name.startsWith(QLatin1String("word/media/")) || part.name.endsWith(QLatin1Char('/')))
            continue;
        QString ext = QFileInfo(part.name).suffix().toLower();
        if (!plainExtension.match(ext).hasMatch())
            ext = QStringLiteral("bin");
        renamed[part.name] = QStringLiteral("word/media/image%1.%2").arg(++n).arg(ext);
    }
    if (renamed.empty())
        return;
    for (auto& part : zip.parts)
        if (const auto found = renamed.find(part.name); found != renamed.end())
            part.name = found->second;
    retarget(zip, renamed);
    // A picture whose extension was not plain is written as ".bin", which
    // needs a content type of its own.
    if (std::none_of(renamed.begin(), renamed.end(), [](const auto& r) { return r.second.endsWith(".bin"); }))
        return;
    if (auto* types = zip.find(QStringLiteral("[Content_Types].xml"))) {
        pugi::xml_document doc;
        xmlpart::parse(doc, types->data);
        pugi::xml_node root = doc.document_element();
        if (!root.find_child_by_attribute("Default", "Extension", "bin")) {
            pugi::xml_node d = root.prepend_child("Default");
            d.append_attribute("Extension") = "bin";
            d.append_attribute("ContentType") = "application/octet-stream";
        }
        types->data = xmlpart::serialise(doc);
    }
}

// Parts this reader reads, blanks or keeps knowingly; the package's own
// parts aside, nothing else is kept.
bool isKnownPart(const QString& name)
{
    static const QRegularExpression known(QStringLiteral(
        "^(\\[Content_Types\\]\\.xml|_rels/\\.rels|docProps/(core|app|custom)\\.xml"
        "|customXml/(item|itemProps)[0-9]+\\.xml|customXml/_rels/item[0-9]+\\.xml\\.rels"
        "|word/(glossary/)?((document|styles|stylesWithEffects|settings|webSettings|fontTable|numbering|people"
        "|footnotes|endnotes|comments[A-Za-z]*|header[0-9]*|footer[0-9]*)\\.xml|theme/theme[0-9]*\\.xml"
        "|media/[^/]+|fonts/[^/]+|_rels/[^/]+\\.rels"
        "|charts/(chart(Ex)?|style|colors)[0-9]*\\.xml|charts/_rels/[^/]+\\.rels"
        "|diagrams/(data|drawing|layout|colors|quickStyle)[0-9]*\\.xml|diagrams/_rels/[^/]+\\.rels))$"));
    return known.match(name).hasMatch();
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

// Parts that are not known are dropped with their relationships and the
// elements that refer to them: embedded files of other programs (documents,
// spreadsheets, OLE objects), controls, imported chunks, ink, macros and
// whatever else a writer may add, none of which is read here.
void dropUnknownParts(ZipContainer& zip)
{
    std::map<QString, QString> dropped;
    for (const auto& part : zip.parts)
        if (!part.name.endsWith(QLatin1Char('/')) && !isKnownPart(part.name))
            dropped[part.name] = QString();
    if (dropped.empty())
        return;
    for (const auto& [name, nothing] : dropped)
        zip.remove(name);
    zip.removeEmptyFolders();
    for (const auto& [source, ids] : retarget(zip, dropped)) {
        ZipContainer::Part* part = zip.find(source);
        if (!part || !source.endsWith(QLatin1String(".xml")))
            continue;
        pugi::xml_document doc;
        xmlpart::parse(doc, part->data);
        removeReferences(doc, ids);
        part->data = xmlpart::serialise(doc);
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

// Pictures no element shows any longer (those of dropped objects, whose
// preview shows the object) are dropped with their relationships.
void dropUnshownMedia(ZipContainer& zip)
{
    std::set<QString> shown;
    std::set<QString> media;
    for (const auto& part : zip.parts)
        if (part.name.startsWith(QLatin1String("word/media/")) && !part.name.endsWith(QLatin1Char('/')))
            media.insert(part.name);
    if (media.empty())
        return;
    for (const auto& part : zip.parts) {
        if (!part.name.endsWith(QLatin1String(".rels")))
            continue;
        pugi::xml_document rels;
        xmlpart::parse(rels, part.data);
        const QString sourceName = sourceOf(part.name);
        const ZipContainer::Part* source = zip.find(sourceName);
        std::set<std::string> values;
        const bool markup = source && sourceName.endsWith(QLatin1String(".xml"));
        if (markup) {
            pugi::xml_document doc;
            xmlpart::parse(doc, source->data);
            collectValues(doc, values);
        }
        for (pugi::xml_node rel : rels.document_element().children("Relationship")) {
            if (std::strcmp(rel.attribute("TargetMode").value(), "External") == 0)
                continue;
            if (!markup || values.count(rel.attribute("Id").value()))
                shown.insert(resolvedTarget(part.name, xmlpart::text(rel.attribute("Target").value())));
        }
    }
    std::map<QString, QString> unshown;
    for (const QString& name : media)
        if (!shown.count(name))
            unshown[name] = QString();
    if (unshown.empty())
        return;
    for (const auto& [name, nothing] : unshown)
        zip.remove(name);
    zip.removeEmptyFolders();
    retarget(zip, unshown);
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
        m_written = p.sinks.writtenText();
        for (auto& [part, doc] : p.docs)
            part->data = xmlpart::serialise(doc);
        scrubProperties(p.zip);
        return p.zip.write();
    }

private:
    static void scrubProperties(ZipContainer& zip)
    {
        dropUnknownParts(zip);
        // Who wrote what, in every other part of the word folder (the list of
        // people with their mail addresses, comment extensions).
        const std::vector<QString> read = textParts(zip);
        for (auto& part : zip.parts) {
            if (!part.name.startsWith(QLatin1String("word/")) || !part.name.endsWith(QLatin1String(".xml"))
                || std::find(read.begin(), read.end(), part.name) != read.end())
                continue;
            pugi::xml_document doc;
            xmlpart::parse(doc, part.data);
            xmlpart::blankAttributes(doc, { "author", "initials", "providerId", "userId" });
            // Document variables hold whatever a template stored.
            xmlpart::removeElements(doc, "w:docVars");
            part.data = xmlpart::serialise(doc);
        }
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
        // Custom properties are dropped whole: their names say as much as
        // their values.
        if (zip.find(QStringLiteral("docProps/custom.xml"))) {
            zip.remove(QStringLiteral("docProps/custom.xml"));
            retarget(zip, { { QStringLiteral("docProps/custom.xml"), QString() } });
        }
        dropUnshownMedia(zip);
        renameMedia(zip);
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
