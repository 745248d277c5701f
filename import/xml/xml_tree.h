// The XML element tree of the importers: expat parses a whole document into elements kept in
// start-tag order, which the importers then question with a small path-query language instead
// of walking the text. The tree also takes the private processing instruction "Zelvane", whose
// data is parsed as XML of its own and grafted under the element open where it stands, and the
// "user attributes" the importers add to elements while they read them.
//
// Queries. A query is segments separated by "/". A "@" in front of one segment (at the start or
// right after a "/") marks the segment that selects; without one the first segment selects.
// Segments before it describe the ancestors (the one just before, the parent, and so on);
// segments after it describe descendants: at least one child must match the rest of the query
// or, when the rest begins with "!", every child must match it (so "measure/@note/!staff" is a
// note of a measure with no staff child). A segment is an optional "!" (negating the name test),
// a name compared exactly (an empty name never matches), then qualifiers that must all hold:
// "[text]", "[prefix*]", "[*suffix]", "[*inner*]" on the element's text and "<attr>" or
// "<attr=value>" on its own or user attributes, each negated by a "!" right after its bracket.
//
// Getters answer "missing" values that callers must test: null for texts, kXMLLongAbsent for
// numbers, kXMLFloatAbsent for decimals.
//
// One document is parsed at a time, on the main thread: the parse state is static.
#pragma once

#include "platform/core/memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int32_t kXMLLongAbsent = 0x7FFFFFFF;
constexpr double kXMLFloatAbsent = 1e30;

struct XMLAttribute {
    char* name;
    char* value;
};

struct XMLElement {
    int32_t index;                   // position in start-tag order, from 0
    char* name;                      // case kept
    char* text;                      // UTF-8 with every line end a single CR; null when none
    XMLElement* parent;              // the document's root pseudo-element for a top-level element
    int32_t nbAttributes;
    XMLAttribute* attributes;        // in the document's order
    int32_t nbUserAttributes;
    XMLAttribute* userAttributes;    // added by XMLAddUserAttr
    int32_t nbChildren;
    XMLElement** children;           // in document order
};

// The root pseudo-element (no name, no attributes, no text; its children are the top-level
// elements), then every real element in start-tag order: element i has index i.
struct XMLDocument {
    XMLElement root;
    int32_t nbElements;
    XMLElement** elements;
};

// Parses the bytes of `source`, or when it is null the whole of `file` from its start. With
// `noTextWhenChild` the white space between an element's tags and its children is dropped. On
// failure the result is null and, when a buffer is given, it receives "<expat's message> at line
// <n>" (cut to `errorSize` bytes).
XMLDocument* BrowseXMLFile(Handle source, FILE* file, char* error, size_t errorSize, short noTextWhenChild);
// The same on bytes in memory (the tools and the fuzz targets have no handle).
XMLDocument* BrowseXMLBytes(const char* bytes, size_t count, char* error, size_t errorSize, short noTextWhenChild);
// Frees the document and everything it owns; null is accepted.
void XMLBrowserDispose(XMLDocument* document);

// The n-th (from 0) child of the element, in document order, that matches the query; null when
// there are fewer or the element is null.
XMLElement* XMLGetChild(const XMLElement* element, const char* query, long n);
// Every element of the document that matches, in start-tag order, nested matches included. The
// result is a new block the caller frees with XMLDisposeElts; null (and a count of 0) for none.
XMLElement** XMLGetElts(const XMLDocument* document, const char* query, long* count);
// The element itself if it matches, else the topmost matches of its subtree in document order (a
// match's own descendants are not searched).
XMLElement** XMLGetEltsInChild(const XMLElement* element, const char* query, long* count);
// XMLGetEltsInChild for each non-null element of the list in turn, the results appended.
XMLElement** XMLGetEltsInList(XMLElement* const* list, long nb, const char* query, long* count);
// 1 when the element matches the query read from the segment starting at `start`, the query
// ending at `end`; 0 for a null element.
short EltMatchComplexRequest(const XMLElement* element, const char* query, long start, long end);
void XMLDisposeElts(XMLElement** list);

// The first element of a query on the document, or of a query inside an element, or null.
XMLElement* XMLGetFirstElt(const XMLDocument* document, const char* query);
XMLElement* XMLGetFirstEltInChild(const XMLElement* element, const char* query);

// The value of the first attribute of that exact name, own attributes first, then user ones.
const char* XMLGetAttributeValue(const XMLElement* element, const char* name);
// The value as a signed 32-bit decimal; kXMLLongAbsent when absent, empty, or not beginning with
// a digit, "+" or "-" followed by digits.
int32_t XMLGetAttributeLong(const XMLElement* element, const char* name);
// The value as a single-precision decimal; kXMLFloatAbsent when absent or not a number.
double XMLGetAttributeFloat(const XMLElement* element, const char* name);
const char* XMLGetText(const XMLElement* element);
// The text as a signed 32-bit decimal after leading blanks; kXMLLongAbsent when missing.
int32_t XMLGetTextLong(const XMLElement* element);
double XMLGetTextFloat(const XMLElement* element);
// The text of the first child of that name, or null.
const char* XMLGetChildText(const XMLElement* element, const char* name);

// Stores a copy of the value under the name and returns the stored copy: an own attribute of
// that name takes the value, otherwise a user attribute is appended (the first of a name is the
// one lookups find). Null when memory fails.
const char* XMLAddUserAttr(XMLElement* element, const char* name, const char* value);
const char* XMLAddUserAttrLong(XMLElement* element, const char* name, long value);
