#include "fuzz_checks.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>

namespace fuzzcheck {

void checkDocument(const std::string &document) {
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "output.xml",
                                  nullptr, XML_PARSE_NONET);
    if (doc == nullptr) {
        abort(); // not well-formed
    }
    const xmlNode *root = xmlDocGetRootElement(doc);
    int strings = 0;
    bool others = false;
    for (const xmlNode *n = root->children; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            const bool isString = strcmp(reinterpret_cast<const char *>(n->name), "string") == 0;
            strings += isString;
            others = others || !isString;
        }
    }
    const bool sound = strcmp(reinterpret_cast<const char *>(root->name), "output") == 0 &&
                       strings == 1 && !others;
    xmlFreeDoc(doc);
    if (!sound) {
        abort();
    }
}

} // namespace fuzzcheck
