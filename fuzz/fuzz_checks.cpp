/*
 * Parses a document the tool printed and aborts, which the fuzzer records as a crash, unless it
 * has the expected form. checkDocument handles the outer envelope and hands a list body down
 * through listFits, structureFits and valueFits, which compare it with the declared shape. The
 * helpers only return true or false, so the parsed tree is freed in one place before the abort.
 * They step over nodes that are not elements, such as the line breaks between tags.
 */
#include "fuzz_checks.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>

namespace fuzzcheck {

namespace {

bool named(const xmlNode *n, const char *name) {
    return n->type == XML_ELEMENT_NODE &&
           strcmp(reinterpret_cast<const char *>(n->name), name) == 0;
}

int elementCount(const xmlNode *parent) {
    int count = 0;
    for (const xmlNode *n = parent->children; n != nullptr; n = n->next) {
        count += n->type == XML_ELEMENT_NODE;
    }
    return count;
}

const xmlNode *firstElement(const xmlNode *parent) {
    for (const xmlNode *n = parent->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            return n;
        }
    }
    return nullptr;
}

// xmlGetProp returns a copy that must be freed, or null for a missing attribute, which counts as a
// mismatch.
bool attributeIs(const xmlNode *n, const char *attribute, const char *value) {
    xmlChar *got = xmlGetProp(n, reinterpret_cast<const xmlChar *>(attribute));
    const bool same = got != nullptr && strcmp(reinterpret_cast<const char *>(got), value) == 0;
    xmlFree(got);
    return same;
}

bool valueFits(const xmlNode *value, FieldType type) {
    const char *element = type == FieldType::kInt    ? "int"
                          : type == FieldType::kBool ? "bool"
                                                     : "string";
    if (!named(value, element) || elementCount(value) != 0) {
        return false;
    }
    xmlChar *text = xmlNodeGetContent(value);
    const char *t = text != nullptr ? reinterpret_cast<const char *>(text) : "";
    bool fits = true;
    if (type == FieldType::kInt) {
        // One leading minus is allowed and at least one digit must follow: "-12" fits, while "-",
        // "+5" and an empty text do not.
        const char *digits = t[0] == '-' ? t + 1 : t;
        fits = digits[0] != '\0' && strspn(digits, "0123456789") == strlen(digits);
    } else if (type == FieldType::kBool) {
        fits = strcmp(t, "true") == 0 || strcmp(t, "false") == 0;
    }
    xmlFree(text);
    return fits;
}

// Fields must come in the declared order, with none missing or extra.
bool structureFits(const xmlNode *structure, const StructureShape &shape) {
    if (!named(structure, "structure") || !attributeIs(structure, "typeName", shape.typeName) ||
        elementCount(structure) != static_cast<int>(shape.count)) {
        return false;
    }
    size_t i = 0;
    for (const xmlNode *f = structure->children; f != nullptr; f = f->next) {
        if (f->type != XML_ELEMENT_NODE) {
            continue;
        }
        // The element count compared above keeps this index within shape.fields.
        const StructureField &declared = shape.fields[i++];
        if (!named(f, "field") || !attributeIs(f, "name", declared.name) || elementCount(f) != 1 ||
            !valueFits(firstElement(f), declared.type)) {
            return false;
        }
    }
    return true;
}

// An empty list fits; any element in it that is not a matching structure fails the whole list.
bool listFits(const xmlNode *list, const StructureShape &shape) {
    if (!attributeIs(list, "type", "structure")) {
        return false;
    }
    for (const xmlNode *s = list->children; s != nullptr; s = s->next) {
        if (s->type == XML_ELEMENT_NODE && !structureFits(s, shape)) {
            return false;
        }
    }
    return true;
}

} // namespace

// A string body is accepted for every command, but a list only when a shape is given.
void checkDocument(const std::string &document, const StructureShape *shape) {
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "output.xml",
                                  nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        abort(); // not well-formed
    }
    const xmlNode *root = xmlDocGetRootElement(doc);
    const xmlNode *body = firstElement(root);
    bool sound = named(root, "output") && elementCount(root) == 1;
    // Only now is body known not to be null, as the root has exactly one element.
    if (sound) {
        sound = named(body, "string") ||
                (shape != nullptr && named(body, "list") && listFits(body, *shape));
    }
    // The nodes belong to doc, so the verdict must be complete before this.
    xmlFreeDoc(doc);
    if (!sound) {
        abort();
    }
}

} // namespace fuzzcheck
