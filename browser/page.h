// A page as the headless browser reads it: the plug-in elements in page order, each with its
// arguments (names and values as the page wrote them) and the size it asks for.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct PageElement {
    std::vector<std::pair<std::string, std::string>> arguments;  // in page order
    std::string source;                                          // the document to stream ("" for none)
    int width = 0;                                               // 0: not given
    int height = 0;
    std::string id;                                              // its id attribute
};

// A script element of the page: its text, or the file its `src` names (then `text` is empty).
struct PageScript {
    std::string text;
    std::string source;
    int line = 1;  // the page's line on which the text begins
};

struct Page {
    std::string title;
    std::vector<PageElement> elements;
    std::vector<PageScript> scripts;  // in page order: those of JavaScript, by type or by default
};

// Reads the `embed` elements and the `object` elements with their `param` children of an HTML
// text, in the encoding the page declares. An object this browser runs (of our type, or naming a
// document without a type) is one element and what it wraps is not read; one it does not run (an
// ActiveX classid, another type) gives way to the elements it wraps. Elements of another MIME
// type are left out. The `script` elements are read too. False with `error` set when the text cannot be parsed at all.
bool ParsePage(const std::string& html, Page* page, std::string* error);

// The page the browser makes for a score file given alone: one full-window element.
Page FullWindowPage(const std::string& documentPath, int width, int height);

// The path a document reference of the page names: a plain path (relative to the page's folder)
// or a file: URL, %-escapes decoded. Empty for any other kind of URL.
std::string ResolveDocumentPath(const std::string& reference, const std::string& pageFolder);

// Whether `path` (a whole path, as ResolveDocumentPath gives it) lies in `folder` or below it,
// symbolic links followed on both sides. A page reads only such files unless it was let out.
bool IsInsideFolder(const std::string& path, const std::string& folder);
