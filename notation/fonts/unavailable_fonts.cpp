// The lists of missing and replaced fonts, and the fonts the charsets of a score's staves lack.
#include "notation/fonts/unavailable_fonts.h"

#include "notation/fonts/music_charsets.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Gathers font names into two comma-separated global texts. AddFontInconnue picks the list, drops
// a name DansListe already finds there and appends the rest; RechercheCharSetFontesInconnues feeds
// it from the staves of a score. Names pile up across calls until ClrListeFontInconnue empties
// both texts.
char listeFontesManquantes[kTailleListeFontes] = "";
char listeFontesRemplacees[kTailleListeFontes] = "";
uint8_t signaleFontesManquantes = 1;
uint8_t signaleFontesRemplacees = 1;

namespace {
constexpr size_t kLongueurMaxListe = 252;

// Compares whole items, length first, so "Arial" is not found in "Arial Black,Times".
bool DansListe(const char* liste, const char* nom)
{
    const char* debut = liste;
    size_t longueur = std::strlen(nom);
    for (;;) {
        const char* virgule = std::strchr(debut, ',');
        size_t n = virgule != nullptr ? size_t(virgule - debut) : std::strlen(debut);
        if (n == longueur && strncasecmp(debut, nom, n) == 0) return true;
        if (virgule == nullptr) return false;
        debut = virgule + 1;
    }
}
}  // namespace

void AddFontInconnue(const char* nom, short substitue)
{
    if (nom == nullptr || nom[0] == 0) return;
    char* liste = nullptr;
    // With the flag of the chosen list off, liste stays null and the name is dropped.
    if (substitue == 0 && signaleFontesManquantes != 0) liste = listeFontesManquantes;
    if (substitue != 0 && signaleFontesRemplacees != 0) liste = listeFontesRemplacees;
    if (liste == nullptr || DansListe(liste, nom)) return;
    size_t longueur = std::strlen(liste);
    // Counts the comma too. A name that does not fit is left out whole, never cut: after 248
    // characters, a 4-letter name needs 5 and is refused, a 3-letter one fits exactly.
    size_t ajout = std::strlen(nom) + (longueur > 0 ? 1 : 0);
    if (longueur + ajout > kLongueurMaxListe) return;
    if (longueur > 0) std::strcat(liste, ",");
    std::strcat(liste, nom);
}

void ClrListeFontInconnue()
{
    listeFontesManquantes[0] = 0;
    listeFontesRemplacees[0] = 0;
}

void RechercheCharSetFontesInconnues(PartitionHandle score)
{
    if (score == nullptr || *score == nullptr || (*score)->portees == nullptr) return;
    for (int16_t i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        if (staff == nullptr || *staff == nullptr) continue;
        // One byte more than the field, which may be filled without a terminator.
        char nom[sizeof (*staff)->nomFonteMusicale + 1];
        std::memcpy(nom, (*staff)->nomFonteMusicale, sizeof (*staff)->nomFonteMusicale);
        nom[sizeof nom - 1] = 0;
        if (nom[0] == 0) continue;
        FonteMusicale* charset = GetFonteMusicale(IndexFonteMusicaleDeNom(nom));
        if (charset == nullptr) {
            char texte[64];
            std::snprintf(texte, sizeof texte, "'Charset %s'", nom);
            AddFontInconnue(texte, 0);
            continue;
        }
        std::string manquantes = charset->fontesManquantes;
        size_t debut = 0;
        // The last item sets debut to size + 1, which ends the loop: "A,B" is cut at 0 and 2, then
        // debut is 4. An empty text yields one empty item, skipped below.
        while (debut <= manquantes.size()) {
            size_t virgule = manquantes.find(',', debut);
            if (virgule == std::string::npos) virgule = manquantes.size();
            std::string un = manquantes.substr(debut, virgule - debut);
            if (!un.empty()) AddFontInconnue(un.c_str(), 0);
            debut = virgule + 1;
        }
    }
}
