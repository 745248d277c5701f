// Readers of the small fixed-layout records of staves, repeats and views in the native score file,
// with the conversions of older versions, and the release of what their tables own.
#include "score/native/native_staff_records.h"
#include "score/native/native_tablature.h"

#include "platform/files/resource_files.h"
#include "platform/graphics/offscreens.h"
#include "score/native/native_primitives.h"
#include "score/native/native_signs.h"
#include "text/charsets/charsets.h"

#include <algorithm>
#include <cstring>

namespace {
// Turns the bytes of the native score file into the in-memory records of repeats, texts,
// tablatures, graphics, rules, playback objects and staff looks. The readers share one input
// position and the version number VersionSolfege, so the order and width of the reads are the file
// format itself: a read left out or swapped shifts everything after it. Values from older versions
// are rescaled, renumbered or re-encoded as they arrive. Text and picture bytes go into separate
// blocks owned by the records; the three dispose functions at the end walk a staff's tables and
// release those blocks before the tables.
constexpr uint32_t kTagTexte = FourCC('T', 'x', 't', 'e');
constexpr uint32_t kTagGraphique = FourCC('G', 'r', 'a', 'f');

// The mask folds the end-of-input result of ReadOctet into an ordinary byte value, so code that
// must notice the end, such as the text loop of ReadRupture, calls ReadOctet directly.
uint8_t Octet() { return uint8_t(ReadOctet() & 0xFF); }

// Works in place up to the terminating zero. One byte replaces one byte, so the text keeps its
// length and its block never has to grow.
void Remplace(char* texte, char de, char vers)
{
    for (char* p = texte; *p != 0; p++)
        if (*p == de) *p = vers;
}
}  // namespace

// The record is not cleared first: members that are not read here, and the bytes of the text after
// its terminator, keep what the caller had in them.
short ReadRupture(Rupture* r)
{
    r->mesure = ReadShort();
    r->position = ReadShort();
    r->barre = ReadShort();
    // A zero-terminated text without a length: bytes past the field are consumed up to the zero,
    // and the end of the input ends it too.
    int32_t n = 0;
    for (;;) {
        int c = ReadOctet();
        if (c <= 0) break;
        // The last byte of the field is kept for the terminator. Further characters are still read
        // but dropped, so the next read starts right after the stored zero.
        if (n < kTailleTexteRupture - 1) r->texte[n++] = char(c);
    }
    r->texte[n] = 0;
    if (VersionSolfege < 2336) MacRomanToUTF(r->texte, kTailleTexteRupture);
    ReadTextStyle(&r->style);
    r->dx = ReadShort();
    r->dy = ReadShort();
    r->action = ReadShort();
    r->cible = ReadShort();
    r->al = ReadShort();
    r->regle = ReadShort();
    r->nbPassages = ReadShort();
    for (int k = 0; k < kNbPassagesVolta; k++) r->passagesVolta[k] = Octet() != 0 ? 1 : 0;
    r->couleur = VersionSolfege >= 1936 ? Octet() : 0;
    // Before 2128 action 3 is turned into action 2 with target 0, whatever target the file gave.
    if (VersionSolfege < 2128 && r->action == 3) {
        r->action = 2;
        r->cible = 0;
    }
    // Older files get an upper limit of -2 on dy for action 12: 0 becomes -2, while -5 stays as it
    // is.
    if (VersionSolfege < 2370 && r->action == 12 && r->dy > -2) r->dy = -2;
    return 1;
}

// The caller owns the returned block. A stored length of zero still gives a block, holding just
// the terminator; null means a negative length or no memory.
Handle ReadTexte(Texte* t)
{
    // Fields that an older version does not store stay zero, so a text from before 1298 ends up as
    // kTexteLigneLibre.
    std::memset(t, 0, sizeof *t);
    // The file interleaves times and heights (start, top, end, bottom), unlike the order of the
    // structure.
    t->tempsDebut = ReadLong();
    t->haut = ReadLong();
    t->tempsFin = ReadLong();
    t->bas = ReadLong();
    if (t->tempsDebut < 0) t->tempsDebut = 0;
    // Keeps the end at or after the start: a stored start of 50 with an end of 20 becomes 50 to
    // 50.
    if (t->tempsFin < t->tempsDebut) t->tempsFin = t->tempsDebut;
    if (VersionSolfege >= 2048) {
        t->valeurs[0] = ReadShort();
        t->valeurs[1] = ReadShort();
    }
    // Times from before 800 are in units 420 times coarser: a stored 2 becomes 840.
    if (VersionSolfege < 800) {
        t->tempsDebut = MultiplieSature(t->tempsDebut, 420);
        t->tempsFin = MultiplieSature(t->tempsFin, 420);
    }
    ReadTextStyle(&t->style);
    int16_t n = ReadShort();
    Handle chaine = nullptr;
    if (n < 0) {
        SignaleErreurLectureNative("negative text length");
    } else {
        // Room for the longer UTF-8 form of an older text.
        int32_t taille = VersionSolfege < 2336 ? int32_t(n) * 3 + 1 : int32_t(n) + 1;
        chaine = NewHandleMemClear(uint32_t(taille), kTagTexte);
        if (chaine == nullptr) {
            // The characters are consumed even without a block to hold them; otherwise the fields
            // after the text would be read from the middle of it.
            ReadGap(n);
        } else {
            ReadBlock(*chaine, n);
            (*chaine)[n] = 0;
        }
    }
    // An empty text stands in when there is no block, so the replacements below need no null test.
    char vide[1] = {0};
    char* texte = chaine != nullptr ? *chaine : vide;
    if (VersionSolfege >= 1298) {
        uint8_t ligne = Octet();
        // Before 1872 the byte only separates lyrics (non-zero) from free text (zero). With the
        // value 1, underscores also become carets; other non-zero values leave the characters
        // alone.
        if (VersionSolfege < 1872) {
            t->ligne = ligne != 0 ? kTexteLigneParoles : kTexteLigneLibre;
            if (ligne == 1) Remplace(texte, '_', '^');
        } else {
            t->ligne = ligne;
        }
    }
    if (VersionSolfege < 1824) {
        Remplace(texte, '[', '(');
        Remplace(texte, ']', ')');
    }
    if (VersionSolfege < 2336) {
        if (chaine != nullptr && texte[0] != 0) {
            // The size passed here has to match the one allocated above for older versions: 10
            // stored bytes give a block of 31, as a MacRoman character takes at most three bytes
            // in UTF-8.
            MacRomanToUTF(texte, int32_t(n) * 3 + 1);
            // Codes 1 to 8 become spaces; tabs and line ends are kept. The cast to unsigned
            // matters: as signed chars, the bytes of multi-byte UTF-8 characters would be negative
            // and be blanked too.
            for (char* p = texte; *p != 0; p++)
                if (uint8_t(*p) < 9) *p = ' ';
        }
    } else {
        t->passage = ReadShort();
    }
    t->ancreNote = VersionSolfege >= 2368 ? ReadLong() : -2;
    return chaine;
}

// Called by ReadTablature once the string data is read. Models other than -1 stop after the common
// settings; model -1 is followed by its own name, counts and notes.
void ReadHarmonica(Tablature* tab)
{
    HarmonicaTablature& h = tab->harmonica;
    h.modele = ReadShort();
    h.hauteurTonalite = ReadShort();
    h.styleSymboles = ReadShort();
    h.styleDisposition = Octet();
    uint8_t b = Octet();
    // The five switches of the record, in its order, come from bits 3, 4, 2, 0 and 1.
    const int bits[5] = {3, 4, 2, 0, 1};
    h.options = 0;
    for (int k = 0; k < 5; k++)
        if (b & (1 << bits[k])) h.options |= uint8_t(1 << k);
    h.afficherNonPlacees = Octet();
    h.lignesAffichees = Octet();
    if (h.modele != -1) return;
    ReadString(h.nom, sizeof h.nom);
    int16_t a = Octet();
    int16_t bb = Octet();
    int16_t c = Octet();
    int trousAvecNote = 0;
    for (int k = 0; k < kNbTrousHarmonica; k++) {
        h.notes[k][0] = Octet();
        h.notes[k][1] = Octet();
        ReadGap(2);
        // Older files have two notes for a hole. Slots 2 and 3 then keep what the caller put
        // there, and the test below looks at them as well.
        if (VersionSolfege >= 1872) {
            h.notes[k][2] = Octet();
            h.notes[k][3] = Octet();
            ReadGap(2);
        }
        if (h.notes[k][0] != 0 || h.notes[k][1] != 0 || h.notes[k][2] != 0 || h.notes[k][3] != 0) trousAvecNote++;
    }
    // The count that equals the number of holes with notes must end up in trousC. With stored
    // counts 10 and 12 and ten such holes, they are exchanged: trousC is 10 and trousB 12. If both
    // or neither match, the file's order stands.
    if (trousAvecNote == bb && trousAvecNote != c) swapw(&bb, &c);
    h.trousC = c;
    h.trousA = a;
    h.trousB = bb;
}

// Returns the presence byte, not a success code. Errors are reported through
// SignaleErreurLectureNative or the count check.
short ReadTablature(Tablature* tab)
{
    uint8_t present = Octet();
    // From 769 to 1871 the record's fields are in the file even when the byte says absent, so they
    // have to be read through before 0 is returned at the end.
    if (present == 0 && (VersionSolfege < 769 || VersionSolfege >= 1872)) return 0;
    // The older 16-bit value is sign-extended before it becomes unsigned: a stored -1 gives
    // 0xFFFFFFFF in both forms.
    tab->sorte = VersionSolfege >= 2336 ? uint32_t(ReadLong()) : uint32_t(int32_t(ReadShort()));
    int16_t n = ReadShort();
    if (n < 0) {
        SignaleErreurLectureNative("negative tablature string count");
        return 0;
    }
    // The stored count may exceed the table. The loops below run over the full count and send
    // surplus strings to a scratch record, which keeps the input aligned.
    tab->nbCordes = std::min<int16_t>(n, kMaxCordesTablature);
    // Frets past 127 would meet the flag bit of the fret bytes the signs keep.
    auto caseBornee = [](int16_t v) { return std::min<int16_t>(v, 127); };
    CordeTablature ignoree;
    if (VersionSolfege < 1552) {
        // Before 1552 one highest fret is stored for the whole instrument; it is copied to each
        // string, and the first fret is 0.
        int16_t frette = caseBornee(ReadShort());
        for (int k = 0; k < n; k++) {
            CordeTablature& c = k < kMaxCordesTablature ? tab->cordes[k] : ignoree;
            c.caseHaute = frette;
            c.hauteurVide = ReadShort();
            c.premiereCase = 0;
        }
    } else {
        for (int k = 0; k < n; k++) {
            CordeTablature& c = k < kMaxCordesTablature ? tab->cordes[k] : ignoree;
            c.caseHaute = caseBornee(ReadShort());
            c.hauteurVide = ReadShort();
            c.premiereCase = caseBornee(ReadShort());
        }
        tab->octetNeck = Octet();
        tab->styleLabels = Octet();
    }
    // The file keeps the look-ahead before the string gap cost, which comes later.
    tab->parametresRecherche[kRechercheEcartMain] = ReadShort();
    tab->parametresRecherche[kRechercheCoutDeplacement] = ReadShort();
    tab->parametresRecherche[kRechercheCoutCordeVide] = ReadShort();
    tab->parametresRecherche[kRechercheCoutChangement] = ReadShort();
    tab->parametresRecherche[kRechercheAnticipation] = ReadShort();
    tab->tailleChiffres = ReadShort();
    tab->styleTexte = ReadShort();
    tab->grouperLieesCourtes = Octet();
    if (VersionSolfege >= 515) {
        tab->couleurLignes = Octet();
        tab->couleurChiffres = Octet();
    }
    tab->bitsAffichage = Octet();
    if (VersionSolfege < 769) {
        // The same four bytes that later versions use for the offset, the capo and the switch
        // byte.
        ReadGap(4);
    } else {
        tab->decalageHaut = ReadShort();
        tab->capo = Octet();
        uint8_t b = Octet();
        tab->afficherAccordage = b & 1;
        // Bit 1 is stored inverted: 0 shows the TAB sign and hides the tuning, 3 does the
        // opposite.
        tab->afficherTAB = (b & 2) == 0 ? 1 : 0;
    }
    tab->parametresRecherche[kRechercheCoutSaut] = ReadShort();
    if (VersionSolfege >= 803) ReadHarmonica(tab);
    if (VersionSolfege >= 1872 && Octet() == 1) {
        AccordeonTablature& a = tab->accordeon;
        a.present = 1;
        a.modeAffichage = ReadShort();
        ReadOctet();
        a.lignesAffichees = Octet();
        a.etendueSoufflet = ReadShort();
        ReadString(a.textes1[0], 64);
        ReadString(a.textes1[1], 64);
        ReadString(a.texte255a, 255);
        ReadString(a.textes2[0], 32);
        ReadString(a.textes2[1], 32);
        ReadString(a.texte255b, 255);
        a.premierBouton = ReadShort();
        // The layout holds three rows of each hand: further stored rows are read past, and a
        // negative count stores none.
        const int16_t rangees = std::max<int16_t>(ReadShort(), 0);
        const int16_t basses = std::max<int16_t>(ReadShort(), 0);
        // Checked before the loops so that a false count cannot drive them. A row takes 16 groups
        // of two values of two bytes, 64 bytes; a bass row is counted as 8 cells of four strings,
        // at one byte a string. Three rows and two bass rows ask for 3 * 64 + 2 * 32 = 256 bytes.
        if (CheckCompteLectureNative(int64_t(rangees) * 16 * 4 + int64_t(basses) * 8 * 4, 1,
                                     "accordion rows past the end of the file") == 0)
            return present;
        a.nbRangees = std::min<int16_t>(rangees, kMaxRangeesAccordeon);
        a.nbRangeesBasses = std::min<int16_t>(basses, kMaxRangeesAccordeon);
        for (int k = 0; k < 3; k++) ReadString(a.nomsRangees[k], 32);
        for (int g = 0; g < 16; g++)
            for (int k = 0; k < rangees; k++)
                for (int s = 0; s < 2; s++) {
                    // Two bytes are stored for a value; the first is dropped and the second is
                    // taken as signed.
                    ReadOctet();
                    const int8_t h = int8_t(Octet());
                    if (k < kMaxRangeesAccordeon) a.boutons[g][k][s] = h;
                }
        CelluleAccordeon ignoree;
        for (int g = 0; g < 8; g++)
            for (int k = 0; k < basses; k++) {
                CelluleAccordeon& c = k < kMaxRangeesAccordeon ? a.cellules[g][k] : ignoree;
                ReadString(c.nom1, 12);
                ReadString(c.note1, 36);
                ReadString(c.nom2, 12);
                ReadString(c.note2, 36);
            }
    }
    if (VersionSolfege >= 2048) tab->tracerMarques = Octet();
    uint8_t fin = Octet();
    tab->effacerSousLabels = fin & 1;
    // Bit 1 is inverted here too: a clear bit shows the capo.
    tab->afficherCapo = (fin & 2) == 0 ? 1 : 0;
    tab->decalageLabels = int8_t(Octet());
    tab->reserve[0] = Octet();
    tab->reserve[1] = Octet();
    tab->sertGroupe = Octet();
    ReadGap(27);
    return present;
}

// The record is cleared without releasing anything, so it must not own a block on entry.
// Afterwards it owns its data block; the decoded image stays null.
short ReadGraphique(Graphique* g)
{
    std::memset(g, 0, sizeof *g);
    if (VersionSolfege < 515) {
        char texte[255];
        // Read only to move past it: a graphic of this age is a resource picture, kind 0 from the
        // clearing above.
        ReadString(texte, sizeof texte);
    } else {
        g->opaque = Octet();
        g->sorte = Octet();
        uint32_t longueur = uint32_t(ReadLong());
        g->donnees = ReadHandleNative(longueur, kTagGraphique, nullptr);
    }
    g->ressource = ReadShort();
    // Older resource numbers move into the range from 10000 up: 3 becomes 10003, and 999 becomes
    // 10999 and so no longer equals kResourceLigne.
    if (VersionSolfege < 2320 && g->ressource < 10000) g->ressource = int16_t(g->ressource + 10000);
    g->gauche = ReadLong();
    g->haut = ReadLong();
    g->droite = ReadLong();
    g->bas = ReadLong();
    if (VersionSolfege >= 2048) {
        g->decalageDebut = ReadShort();
        g->decalageFin = ReadShort();
    }
    if (VersionSolfege >= 515) {
        g->couleur = Octet();
        g->ancrage = Octet();
        // Only time anchoring is scaled by 420; ribbon positions are no times and are treated
        // below.
        if (g->ancrage == 0 && VersionSolfege < 800) {
            g->gauche = MultiplieSature(g->gauche, 420);
            g->droite = MultiplieSature(g->droite, 420);
        }
    }
    if (VersionSolfege < 1297) {
        // Nothing is skipped by this early return, as the remaining fields were added in versions
        // later than 1297. Positions instead go from whole points to 1/32 point: 10 becomes 320.
        if (g->ancrage == 0) return 1;
        g->gauche = MultiplieSature(g->gauche, 32);
        g->droite = MultiplieSature(g->droite, 32);
    }
    if (VersionSolfege >= 2320) {
        g->styleLigne = ReadShort();
        g->styleDebut = ReadShort();
        g->styleFin = ReadShort();
        g->epaisseur = ReadShort();
        g->hauteurDebut = ReadShort();
        g->hauteurFin = ReadShort();
        g->tailleExtremite = ReadShort();
        g->courbeDx = ReadShort();
        g->courbeDy = ReadShort();
    }
    if (VersionSolfege >= 2400) {
        g->identifiant = uint32_t(ReadLong());
        g->rotation = ReadShort();
        ReadGap(14);
    }
    return 1;
}

// Clears the rule first without releasing it, so a rule that already owns an effect must be
// disposed of before it is read again. The effect read below belongs to the rule until
// DisposeLoisNatives.
short ReadLoi(Loi* loi)
{
    std::memset(loi, 0, sizeof *loi);
    ReadString(loi->nom, 255);
    if (VersionSolfege < 2336) SystemEncodingToUTF(loi->nom, sizeof loi->nom);
    loi->valeur1 = ReadShort();
    loi->valeur2 = ReadShort();
    for (int k = 0; k < 3; k++) loi->valeurs[k] = ReadShort();
    ReadSignePortee(nullptr, -1, &loi->signe, nullptr, nullptr);
    ReadParamEffet(nullptr, &loi->effet);
    if (VersionSolfege >= 1904)
        for (int k = 0; k < 5; k++) loi->octets1904[k] = Octet();
    if (VersionSolfege >= 2048) {
        uint8_t b = Octet();
        loi->interrupteurs2048[0] = b & 1;
        loi->interrupteurs2048[1] = (b >> 1) & 1;
        loi->octet2048 = Octet();
        for (int k = 0; k < 4; k++) loi->valeurs2048[k] = ReadShort();
        loi->octets2048[0] = Octet();
        loi->octets2048[1] = Octet();
    }
    if (VersionSolfege >= 2128) {
        loi->octets2128[0] = Octet();
        // One stored byte lies between the first and second of the three values and is not kept.
        ReadOctet();
        loi->octets2128[1] = Octet();
        loi->octets2128[2] = Octet();
    }
    return 1;
}

short ReadDynamique(Dynamique* d)
{
    std::memset(d, 0, sizeof *d);
    d->sorte = ReadShort();
    ReadString(d->texte, sizeof d->texte);
    if (VersionSolfege < 2336) MacRomanToUTF(d->texte, sizeof d->texte);
    ReadTextStyle(&d->style);
    d->octet = Octet();
    uint8_t b = Octet();
    // The fourth switch is the inverse of bit 2, and the third comes from bit 3: a byte of 0x0D
    // gives 1, 0, 1, 0.
    d->interrupteurs[0] = b & 1;
    d->interrupteurs[1] = (b >> 1) & 1;
    d->interrupteurs[2] = (b >> 3) & 1;
    d->interrupteurs[3] = (b & 4) == 0 ? 1 : 0;
    d->tempsDebut = ReadLong();
    d->position1 = ReadLong();
    d->tempsFin = ReadLong();
    d->position2 = ReadLong();
    if (VersionSolfege >= 2048) {
        d->valeurs2048[0] = ReadShort();
        d->valeurs2048[1] = ReadShort();
    }
    for (int k = 0; k < 3; k++) d->valeurs[k] = ReadShort();
    d->valeur32 = uint32_t(ReadLong());
    d->valeur16 = ReadShort();
    d->octets[0] = Octet();
    d->octets[1] = Octet();
    if (VersionSolfege < 2128) {
        // Sustain pedal down (23) and up (24) carry their own value.
        if (d->sorte == 23) d->valeurs[1] = 100;
        if (d->sorte == 24) d->valeurs[1] = 0;
        // The values that 2128 added have no place in older files and get fixed defaults,
        // independent of the kind of object.
        d->valeurA = 100;
        d->valeurB = 0x3FFFFFFF;
        d->valeurC = 0;
        d->valeurD = 33;
        d->valeurE = 66;
    } else {
        d->valeurA = ReadShort();
        d->valeurB = uint32_t(ReadLong());
        d->valeurC = Octet();
        d->valeurD = ReadShort();
        d->valeurE = ReadShort();
    }
    return 1;
}

// Fills the record strictly in file order, which is not grouped by subject everywhere. octetApres
// and ancreNote are not stored and receive fixed values between the reads.
short ReadAspectGraphiquePortee(AspectPortee* a)
{
    a->ligneBase = ReadShort();
    a->hauteur = ReadShort();
    a->ligneParoles = ReadShort();
    ReadString(a->texteParoles, sizeof a->texteParoles);
    ReadTextStyle(&a->styleTexteParoles);
    ReadTextStyle(&a->stylesParoles[0]);
    ReadTextStyle(&a->stylesParoles[1]);
    a->reglageParoles = Octet();
    a->baseParoles = ReadShort();
    a->reglageParoles2 = Octet();
    a->interrupteurParoles = Octet();
    a->valeur1 = Octet();
    a->valeur2 = ReadShort();
    a->octetApres = 1;
    ReadString(a->texte32, sizeof a->texte32);
    ReadGap(2);
    a->ancreNote = -2;
    ReadUTFString(a->nom, sizeof a->nom);
    a->decalagesNom[0] = ReadShort();
    a->decalagesNom[1] = ReadShort();
    ReadTextStyle(&a->styleNom);
    a->attributNom = ReadShort();
    ReadUTFString(a->nomAbrege, sizeof a->nomAbrege);
    a->decalagesNomAbrege[0] = ReadShort();
    a->decalagesNomAbrege[1] = ReadShort();
    ReadTextStyle(&a->styleNomAbrege);
    a->attributNomAbrege = ReadShort();
    a->justificationNom = Octet();
    a->placementNom = Octet();
    a->modeNom = ReadShort();
    a->echelle = ReadShort();
    for (int k = 0; k < 5; k++) a->couleurs[k] = Octet();
    a->valeur3 = ReadShort();
    for (int k = 0; k < 3; k++) a->octets3[k] = Octet();
    uint8_t b = Octet();
    // Bits 0 and 2 are used; bit 1 is not looked at.
    a->interrupteurs[0] = b & 1;
    a->interrupteurs[1] = (b >> 2) & 1;
    for (int k = 0; k < 4; k++) a->octets4[k] = Octet();
    if (VersionSolfege < 2400) {
        uint8_t o = Octet();
        // Before 2400 one byte served all seven places, so it is copied to each of them.
        std::memset(a->octetsPortee, o, sizeof a->octetsPortee);
    } else {
        for (int k = 0; k < 7; k++) a->octetsPortee[k] = Octet();
        ReadGap(32);
    }
    a->valeur4 = ReadShort();
    a->reglageLigneTexte = Octet();
    a->valeur7bits = Octet();
    for (int k = 0; k < 16; k++) a->lignesVisibles[k] = Octet();
    a->lignesBase[0] = ReadShort();
    a->lignesBase[1] = ReadShort();
    a->longueurBarrePartielle = Octet();
    a->octetBarre = Octet();
    uint8_t t = Octet();
    a->interrupteurTige = t & 1;
    // The upper seven bits are shifted down and only the lowest of them is inverted: a byte of 0
    // gives 1, 2 gives 0 and 4 gives 3.
    a->valeurTige = uint8_t((t >> 1) ^ 1);
    a->penteMaxBarres = int8_t(Octet());
    a->epaisseurBarre = Octet();
    a->ecartBarres = Octet();
    a->interrupteurTige2 = Octet();
    a->modeTige = Octet();
    a->modeNumeros = Octet();
    ReadTextStyle(&a->styleNumeros);
    a->premiereMesureNumerotee = ReadShort();
    a->decalageNumeros = ReadShort();
    a->numerosDebutSysteme = Octet();
    a->prefixeNumeros = Octet();
    a->intervalleNumeros = ReadShort();
    for (int k = 0; k < 3; k++) a->interrupteursNumeros[k] = Octet();
    a->ligneNumeros = ReadShort();
    return 1;
}

void DisposeTextesNatifs(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Handle h = (*staff)->textes;
    if (h != nullptr) {
        // The number of entries comes from the size of the block and not from nbTextes. The texts
        // go first, because their handles are stored inside the table that is released next.
        int32_t n = int32_t(GetTailleHandle(h) / sizeof(EnregTexte));
        for (int32_t k = 0; k < n; k++) LibereHandle(&reinterpret_cast<EnregTexte*>(*h)[k].chaine);
    }
    LibereHandle(&(*staff)->textes);
    (*staff)->nbTextes = 0;
}

void DisposeGraphiquesNatifs(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Handle h = (*staff)->graphiques;
    if (h != nullptr) {
        int32_t n = int32_t(GetTailleHandle(h) / sizeof(Graphique));
        for (int32_t k = 0; k < n; k++) {
            Graphique& g = reinterpret_cast<Graphique*>(*h)[k];
            LibereHandle(&g.donnees);
            // The decoded image is no handle block and is closed by its own call; the pointer is
            // cleared afterwards so that it does not refer to a closed port.
            QorbClosePortOffscreen(g.image);
            g.image = nullptr;
        }
    }
    LibereHandle(&(*staff)->graphiques);
    (*staff)->nbGraphiques = 0;
}

void DisposeLoisNatives(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Handle h = (*staff)->lois;
    if (h != nullptr) {
        int32_t n = int32_t(GetTailleHandle(h) / sizeof(Loi));
        // The rule's effect holds a mark list of its own, which would be out of reach once the
        // table is gone.
        for (int32_t k = 0; k < n; k++) DeleteDataParamEffetPtr(&reinterpret_cast<Loi*>(*h)[k].effet);
    }
    LibereHandle(&(*staff)->lois);
    (*staff)->nbLois = 0;
}
