// "$" codes of free texts.
#include "singing/lyrics/dollar_codes.h"

#include "notation/pages/page_records.h"
#include "notation/pages/pagination.h"
#include "notation/pages/printing_support.h"
#include "score/conversions/millisecond_tables.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/target_labels.h"
#include "score/native/native_document.h"
#include "score/repeats/played_measures.h"
#include "score/view_records.h"
#include "score/views.h"
#include "text/styled/styled_strings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
// The room of the expanded text is the text's length and 4095 bytes more: every insertion is
// checked against it.
struct Sortie {
    std::string texte;
    size_t limite;
    void Car(char c)
    {
        // Once the room is full, further characters are dropped silently.
        if (texte.size() < limite) texte += c;
    }
    void Ajoute(const std::string& s)
    {
        // An insertion goes in whole or not at all, so a shorter one later may still fit.
        if (!s.empty() && texte.size() + s.size() <= limite) texte += s;
    }
};

}  // namespace

// Scans the raw text once, copying ordinary characters and replacing each "$" code from the values
// already gathered in `v`. Inserted values are not scanned again, so a "$" inside a title stays
// literal. A null string gives an empty text with no flags set.
TexteDollar DeveloppeCodesDollar(const char* chaine, const ValeursDollar& v)
{
    TexteDollar r;
    const char* brut = chaine != nullptr ? GetTexteBrutTexteStyle(chaine) : "";
    const size_t n = std::strlen(brut);
    Sortie out{std::string(), n + 4095};
    for (size_t i = 0; i < n; i++) {
        if (brut[i] != '$') {
            out.Car(brut[i]);
            continue;
        }
        // A lone "$" at the very end has no code letter and is dropped.
        if (i + 1 >= n) break;
        // Codes work in either case. The cast matters because toupper is undefined for negative
        // char values.
        const char code = char(std::toupper(static_cast<unsigned char>(brut[++i])));
        switch (code) {
        case '$': out.Car('$'); break;
        case '(': {
            // Kept as written, up to its ')': the text is drawn with its rhythm's notes.
            r.rythme = true;
            // In "$(ab)c" the ")" is at index 4, so `apres` is 5: "$(ab)" is copied and the loop
            // resumes at "c". Without a ")" the whole remainder is copied, and codes inside it
            // stay unexpanded.
            const char* fin = std::strchr(brut + i, ')');
            const size_t apres = fin != nullptr ? size_t(fin - brut) + 1 : n;
            out.Ajoute(std::string("$") + std::string(brut + i, apres - i));
            i = apres - 1;
            break;
        }
        case '!':
            if (i + 1 < n) {
                // The letter after "$!" is consumed even when no label is found, so it never shows
                // up in the text. Its case is kept.
                const char lettre = brut[++i];
                char b[256] = {};
                if (v.document != nullptr && CalculeLibelleCible(v.document, lettre, v.temps + 20160, b) != 0)
                    out.Ajoute(std::string(b, strnlen(b, sizeof b)));
            }
            break;
        case 'A': out.Ajoute(v.premiereDate); break;
        case 'B':
            if (v.mesure > 0) out.Ajoute(std::to_string(v.mesure));
            break;
        case 'D': out.Ajoute(v.aujourdhui); break;
        case 'F': out.Ajoute(v.nomDocument); break;
        case 'H': out.Ajoute(v.heure); break;
        case 'M': out.Ajoute(v.duree); break;
        case 'N': out.Ajoute(std::to_string(v.pages)); break;
        // This code and "X" insert nothing; they only raise a flag for the caller.
        case 'S': r.cadreSerre = true; break;
        case 'T': out.Ajoute(v.titre); break;
        case 'U': out.Ajoute(v.secondeDate); break;
        case 'V': out.Ajoute(v.vue); break;
        case 'X': r.cadreAire = true; break;
        default: break;  // an unknown code goes with its letter
        }
    }
    r.texte = out.texte;
    return r;
}

// Gathers the values up front, whichever codes the text uses. Without a document only the date,
// the time and the two arguments are filled in.
ValeursDollar ValeursDollarDocument(DialogPartition* document, PorteeHandle staff, int32_t temps)
{
    ValeursDollar v;
    char b[256];
    GetStringDate(b, sizeof b);
    v.aujourdhui = b;
    GetStringHeure(b, sizeof b);
    v.heure = b;
    v.document = document;
    v.temps = temps;
    if (document == nullptr) return v;
    if (const DocumentNatif* natif = GetDocumentNatif(document)) {
        // A zero date means none is recorded, and its code then keeps the field's default.
        if (natif->dateCreation != 0) {
            CvtSecsDateToString(natif->dateCreation, b, sizeof b, true);
            v.premiereDate = b;
        }
        if (natif->dateModification != 0) {
            CvtSecsDateToString(natif->dateModification, b, sizeof b, true);
            v.secondeDate = b;
        }
        v.titre = GetTexteBrutTexteStyle(natif->titres[0].texte);
    }
    int32_t decalage = 0;
    if (EtatPagesDocument* e = GetEtatPagesDocument(document)) {
        // The length is bounded by the array, in case the name fills it without a terminating 0.
        v.nomDocument = std::string(e->nomFichier, strnlen(e->nomFichier, sizeof e->nomFichier));
        decalage = e->decalageNumeroPage;
    }
    if (const Vue* vue = GetVueCourante(document)) v.vue = std::string(vue->nom, strnlen(vue->nom, sizeof vue->nom));
    PartitionHandle score = document->partitionEditee;
    if (score != nullptr) {
        // The page number offset is taken off the count: 12 pages with an offset of 2 give 10.
        v.pages = CombienDePages(score) - decalage;
        const long ms = CvtTempsJoueEnMs(score, DureeTotaleMusique(score), 1);
        // Minutes are not wrapped into hours and partial seconds are cut: 3725900 ms gives
        // "62:05".
        std::snprintf(b, sizeof b, "%02ld:%02ld", ms / 60000, (ms / 1000) % 60);
        v.duree = b;
        EltMesureHandle table = (*score)->tabEltMesure;
        const int32_t nb = table != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure)) : 0;
        // Starts at the measure holding `temps`, capped to the last entry, and walks back to the
        // nearest one with a nonzero number. With numbers 1, 2, 0, 0 and a time in the last
        // measure, the result is 2. An empty table skips the loop.
        for (int32_t m = std::min<int32_t>(CvtTempsEnMesure(score, temps), nb - 1); m >= 0; m--)
            if ((*table)[m].numero != 0) {
                v.mesure = (*table)[m].numero;
                break;
            }
    }
    (void)staff;
    return v;
}

// Leading spaces are trimmed before expansion and trailing ones after it, so spaces left at the
// end by a code also go, while those a code puts at the start stay.
TexteLibreDeveloppe DeveloppeTexteLibreDocument(PorteeHandle staff, const Texte& texte, const char* chaine)
{
    TexteLibreDeveloppe r;
    const char* brut = chaine != nullptr ? GetTexteBrutTexteStyle(chaine) : "";
    while (*brut == ' ') brut++;
    // A null staff or score leads to a null document, which the value gathering accepts.
    PartitionHandle score = staff != nullptr ? (*staff)->partition : nullptr;
    DialogPartition* document = score != nullptr ? (*score)->document : nullptr;
    const TexteDollar d = DeveloppeCodesDollar(brut, ValeursDollarDocument(document, staff, texte.tempsDebut));
    r.texte = d.texte;
    while (!r.texte.empty() && r.texte.back() == ' ') r.texte.pop_back();
    r.cadreSerre = d.cadreSerre;
    r.cadreAire = d.cadreAire;
    r.rythme = d.rythme;
    return r;
}
