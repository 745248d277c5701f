// Opening a web address or a local document in the user's browser. While the plug-in has an
// instance the browser itself takes the request (the host's entry in the upward-call table);
// otherwise the desktop's opener, "xdg-open", is run with the address as its one argument, never
// through a shell. The opener is looked for once: when it cannot be found, every later request
// that needs it fails at once.
#pragma once

#include "toolbox/mac_types.h"

#include <string>

// The address a local file path opens as: "file://" and the path, each byte that is not a letter,
// a digit, '/', '-', '.', '_' or '~' written as '%' and two lowercase hexadecimal digits. A text
// that already begins with "file:" is kept as it is.
std::string CvtCheminEnURLFichier(const char* path);

// Has the address (or, with isFile, the local file) opened: 0 on success, -1 when there is no
// opener to ask, else the error of the browser or of starting the opener (a positive errno
// value), which is also shown ("LaunchURL: '%s' err %ld").
long LaunchURL(const char* text, Boolean isFile);
// `LaunchURL` of an address; on failure shows "Internet Browser not found.".
long OpenWebPage(const char* address);
// `LaunchURL` of a local file path.
long OpenDocument(const char* path);

// The system opener, replaceable for tests: `demarre` says whether an opener is there (asked
// once, at the first request that needs it), `lance` opens an address and returns 0 or an error.
struct LanceurURL {
    bool (*demarre)();
    long (*lance)(const char* url);
};
// Installs a launcher (null: the "xdg-open" one) and forgets whether the opener was found.
void FixeLanceurURL(const LanceurURL* lanceur);
