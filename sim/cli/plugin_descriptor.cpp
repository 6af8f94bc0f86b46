/*
 * Reads an esxcli plugin descriptor into a PluginDescriptor and turns a command's execute template
 * into the words of a command line. The file is read whole under a size bound, then expat calls
 * the handlers, which fill the descriptor through a shared Reader and note the first problem
 * instead of throwing. Checks across elements follow once the parse is done, and these also parse
 * each execute line into the pieces that expandExecute needs. Loading therefore comes before
 * expanding. Whatever is wrong with the file reaches the caller as a UsageError.
 */
#include "cli/plugin_descriptor.h"

#include "cli/cli.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ksim {

namespace {

// Compared whole with what expat puts before the bar, so the slash at the end is part of the
// match.
constexpr const char *kPluginNamespace = "http://www.vmware.com/Products/ESX/5.0/esxcli/";
// A descriptor is a few tens of kilobytes; anything far larger is not one.
constexpr size_t kMaxDescriptorBytes = 4 << 20;

// What the expat handlers share during one parse. The newest entry of each list in the descriptor
// is the one being filled, so children reach their command or parameter through back().
struct Reader {
    PluginDescriptor descriptor;
    std::vector<std::string> elements; // open elements, root first
    std::string text;                  // character data of the innermost element
    std::string problem;
    bool sawRoot = false;
    // Needed because the name is an attribute, seen when the element opens, while the text it
    // applies to is complete only when the element closes.
    std::string formatParameter; // name of the format-parameter being read

    // Keeps the first problem and lets the parse go on; later ones are often only its
    // consequences.
    void fail(const std::string &why) {
        if (problem.empty()) {
            problem = why;
        }
    }
    // Looks one level above the innermost element. It works in both handlers because onStart
    // pushes the element before asking and onEnd pops it after.
    bool inside(const char *parent) const {
        return elements.size() >= 2 && elements[elements.size() - 2] == parent;
    }
};

// Element names with the plugin namespace are given as "<namespace>|<local name>".
std::string localName(const XML_Char *name) {
    const std::string full = name;
    const size_t bar = full.find('|');
    if (bar == std::string::npos) {
        // '#' cannot stand in an XML element name, so a foreign <command> becomes "#command" and
        // matches none of the names tested here.
        return "#" + full; // no namespace: never one of ours
    }
    return full.substr(0, bar) == kPluginNamespace ? full.substr(bar + 1) : "#" + full;
}

// expat hands over names and values in turn, ended by a null pointer, hence the step of two. The
// handlers look values up with [], so a missing attribute reads as an empty string.
std::map<std::string, std::string> attributesOf(const XML_Char **attributes) {
    std::map<std::string, std::string> out;
    for (size_t i = 0; attributes[i] != nullptr; i += 2) {
        out[attributes[i]] = attributes[i + 1];
    }
    return out;
}

// The output-spec and format-parameters of the command being read.
void onOutputStart(Reader &r, const std::string &element,
                   std::map<std::string, std::string> &attrs) {
    // The caller makes sure that there is a command; back() on an empty list would be undefined.
    PluginOutput &out = r.descriptor.commands.back().output;
    const std::string &path = r.descriptor.commands.back().path;
    if (element == "list" && r.inside("output-spec")) {
        if (attrs["type"] != "structure") {
            r.fail(path + ": an output list of type \"" + attrs["type"] + "\" (known: structure)");
        }
        out.structured = true;
    } else if (element == "structure" && r.inside("list")) {
        // A typeName already set means a second structure in the same command, which is refused
        // just like one without a name.
        if (!out.typeName.empty() || attrs["typeName"].empty()) {
            r.fail(path + ": the output list needs one structure with a typeName");
        }
        out.typeName = attrs["typeName"];
    } else if (element == "field" && r.inside("structure")) {
        // field() compares property names, so "Link Status" and "LinkStatus" count as the same
        // field given twice.
        if (attrs["name"].empty() || out.field(attrs["name"]) != nullptr) {
            r.fail(path + ": a field of " + out.typeName + " has no name or is given twice");
        }
        // The type stays empty until the child element names it; checkDescriptor refuses a field
        // where it is still empty.
        out.fields.push_back({attrs["name"], ""});
    } else if (r.inside("field") && out.structured && !out.fields.empty()) {
        // The type of a field is the name of its child element, as in <field
        // name="Speed"><int/></field>.
        if (element != "string" && element != "int" && element != "bool") {
            r.fail(path + ": field " + out.fields.back().name + " has type <" + element +
                   "> (known: string, int, bool)");
        }
        out.fields.back().type = element;
    }
}

void onStart(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto *r = static_cast<Reader *>(data);
    const std::string element = localName(name);
    r->elements.push_back(element);
    // Dropped at each start, and again at each end, so an element with children keeps only the
    // text after its last child.
    r->text.clear();
    // A root in another namespace, or in none, fails here even if it is called plugin.
    if (r->elements.size() == 1) {
        r->sawRoot = true;
        if (element != "plugin") {
            r->fail("the root element is not <plugin> in the esxcli namespace " +
                    std::string(kPluginNamespace));
        }
        return;
    }
    auto attrs = attributesOf(attributes);
    if (element == "format-parameter") {
        r->formatParameter = attrs["name"];
    }
    if (element == "namespace" && r->inside("namespaces")) {
        r->descriptor.namespaces.push_back({attrs["path"], ""});
    } else if (element == "command" && r->inside("commands")) {
        // Added when the element opens, with only its path, so that the elements inside it find it
        // as the last command.
        PluginCommand command;
        command.path = attrs["path"];
        r->descriptor.commands.push_back(command);
    } else if (element == "parameter" && r->inside("input-spec") &&
               !r->descriptor.commands.empty()) {
        PluginParameter p;
        p.name = attrs["name"];
        const std::string shortName = attrs["shortname"];
        const std::string type = attrs["type"];
        const std::string required = attrs["required"];
        // These characters would clash with the template syntax: parseTemplate ends a name at '}'
        // in $val and at ',' in $if, so a parameter called "a,b" would be looked up as "a" in
        // $if{a,b, text}.
        if (p.name.empty() || p.name.find_first_of(" ,{}$'=") != std::string::npos) {
            r->fail("a parameter of " + r->descriptor.commands.back().path + " has no usable name");
        }
        if (shortName.size() > 1) {
            r->fail("parameter " + p.name + ": shortname \"" + shortName +
                    "\" is more than one letter");
        }
        // '\0' stands for "no short name"; checkDescriptor and byShortName both leave it out of
        // their comparisons.
        p.shortName = shortName.empty() ? '\0' : shortName[0];
        if (type != "string" && type != "flag") {
            r->fail("parameter " + p.name + ": type \"" + type + "\" (known: string, flag)");
        }
        p.flag = type == "flag";
        // Must be spelled out: a missing attribute reads as empty and is refused too.
        if (required != "true" && required != "false") {
            r->fail("parameter " + p.name + ": required must be true or false");
        }
        p.required = required == "true";
        r->descriptor.commands.back().parameters.push_back(p);
    } else if (!r->descriptor.commands.empty()) {
        // Elements not handled above end up here, also those that have nothing to do with output;
        // the tests on the parent sort them out.
        onOutputStart(*r, element, attrs);
    }
}

// Stores the collected text, which is complete only now. The parent tells which description is
// meant, since namespaces, commands and parameters each have one.
void onEnd(void *data, const XML_Char *name) {
    auto *r = static_cast<Reader *>(data);
    const std::string element = localName(name);
    if (element == "description") {
        if (r->inside("namespace") && !r->descriptor.namespaces.empty()) {
            r->descriptor.namespaces.back().description = r->text;
        } else if (r->inside("parameter") && !r->descriptor.commands.empty() &&
                   !r->descriptor.commands.back().parameters.empty()) {
            r->descriptor.commands.back().parameters.back().description = r->text;
        } else if (r->inside("command") && !r->descriptor.commands.empty()) {
            r->descriptor.commands.back().description = r->text;
        }
    } else if (element == "execute" && r->inside("command") && !r->descriptor.commands.empty()) {
        r->descriptor.commands.back().execute = r->text;
    } else if (element == "formatter" && r->inside("format-parameters") &&
               !r->descriptor.commands.empty()) {
        r->descriptor.commands.back().output.formatter = r->text;
    } else if (element == "format-parameter" && !r->descriptor.commands.empty() &&
               r->formatParameter.rfind("fields:", 0) == 0) {
        // Only the "fields:" prefix is tested, not the type name after it. The names are split at
        // commas and kept as they are, blanks included: "Name, Speed" gives "Name" and " Speed",
        // and field() later ignores the blank.
        std::vector<std::string> &order = r->descriptor.commands.back().output.order;
        std::string name;
        std::istringstream names(r->text);
        while (std::getline(names, name, ',')) {
            order.push_back(name);
        }
    }
    // Comes last, because inside() above still needs this element on the stack.
    r->elements.pop_back();
    r->text.clear();
}

// Appends, because expat may deliver the text of one element in several calls, for instance around
// an entity or a line end.
void onText(void *data, const XML_Char *text, int length) {
    static_cast<Reader *>(data)->text.append(text, static_cast<size_t>(length));
}

// Parses "$val{p}" and "$if{p, text}" out of an execute template.
std::vector<TemplatePiece> parseTemplate(const std::string &t, size_t &at, bool nested,
                                         const PluginCommand &command) {
    std::vector<TemplatePiece> pieces;
    // Joins neighbouring characters into one text piece; a new one starts only after a $val or $if
    // piece.
    auto addText = [&pieces](char c) {
        if (pieces.empty() || pieces.back().kind != TemplatePiece::kText) {
            pieces.push_back({});
        }
        pieces.back().text += c;
    };
    while (at < t.size()) {
        // The brace is left for the caller to step over. At the top level a '}' is ordinary text.
        if (nested && t[at] == '}') {
            return pieces;
        }
        const bool isVal = t.compare(at, 5, "$val{") == 0;
        const bool isIf = t.compare(at, 4, "$if{") == 0;
        if (!isVal && !isIf) {
            addText(t[at++]);
            continue;
        }
        // From here `at` is shared by all levels of the recursion. In "$if{p, --port $val{p}}" the
        // name p ends at the comma, the nested call reads "--port " and $val{p}, stops at the last
        // brace, and the caller steps past it.
        at += isVal ? 5 : 4;
        const size_t end = t.find_first_of(isVal ? "}" : ",", at);
        if (end == std::string::npos) {
            throw UsageError("the execute line of " + command.path + " has an unclosed $" +
                             (isVal ? "val" : "if") + "{");
        }
        TemplatePiece piece;
        piece.kind = isVal ? TemplatePiece::kValue : TemplatePiece::kIfGiven;
        piece.parameter = t.substr(at, end - at);
        const PluginParameter *p = command.byName(piece.parameter);
        if (p == nullptr) {
            throw UsageError("the execute line of " + command.path + " names $" +
                             (isVal ? "val" : "if") + "{" + piece.parameter +
                             "}, which is no parameter of the command");
        }
        // A flag carries no value, so it may only be asked about with $if.
        if (isVal && p->flag) {
            throw UsageError("the execute line of " + command.path + " takes the value of flag " +
                             piece.parameter);
        }
        at = end + 1;
        if (isIf) {
            // Blanks after the comma do not become part of the text, so a separating blank has to
            // stand before the $if: "cmd$if{p, -x}" expands to the one word "cmd-x".
            while (at < t.size() && t[at] == ' ') {
                ++at;
            }
            piece.given = parseTemplate(t, at, true, command);
            if (at >= t.size()) {
                throw UsageError("the execute line of " + command.path + " has an unclosed $if{");
            }
            ++at; // the closing brace
        }
        pieces.push_back(piece);
    }
    // A nested call returns at its closing brace, so reaching the end of the template means that
    // there was none.
    if (nested) {
        throw UsageError("the execute line of " + command.path + " has an unclosed $if{");
    }
    return pieces;
}

// Splits into words much as a shell does, knowing blanks and single quotes only. inWord and quoted
// are passed on from piece to piece and into $if, so "--port=$val{p}" with p = vmnic0 becomes the
// one word "--port=vmnic0".
void expandPieces(const std::vector<TemplatePiece> &pieces, const GivenParameters &given,
                  std::vector<std::string> &words, bool &inWord, bool &quoted) {
    for (const TemplatePiece &piece : pieces) {
        switch (piece.kind) {
        case TemplatePiece::kText:
            for (char c : piece.text) {
                if (c == '\'') {
                    quoted = !quoted;
                    // Opening a word at the quote itself lets '' produce an empty word instead of
                    // nothing.
                    if (!inWord) {
                        words.emplace_back();
                        inWord = true;
                    }
                } else if ((c == ' ' || c == '\t' || c == '\n') && !quoted) {
                    // Only ends the word; the next character, quote or value opens a new one, so a
                    // run of blanks yields no empty words.
                    inWord = false;
                } else {
                    if (!inWord) {
                        words.emplace_back();
                        inWord = true;
                    }
                    words.back() += c;
                }
            }
            break;
        case TemplatePiece::kValue: {
            // The value is added without looking at its characters: "a b" stays in one word and a
            // quote in it is kept. An empty value still makes a word.
            if (!inWord) {
                words.emplace_back();
                inWord = true;
            }
            auto it = given.find(piece.parameter);
            // A value that was not given shows up as its name in braces, such as {port}.
            words.back() += it != given.end() ? it->second : "{" + piece.parameter + "}";
            break;
        }
        case TemplatePiece::kIfGiven:
            if (given.count(piece.parameter) != 0) {
                expandPieces(piece.given, given, words, inWord, quoted);
            }
            break;
        }
    }
}

// Checks what can be judged only with the whole descriptor at hand, and fills in the pieces of
// each command on the way, hence the non-const reference. Returns the first problem, or an empty
// string.
std::string checkDescriptor(PluginDescriptor &d) {
    std::set<std::string> namespaces;
    for (const PluginNamespace &n : d.namespaces) {
        if (n.path.empty() || !namespaces.insert(n.path).second) {
            return "namespace \"" + n.path + "\" is empty or given twice";
        }
    }
    std::set<std::string> commands;
    for (PluginCommand &c : d.commands) {
        if (c.path.empty() || !commands.insert(c.path).second) {
            return "command \"" + c.path + "\" is empty or given twice";
        }
        // The part before the last dot must be a declared namespace: korvel.pxq.load needs
        // korvel.pxq. A path without a dot is refused.
        const size_t dot = c.path.rfind('.');
        if (dot == std::string::npos || namespaces.count(c.path.substr(0, dot)) == 0) {
            return "command " + c.path + " is in no namespace the descriptor declares";
        }
        if (c.execute.empty()) {
            return "command " + c.path + " has no <execute>";
        }
        std::set<std::string> names;
        std::set<char> letters;
        for (const PluginParameter &p : c.parameters) {
            if (!names.insert(p.name).second ||
                (p.shortName != '\0' && !letters.insert(p.shortName).second)) {
                return "command " + c.path + " has parameter " + p.name + " twice";
            }
        }
        const PluginOutput &out = c.output;
        if (out.structured) {
            if (out.fields.empty()) {
                return "command " + c.path + " declares a structure without fields";
            }
            for (const PluginField &f : out.fields) {
                if (f.type.empty()) {
                    return "command " + c.path + ": field " + f.name + " has no type";
                }
            }
            // The order may name a field in any spelling with the same property name. It is
            // checked only for structured output, which has fields to compare with.
            for (const std::string &name : out.order) {
                if (out.field(name) == nullptr) {
                    return "command " + c.path + ": fields:" + out.typeName + " names " + name +
                           ", which is no field of " + out.typeName;
                }
            }
        }
        // parseTemplate throws; the text is returned like the other problems, so that the caller
        // can put the file's name before it.
        try {
            size_t at = 0;
            c.pieces = parseTemplate(c.execute, at, false, c);
        } catch (const UsageError &e) {
            return e.what();
        }
        // Every parameter given, and none: the quotes must pair up either way.
        GivenParameters all;
        for (const PluginParameter &p : c.parameters) {
            // One letter is enough for a value, since expandPieces never reads quotes out of
            // values; a flag's value is not used at all.
            all[p.name] = p.flag ? "" : "x";
        }
        for (const GivenParameters &given : {all, GivenParameters{}}) {
            std::vector<std::string> words;
            bool inWord = false;
            bool quoted = false;
            expandPieces(c.pieces, given, words, inWord, quoted);
            // For example, "$if{p, 'x}" passes with nothing given but leaves a quote open once p
            // is given.
            if (quoted) {
                return "the execute line of " + c.path + " leaves a quote open";
            }
        }
    }
    // Runs over the finished set, so a parent may be declared after its child. A name without a
    // dot is a top level and needs no parent.
    for (const std::string &n : namespaces) {
        const size_t dot = n.rfind('.');
        if (dot != std::string::npos && namespaces.count(n.substr(0, dot)) == 0) {
            return "namespace " + n + " is below no namespace the descriptor declares";
        }
    }
    return "";
}

} // namespace

// Keeps ASCII letters, digits and '_' and drops the rest: "Link Status" becomes "LinkStatus". Case
// is kept.
std::string propertyName(const std::string &name) {
    std::string out;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_') {
            out += c;
        }
    }
    return out;
}

// Compares property names, not the names as written. The pointer refers into fields and is lost
// when that list grows.
const PluginField *PluginOutput::field(const std::string &name) const {
    const std::string property = propertyName(name);
    for (const PluginField &f : fields) {
        if (propertyName(f.name) == property) {
            return &f;
        }
    }
    return nullptr;
}

const PluginParameter *PluginCommand::byName(const std::string &name) const {
    for (const PluginParameter &p : parameters) {
        if (p.name == name) {
            return &p;
        }
    }
    return nullptr;
}

// The test for '\0' keeps a search for '\0' from finding a parameter without a short name.
const PluginParameter *PluginCommand::byShortName(char letter) const {
    for (const PluginParameter &p : parameters) {
        if (p.shortName != '\0' && p.shortName == letter) {
            return &p;
        }
    }
    return nullptr;
}

const PluginNamespace *PluginDescriptor::findNamespace(const std::string &path) const {
    for (const PluginNamespace &n : namespaces) {
        if (n.path == path) {
            return &n;
        }
    }
    return nullptr;
}

const PluginCommand *PluginDescriptor::findCommand(const std::string &path) const {
    for (const PluginCommand &c : commands) {
        if (c.path == path) {
            return &c;
        }
    }
    return nullptr;
}

namespace {

// The descriptor's bytes: regular files only, opened without waiting (a FIFO without a writer
// would block an open for ever), and never more read than the bound and one byte, whatever
// the file's size says (a device or /proc file reports 0).
std::string readDescriptorFile(const std::string &path, const std::string &what) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw UsageError("cannot read " + what + ": " + std::strerror(errno) +
                         " (build it: cmake --build build, or give it with --descriptor)");
    }
    struct stat st {};
    // Asked of the open descriptor, not of the path, so the file checked is the one that is read.
    // If fstat fails, the zeroed st is no folder and the general message is used.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        close(fd);
        throw UsageError(what + (folder ? " is a folder" : " is not a regular file") +
                         "; give the descriptor file with --descriptor");
    }
    std::string xml;
    char chunk[65536];
    while (xml.size() <= kMaxDescriptorBytes) {
        // Asks for at most one byte beyond the bound. A file of exactly 4194304 bytes gets a last
        // read of one byte, which returns 0, and is accepted; one byte more ends the loop and is
        // refused below.
        const size_t want = std::min(sizeof chunk, kMaxDescriptorBytes + 1 - xml.size());
        const ssize_t n = read(fd, chunk, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved first, since close may change errno.
            const int err = errno;
            close(fd);
            throw UsageError("cannot read " + what + ": " + std::strerror(err));
        }
        if (n == 0) {
            break;
        }
        xml.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    if (xml.size() > kMaxDescriptorBytes) {
        throw UsageError(what + " is no descriptor (larger than 4 MiB)");
    }
    return xml;
}

} // namespace

// Malformed XML is reported first, then the first problem noted by the handlers, then those of
// checkDescriptor. So checkDescriptor sees only descriptors that were read without complaint.
PluginDescriptor loadPluginDescriptor(const std::string &path) {
    const std::string what = "the esxcli plugin descriptor " + path;
    const std::string xml = readDescriptorFile(path, what);

    Reader reader;
    // The separator must be the one localName looks for. The unique_ptr frees the parser on each
    // of the throws below.
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreateNS(nullptr, '|'),
                                                                   XML_ParserFree);
    if (!parser) {
        throw UsageError("cannot create an XML parser");
    }
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    // The whole text goes in as one final piece, so an unfinished document is an error as well.
    // The size bound keeps the length within an int.
    if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        throw UsageError(what + " is damaged: line " +
                         std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                         XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    if (!reader.problem.empty()) {
        throw UsageError(what + " is damaged: " + reader.problem);
    }
    const std::string problem = checkDescriptor(reader.descriptor);
    if (!problem.empty()) {
        throw UsageError(what + " is damaged: " + problem);
    }
    if (reader.descriptor.commands.empty()) {
        throw UsageError(what + " declares no command");
    }
    return reader.descriptor;
}

// Works from the pieces that loadPluginDescriptor prepared, not from the execute text; a command
// without pieces gives no words. A parameter counts as given if its name is in the map, whatever
// its value.
std::vector<std::string> expandExecute(const PluginCommand &command, const GivenParameters &given) {
    std::vector<std::string> words;
    bool inWord = false;
    bool quoted = false;
    expandPieces(command.pieces, given, words, inWord, quoted);
    return words;
}

} // namespace ksim
