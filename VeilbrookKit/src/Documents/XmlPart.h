#pragma once

#include "VeilbrookKit/StyledDocument.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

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
