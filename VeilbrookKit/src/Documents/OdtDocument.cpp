#include "Documents/OfficeDocuments.h"
#include "Documents/XmlPart.h"
#include "Documents/XmlTextSinks.h"
#include "Documents/ZipContainer.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>

namespace veilbrook {

namespace {

bool is(const pugi::xml_node& n, const char* name)
{
    return std::strcmp(n.name(), name) == 0;
}

// Attributes of the document's own vocabularies hold names a user gave
// (bookmarks, frames, tables, sections, fields), titles, and values (cells'
// strings, dates, user fields). Those that only refer to styles or choose
// among fixed words are passed over.
bool holdsWords(const pugi::xml_attribute& a)
{
    const char* name = a.name();
    bool ours = false;
    for (const char* prefix : { "office:", "text:", "draw:", "table:", "meta:", "xlink:", "svg:", "form:" })
        ours = ours || std::strncmp(name, prefix, std::strlen(prefix)) == 0;
    if (!ours)
        return false;
    const std::string local = xmlpart::localName(name);
    if (local.ends_with("style-name") || local.ends_with("style-names") || local == "value-type"
        || local == "anchor-type" || local == "outline-level" || local == "z-index" || local == "id" || local == "class"
        || local == "type" || local == "display" || local == "protected" || local.starts_with("number-") || local == "x"
        || local == "y" || local == "width" || local == "height" || local == "viewBox" || local == "d"
        || local == "transform" || local == "actuate" || local == "show")
        return false;
    // Pictures are referred to by their entry names, renamed apart.
    return !(local == "href" && std::strncmp(a.value(), "Pictures/", 9) == 0);
}

void walk(pugi::xml_node node, XmlTextSinks& sinks, bool inParagraph, std::vector<pugi::xml_attribute>& values,
    std::vector<pugi::xml_node>& loose)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            if (inParagraph)
                sinks.text(xmlpart::text(child.value()),
                    [child](const QString& t) mutable { child.set_value(t.toUtf8().constData()); });
            else
                loose.push_back(child); // titles and descriptions of frames, and the like
            continue;
        }
        if (child.type() != pugi::node_element)
            continue;
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            if (holdsWords(a))
                values.push_back(a);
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
        walk(child, sinks, inParagraph || paragraph, values, loose);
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

// The folders of embedded objects that are documents of their own (charts,
// formulas, spreadsheets, drawings): they have a body of their own.
std::vector<QString> objectFolders(const ZipContainer& zip)
{
    std::vector<QString> folders;
    for (const auto& part : zip.parts) {
        if (!part.name.endsWith(QLatin1String("/content.xml")))
            continue;
        const QString folder = part.name.left(part.name.size() - 11);
        if (!folder.startsWith(QLatin1String("META-INF/")) && !folder.startsWith(QLatin1String("Configurations2/")))
            folders.push_back(folder);
    }
    return folders;
}

// The markup parts read: the body, then the page styles with their headers
// and footers, then the body and styles of every embedded object.
std::vector<QString> markupParts(const ZipContainer& zip)
{
    std::vector<QString> names { QStringLiteral("content.xml"), QStringLiteral("styles.xml") };
    for (const QString& folder : objectFolders(zip)) {
        names.push_back(folder + QStringLiteral("content.xml"));
        names.push_back(folder + QStringLiteral("styles.xml"));
    }
    return names;
}

void load(Parsed& p, const QByteArray& data)
{
    p.zip = ZipContainer::read(data, StyledDocument::maxUnpackedBytes, StyledDocument::maxZipEntries);
    if (!p.zip.find(QStringLiteral("content.xml")))
        throw StyledDocumentError("the file is not an OpenDocument text");
    std::vector<pugi::xml_attribute> values;
    std::vector<pugi::xml_node> loose;
    for (const QString& name : markupParts(p.zip)) {
        ZipContainer::Part* part = p.zip.find(name);
        if (!part)
            continue;
        auto& [entry, doc] = p.docs.emplace_back();
        entry = part;
        xmlpart::parse(doc, part->data);
        sanitise(doc);
        p.sinks.partBreak();
        walk(doc, p.sinks, false, values, loose);
    }
    for (pugi::xml_node text : loose)
        p.sinks.value(
            xmlpart::text(text.value()), [text](const QString& t) mutable { text.set_value(t.toUtf8().constData()); });
    for (pugi::xml_attribute a : values)
        p.sinks.value(xmlpart::text(a.value()), [a](const QString& t) mutable { a.set_value(t.toUtf8().constData()); });
}

// Pictures keep their content under neutral names: an entry name such as
// "Pictures/Marcus Delgado.jpg" says who is shown. References in the body,
// the styles and the manifest follow.
void renamePictures(Parsed& p)
{
    static const QRegularExpression plainExtension(QStringLiteral("^[a-z0-9]{1,5}$"));
    std::map<std::string, std::string> renamed;
    int n = 0;
    for (auto& part : p.zip.parts) {
        if (!part.name.startsWith(QLatin1String("Pictures/")) || part.name.endsWith(QLatin1Char('/')))
            continue;
        QString ext = QFileInfo(part.name).suffix().toLower();
        if (!plainExtension.match(ext).hasMatch())
            ext = QStringLiteral("bin");
        const QString to = QStringLiteral("Pictures/image%1.%2").arg(++n).arg(ext);
        renamed[part.name.toStdString()] = to.toStdString();
        part.name = to;
    }
    if (renamed.empty())
        return;
    auto follow = [&](pugi::xml_node node, auto& self) -> void {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            std::string value = a.value();
            if (value.starts_with("./"))
                value = value.substr(2);
            if (const auto found = renamed.find(value); found != renamed.end())
                a.set_value(found->second.c_str());
        }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element)
                self(child, self);
    };
    for (const char* name : { "content.xml", "styles.xml", "META-INF/manifest.xml" }) {
        ZipContainer::Part* part = p.zip.find(QString::fromLatin1(name));
        if (!part)
            continue;
        pugi::xml_document doc;
        xmlpart::parse(doc, part->data);
        follow(doc.document_element(), follow);
        part->data = xmlpart::serialise(doc);
    }
}

// Entries this reader reads, blanks or keeps knowingly.
bool isKnownEntry(const QString& name, const std::vector<QString>& folders)
{
    static const QRegularExpression known(
        QStringLiteral("^(mimetype|(content|styles|meta|settings)\\.xml|manifest\\.rdf|META-INF/manifest\\.xml"
                       "|Pictures/[^/]+|Configurations2/.*|Thumbnails/.*)$"));
    if (known.match(name).hasMatch())
        return true;
    for (const QString& folder : folders)
        for (const char* part : { "content.xml", "styles.xml", "meta.xml", "settings.xml" })
            if (name == folder + QLatin1String(part))
                return true;
    return false;
}

// A reference in the markup (a link to an entry of the package) without
// its "./" and its last "/".
std::string entryOf(std::string href)
{
    if (href.starts_with("./"))
        href = href.substr(2);
    while (href.ends_with("/"))
        href.pop_back();
    return href;
}

// Removes every element that links to one of `dropped` (or a folder of
// them), and every OLE object, whose data is another program's.
void removeReferences(pugi::xml_node node, const std::set<std::string>& dropped)
{
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element) {
            const std::string href = entryOf(child.attribute("xlink:href").value());
            // Pictures standing for objects show them as they were.
            const bool refers = is(child, "draw:object-ole") || is(child, "draw:applet") || is(child, "draw:plugin")
                || (!href.empty() && dropped.count(href)) || href.starts_with("ObjectReplacements/");
            if (refers)
                node.remove_child(child);
            else
                removeReferences(child, dropped);
        }
        child = next;
    }
}

// Entries that are not known are dropped, with the elements that show them
// and their lines in the manifest: the data of OLE objects, the pictures that
// stand for embedded objects (they show the object before redaction), macros,
// scripts and dialogs.
void dropUnknownEntries(ZipContainer& zip)
{
    const std::vector<QString> folders = objectFolders(zip);
    std::set<std::string> dropped;
    QStringList names;
    for (const auto& part : zip.parts) {
        if (!isKnownEntry(part.name, folders)
            && !(part.name.endsWith(QLatin1Char('/'))
                && std::any_of(folders.begin(), folders.end(), [&](const QString& f) { return f == part.name; }))) {
            dropped.insert(entryOf(part.name.toStdString()));
            names.append(part.name);
        }
    }
    if (dropped.empty())
        return;
    for (const QString& name : names)
        zip.remove(name);
    zip.removeEmptyFolders();
    // A folder left without entries is gone too.
    for (const std::string& entry : std::set<std::string>(dropped)) {
        for (std::size_t slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/', slash + 1)) {
            const QString folder = QString::fromStdString(entry.substr(0, slash + 1));
            if (std::none_of(zip.parts.begin(), zip.parts.end(),
                    [&](const ZipContainer::Part& part) { return part.name.startsWith(folder); }))
                dropped.insert(entry.substr(0, slash));
        }
    }
    std::vector<QString> markup = markupParts(zip);
    markup.push_back(QStringLiteral("META-INF/manifest.xml"));
    for (const QString& name : markup) {
        ZipContainer::Part* part = zip.find(name);
        if (!part)
            continue;
        pugi::xml_document doc;
        xmlpart::parse(doc, part->data);
        if (name == QLatin1String("META-INF/manifest.xml")) {
            pugi::xml_node root = doc.document_element();
            for (pugi::xml_node e = root.first_child(); e;) {
                pugi::xml_node next = e.next_sibling();
                const std::string entry = entryOf(e.attribute("manifest:full-path").value());
                if (!entry.empty() && dropped.count(entry))
                    root.remove_child(e);
                e = next;
            }
        } else {
            removeReferences(doc, dropped);
        }
        part->data = xmlpart::serialise(doc);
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
        m_written = p.sinks.writtenText();
        for (auto& [part, doc] : p.docs)
            part->data = xmlpart::serialise(doc);

        dropUnknownEntries(p.zip);
        std::vector<QString> metas { QStringLiteral("meta.xml") };
        for (const QString& folder : objectFolders(p.zip))
            metas.push_back(folder + QStringLiteral("meta.xml"));
        for (const QString& name : metas) {
            auto* meta = p.zip.find(name);
            if (!meta)
                continue;
            pugi::xml_document doc;
            xmlpart::parse(doc, meta->data);
            xmlpart::blankTexts(doc,
                { "meta:creation-date", "dc:date", "meta:editing-duration", "meta:editing-cycles", "meta:generator" });
            xmlpart::blankAttributes(doc, { "title", "href" });
            // User-defined properties go whole: their names say as much as
            // their values.
            xmlpart::removeElements(doc, "meta:user-defined");
            meta->data = xmlpart::serialise(doc);
        }
        renamePictures(p);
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
