// The "$" codes of a staff's free texts, replaced when the text is drawn by a value of the
// document (dates, title, page count, measure number, total duration, rehearsal-target label,
// view name) or changing how it is drawn (framed tightly, framed over its area, a rhythm).
//
// Main thread only.
#pragma once

#include "notation/staves/staff_texts.h"
#include "score/document.h"
#include "score/records.h"

#include <cstdint>
#include <string>

// What the codes are replaced by; an empty value inserts nothing.
struct ValeursDollar {
    std::string premiereDate;  // "$A"
    std::string secondeDate;   // "$U"
    std::string aujourdhui;    // "$D"
    std::string heure;         // "$H"
    std::string nomDocument;   // "$F"
    std::string duree;         // "$M", minutes:seconds
    std::string titre;         // "$T"
    std::string vue;           // "$V"
    int32_t pages = 0;         // "$N", already less the page-number offset
    int32_t mesure = 0;        // "$B", 0 none
    // "$!" and a letter: the label of the rehearsal target of that letter at the text's time.
    DialogPartition* document = nullptr;
    int32_t temps = 0;
};

struct TexteDollar {
    std::string texte;
    bool cadreSerre = false;   // "$S"
    bool cadreAire = false;    // "$X"
    bool rythme = false;       // "$(" ... ")": a rhythm, kept in the text for the rhythm drawing
};

// The text with its codes replaced (the letter after '$' in either case; an unknown code is
// dropped with its letter). The result holds at most the text's length + 4095 bytes: a value
// that would pass that is left out, whatever the code.
TexteDollar DeveloppeCodesDollar(const char* texte, const ValeursDollar& valeurs);
// The values of a document for a free text of a staff starting at a written time.
ValeursDollar ValeursDollarDocument(DialogPartition* document, PorteeHandle staff, int32_t temps);
// A free text's string drawn with its codes replaced by the values of its staff's document.
TexteLibreDeveloppe DeveloppeTexteLibreDocument(PorteeHandle staff, const Texte& texte, const char* chaine);
