/*
 * Takes the HTML bytes of the main page out of a web archive, a property list in binary or XML
 * form. The opening bytes are checked before parsing, then the tree is walked by lookups that also
 * check each node's type. Any check that fails throws StyledDocumentError, so a caller never gets
 * a partial result.
 */
#include "Documents/OfficeDocuments.h"

#include <plist/plist.h>

#include <cstring>
#include <memory>

namespace veilbrook {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Gives null for a null dictionary, a missing key or another type, so lookups can be chained and
// tested once at the end.
plist_t child(plist_t dict, const char* key, plist_type type)
{
    if (!dict || plist_get_node_type(dict) != PLIST_DICT)
        return nullptr;
    plist_t node = plist_dict_get_item(dict, key);
    return node && plist_get_node_type(node) == type ? node : nullptr;
}

} // namespace

QByteArray webArchiveMainResource(const QByteArray& data)
{
    if (!data.startsWith("bplist00") && !data.trimmed().startsWith("<?xml"))
        throw StyledDocumentError("the file is not a web archive (no property list)");
    plist_t parsed = nullptr;
    plist_from_memory(data.constData(), static_cast<std::uint32_t>(data.size()), &parsed);
    const Plist root(parsed);
    if (!root)
        throw StyledDocumentError("the web archive's property list could not be read");
    plist_t main = child(root.get(), "WebMainResource", PLIST_DICT);
    plist_t bytes = child(main, "WebResourceData", PLIST_DATA);
    plist_t mime = child(main, "WebResourceMIMEType", PLIST_STRING);
    if (!bytes || !mime)
        throw StyledDocumentError("the web archive has no main resource");
    std::uint64_t mimeLength = 0;
    const char* type = plist_get_string_ptr(mime, &mimeLength);
    // Lower case makes "Text/HTML" match; a type with parameters after it does not.
    const QByteArray mimeType = QByteArray(type, qsizetype(mimeLength)).toLower();
    if (mimeType != "text/html" && mimeType != "application/xhtml+xml")
        throw StyledDocumentError("the web archive's main resource is not a web page");
    std::uint64_t length = 0;
    const char* html = plist_get_data_ptr(bytes, &length);
    if (!html || length > std::uint64_t(StyledDocument::maxFileBytes))
        throw StyledDocumentError("the web archive's main resource could not be read");
    // The bytes are copied because the tree that holds them is freed on return.
    return QByteArray(html, qsizetype(length));
}

} // namespace veilbrook
