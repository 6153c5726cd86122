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

bool isBlock(const xmlNode* n)
{
    for (const char* name : { "p", "div", "br", "li", "h1", "h2", "h3", "h4", "h5", "h6", "tr", "title", "blockquote",
             "pre", "table", "ul", "ol", "section", "article", "header", "footer", "dt", "dd", "hr" })
        if (named(n, name))
            return true;
    return false;
}

QString contentOf(const xmlNode* n)
{
    return QString::fromUtf8(
        reinterpret_cast<const char*>(n->content ? n->content : reinterpret_cast<const xmlChar*>("")));
}

struct Walk {
    XmlTextSinks& sinks;
    std::vector<xmlAttr*> attributes;

    void node(xmlNode* parent)
    {
        for (xmlNode* child = parent->children; child;) {
            xmlNode* next = child->next;
            if (child->type == XML_COMMENT_NODE) {
                // Comments of the markup are not shown, so they are dropped.
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            } else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
                sinks.text(contentOf(child), [child](const QString& t) {
                    xmlNodeSetContent(child, reinterpret_cast<const xmlChar*>(t.toUtf8().constData()));
                });
            } else if (child->type == XML_ELEMENT_NODE) {
                collectAttributes(child);
                if (!named(child, "script") && !named(child, "style"))
                    node(child);
                if (isBlock(child))
                    sinks.separator(QStringLiteral("\n"));
            }
            child = next;
        }
    }

    // Words kept in attributes: link targets, titles, alternative texts and
    // the document's named meta data (author, description).
    void collectAttributes(xmlNode* element)
    {
        const bool meta = named(element, "meta");
        for (xmlAttr* a = element->properties; a; a = a->next) {
            const char* name = reinterpret_cast<const char*>(a->name);
            if (strcasecmp(name, "href") == 0 || strcasecmp(name, "title") == 0 || strcasecmp(name, "alt") == 0
                || (meta && strcasecmp(name, "content") == 0
                    && xmlHasProp(element, reinterpret_cast<const xmlChar*>("name"))))
                attributes.push_back(a);
        }
    }
};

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
    for (xmlAttr* a : walk.attributes) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        const QString text
            = QString::fromUtf8(reinterpret_cast<const char*>(value ? value : reinterpret_cast<const xmlChar*>("")));
        xmlFree(value);
        sinks.partBreak();
        sinks.text(text, [a](const QString& t) {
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
