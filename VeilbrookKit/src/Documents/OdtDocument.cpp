#include "Documents/LinkTargets.h"
#include "Documents/OfficeDocuments.h"
#include "Documents/PictureMetadata.h"
#include "Documents/XmlPart.h"
#include "Documents/XmlTextSinks.h"
#include "Documents/ZipContainer.h"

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

// Every attribute value that is not plainly a number, keyword or identifier
// of the markup is read, whatever its name or vocabulary (one this reader has
// never heard of too). References to pictures and embedded objects are
// entry names, renamed or kept apart.
bool holdsWords(const pugi::xml_attribute& a)
{
    // The names a writer gives a database field's table, column and
    // database are words, even when they are a record number alone.
    for (const char* named : { "text:table-name", "text:column-name", "text:database-name" })
        if (std::strcmp(a.name(), named) == 0)
            return true;
    if (xmlpart::isMachineValue(a.name(), a.value()))
        return false;
    const std::string local = xmlpart::localName(a.name());
    const std::string value = a.value();
    return !(local == "href" && (value.starts_with("Pictures/") || value.starts_with("./Object ")));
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
    xmlpart::blankAttributes(doc, { "creator", "author", "initials" });
}

struct Parsed {
    ZipContainer zip;
    std::list<std::pair<ZipContainer::Part*, pugi::xml_document>> docs;
    XmlTextSinks sinks;
    std::set<std::string> dropped; // entries left out, as the markup refers to them
};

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

// The entries a redacted copy is made of: the body, the styles it needs to
// render, the pictures it shows, and the body and styles of the documents
// embedded in it (charts, formulas). Every other entry (properties,
// settings, the metadata graph, the interface's configuration, thumbnails,
// scripts, other programs' objects and the pictures standing for them) is
// never read and never written; the type marker and the manifest are
// written anew.
bool isKeptEntry(const QString& name, const std::vector<QString>& folders)
{
    if (name == QLatin1String("content.xml") || name == QLatin1String("styles.xml"))
        return true;
    static const QRegularExpression picture(QStringLiteral("^Pictures/[^/]+$"));
    if (picture.match(name).hasMatch())
        return true;
    for (const QString& folder : folders)
        if (name == folder + QLatin1String("content.xml") || name == folder + QLatin1String("styles.xml"))
            return true;
    return false;
}

void load(Parsed& p, const QByteArray& data)
{
    // Only the entries kept are unpacked; the embedded documents are known
    // by their names first.
    std::vector<QString> folders;
    p.zip = ZipContainer::read(
        data, StyledDocument::maxUnpackedBytes, StyledDocument::maxZipEntries, [&](const QString& name) {
            if (name.endsWith(QLatin1String("/content.xml")) && !name.startsWith(QLatin1String("META-INF/"))
                && !name.startsWith(QLatin1String("Configurations2/")))
                folders.push_back(name.left(name.size() - 11));
            return name == QLatin1String("content.xml") || name == QLatin1String("styles.xml")
                || name.startsWith(QLatin1String("Pictures/")) || name.endsWith(QLatin1String("/content.xml"))
                || name.endsWith(QLatin1String("/styles.xml"));
        });
    if (!p.zip.find(QStringLiteral("content.xml")))
        throw StyledDocumentError("the file is not an OpenDocument text");
    for (auto part = p.zip.parts.begin(); part != p.zip.parts.end();) {
        if (isKeptEntry(part->name, folders)) {
            ++part;
            continue;
        }
        p.dropped.insert(entryOf(part->name.toStdString()));
        part = p.zip.parts.erase(part);
    }
    for (const QString& name : p.zip.skipped)
        p.dropped.insert(entryOf(name.toStdString()));
    qint64 markup = 0;
    for (const auto& part : p.zip.parts)
        if (part.name.endsWith(QLatin1String(".xml")))
            markup += part.data.size();
    if (markup > StyledDocument::maxMarkupBytes)
        throw StyledDocumentError("the document's markup is too large to be read safely");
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
    for (pugi::xml_attribute a : values) {
        const QString original = xmlpart::text(a.value());
        const bool link = std::strcmp(a.name(), "xlink:href") == 0;
        p.sinks.value(original, [a, link, original](const QString& t) mutable {
            a.set_value((link ? validLink(original, t) : t).toUtf8().constData());
        });
    }
}

// Removes every element that links to one of `dropped` (or a folder of
// them), and every OLE object, applet and plug-in, whose data is another
// program's.
void removeReferences(pugi::xml_node node, const std::set<std::string>& dropped)
{
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element) {
            const std::string href = entryOf(child.attribute("xlink:href").value());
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

// Every "./" and "/" of an entry reference followed.
void renameReferences(pugi::xml_node node, const std::map<std::string, std::string>& renamed)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string value = a.value();
        if (value.starts_with("./"))
            value = value.substr(2);
        if (const auto found = renamed.find(value); found != renamed.end())
            a.set_value(found->second.c_str());
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            renameReferences(child, renamed);
}

class OdtDocument : public StyledDocument {
public:
    explicit OdtDocument(QByteArray data)
        : m_data(std::move(data))
    {
        Parsed p;
        load(p, m_data);
        m_text = p.sinks.styledText();
        m_words = p.sinks.words();
    }

    Format format() const override { return Format::odt; }

    QByteArray write(const StyledText& text) const override
    {
        Parsed p;
        load(p, m_data);
        p.sinks.writeBack(text);
        m_written = p.sinks.writtenText();

        // Pictures: rebuilt without their metadata, under neutral names (an
        // entry name such as "Pictures/Marcus Delgado.jpg" says who is
        // shown); one that cannot be rebuilt is left out with what shows it.
        std::map<std::string, std::string> renamed;
        std::vector<ZipContainer::Part> pictures;
        int n = 0;
        for (const auto& part : p.zip.parts) {
            if (!part.name.startsWith(QLatin1String("Pictures/")))
                continue;
            const auto picture = pictureWithoutMetadata(part.data);
            if (!picture) {
                p.dropped.insert(part.name.toStdString());
                continue;
            }
            const bool png = picture->startsWith("\x89PNG");
            const QString to = QStringLiteral("Pictures/image%1.%2").arg(++n).arg(png ? "png" : "jpeg");
            renamed[part.name.toStdString()] = to.toStdString();
            pictures.push_back({ to, *picture, false });
        }
        // A folder left without entries is gone too.
        for (const std::string& entry : std::set<std::string>(p.dropped))
            for (std::size_t slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/', slash + 1))
                p.dropped.insert(entry.substr(0, slash));
        for (const QString& folder : objectFolders(p.zip))
            p.dropped.erase(entryOf(folder.toStdString()));
        p.dropped.erase("Pictures");

        ZipContainer out;
        out.parts.push_back({ QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text", true });
        pugi::xml_document manifest;
        pugi::xml_node root = manifest.append_child("manifest:manifest");
        root.append_attribute("xmlns:manifest") = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
        root.append_attribute("manifest:version") = "1.2";
        auto entry = [&](const QString& path, const char* type) {
            pugi::xml_node e = root.append_child("manifest:file-entry");
            e.append_attribute("manifest:full-path") = path.toUtf8().constData();
            e.append_attribute("manifest:media-type") = type;
        };
        entry(QStringLiteral("/"), "application/vnd.oasis.opendocument.text");
        for (auto& [part, doc] : p.docs) {
            removeReferences(doc, p.dropped);
            renameReferences(doc, renamed);
            part->data = xmlpart::serialise(doc);
        }
        for (const QString& folder : objectFolders(p.zip))
            entry(folder, "application/vnd.oasis.opendocument.chart");
        for (const auto& part : p.zip.parts) {
            if (part.name.startsWith(QLatin1String("Pictures/")))
                continue;
            entry(part.name, "text/xml");
            out.parts.push_back({ part.name, part.data, false });
        }
        for (auto& picture : pictures) {
            entry(picture.name, picture.name.endsWith(QLatin1String(".png")) ? "image/png" : "image/jpeg");
            out.parts.push_back(std::move(picture));
        }
        out.parts.push_back({ QStringLiteral("META-INF/manifest.xml"),
            QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>)") + "\n" + xmlpart::serialise(manifest), false });
        return out.write();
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
