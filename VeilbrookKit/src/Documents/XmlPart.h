#pragma once

#include "VeilbrookKit/StyledDocument.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <cctype>
#include <cstring>
#include <sstream>

namespace veilbrook::xmlpart {

// Parses one XML part of a container. pugixml never reads a document type
// definition and expands only the predefined and numeric entities, so no
// external entity and no entity expansion can be smuggled in.
inline void parse(pugi::xml_document& doc, const QByteArray& data)
{
    const auto result = doc.load_buffer(data.constData(), static_cast<size_t>(data.size()),
        pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata | pugi::parse_comments,
        pugi::encoding_auto);
    if (!result)
        throw StyledDocumentError("a part of the document is not well-formed XML");
}

inline QByteArray serialise(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

// A value that holds no words: a number or measure, a colour, a keyword
// ("single", "rId4", "heading1"), a language tag, a hexadecimal or GUID
// identifier, a schema address, a namespace declaration. Every other
// attribute value of a part read is read for identifiers, whatever its name.
inline bool isMachineValue(const char* attribute, const char* value)
{
    const std::size_t length = std::strlen(value);
    if (length == 0 || std::strncmp(attribute, "xmlns", 5) == 0)
        return true;
    for (const char* schema : { "http://schemas.", "urn:", "http://www.w3.org/", "http://purl.org/" })
        if (std::strncmp(value, schema, std::strlen(schema)) == 0)
            return length <= 160 && std::strchr(value, '@') == nullptr && std::strchr(value, '?') == nullptr
                && std::strchr(value, ' ') == nullptr;
    if (length > 64)
        return false;
    auto all = [&](const char* from, auto allowed) {
        for (const char* c = from; *c; ++c)
            if (!allowed(static_cast<unsigned char>(*c)))
                return false;
        return true;
    };
    auto lower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    auto alnum = [](unsigned char c) { return std::isalnum(c) != 0; };
    auto hex = [](unsigned char c) { return std::isxdigit(c) != 0; };
    // Keywords and relationship ids; the markup-compatibility lists of
    // namespace prefixes.
    if (lower(static_cast<unsigned char>(value[0])) && all(value, alnum))
        return true;
    if (std::strncmp(attribute, "mc:", 3) == 0
        && all(value, [&](unsigned char c) { return lower(c) || std::isdigit(c) || c == ' '; }))
        return true;
    // Hexadecimal numbers and ids (revision marks, colours, paragraph ids)
    // and GUIDs.
    if (length <= 16 && all(value, hex))
        return true;
    if (value[0] == '#' && length <= 9 && all(value + 1, hex))
        return true;
    if ((value[0] == '{' || length == 36)
        && all(value, [&](unsigned char c) { return hex(c) || c == '-' || c == '{' || c == '}'; }))
        return true;
    // Numbers and measures: "-12", "1.5", "2.54cm", "50%", "90deg".
    const char* c = value;
    if (*c == '-' || *c == '+')
        ++c;
    const char* digits = c;
    while (std::isdigit(static_cast<unsigned char>(*c)) || *c == '.')
        ++c;
    if (c == digits || c - digits > 12)
        return false;
    return all(c, [&](unsigned char u) { return lower(u) || u == '%'; }) && std::strlen(c) <= 3;
}

inline QString text(const pugi::char_t* s)
{
    return QString::fromUtf8(s);
}

inline const char* localName(const char* name)
{
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// Removes every comment of the markup.
inline void removeComments(pugi::xml_node node)
{
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_comment)
            node.remove_child(child);
        else
            removeComments(child);
        child = next;
    }
}

// Removes every element of the given qualified name.
inline void removeElements(pugi::xml_node node, const char* name)
{
    for (pugi::xml_node child = node.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element && std::strcmp(child.name(), name) == 0)
            node.remove_child(child);
        else
            removeElements(child, name);
        child = next;
    }
}

// Empties the value of every attribute whose local name is one of `names`.
inline void blankAttributes(pugi::xml_node node, std::initializer_list<const char*> names)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        for (const char* n : names)
            if (std::strcmp(localName(a.name()), n) == 0)
                a.set_value("");
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            blankAttributes(child, names);
}

// Removes every attribute whose local name is one of `names` (values of a
// type, such as dates, that an empty value would not satisfy).
inline void removeAttributes(pugi::xml_node node, std::initializer_list<const char*> names)
{
    for (pugi::xml_attribute a = node.first_attribute(); a;) {
        pugi::xml_attribute next = a.next_attribute();
        for (const char* n : names)
            if (std::strcmp(localName(a.name()), n) == 0) {
                node.remove_attribute(a);
                break;
            }
        a = next;
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            removeAttributes(child, names);
}

// Empties the text of every element under `node` except those named in `keep`.
inline void blankTexts(pugi::xml_node node, std::initializer_list<const char*> keep = {})
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            bool kept = false;
            for (const char* k : keep)
                kept = kept || std::strcmp(node.name(), k) == 0;
            if (!kept)
                child.set_value("");
        } else if (child.type() == pugi::node_element) {
            blankTexts(child, keep);
        }
    }
}

} // namespace veilbrook::xmlpart
