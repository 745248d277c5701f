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
};

struct Page {
    std::string title;
    std::vector<PageElement> elements;
};

// Reads the `embed` elements and the `object` elements with their `param` children of an HTML
// text. An object that wraps an embed is one element (the embed's). Elements of another MIME
// type are left out. False with `error` set when the text cannot be parsed at all.
bool ParsePage(const std::string& html, Page* page, std::string* error);

// The page the browser makes for a score file given alone: one full-window element.
Page FullWindowPage(const std::string& documentPath, int width, int height);

// The path a document reference of the page names: a plain path (relative to the page's folder)
// or a file: URL, %-escapes decoded. Empty for any other kind of URL.
std::string ResolveDocumentPath(const std::string& reference, const std::string& pageFolder);
