#include "Documents/LinkTargets.h"
#include "Documents/OfficeDocuments.h"
#include "Documents/PictureMetadata.h"
#include "Documents/XmlTextSinks.h"

#include <QStringDecoder>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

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

bool isDataUrl(const QString& value)
{
    return value.trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// A data URL of a PNG or JPEG picture, rebuilt without the picture's
// metadata; any other data URL (text, markup, a drawing with its words, a
// document) is not read, and nothing comes back.
QString rebuiltDataUrl(const QString& value)
{
    const QString v = value.trimmed();
    const qsizetype comma = v.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QString header = v.left(comma).toLower();
    if (!header.endsWith(QLatin1String(";base64")))
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(v.mid(comma + 1).toLatin1());
    if (!decoded)
        return {};
    const auto picture = pictureWithoutMetadata(*decoded);
    if (!picture)
        return {};
    const bool png = picture->startsWith("\x89PNG");
    return QStringLiteral("data:image/%1;base64,").arg(png ? QStringLiteral("png") : QStringLiteral("jpeg"))
        + QString::fromLatin1(picture->toBase64());
}

// Attributes whose value is a link.
bool isLink(const xmlAttr* attribute)
{
    for (const char* name : { "href", "src", "action", "cite", "formaction", "poster", "background", "longdesc" })
        if (xmlStrcasecmp(attribute->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return true;
    return false;
}

// A form value of five digits or more in a row is taken for a record number
// even without a word that says so.
bool holdsBareNumber(const xmlAttr* attribute, const QString& value)
{
    if (xmlStrcasecmp(attribute->name, reinterpret_cast<const xmlChar*>("value")) != 0)
        return false;
    int run = 0;
    for (const QChar c : value) {
        run = c.isDigit() ? run + 1 : 0;
        if (run >= 5)
            return true;
    }
    return false;
}

// Attributes that HTML and the vocabularies written into it (RDFa, Open
// Graph, microdata, ARIA states, SVG) define to hold keywords, class and
// property names, vocabulary addresses and measures rather than words.
bool isVocabularyAttribute(const xmlNode* element, const xmlAttr* attribute)
{
    if (attribute->ns && attribute->ns->prefix
        && (xmlStrEqual(attribute->ns->prefix, reinterpret_cast<const xmlChar*>("xmlns"))
            || xmlStrEqual(attribute->ns->prefix, reinterpret_cast<const xmlChar*>("xml"))))
        return true;
    for (const char* vocabulary :
        { "type", "role", "dir", "charset", "http-equiv", "property", "itemprop", "itemtype", "itemscope", "typeof",
            "vocab", "prefix", "datatype", "inputmode", "enterkeyhint", "autocomplete", "autocapitalize", "crossorigin",
            "referrerpolicy", "loading", "decoding", "fetchpriority", "method", "enctype", "align", "valign", "scope",
            "shape", "media", "as", "sizes", "xmlns", "version", "translate", "draggable", "spellcheck",
            "contenteditable", "hidden", "async", "defer", "colspan", "rowspan", "tabindex", "width", "height",
            "border", "cellpadding", "cellspacing", "frameborder", "scrolling", "bgcolor", "color", "aria-hidden",
            "aria-expanded", "aria-haspopup", "aria-live", "aria-current", "aria-checked", "aria-selected",
            "aria-disabled", "viewbox", "preserveaspectratio", "fill", "stroke", "stroke-width", "text-anchor" })
        if (xmlStrcasecmp(attribute->name, reinterpret_cast<const xmlChar*>(vocabulary)) == 0)
            return true;
    // A meta element's name says what its content is ("description",
    // "twitter:card"); the content is read.
    return named(element, "meta") && xmlStrcasecmp(attribute->name, reinterpret_cast<const xmlChar*>("name")) == 0;
}

// A value made of machine words only: ASCII letters, digits and the marks of
// names and addresses, without a mail address and without enough digits to
// hold a number that identifies someone. Anything else is read even in a
// vocabulary attribute.
bool isMachineWords(const QString& value)
{
    constexpr qsizetype longest = 512;
    if (value.size() > longest)
        return false;
    int digits = 0;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            ++digits;
        else if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '-' || u == '_' || u == ':' || u == '.'
                     || u == '/' || u == '#' || u == ' ' || u == '\t' || u == '\n' || u == '%' || u == ','))
            return false;
    }
    return digits < 5;
}

// Elements nested deeper than this are refused; the parser's own limit lies
// above it.
constexpr int maxNesting = 250;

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
    // The parser stops reading at its nesting limit and keeps what it had:
    // a page that deep is refused rather than redacted with its rest unread.
    int deepest = 0;
    std::vector<std::pair<xmlNode*, int>> pending { { xmlDocGetRootElement(doc), 1 } };
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (xmlNode* child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                pending.emplace_back(child, depth + 1);
    }
    if (deepest >= maxNesting) {
        xmlFreeDoc(doc);
        throw StyledDocumentError("the document nests too deeply to be read safely");
    }
    // The document type declaration is written anew: its public and system
    // names are not read.
    if (xmlDtd* dtd = xmlGetIntSubset(doc)) {
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
        xmlFreeDtd(dtd);
        xmlCreateIntSubset(doc, reinterpret_cast<const xmlChar*>("html"), nullptr, nullptr);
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
        // Keywords and class names are left as they are: read as words,
        // "og:title" could come back as a name.
        if (isVocabularyAttribute(a->parent, a) && isMachineWords(text))
            continue;
        if (isDataUrl(text) || holdsBareNumber(a, text)) {
            const QString rebuilt = isDataUrl(text) ? rebuiltDataUrl(text) : QString();
            xmlSetProp(a->parent, a->name, reinterpret_cast<const xmlChar*>(rebuilt.toUtf8().constData()));
            continue;
        }
        const bool link = isLink(a);
        sinks.value(text, [a, link, text](const QString& t) {
            const QString written = link ? validLink(text, t) : t;
            xmlSetProp(a->parent, a->name, reinterpret_cast<const xmlChar*>(written.toUtf8().constData()));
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
        m_words = sinks.words();
    }

    Format format() const override { return Format::html; }

    QByteArray write(const StyledText& text) const override
    {
        Doc doc = parse(m_data);
        XmlTextSinks sinks;
        load(doc.get(), sinks);
        sinks.writeBack(text);
        m_written = sinks.writtenText();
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
