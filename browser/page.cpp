// Reading a page with libxml2's HTML parser.
#include "browser/page.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {
constexpr const char* kMimeType = "application/x-zelvane-music";

std::string Attribute(xmlNode* node, const char* name)
{
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next)
        if (strcasecmp(reinterpret_cast<const char*>(a->name), name) == 0) {
            xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
            std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
            xmlFree(value);
            return text;
        }
    return {};
}

bool IsElement(xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && strcasecmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

int Size(const std::string& text)
{
    long n = std::strtol(text.c_str(), nullptr, 10);
    return n > 0 && n < 16384 ? int(n) : 0;
}

// An element is the plug-in's when it names our type, or names none.
bool OurType(const std::string& type) { return type.empty() || strcasecmp(type.c_str(), kMimeType) == 0; }

void FinishElement(PageElement* element)
{
    for (auto& [name, value] : element->arguments) {
        if (strcasecmp(name.c_str(), "src") == 0 && element->source.empty()) element->source = value;
        if (strcasecmp(name.c_str(), "width") == 0) element->width = Size(value);
        if (strcasecmp(name.c_str(), "height") == 0) element->height = Size(value);
        if (strcasecmp(name.c_str(), "id") == 0 && element->id.empty()) element->id = value;
    }
}

PageElement EmbedElement(xmlNode* node)
{
    PageElement element;
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        element.arguments.emplace_back(reinterpret_cast<const char*>(a->name),
                                       value != nullptr ? reinterpret_cast<const char*>(value) : "");
        xmlFree(value);
    }
    FinishElement(&element);
    return element;
}

// Whether this browser runs an object itself. One that names an ActiveX control (a classid),
// another type, or neither a type nor a document is not run: as in a browser, what it holds is
// its fallback and is read in its place. An object that is run shows its own document, and its
// fallback content (an inner object or embed) is not read.
bool RunsObject(xmlNode* node)
{
    if (!Attribute(node, "classid").empty()) return false;
    std::string type = Attribute(node, "type");
    if (!type.empty()) return OurType(type);
    if (!Attribute(node, "data").empty()) return true;
    for (xmlNode* child = node->children; child != nullptr; child = child->next)
        if (IsElement(child, "param") && strcasecmp(Attribute(child, "name").c_str(), "src") == 0) return true;
    return false;
}

// A script is the browser's to run when it names no type, or a JavaScript one.
bool IsScriptType(const std::string& type, const std::string& language)
{
    if (type.empty()) return language.empty() || strncasecmp(language.c_str(), "javascript", 10) == 0;
    for (const char* known : {"text/javascript", "application/javascript", "application/x-javascript",
                              "text/ecmascript", "application/ecmascript", "module"})
        if (strcasecmp(type.c_str(), known) == 0) return std::strcmp(known, "module") != 0;
    return false;
}

PageScript ScriptElement(xmlNode* node)
{
    PageScript script;
    script.source = Attribute(node, "src");
    script.line = int(xmlGetLineNo(node));
    if (script.source.empty()) {
        for (xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) continue;
            if (script.text.empty() && child->line > 0) script.line = int(child->line);
            if (child->content != nullptr) script.text += reinterpret_cast<const char*>(child->content);
        }
    }
    if (script.line < 1) script.line = 1;
    return script;
}

void Walk(xmlNode* node, Page* page)
{
    for (; node != nullptr; node = node->next) {
        if (IsElement(node, "title") && page->title.empty()) {
            xmlChar* text = xmlNodeGetContent(node);
            if (text != nullptr) page->title = reinterpret_cast<const char*>(text);
            xmlFree(text);
        }
        if (IsElement(node, "script")) {
            if (IsScriptType(Attribute(node, "type"), Attribute(node, "language"))) page->scripts.push_back(ScriptElement(node));
            continue;
        }
        if (IsElement(node, "embed")) {
            if (OurType(Attribute(node, "type"))) page->elements.push_back(EmbedElement(node));
            // An embed is empty, but a parser that does not know it may hang what follows below it.
            Walk(node->children, page);
            continue;
        }
        if (IsElement(node, "object")) {
            if (!RunsObject(node)) {
                Walk(node->children, page);
                continue;
            }
            PageElement element;
            element.id = Attribute(node, "id");
            for (const char* name : {"width", "height"}) {
                std::string value = Attribute(node, name);
                if (!value.empty()) element.arguments.emplace_back(name, value);
            }
            std::string data = Attribute(node, "data");
            if (!data.empty()) element.arguments.emplace_back("src", data);
            for (xmlNode* child = node->children; child != nullptr; child = child->next)
                if (IsElement(child, "param"))
                    element.arguments.emplace_back(Attribute(child, "name"), Attribute(child, "value"));
            FinishElement(&element);
            page->elements.push_back(element);
            continue;
        }
        Walk(node->children, page);
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool ParsePage(const std::string& html, Page* page, std::string* error)
{
    *page = Page();
    // The parser takes the encoding from the page (a byte-order mark, a meta charset), UTF-8
    // when it names none; a page that is too big to be a page is refused before.
    if (html.size() > size_t(INT32_MAX)) {
        if (error != nullptr) *error = "the page is too big";
        return false;
    }
    htmlDocPtr document = htmlReadMemory(html.data(), int(html.size()), nullptr, nullptr,
                                         HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_RECOVER);
    if (document == nullptr) {
        if (error != nullptr) *error = "the page cannot be parsed";
        return false;
    }
    Walk(xmlDocGetRootElement(document), page);
    xmlFreeDoc(document);
    return true;
}

Page FullWindowPage(const std::string& documentPath, int width, int height)
{
    Page page;
    page.title = documentPath;
    PageElement element;
    element.arguments = {{"src", documentPath}, {"width", std::to_string(width)}, {"height", std::to_string(height)}};
    FinishElement(&element);
    page.elements.push_back(element);
    return page;
}

std::string ResolveDocumentPath(const std::string& reference, const std::string& pageFolder)
{
    std::string path = reference;
    if (strncasecmp(path.c_str(), "file://", 7) == 0) {
        path = path.substr(7);
        if (!path.empty() && path[0] != '/') {
            size_t slash = path.find('/');  // a host name before the path
            path = slash == std::string::npos ? "" : path.substr(slash);
        }
    } else if (strncasecmp(path.c_str(), "file:", 5) == 0) {
        path = path.substr(5);
    } else if (path.find("://") != std::string::npos) {
        return {};
    }
    std::string decoded;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] == '%' && i + 2 < path.size() && HexDigit(path[i + 1]) >= 0 && HexDigit(path[i + 2]) >= 0) {
            decoded += char(HexDigit(path[i + 1]) * 16 + HexDigit(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    if (decoded.empty()) return {};
    if (decoded[0] != '/' && !pageFolder.empty()) decoded = pageFolder + "/" + decoded;
    if (char* full = realpath(decoded.c_str(), nullptr)) {
        decoded = full;
        std::free(full);
    } else if (decoded[0] != '/') {
        // A document that cannot be found still gets a whole path, so that its file URL does not
        // read the path's first folder as a host name.
        if (char* here = getcwd(nullptr, 0)) {
            decoded = std::string(here) + "/" + decoded;
            std::free(here);
        }
    }
    return decoded;
}

bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    char* root = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (root == nullptr) return false;
    std::string base = root;
    std::free(root);
    if (base != "/") base += "/";
    // The document's own path was resolved when it exists; one that does not is compared as
    // written, with its "." and ".." parts refused.
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) return false;
    return path.compare(0, base.size(), base) == 0 && path.size() > base.size();
}
