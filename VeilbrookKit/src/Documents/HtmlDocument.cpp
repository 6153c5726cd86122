#include "Documents/OfficeDocuments.h"
#include "Documents/XmlTextSinks.h"

#include <QStringDecoder>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace veilbrook {

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

bool named(const xmlNode* n, const char* name)
{
    return n->name && xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Elements that sit inside a line of text. Every other element (blocks,
// table cells, list items, form fields, SVG text) separates the words before
// and after it, so that two cells never read as one word.
bool isInline(const xmlNode* n)
{
    for (const char* name : { "a", "abbr", "b", "bdi", "bdo", "big", "cite", "code", "data", "dfn", "em", "font", "i",
             "kbd", "mark", "q", "rp", "rt", "ruby", "s", "samp", "small", "span", "strike", "strong", "sub", "sup",
             "time", "tt", "u", "var", "del", "ins", "nobr", "wbr", "tspan" })
        if (named(n, name))
            return true;
    return false;
}

QString contentOf(const xmlNode* n)
{
    return QString::fromUtf8(
        reinterpret_cast<const char*>(n->content ? n->content : reinterpret_cast<const xmlChar*>("")));
}

void removeNode(xmlNode* node)
{
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

struct Walk {
    XmlTextSinks& sinks;
    std::vector<xmlAttr*> attributes;

    void node(xmlNode* parent)
    {
        for (xmlNode* child = parent->children; child;) {
            xmlNode* next = child->next;
            switch (child->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                sinks.text(contentOf(child), [child](const QString& t) {
                    xmlNodeSetContent(child, reinterpret_cast<const xmlChar*>(t.toUtf8().constData()));
                });
                break;
            case XML_ELEMENT_NODE:
                element(child);
                break;
            case XML_DTD_NODE:
                break;
            default:
                // Comments, processing instructions and whatever else the
                // markup may carry are not shown, so they are dropped.
                removeNode(child);
                break;
            }
            child = next;
        }
    }

    void element(xmlNode* element)
    {
        for (xmlAttr* a = element->properties; a; a = a->next)
            attributes.push_back(a);
        if (named(element, "script")) {
            // Scripts are dropped, never copied unread.
            while (element->children)
                removeNode(element->children);
            return;
        }
        const bool cell = named(element, "td") || named(element, "th");
        const bool boundary = !isInline(element);
        const QString separator = cell ? QStringLiteral("\t") : QStringLiteral("\n");
        if (boundary)
            sinks.separator(separator);
        node(element);
        if (boundary)
            sinks.separator(separator);
    }
};

// A data URL of a picture is kept like the pictures of other documents; any
// other data URL (text, markup, a document) is dropped, as its content is not
// read.
bool isDroppedDataUrl(const QString& value)
{
    const QString v = value.trimmed();
    if (!v.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return false;
    return !v.mid(5).startsWith(QLatin1String("image/"), Qt::CaseInsensitive);
}

Doc parse(const QByteArray& data)
{
    if (data.size() > std::numeric_limits<int>::max())
        throw StyledDocumentError("the document is too large to be read safely");
    // Text that is valid UTF-8 is read as such; anything else is left to the
    // parser's own detection from the markup.
    QStringDecoder utf8(QStringConverter::Utf8);
    (void)utf8.decode(data);
    const char* encoding = utf8.hasError() ? nullptr : "UTF-8";
    // No network, no external entities: the parser never loads anything.
    htmlDocPtr doc = htmlReadMemory(data.constData(), static_cast<int>(data.size()), nullptr, encoding,
        HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (!doc || !xmlDocGetRootElement(doc)) {
        if (doc)
            xmlFreeDoc(doc);
        throw StyledDocumentError("the file is not an HTML document");
    }
    return Doc(doc, &xmlFreeDoc);
}

void load(xmlDoc* doc, XmlTextSinks& sinks)
{
    Walk walk { sinks, {} };
    walk.node(reinterpret_cast<xmlNode*>(doc));
    // Every attribute's value is read: link targets, titles, alternative
    // texts, ids, form values, data attributes, meta data, inline styles.
    for (xmlAttr* a : walk.attributes) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        const QString text
            = QString::fromUtf8(reinterpret_cast<const char*>(value ? value : reinterpret_cast<const xmlChar*>("")));
        xmlFree(value);
        if (isDroppedDataUrl(text)) {
            xmlSetProp(a->parent, a->name, reinterpret_cast<const xmlChar*>(""));
            continue;
        }
        sinks.value(text, [a](const QString& t) {
            xmlSetProp(a->parent, a->name, reinterpret_cast<const xmlChar*>(t.toUtf8().constData()));
        });
    }
}

class HtmlDocument : public StyledDocument {
public:
    explicit HtmlDocument(QByteArray data)
        : m_data(std::move(data))
    {
        Doc doc = parse(m_data);
        XmlTextSinks sinks;
        load(doc.get(), sinks);
        m_text = sinks.styledText();
    }

    Format format() const override { return Format::html; }

    QByteArray write(const StyledText& text) const override
    {
        Doc doc = parse(m_data);
        XmlTextSinks sinks;
        load(doc.get(), sinks);
        sinks.writeBack(text);
        xmlChar* out = nullptr;
        int size = 0;
        htmlDocDumpMemoryFormat(doc.get(), &out, &size, 0);
        if (!out)
            throw StyledDocumentError("the document could not be written");
        QByteArray bytes(reinterpret_cast<const char*>(out), size);
        xmlFree(out);
        return bytes;
    }

private:
    QByteArray m_data;
};

} // namespace

std::unique_ptr<StyledDocument> readHtml(const QByteArray& data)
{
    return std::make_unique<HtmlDocument>(data);
}

} // namespace veilbrook
