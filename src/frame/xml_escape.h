// The one XML escaper: which bytes become which entity. The tool's document writer applies it
// byte by byte as it streams (with its own rules for bytes XML refuses); the descriptor
// generator and the simulated host's formatters build their texts with korvel_XmlEscaped.
#ifndef KORVEL_TEXT_XML_ESCAPE_H
#define KORVEL_TEXT_XML_ESCAPE_H

#include <string>
#include <string_view>

enum class XmlQuotes : bool {
    kAsIs,    // character data, where a double quote means nothing
    kEscaped, // a text that may stand inside a double-quoted attribute value
};

// The entity a byte is written as; null: it stands as itself.
constexpr const char *korvel_XmlEntity(char c, XmlQuotes quotes) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return quotes == XmlQuotes::kEscaped ? "&quot;" : nullptr;
    default:
        return nullptr;
    }
}

inline std::string korvel_XmlEscaped(std::string_view text, XmlQuotes quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const char *entity = korvel_XmlEntity(c, quotes);
        if (entity != nullptr) {
            out += entity;
        } else {
            out += c;
        }
    }
    return out;
}

#endif
