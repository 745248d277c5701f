#include "import/abc/abc_transfer.h"

#include "import/abc/abc_lyrics.h"

#include "import/abc/abc_reader.h"
#include "notation/layout/staff_height.h"
#include "notation/pages/page_records.h"
#include "notation/staves/accidentals.h"
#include "notation/staves/staff_metrics.h"
#include "platform/core/notation_hooks.h"
#include "platform/core/string_utils.h"
#include "playback/performance/dynamics.h"
#include "playback/sampler/instruments.h"
#include "playback/sequencer/output_devices.h"
#include "playback/performance/tempo.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/key_clef_setting.h"
#include "score/editing/links.h"
#include "score/editing/measure_insertion.h"
#include "score/editing/sign_editing.h"
#include "score/editing/staff_management.h"
#include "score/effect_records.h"
#include "score/mark_playback.h"
#include "score/measure_table.h"
#include "score/native/native_document.h"
#include "score/native/native_score_records.h"
#include "score/repeats/played_measures.h"
#include "score/repeats/repeats.h"
#include "score/score_hooks.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "singing/lyrics/staff_texts.h"
#include "singing/singer/singer_params.h"
#include "tablature_chords/chords/chord_lines.h"
#include "tablature_chords/chords/chord_model.h"
#include "text/charsets/charsets.h"
#include "toolbox/graphics/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t kFlagPoutre = 0x4000;      // beamed to the next chord
constexpr uint16_t kFlagTigeBas = 0x2000;     // stem down
constexpr int32_t kDureeMax = 8064000;        // a length never grows past 50 whole notes
constexpr int32_t kTempsMax = 1000000000;     // music past this is dropped: times stay in range
constexpr int kMaxBrise = 4;                  // ">>>>" at most: 2^n stays small
constexpr uint32_t kTagLiaisons = FourCC('a', 'b', 'c', 'y');

// The times of the bar lines that source lines end after, in reading order (one load at a time).
std::vector<int32_t> finsLigne;

// The chord symbols read, placed on their staves' chord lines once the measures are all in place
// (a symbol comes before its note, whose slot the line then needs).
struct AccordABC {
    PorteeHandle staff;
    int32_t temps;
    char nom[kTailleTexteAccord];
};
std::vector<AccordABC> accordsEnAttente;

// The drum key each written pitch of a drum voice plays ("%%MIDI drummap"); -1: the pitch itself.
int16_t cartePercussion[128];
// The instruments of drum voices, whose notes are keys (an instrument a directive names by its
// sound-base id is one drum already).
std::vector<short> instrumentsPercussion;


PartitionHandle Score(const ABCTune* tune)
{
    DialogPartition* d = tune->document;
    return d != nullptr && d->nbPartitions > 0 && d->partitions != nullptr ? d->partitions[0] : nullptr;
}

PorteeHandle Courante(const ABCTune* tune)
{
    PartitionHandle score = Score(tune);
    if (score == nullptr || (*score)->portees == nullptr || (*score)->nbPortees < 1) return nullptr;
    int16_t i = std::clamp<int16_t>(tune->transfert.porteeCourante, 0, int16_t((*score)->nbPortees - 1));
    return (*score)->portees[i];
}

// The staff of the first voice (or the staff before any voice) is the one that writes the
// measures' meters and the repeats.
bool PremiereVoix(const TransfertABC& t) { return t.voixCourante <= 0; }

void RechargeAlterations(ABCTune* tune)
{
    TransfertABC& t = tune->transfert;
    Tonalite k;
    std::memset(&k, 0, sizeof k);
    PorteeHandle staff = Courante(tune);
    if (staff != nullptr) CvtTempsEnTonalite(staff, t.tempsCourant, &k);
    for (int d = 0; d < 7; d++) {
        uint8_t a = k.alterations[d];
        t.alterations[d] = a == 1 || a == 4 ? 1 : a == 3 || a == 5 ? 3 : 0;
    }
}

void RazNoteEnCours(TransfertABC& t)
{
    RazNote(&t.note, 0, t.longueurUnite);
    t.note.velocite = 64;
    t.note.orthographe = 2;
    t.hauteur = 0;
    t.silence = 0;
    t.invisible = 0;
    t.membreAccord = 0;
}

void FixeUnite(TransfertABC& t, int32_t unite)
{
    t.longueurUnite = std::clamp<int32_t>(unite, kDureeQuadrupleCroche, kDureeMax);
}

// "n/d" as a length in time units; 0 when the value gives none.
int32_t LitLongueur(const char* valeur)
{
    const char* p = valeur;
    while (*p == ' ') p++;
    int32_t n = *p >= '0' && *p <= '9' ? LitNombreABC(&p, 100000) : 1;
    int32_t d = 1;
    while (*p == ' ') p++;
    if (*p == '/') {
        p++;
        while (*p == ' ') p++;
        d = LitNombreABC(&p, 100000);
    }
    if (n < 1 || d < 1) return 0;
    return int32_t(std::min<int64_t>(int64_t(n) * kDureeRonde / d, kDureeMax));
}

void EnleveMarquePoutreDerniere(PorteeHandle staff)
{
    int32_t j = NbSignesTenus(staff) - 1;
    while (j >= 0 && (*(*staff)->signes)[j].hauteur == kSigneBlanc) j--;
    if (j >= 0) (*(*staff)->signes)[j].flags &= uint16_t(~kFlagPoutre);
}

// The index of the note of that pitch at that time, or -1.
int32_t NoteA(PorteeHandle staff, int32_t temps, int8_t hauteur)
{
    int32_t n = NbSignesTenus(staff);
    int32_t i = CvtTempsEnIndexNote(staff, temps);
    if (i < 0 || i >= n || CvtIndexNoteEnTemps(staff, i) != temps) return -1;
    for (;; i++) {
        if (i >= n) return -1;
        const Signe& s = (*(*staff)->signes)[i];
        if (s.hauteur == hauteur) return i;
        if ((s.flags & kFlagAccord) == 0) return -1;
    }
}

void AjouteLiaisonEnAttente(ABCTune* tune, int8_t hauteur, int32_t debut, int32_t fin)
{
    TransfertABC& t = tune->transfert;
    if (t.nbLiaisons >= 100000) return;
    uint32_t taille = uint32_t(sizeof(LiaisonABC)) * uint32_t(t.nbLiaisons + 1);
    if (t.liaisons == nullptr) {
        t.liaisons = NewHandleMem(taille < 64 * sizeof(LiaisonABC) ? 64 * sizeof(LiaisonABC) : taille, kTagLiaisons);
        if (t.liaisons == nullptr) return;
    } else if (taille > GetTailleHandle(t.liaisons) && !RetailleHandle(t.liaisons, int32_t(taille * 2))) {
        return;
    }
    LiaisonABC& l = reinterpret_cast<LiaisonABC*>(*t.liaisons)[t.nbLiaisons++];
    l.portee = t.porteeCourante;
    l.hauteur = hauteur;
    l.debut = debut;
    l.fin = fin;
}

// Ties merge the notes they join into one, which moves the later indexes: they are made once
// the music is in place, the latest first, each note found again by its time and pitch. The
// measure table and the links are put in order once after the last (the transfer's end does it),
// not after each tie.
void FaitLiaisons(ABCTune* tune)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    if (t.liaisons == nullptr || score == nullptr) return;
    auto* l = reinterpret_cast<LiaisonABC*>(*t.liaisons);
    std::stable_sort(l, l + t.nbLiaisons, [](const LiaisonABC& a, const LiaisonABC& b) { return a.fin > b.fin; });
    for (int32_t k = 0; k < t.nbLiaisons; k++) {
        LiaisonABC x = reinterpret_cast<LiaisonABC*>(*t.liaisons)[k];
        if (x.portee < 0 || x.portee >= (*score)->nbPortees) continue;
        PorteeHandle staff = (*score)->portees[x.portee];
        int32_t i = NoteA(staff, x.debut, x.hauteur);
        int32_t j = NoteA(staff, x.fin, x.hauteur);
        if (i >= 0 && j > i) LieDeuxNotes(staff, i, j, false);
    }
    LibereHandle(&t.liaisons);
    t.nbLiaisons = 0;
}

// A bowing sign stands above its note whichever way the stem goes, as string parts print it.
void PoseArchet(PorteeHandle staff, int32_t i, short code)
{
    const short j = AddMarkNote(staff, i, code, 0, 0, 0);
    ParamEffet* e = j >= 0 ? GetParamEffetIndexNote(staff, i) : nullptr;
    if (e == nullptr || j >= GetNbMarks(e->marks)) return;
    reinterpret_cast<Mark*>(*e->marks)[j].suitTige = 0;
}

void PoseMarques(ABCTune* tune, PorteeHandle staff, int32_t i, bool tigeBas)
{
    TransfertABC& t = tune->transfert;
    const uint8_t* d = t.decorations;
    short pas = tigeBas ? 6 : -6;
    short place = short(d[kDecoTrille] ? pas : 0);
    uint8_t dessous = tigeBas ? 0 : 64;
    auto empile = [&](short code, short placement) {
        AddMarkNote(staff, i, code, 0, place, placement);
        place = short(place + pas);
    };
    if (d[kDecoTrille]) AddMarkNote(staff, i, 30, 0, 0, 0);
    if (d[kDecoStaccato]) empile(60, dessous);
    if (d[kDecoM]) empile(59, dessous);
    if (d[kDecoU]) PoseArchet(staff, i, 15);  // up-bow
    if (d[kDecoV]) {
        if (tune->gregorien)
            (*(*staff)->signes)[i].affichage1 = 1;
        else
            PoseArchet(staff, i, 44);
    }
    if (d[kDecoR]) empile(tigeBas ? 45 : 46, dessous);
    if (d[kDecoH]) AddMarkNote(staff, i, 49, 0, 0, 128);
    if (d[kDecoI]) AddMarkNote(staff, i, 50, 0, 0, 192);
    if (d[kDecoP]) AddMarkNote(staff, i, 36, 0, 0, 64);
    for (int16_t k = 0; k < t.nbMarques; k++) {
        short code = t.marques[k];
        if (code == 49 || code == 50)
            AddMarkNote(staff, i, code, 0, 0, code == 49 ? 128 : 192);
        else if (code == 15 || code == 44)
            PoseArchet(staff, i, code);
        else
            empile(code, dessous);
    }
}

// A dynamic under the staff at the note's time: drawn, and it sets the loudness from there.
void PoseDynamique(PorteeHandle staff, int32_t temps, int16_t sorte)
{
    int32_t i = NewDynamique(staff);
    int32_t nb = 0;
    Dynamique* table = GetDynamiques(staff, &nb);
    if (i < 0 || table == nullptr || i >= nb) return;
    Dynamique& d = table[i];
    std::memset(&d, 0, sizeof d);
    d.sorte = sorte;
    d.interrupteurs[0] = 1;  // applied
    d.interrupteurs[1] = 1;  // shown
    d.valeurB = uint32_t(0x3FFFFFFF);  // open-ended: it holds until the next one
    d.valeurs[0] = int16_t((*staff)->fichier.couleurs[0] > 0 ? (*staff)->fichier.couleurs[0] : 255);
    d.tempsDebut = temps;
    d.tempsFin = temps + kDureeNoire / 2;
    d.position1 = 16;
    d.position2 = 32;
}

void CommenceCoule(ABCTune* tune, PorteeHandle staff, int32_t i, bool tigeBas)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    if (t.coulesOuvertes >= kNbCoulesABC) return;
    int32_t id = NewIdLiaison(score);
    if (id == 0) return;
    SetLiaisonSourceNote(staff, i, id, nullptr, 0);
    LiaisonCoule bloc;
    if (GetDataLiaisonNote(staff, i, &bloc)) {
        bloc.dxDebut = 4;
        bloc.dyDebut = int8_t(tigeBas ? -4 : 4);
        bloc.ratioX = 500;
        bloc.ratioY = int16_t(tigeBas ? -1000 : 1000);
        bloc.dxFin = 4;
        bloc.dyFin = int8_t(tigeBas ? -4 : 4);
        bloc.epaisseur = 10;
        SetDataLiaisonNote(staff, i, &bloc);
    }
    t.idCoules[t.coulesOuvertes++] = id;
}

void TermineCoule(ABCTune* tune, PorteeHandle staff, int32_t i)
{
    TransfertABC& t = tune->transfert;
    if (t.coulesOuvertes <= 0) return;
    int32_t id = t.idCoules[--t.coulesOuvertes];
    // A slur that would end where it starts is dropped.
    if (GetLiaisonSourceNote(staff, i, nullptr, 0) == id) {
        SetLiaisonSourceNote(staff, i, 0, nullptr, 0);
        return;
    }
    SetLiaisonDestNote(staff, i, id, nullptr, 0);
}

// After a note placed at index i: when it does not beam on, neither do the members of its chord.
void CoupePoutreAccord(PorteeHandle staff, int32_t i)
{
    int32_t n = NbSignesTenus(staff);
    Signe* s = *(*staff)->signes;
    if ((s[i].flags & kFlagPoutre) != 0) return;
    int32_t a = i;
    while (a > 0 && (s[a - 1].flags & kFlagAccord) != 0) a--;
    for (int32_t j = a; j < n; j++) {
        s[j].flags &= uint16_t(~kFlagPoutre);
        if ((s[j].flags & kFlagAccord) == 0) break;
    }
}

void Avance(TransfertABC& t, int32_t duree)
{
    t.tempsCourant = int32_t(std::min<int64_t>(int64_t(t.tempsCourant) + std::max(duree, 0), kTempsMax));
}

bool EstLettreNote(char c) { return (c >= 'A' && c <= 'G') || (c >= 'a' && c <= 'g'); }

// The texts in double quotes before a note: chord symbols ("Am", "G7/B") and annotations, whose
// first character places them: '^' above the staff, '_' below it, '<' to the left of the note,
// '>' to its right, '@' at an offset "x,y" in points from the note on the bottom line. Heights
// are counted from the staff's bottom line, upwards negative, in the staff's ribbon points (an
// interline is the staff's ribbon size), as the staff's free texts keep them; the text is set
// one and a half interlines high, the size of the chord line's names.
struct PlaceTexteABC {
    float interligne;
    int32_t taille, ascent;
    explicit PlaceTexteABC(PorteeHandle staff)
    {
        const float f = (*staff)->ruban.taillePortee;
        interligne = f > 0.5f && f < 1000.0f ? f : 4.17f;
        taille = std::max<int32_t>(4, int32_t(std::lround(1.5f * interligne)));
        ascent = taille * 3 / 4;
    }
    int32_t Hauteur(float interlignes) const { return int32_t(std::lround(interlignes * interligne)); }
    // The top of a text whose base line stands so many interlines above the bottom line.
    int32_t Haut(float base) const { return -Hauteur(base) - ascent; }
};
constexpr float kBaseAccords = 6.0f;  // the base line of chord symbols: two interlines over the top line

void AjouteTexteABC(PorteeHandle staff, int32_t temps, int32_t haut, int32_t decalage, const char* texte)
{
    if (staff == nullptr || texte[0] == 0) return;
    char utf[kTailleChampABC];
    utf[0] = 0;
    CopyStr(texte, utf);
    if (utf[0] == 0) return;
    // A free text reads '$' as the start of a code (the title, the page ...): the tune's own
    // dollar signs are doubled to stay what they are.
    char lettres[kTailleChampABC];
    size_t n = 0;
    for (const char* c = utf; *c != 0 && n + 2 < sizeof lettres; c++) {
        if (*c == '$') lettres[n++] = '$';
        lettres[n++] = *c;
    }
    lettres[n] = 0;
    const PlaceTexteABC place(staff);
    Texte t;
    std::memset(&t, 0, sizeof t);
    t.tempsDebut = temps;
    t.tempsFin = temps + kDureeNoire / 2;  // until the layout measures the text
    t.haut = haut;
    t.bas = haut + place.taille;
    t.valeurs[0] = t.valeurs[1] = int16_t(std::clamp<int32_t>(decalage, -4000, 4000));
    t.ligne = kTexteLigneLibre;
    t.style.tsFont = kFontIDHelvetica;
    t.style.tsSize = short(place.taille);
    t.style.tsFace = 0x80;  // drawn over the music without clearing its background
    t.ancreNote = -2;
    SetEnregTexte(staff, -1, &t, lettres);
}

void PlaceAnnotationABC(PorteeHandle staff, int32_t temps, char position, const char* texte)
{
    const PlaceTexteABC place(staff);
    switch (position) {
    case '_': AjouteTexteABC(staff, temps, place.Hauteur(1.5f), 0, texte); break;
    case '<': {
        // A rough width for the texts set to the left of their note: a character is about half
        // as wide as the text is high.
        const int32_t largeur = int32_t(std::min<size_t>(std::strlen(texte), 200)) * place.taille / 2;
        AjouteTexteABC(staff, temps, place.Haut(1.5f), -largeur - place.Hauteur(0.5f), texte);
        break;
    }
    case '>': AjouteTexteABC(staff, temps, place.Haut(1.5f), place.Hauteur(2), texte); break;
    case '@': {
        // "@x,y": the numbers may be missing, either may be negative.
        double xy[2] = {0, 0};
        const char* p = texte;
        for (int k = 0; k < 2; k++) {
            char* fin = nullptr;
            const double v = std::strtod(p, &fin);
            if (fin == p) break;
            xy[k] = std::isfinite(v) ? std::clamp(v, -1000.0, 1000.0) : 0.0;
            p = fin;
            if (*p == ',') p++;
        }
        while (*p == ' ') p++;
        AjouteTexteABC(staff, temps, -int32_t(xy[1]) - place.ascent, int32_t(xy[0]), p);
        break;
    }
    default:
        // Above the staff, one line over the chord symbols.
        AjouteTexteABC(staff, temps, place.Haut(kBaseAccords) - place.taille, 0, texte);
        break;
    }
}

// Where a chord symbol goes: the staff's chord line, at the time of the note it stands before.
void PlaceAccordABC(PorteeHandle staff, int32_t temps, const char* nom)
{
    AccordABC a;
    a.staff = staff;
    a.temps = temps;
    strnzcpy(a.nom, nom, sizeof a.nom);
    // A tune holds a few hundred at most; a hostile one is bounded by its text.
    if (accordsEnAttente.size() < 100000) accordsEnAttente.push_back(a);
}

// The chord symbols go to the slots of their times on their staves' chord lines, which are laid
// out at their default place above the staff; one that finds no slot stands above the staff as
// a text.
void PoseAccordsEnAttente()
{
    std::vector<PorteeHandle> lignes;
    for (const AccordABC& a : accordsEnAttente) {
        if (AjouteAccordLigneAccords(a.staff, a.temps, a.nom) < 0) {
            AjouteTexteABC(a.staff, a.temps, PlaceTexteABC(a.staff).Haut(kBaseAccords), 0, a.nom);
            continue;
        }
        if (std::find(lignes.begin(), lignes.end(), a.staff) == lignes.end()) lignes.push_back(a.staff);
    }
    for (PorteeHandle staff : lignes) {
        SetDefaultLignesAccordPortee(staff);
        CheckHauteurPortee(staff);
        MetsEnFormeLigneTexteAccords(staff);
    }
    accordsEnAttente.clear();
}

// A quoted text of n bytes at the current time: a chord symbol when it reads as one (a note
// letter, then what the chord vocabulary reads), else an annotation.
void TexteEntreGuillemets(ABCTune* tune, const char* texte, size_t n)
{
    PorteeHandle staff = Courante(tune);
    if (staff == nullptr) return;
    char copie[kTailleChampABC];
    n = std::min(n, sizeof copie - 1);
    std::memcpy(copie, texte, n);
    copie[n] = 0;
    const int32_t temps = tune->transfert.tempsCourant;
    if (std::strchr("^_<>@", copie[0]) != nullptr && copie[0] != 0) {
        PlaceAnnotationABC(staff, temps, copie[0], copie + 1);
        return;
    }
    DefAccord accord;
    std::memset(&accord, 0, sizeof accord);
    if (copie[0] >= 'A' && copie[0] <= 'G' && CvtChaineEnAccord(copie, &accord) != 0)
        PlaceAccordABC(staff, temps, copie);
    else
        PlaceAnnotationABC(staff, temps, '^', copie);
}

// The name of a STAVE or INSTR directive, between single quotes, as UTF-8 in `nom` (256 bytes).
const char* LitNomEntreQuotes(const char* p, char* nom)
{
    nom[0] = 0;
    while (*p == ' ') p++;
    if (*p != '\'') return p;
    p++;
    const char* debut = p;
    while (*p != 0 && *p != '\'' && *p != '\\' && *p != '\r') p++;
    long n = 0;
    char* utf = p > debut ? WindowsTextToUTF(debut, 0, long(p - debut), &n) : nullptr;
    if (n > 255) n = 255;
    // Cut on a character boundary.
    while (n > 0 && utf != nullptr && (uint8_t(utf[n]) & 0xC0) == 0x80 && n < 255) n--;
    if (utf != nullptr && n > 0) std::memcpy(nom, utf, size_t(n));
    nom[n > 0 ? n : 0] = 0;
    if (utf != nullptr) DisposeEncodedStr(utf);
    if (*p == '\'') p++;
    return p;
}

// Where a directive's reading resumes: after the "@" that ends it, or at the end of its line.
const char* FinDirective(const char* p)
{
    while (*p != 0 && *p != '@' && *p != '\\' && *p != '\r' && *p != '\n') p++;
    if (*p == '@') p++;
    return p;
}

// The score's instruments, held to what their handle holds; null when none.
Instrument* Instruments(PartitionHandle score)
{
    Handle h = (*score)->instruments;
    if (h == nullptr || (*score)->nbInstruments <= 0) return nullptr;
    if (GetTailleHandle(h) < uint32_t((*score)->nbInstruments) * sizeof(Instrument)) return nullptr;
    return reinterpret_cast<Instrument*>(*h);
}

const char* LitInstr(ABCTune* tune, const char* p)
{
    char nom[256];
    p = LitNomEntreQuotes(p, nom);
    while (*p == ' ') p++;
    int32_t canal = LitNombreABC(&p, 16);
    while (*p == ' ') p++;
    int32_t identifiant = LitNombreABC(&p, 1000000);
    PartitionHandle score = Score(tune);
    PorteeHandle staff = Courante(tune);
    if (score != nullptr && staff != nullptr && nom[0] != 0) {
        // The score's instrument of that name, or a new one.
        short trouve = -1;
        Instrument* table = Instruments(score);
        for (short k = 0; table != nullptr && k < (*score)->nbInstruments && trouve < 0; k++)
            if (table[k].utilise && stricmp(table[k].nom, nom) == 0) trouve = k;
        bool cree = false;
        if (trouve < 0 && gScoreUpcalls.ajouteInstrument != nullptr) {
            trouve = gScoreUpcalls.ajouteInstrument(score);
            cree = true;
            if (trouve >= 0 && gScoreUpcalls.setNomInstrument != nullptr) gScoreUpcalls.setNomInstrument(score, trouve, nom);
        }
        table = Instruments(score);
        if (trouve >= 0 && table != nullptr && trouve < (*score)->nbInstruments) {
            Instrument& ins = table[trouve];
            if (cree) strnzcpy(ins.nom, nom, sizeof ins.nom);
            ins.utilise = 1;
            ins.idBase = uint32_t(identifiant);
            ins.organe = 9;
            ins.batterie = identifiant >= 20000 ? 1 : 0;
            (*staff)->instrument = trouve;
        }
        // stub: the MIDI channel and the program, bank and drum key the identifier gives wait for
        // the playback layer's instrument calls
        (void)canal;
    }
    return FinDirective(p);
}

const char* LitStave(ABCTune* tune, const char* p)
{
    while (*p == ' ') p++;
    int32_t type = LitNombreABC(&p, 1000);
    char nom[256];
    p = LitNomEntreQuotes(p, nom);
    PorteeHandle staff = Courante(tune);
    // Only the staff types the score model knows are taken.
    bool connu = type == kPorteeSolfege || type == kPorteeBatterie || type == kPorteeParole || type == kPorteeTempo ||
                 type == kPorteeTablature || type == kPorteeBatterieStd || type == kPorteeGregorien;
    if (staff != nullptr) {
        if (connu) FixeTypePortee(staff, type);
        // stub: the staff's height is checked against its type's minimum once layout sizes staves
        SetNomPortee(staff, nom);
    }
    const char* q = FinDirective(p);
    if (q > p && q[-1] == '@' && std::strncmp(q, "INSTR", 5) == 0) return LitInstr(tune, q + 5);
    return q;
}

// A new instrument at the end of the score's table: the playback layer's when it is there, else
// one cleared entry more.
short AjouteInstrumentABC(PartitionHandle score)
{
    if (gScoreUpcalls.ajouteInstrument != nullptr) return gScoreUpcalls.ajouteInstrument(score);
    int32_t n = std::max<int32_t>((*score)->nbInstruments, 0);
    if (n >= INT16_MAX) return -1;
    Handle& h = (*score)->instruments;
    const uint32_t taille = uint32_t(n + 1) * sizeof(Instrument);
    if (h == nullptr) {
        h = NewHandleMemClear(taille, FourCC('a', 'b', 'c', 'i'));
        if (h == nullptr) return -1;
    } else if (GetTailleHandle(h) < taille && !RetailleHandle(h, int32_t(taille))) {
        return -1;
    }
    std::memset(&reinterpret_cast<Instrument*>(*h)[n], 0, sizeof(Instrument));
    (*score)->nbInstruments = int16_t(n + 1);
    return short(n);
}

// The current voice's own instrument: the one its staff plays when no other staff plays it, else
// a copy made for it; null when the score cannot hold one.
Instrument* InstrumentPropre(ABCTune* tune)
{
    PartitionHandle score = Score(tune);
    PorteeHandle staff = Courante(tune);
    if (score == nullptr || staff == nullptr) return nullptr;
    short actuel = (*staff)->instrument;
    Instrument* table = Instruments(score);
    bool partage = table == nullptr || actuel < 0 || actuel >= (*score)->nbInstruments;
    for (short k = 0; k < (*score)->nbPortees && !partage; k++)
        partage = (*score)->portees[k] != staff && (*(*score)->portees[k])->instrument == actuel;
    if (!partage) return &table[actuel];
    Instrument modele;
    const bool copie = table != nullptr && actuel >= 0 && actuel < (*score)->nbInstruments;
    if (copie) modele = table[actuel];
    short nouveau = AjouteInstrumentABC(score);
    table = Instruments(score);
    if (nouveau < 0 || table == nullptr || nouveau >= (*score)->nbInstruments) return nullptr;
    if (copie) {
        table[nouveau] = modele;
    } else {
        table[nouveau].paires[0].valeur = 127;  // full volume, centred
        table[nouveau].paires[1].valeur = 64;
    }
    table[nouveau].utilise = 1;
    (*staff)->instrument = nouveau;
    return &table[nouveau];
}

// Marks the instrument as a drum voice's.
void MarquePercussion(ABCTune* tune, Instrument* ins)
{
    PartitionHandle score = Score(tune);
    const Instrument* table = Instruments(score);
    if (table == nullptr || ins < table || ins >= table + (*score)->nbInstruments) return;
    const short i = short(ins - table);
    if (std::find(instrumentsPercussion.begin(), instrumentsPercussion.end(), i) == instrumentsPercussion.end())
        instrumentsPercussion.push_back(i);
}

// The MIDI pitch of a written note ("^F,", "_B", "c'"), p moved past it; -1 when there is none.
int HauteurNoteEcrite(const char*& p)
{
    static const int kDemiTons[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    int alteration = 0;
    while (*p == '^' || *p == '_' || *p == '=') {
        alteration += *p == '^' ? 1 : *p == '_' ? -1 : 0;
        p++;
    }
    if (!EstLettreNote(*p)) return -1;
    const bool basse = *p >= 'A' && *p <= 'G';
    int h = (basse ? 60 : 72) + kDemiTons[(basse ? *p - 'A' : *p - 'a')] + alteration;
    p++;
    for (; *p == '\'' || *p == ','; p++) h += *p == '\'' ? 12 : -12;
    return h >= 0 && h <= 127 ? h : -1;
}

// "%%MIDI program [channel] N" gives the voice a General MIDI sound (N from 0); "%%MIDI channel
// 10" makes it a drum voice, played on the drum kit.
void DirectiveMidi(ABCTune* tune, const char* p)
{
    while (*p == ' ') p++;
    if (std::strncmp(p, "drummap", 7) == 0) {
        // "%%MIDI drummap NOTE KEY": a written note of a drum voice plays that General MIDI key.
        p += 7;
        while (*p == ' ') p++;
        const int hauteur = HauteurNoteEcrite(p);
        while (*p == ' ') p++;
        if (hauteur < 0 || *p < '0' || *p > '9') return;
        const int32_t touche = LitNombreABC(&p, 1000);
        if (touche <= 127) cartePercussion[hauteur] = int16_t(touche);
        return;
    }
    const bool programme = std::strncmp(p, "program", 7) == 0;
    const bool canal = std::strncmp(p, "channel", 7) == 0;
    if (!programme && !canal) return;
    p += 7;
    while (*p == ' ') p++;
    if (*p < '0' || *p > '9') return;
    int32_t n = LitNombreABC(&p, 1000);
    while (*p == ' ') p++;
    // With two numbers the first is the channel.
    if (programme && *p >= '0' && *p <= '9') n = LitNombreABC(&p, 1000);
    Instrument* ins = InstrumentPropre(tune);
    if (ins == nullptr) return;
    ins->organe = kOrganeEchantillons;
    if (programme) {
        ins->programme = int16_t(std::clamp<int32_t>(n, 0, 127));
        if (!ins->batterie) ins->idBase = uint32_t(RsrcDgitInstrument(ins->programme, 0));
    } else if (n == 10) {
        // The voice's notes are drum keys: each plays its own sound once the tune is read.
        ins->batterie = 1;
        ins->idBase = uint32_t(RsrcDgitBatterie(0, 0));
        MarquePercussion(tune, ins);
    }
}

// A voice declared "perc" (or "clef=perc") is a drum voice, as on the drum channel.
void VoixPercussion(ABCTune* tune, const char* valeur)
{
    for (const char* p = valeur; *p != 0;) {
        while (*p == ' ') p++;
        const char* mot = p;
        while (*p != 0 && *p != ' ') p++;
        const size_t n = size_t(p - mot);
        if ((n == 4 && std::strncmp(mot, "perc", 4) == 0) || (n == 9 && std::strncmp(mot, "clef=perc", 9) == 0)) {
            Instrument* ins = InstrumentPropre(tune);
            if (ins == nullptr) return;
            ins->organe = kOrganeEchantillons;
            ins->batterie = 1;
            ins->idBase = uint32_t(RsrcDgitBatterie(0, 0));
            MarquePercussion(tune, ins);
            return;
        }
    }
}

// A voice's clef ("V:2 clef=bass", "V:2 bass"), in its staff from the voice's place on: from the
// start for a voice that starts the tune, from its measure for one named again later.
void ClefVoix(ABCTune* tune, const char* valeur)
{
    const TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    PorteeHandle staff = Courante(tune);
    if (score == nullptr || staff == nullptr) return;
    for (const char* p = valeur; *p != 0;) {
        while (*p == ' ') p++;
        const char* mot = p;
        while (*p != 0 && *p != ' ') p++;
        Clef clef;
        std::memset(&clef, 0, sizeof clef);
        if (p == mot || !LitNomClef(mot, &clef)) continue;
        const short m = CvtTempsEnMesure(score, t.tempsCourant);
        if (m < 0 || m >= kMaxMesures) return;
        FixeClefMesure(score, staff, t.tempsCourant > 0 ? m : 0, &clef, 0);
        return;
    }
}

// A drum voice sounds each of its keys with that key's drum: its staff, drawn, is silent (volume
// 0), and a staff per key, not drawn, plays the voice's notes of that key on its drum.
void SeparePercussions(PartitionHandle score)
{
    const short nbPortees = (*score)->nbPortees;
    for (short k = 0; k < nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        Instrument* table = Instruments(score);
        const short i = (*staff)->instrument;
        if (table == nullptr || i < 0 || i >= (*score)->nbInstruments || !table[i].batterie) continue;
        if (std::find(instrumentsPercussion.begin(), instrumentsPercussion.end(), i) == instrumentsPercussion.end()) continue;
        bool touches[128] = {};
        int nbTouches = 0;
        for (int32_t j = 0; j < NbSignesTenus(staff); j++) {
            const int h = (*(*staff)->signes)[j].hauteur;
            if (h < 0 || h > 127) continue;
            const int touche = cartePercussion[h] >= 0 ? cartePercussion[h] : h;
            if (!touches[touche]) nbTouches++;
            touches[touche] = true;
        }
        if (nbTouches == 0) continue;
        for (int touche = 0; touche < 128; touche++) {
            if (!touches[touche]) continue;
            PorteeHandle joue = CreePorteeVide(score, kPorteeSolfege, 1, 0);
            const short n = joue != nullptr ? AjouteInstrumentABC(score) : short(-1);
            table = Instruments(score);
            if (n < 0 || table == nullptr || n >= (*score)->nbInstruments) break;
            Instrument& ins = table[n];
            ins.utilise = 1;
            ins.batterie = 1;
            ins.organe = kOrganeEchantillons;
            ins.transposition = int16_t(touche);
            ins.idBase = uint32_t(RsrcDgitBatterie(0, short(touche)));
            ins.paires[0] = table[i].paires[0];
            ins.paires[1] = table[i].paires[1];
            if (ins.paires[0].valeur == 0) ins.paires[0].valeur = 127;
            char nom[32];
            std::snprintf(nom, sizeof nom, "Drum %d", touche);
            strnzcpy(ins.nom, nom, sizeof ins.nom);
            (*joue)->instrument = n;
            (*joue)->visible = 0;
            (*joue)->volume = (*staff)->volume;
            (*joue)->pan = (*staff)->pan;
            SetNomPortee(joue, nom);
            // The key's notes in time, with rests between them; a hit while the key's last one
            // still lasts (a chord of it) adds nothing.
            int32_t fin = 0;
            for (int32_t j = 0; j < NbSignesTenus(staff); j++) {
                const Signe& s = (*(*staff)->signes)[j];
                if (s.hauteur < 0) continue;
                if ((cartePercussion[s.hauteur] >= 0 ? cartePercussion[s.hauteur] : s.hauteur) != touche) continue;
                const int32_t temps = CvtIndexNoteEnTemps(staff, j);
                if (temps < fin) continue;
                Signe note;
                if (temps > fin) {
                    RazNote(&note, kSigneSilence, temps - fin);
                    InsereNote(joue, &note, fin);
                }
                RazNote(&note, int8_t(touche), s.duree);
                note.velocite = s.velocite;
                InsereNote(joue, &note, temps);
                fin = temps + s.duree;
            }
        }
        (*staff)->volume = 0;
    }
}

// The measure after an irregular one takes the former meter back once music reaches it, so that
// an irregular last measure leaves no empty measure after it.
void RetablitMesure(ABCTune* tune)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    if (t.mesureRetablie < 0 || score == nullptr) return;
    FixeDivisionMesurePartition(score, t.mesureRetablie, &t.divisionRetablie, 0, 0, 0);
    t.mesureRetablie = -1;
}

void CommandeKey(ABCTune* tune, const char* valeur)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    PorteeHandle staff = Courante(tune);
    if (score == nullptr || staff == nullptr) return;
    Tonalite k;
    Clef clef;
    std::memset(&k, 0, sizeof k);
    std::memset(&clef, 0, sizeof clef);
    uint8_t gregorien = 0, tonique = 0;
    short avecClef = LitValeurCleABC(valeur, &k, &clef, &gregorien, &tonique);
    short m = CvtTempsEnMesure(score, t.tempsCourant);
    if (m < 0 || m >= kMaxMesures) return;
    Tonalite enVigueur;
    std::memset(&enVigueur, 0, sizeof enVigueur);
    CvtTempsEnTonalite(staff, t.tempsCourant, &enVigueur);
    // A value of a clef alone ("bass") keeps the key in force; explicit accidentals alone change it.
    bool explicite = std::strpbrk(valeur, "^_=") != nullptr;
    if (!tonique && !explicite) k = enVigueur;
    bool change = m > 0 && !CmpTonalite(&k, &enVigueur);
    if (avecClef) {
        if (gregorien) {
            InitPortee(score, staff, kPorteeGregorien, 3);
            FixeTypePortee(staff, kPorteeGregorien);
            tune->gregorien = 1;
        }
        // A clef given where the tune starts holds from its beginning; a later one from its measure.
        FixeClefMesure(score, staff, t.tempsCourant > 0 ? m : 0, &clef, 0);
    }
    if (m > 0 && !change) {
        RechargeAlterations(tune);
        return;
    }
    FixeTonaliteMesure(score, staff, m, &k, 0);
    FixeVisibleMesure(score, staff, m, m == 0 ? 7 : 2, 7);
    if (change && RechercheRupture(score, 0, m) < 0) AjouteRuptureEnMesure(score, 6, m, 1);
    RechargeAlterations(tune);
}

void CommandeDiv(ABCTune* tune, const char* valeur)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    if (score == nullptr || !PremiereVoix(t)) return;
    RetablitMesure(tune);
    DivisionTemporelle d;
    ExtraitDivision(valeur, &d);
    short m = CvtTempsEnMesure(score, t.tempsCourant);
    if (m >= 0 && m < kMaxMesures) FixeDivisionMesurePartition(score, m, &d, 1, 0, 0);
}

// What a tempo field shows: its words (the quoted strings), and the figure "unit = value" when it
// writes a beat unit ("1/4=100", "3/8=60", "1/8 3/8=40", whose units add up). The older "C=100",
// "C2=100" and a bare "120" count in the unit note length `L`; 0 units: no figure.
struct MarqueTempo {
    char mots[kTailleChampABC];
    int32_t unite;
    int32_t valeur;
};

void LitMarqueTempo(const char* p, int32_t L, MarqueTempo& m)
{
    char brut[kTailleChampABC];
    size_t n = 0;
    m.mots[0] = 0;
    m.unite = m.valeur = 0;
    int64_t unite = 0;
    bool egal = false, nombre = false;
    while (*p != 0) {
        if (*p == '"') {
            const char* fin = std::strchr(p + 1, '"');
            const size_t l = fin != nullptr ? size_t(fin - p - 1) : std::strlen(p + 1);
            if (n > 0 && n + 1 < sizeof brut) brut[n++] = ' ';
            for (size_t k = 0; k < l && n + 1 < sizeof brut; k++) brut[n++] = p[1 + k];
            p = fin != nullptr ? fin + 1 : p + 1 + l;
        } else if (*p >= '0' && *p <= '9') {
            int32_t a = LitNombreABC(&p, 100000);
            if (egal) {
                m.valeur = a;
            } else if (*p == '/') {
                p++;
                int32_t b = *p >= '0' && *p <= '9' ? LitNombreABC(&p, 100000) : 2;
                if (b > 0) unite += int64_t(a) * kDureeRonde / b;
            } else if (unite == 0) {
                m.valeur = a;
                nombre = true;
            }
        } else if (*p == 'C' && !egal) {
            p++;
            unite += int64_t(*p >= '0' && *p <= '9' ? LitNombreABC(&p, 100000) : 1) * L;
        } else {
            if (*p == '=') egal = true;
            p++;
        }
    }
    brut[n] = 0;
    while (n > 0 && brut[n - 1] == ' ') brut[--n] = 0;
    CopyStr(brut, m.mots);
    if (!egal && nombre && unite == 0) unite = L;
    if ((egal || nombre) && m.valeur > 0 && unite > 0 && unite <= kDureeMax) m.unite = int32_t(unite);
}

void CommandeTmp(ABCTune* tune, const char* valeur)
{
    TransfertABC& t = tune->transfert;
    t.tempo = ExtraitTempo(tune, valeur);
    PartitionHandle score = Score(tune);
    if (score == nullptr) return;
    if (t.tempsCourant == 0) {
        (*score)->tempo = t.tempo;
        (*score)->tempoFraction = 0;
    }
    // The field is drawn where it stands, as a tempo mark above the staff: its words, then the
    // figure of its beat unit and the value, in black.
    const bool portee = t.porteeCourante >= 0 && t.porteeCourante < (*score)->nbPortees;
    PorteeHandle staff = portee ? (*score)->portees[t.porteeCourante] : nullptr;
    const int32_t i = AjouteObjetTempo(score, staff, t.tempsCourant, float(t.tempo));
    if (staff == nullptr && (*score)->nbPortees > 0) staff = (*score)->portees[0];
    int32_t nb = 0;
    Dynamique* table = staff != nullptr ? GetDynamiques(staff, &nb) : nullptr;
    if (i < 0 || table == nullptr || i >= nb) return;
    Dynamique& d = table[i];
    MarqueTempo m;
    LitMarqueTempo(valeur, t.longueurUnite > 0 ? t.longueurUnite : kDureeRonde / 8, m);
    d.valeurs[0] = int16_t((*staff)->fichier.couleurs[0] > 0 ? (*staff)->fichier.couleurs[0] : 255);
    d.valeur16 = m.unite > 0 ? 1 : 0;
    if (m.unite > 0) {
        // The mark counts its own unit; playback turns that back into quarters.
        d.valeur32 = uint32_t(m.unite);
        InjecteTempoDansDynamique(&d, float(m.valeur));
    }
    strnzcpy(d.texte, m.mots, sizeof d.texte);
    if (m.mots[0] != 0 && d.valeur16 != 0) strnzcat(d.texte, " ", sizeof d.texte);
}

void CommandeNpo(ABCTune* tune, const char* valeur)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    ValideNoteEnCours(tune);
    // The voice's name is its first word: a voice named again goes on in its own staff where it
    // stopped, rather than starting one more staff at the beginning.
    char id[32];
    const char* p = valeur;
    while (*p == ' ') p++;
    size_t n = 0;
    while (p[n] != 0 && p[n] != ' ' && n < sizeof id - 1) {
        id[n] = p[n];
        n++;
    }
    id[n] = 0;
    if (t.voixCourante >= 0 && t.voixCourante < t.nbVoixNommees) {
        VoixABC& v = t.voix[t.voixCourante];
        v.temps = t.tempsCourant;
        v.derniereBarre = t.tempsDerniereBarre;
        v.nbBarres = t.nbBarres;
    }
    for (int16_t k = 0; k < t.nbVoixNommees; k++) {
        if (std::strcmp(t.voix[k].id, id) != 0) continue;
        t.voixCourante = k;
        t.porteeCourante = t.voix[k].portee;
        t.tempsCourant = t.voix[k].temps;
        t.tempsDerniereBarre = t.voix[k].derniereBarre;
        t.nbBarres = t.voix[k].nbBarres;
        t.dureeAccord = 0;
        t.dansAccord = 0;
        for (int32_t& l : t.lieesDebut) l = -1;
        RechargeAlterations(tune);
        VoixPercussion(tune, p + n);
        ClefVoix(tune, p + n);
        return;
    }
    t.nbVoix++;
    t.tempsCourant = 0;
    t.tempsDerniereBarre = 0;
    t.dureeAccord = 0;
    t.dansAccord = 0;
    t.nbBarres = 0;
    for (int32_t& l : t.lieesDebut) l = -1;
    // The first voice takes the staff the tune started in when nothing was written there yet:
    // what the header put on it (its tempo mark, its key, its sound) belongs to that voice, and a
    // new staff left it standing empty above the music.
    PorteeHandle premiere = t.voixCourante < 0 ? Courante(tune) : nullptr;
    const bool reprend = premiere != nullptr && NbSignesTenus(premiere) == 0;
    PorteeHandle staff = reprend ? premiere : score != nullptr ? CreePorteeVide(score, kPorteeSolfege, 1, 0) : nullptr;
    if (staff == nullptr) return;  // the music goes on into the current staff
    if (!reprend) SetNomPortee(staff, "");
    // stub: the new staff's height (120) is set once layout sizes staves
    t.porteeCourante = (*staff)->index;
    if (t.nbVoixNommees < kNbVoixABC) {
        VoixABC& v = t.voix[t.nbVoixNommees];
        std::memcpy(v.id, id, sizeof v.id);
        v.portee = t.porteeCourante;
        t.voixCourante = t.nbVoixNommees++;
    } else {
        t.voixCourante = kNbVoixABC;  // not recorded, not the first voice
    }
    RechargeAlterations(tune);
    VoixPercussion(tune, p + n);
    ClefVoix(tune, p + n);
}

const char* CommandeInline(ABCTune* tune, const char* p)
{
    // p is after the "@": three letters, then the value up to the next "@".
    char commande[4] = {0, 0, 0, 0};
    for (int k = 0; k < 3 && p[k] != 0; k++) commande[k] = p[k];
    if (std::strlen(commande) < 3) return p + std::strlen(commande);
    p += 3;
    const char* fin = std::strchr(p, '@');
    size_t n = fin != nullptr ? size_t(fin - p) : std::strlen(p);
    char valeur[kTailleLigneABC];
    size_t c = std::min(n, sizeof valeur - 1);
    std::memcpy(valeur, p, c);
    valeur[c] = 0;
    const char* suite = p + n + (fin != nullptr ? 1 : 0);
    TransfertABC& t = tune->transfert;
    // A field between notes acts after the note before it: its length, pitch and time are its own.
    ValideNoteEnCours(tune);
    if (std::strcmp(commande, "KEY") == 0) {
        CommandeKey(tune, valeur);
    } else if (std::strcmp(commande, "DIV") == 0) {
        CommandeDiv(tune, valeur);
    } else if (std::strcmp(commande, "TMP") == 0) {
        CommandeTmp(tune, valeur);
    } else if (std::strcmp(commande, "NLG") == 0) {
        int32_t l = LitLongueur(valeur);
        if (l > 0) {
            FixeUnite(t, l);
            t.note.duree = t.longueurUnite;
        }
    } else if (std::strcmp(commande, "LYR") == 0) {
        // The tune's words apart from its notes are not placed in the score.
    } else if (std::strcmp(commande, "WRD") == 0) {
        ABCLigneParoles(Courante(tune), valeur);
    } else if (std::strcmp(commande, "NPO") == 0) {
        CommandeNpo(tune, valeur);
    }
    return suite;
}

// A bar line's length against its measure: an irregular measure gets a meter of its own (a first
// measure shorter than the meter is an upbeat), else a rest fills the missing time.
void MesureIrreguliere(ABCTune* tune)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    PorteeHandle staff = Courante(tune);
    int32_t longueur = t.tempsCourant - t.tempsDerniereBarre;
    RetablitMesure(tune);
    if (score == nullptr || staff == nullptr || longueur <= 0) return;
    short m = CvtTempsEnMesure(score, t.tempsDerniereBarre);
    if (m < 0 || m + 1 >= kMaxMesures) return;
    int32_t duree = CvtMesureEnDureeMesure(score, m);
    if (longueur == duree) return;
    if (!PremiereVoix(t)) return;
    DivisionTemporelle ancienne;
    CvtMesureEnDivisionTemporelle(score, m, &ancienne);
    int32_t denominateurs[18];
    int nb = 0;
    denominateurs[nb++] = ancienne.denominateur > 0 ? ancienne.denominateur : 4;
    for (int32_t d = 2; d <= 16; d++) denominateurs[nb++] = d;
    denominateurs[nb++] = 32;
    denominateurs[nb++] = 64;
    for (int k = 0; k < nb; k++) {
        int64_t d = denominateurs[k];
        if ((int64_t(longueur) * d) % kDureeRonde != 0) continue;
        int64_t temps = int64_t(longueur) * d / kDureeRonde;
        if (temps < 1 || temps > 127) continue;
        // The measure keeps showing the meter the tune states: an upbeat is a short first measure
        // of that meter, not a meter of its own, and is left out of the measure numbers.
        DivisionTemporelle nouvelle = ancienne;
        nouvelle.numerateur = int16_t(temps);
        nouvelle.numerateurAjoute = 0;
        nouvelle.denominateur = int16_t(d);
        GetDefautMasqueAccroche(nouvelle.numerateur, nouvelle.masqueAccroche);
        const bool levee = m == 0 && longueur < duree;
        FixeDivisionMesurePartition(score, m, &nouvelle, m == 0 ? 1 : 0, 0, 0);
        if (levee) FixeEtatComptageMesurePartition(score, 0, 1);
        // The filler rest that completed the longer measure would now run into the next one.
        if (longueur < duree) {
            int32_t i = CvtTempsEnIndexNote(staff, t.tempsCourant);
            if (i >= 0 && i < NbSignesTenus(staff) && (*(*staff)->signes)[i].hauteur == kSigneBlanc &&
                CvtIndexNoteEnTemps(staff, i) == t.tempsCourant)
                AjouteDureeDansMesure(staff, i, duree - longueur);
        }
        t.mesureRetablie = short(m + 1);
        t.divisionRetablie = ancienne;
        return;
    }
    int32_t manque = duree - longueur;
    // A bar longer than its measure that no meter fits is left as it is.
    if (manque <= 0) return;
    Signe silence;
    RazNote(&silence, kSigneSilence, manque);
    int32_t debut = CvtMesureEnTemps(score, m);
    int32_t i = t.nbBarres == 0 ? CvtTempsEnIndexNote(staff, debut) : -1;
    if (i >= 0 && i < NbSignesTenus(staff) && CvtIndexNoteEnTemps(staff, i) == debut) {
        // At the part's first bar the rest goes ahead of the bar's notes, which move after it;
        // the filler rests after them give the time back.
        if (InsereSigne(staff, i)) {
            (*(*staff)->signes)[i] = silence;
            ClrTurboCvtTempsEnIndexNote(staff, i);
            AjouteDureeDansMesure(staff, i + 1, manque);
        }
    } else {
        InsereNote(staff, &silence, t.tempsCourant);
    }
    Avance(t, manque);
}

bool ADejaBarreFin(PartitionHandle score, short m)
{
    const Rupture* r = GetRuptures(score);
    for (int16_t i = 0; r != nullptr && i < (*score)->nbRuptures; i++) {
        if (r[i].barre == 0) continue;
        if ((r[i].mesure == m && r[i].position == kRuptureFin) || (r[i].mesure == m + 1 && r[i].position != kRuptureFin))
            return true;
    }
    return false;
}

bool ABarreDebut(PartitionHandle score)
{
    const Rupture* r = GetRuptures(score);
    for (int16_t i = 0; r != nullptr && i < (*score)->nbRuptures; i++)
        if (r[i].mesure == 0 && r[i].position != kRuptureFin && r[i].barre != 0) return true;
    return false;
}

void Volta(PartitionHandle score, int32_t temps, int n)
{
    short m = CvtTempsEnMesure(score, temps);
    if (m < 0 || m > kMesureMaxRupture) return;
    Rupture* r = GetRuptures(score);
    for (int16_t i = 0; r != nullptr && i < (*score)->nbRuptures; i++) {
        if (r[i].mesure == m && r[i].action == kActionDebutVolta) {
            r[i].passagesVolta[n - 1] = 1;
            return;
        }
    }
    short i = AjouteRuptureEnMesure(score, 9, m, 1);
    r = GetRuptures(score);
    if (i < 0 || r == nullptr) return;
    std::memset(r[i].passagesVolta, 0, sizeof r[i].passagesVolta);
    r[i].passagesVolta[n - 1] = 1;
}


// The decorations of the standard by name, each a mark (by its code) or a dynamic (by its kind);
// the ones known without a sign of their own are read and add nothing.
struct DecorationNommee {
    const char* nom;
    int16_t marque;
    int16_t dynamique;
};
const DecorationNommee kDecorationsNommees[] = {
    {"trill", 31, 0}, {"T", 31, 0}, {"lowermordent", 37, 0}, {"mordent", 37, 0}, {"M", 37, 0},
    {"uppermordent", 36, 0}, {"pralltriller", 36, 0}, {"roll", 30, 0}, {"turn", 29, 0}, {"turnx", 29, 0},
    {"invertedturn", 29, 0}, {"invertedturnx", 29, 0}, {"accent", 94, 0}, {">", 94, 0}, {"emphasis", 94, 0},
    {"L", 94, 0}, {"fermata", 49, 0}, {"invertedfermata", 50, 0}, {"tenuto", 59, 0}, {"staccato", 60, 0},
    {"wedge", 101, 0}, {"marcato", 55, 0}, {"^", 55, 0}, {"upbow", 15, 0}, {"downbow", 44, 0},
    {"open", 22, 0}, {"thumb", 83, 0}, {"breath", 95, 0}, {"0", 22, 0}, {"1", 23, 0}, {"2", 24, 0},
    {"3", 25, 0}, {"4", 26, 0}, {"5", 27, 0},
    {"pppp", 0, 28}, {"ppp", 0, 3}, {"pp", 0, 4}, {"p", 0, 5}, {"mp", 0, 6}, {"mf", 0, 7}, {"f", 0, 8},
    {"ff", 0, 9}, {"fff", 0, 10}, {"ffff", 0, 31}, {"sf", 0, 11}, {"fz", 0, 12}, {"fp", 0, 13},
    {"sfz", 0, 15}, {"sfp", 0, 25}, {"rfz", 0, 33},
    {"plus", 0, 0}, {"+", 0, 0}, {"snap", 0, 0}, {"slide", 0, 0}, {"arpeggio", 0, 0}, {"segno", 0, 0},
    {"coda", 0, 0}, {"D.S.", 0, 0}, {"D.C.", 0, 0}, {"dacapo", 0, 0}, {"dacoda", 0, 0}, {"fine", 0, 0},
    {"shortphrase", 0, 0}, {"mediumphrase", 0, 0}, {"longphrase", 0, 0}, {"crescendo(", 0, 0},
    {"crescendo)", 0, 0}, {"<(", 0, 0}, {"<)", 0, 0}, {">(", 0, 0}, {">)", 0, 0}, {"diminuendo(", 0, 0},
    {"diminuendo)", 0, 0}, {"trill(", 0, 0}, {"trill)", 0, 0}, {"editorial", 0, 0}, {"courtesy", 0, 0},
    {"invisible", 0, 0}, {"xstem", 0, 0}, {"beambr1", 0, 0}, {"beambr2", 0, 0}, {"beamon", 0, 0},
    {"tremolo", 0, 0}, {"ped", 0, 0}, {"ped-up", 0, 0}, {"D.C.alfine", 0, 0}, {"D.C.alcoda", 0, 0},
    {"D.S.alfine", 0, 0}, {"D.S.alcoda", 0, 0}, {"dsalfine", 0, 0},
};

const DecorationNommee* ChercheDecoration(const char* nom, size_t n)
{
    for (const DecorationNommee& d : kDecorationsNommees)
        if (std::strlen(d.nom) == n && std::strncmp(d.nom, nom, n) == 0) return &d;
    return nullptr;
}

// The decoration a "+name+" names, p after the first "+"; null when the text up to the next "+"
// of the line is no decoration's name (an old-style chord "+CEG+").
const DecorationNommee* DecorationEntre(const char* p, char fermeture)
{
    const char* fin = p;
    while (*fin != 0 && *fin != fermeture && *fin != '\\' && *fin != '\r' && *fin != '\n') fin++;
    return *fin == fermeture ? ChercheDecoration(p, size_t(fin - p)) : nullptr;
}

void AjouteDecoration(TransfertABC& t, const DecorationNommee* d)
{
    if (d->marque > 0 && t.nbMarques < kNbMarquesABC) t.marques[t.nbMarques++] = d->marque;
    if (d->dynamique > 0) t.dynamique = d->dynamique;
}

// A microtone after "^" or "_" ("^/", "_3/2"): the fraction is part of the accidental, not a
// length. A step below a semitone reads as the natural note, a larger one as whole semitones.
const char* Microton(TransfertABC& t, const char* p)
{
    if (!((*p >= '0' && *p <= '9') || *p == '/')) return p;
    const char* q = p;
    int32_t n = 1, d = 1;
    if (*q >= '0' && *q <= '9') n = LitNombreABC(&q, 1000);
    if (*q == '/') {
        q++;
        d = *q >= '0' && *q <= '9' ? LitNombreABC(&q, 1000) : 2;
    }
    // Only a fraction before a note letter is a microtone; anything else is left to be read.
    if (!EstLettreNote(*q)) return p;
    if (d < 1) d = 1;
    int32_t demiTons = n / d;
    if (demiTons == 0) t.prefixe = 3;
    else if (demiTons >= 2) t.prefixe = t.prefixe >= 4 ? 5 : 1;
    return q;
}

// A chord opens: its members start from the length of the next note, and the length written
// after its "]" (with a broken rhythm) is read now, so that every member takes it.
void CommenceAccord(TransfertABC& t, const char* p)
{
    t.dansAccord = 1;
    t.dureeAccord = 0;
    t.dureeBaseAccord = t.note.duree;
    t.accordNum = t.accordDen = 1;
    t.finAccord = nullptr;
    t.brisAccordMul = t.brisAccordDiv = 0;
    const char* q = p;
    while (*q != 0 && *q != ']' && *q != '[' && *q != '|' && *q != '\\' && *q != '\r' && *q != '\n') q++;
    if (*q != ']') return;
    q++;
    int32_t n = 1, d = 1;
    if (*q >= '1' && *q <= '9') n = LitNombreABC(&q, 64);
    while (*q == '/') {
        q++;
        if (*q >= '1' && *q <= '9') {
            d *= std::max(1, LitNombreABC(&q, 64));
        } else {
            d *= 2;
        }
        if (d > 1024) d = 1024;
    }
    if (*q == '>' || *q == '<') {
        char c = *q;
        int k = 0;
        while (*q == c) {
            k++;
            q++;
        }
        k = std::min(k, kMaxBrise);
        int32_t deux = 1 << k, long_ = (1 << (k + 1)) - 1;
        if (c == '>') {
            n *= long_;
            d *= deux;
            t.brisAccordMul = 1;
        } else {
            d *= deux;
            t.brisAccordMul = int16_t(long_);
        }
        t.brisAccordDiv = int16_t(deux);
    }
    t.accordNum = n;
    t.accordDen = d;
    t.finAccord = q;
}

// A field written inside the music ("[K:bass]", "[M:3/4]", "[V:2]"): it acts at its place, as
// its header line would. p is at the field's letter; reading resumes after its "]" (or at the
// end of the line when it has none).
const char* ChampInline(ABCTune* tune, const char* p)
{
    char lettre = p[0];
    const char* v = p + 2;
    const char* fin = v;
    while (*fin != 0 && *fin != ']' && *fin != '\\' && *fin != '\r' && *fin != '\n') fin++;
    char valeur[kTailleChampABC];
    size_t n = std::min(size_t(fin - v), sizeof valeur - 1);
    std::memcpy(valeur, v, n);
    valeur[n] = 0;
    const char* suite = *fin == ']' ? fin + 1 : fin;
    TransfertABC& t = tune->transfert;
    ValideNoteEnCours(tune);
    switch (lettre) {
    case 'K': CommandeKey(tune, valeur); break;
    case 'M': CommandeDiv(tune, valeur); break;
    case 'Q': CommandeTmp(tune, valeur); break;
    case 'V': CommandeNpo(tune, valeur); break;
    case 'L': {
        int32_t l = LitLongueur(valeur);
        if (l > 0) {
            FixeUnite(t, l);
            t.note.duree = t.longueurUnite;
        }
        break;
    }
    default: break;  // I, P, N, r, w and the rest say nothing the score holds
    }
    return suite;
}

// The staff a voice overlay of the current voice writes into, made the first time.
PorteeHandle PorteeSurimpression(ABCTune* tune)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    int16_t v = t.voixCourante >= 0 && t.voixCourante < kNbVoixABC ? int16_t(t.voixCourante + 1) : 0;
    int16_t& index = t.porteesSurimpression[v];
    if (index > 0 && index < (*score)->nbPortees) return (*score)->portees[index];
    PorteeHandle staff = CreePorteeVide(score, kPorteeSolfege, 1, 0);
    if (staff == nullptr) return nullptr;
    SetNomPortee(staff, "");
    index = (*staff)->index;
    return staff;
}

// "&": the notes that follow, up to the bar line, are laid over the measure from its start, in
// a staff of their own, while the voice's time stays where it was.
void Surimpression(ABCTune* tune)
{
    TransfertABC& t = tune->transfert;
    if (Score(tune) == nullptr) return;
    ValideNoteEnCours(tune);
    if (t.dansAccord || t.dureeAccord > 0) {
        t.dansAccord = 0;
        Avance(t, t.dureeAccord);
        t.dureeAccord = 0;
    }
    if (!t.enSurimpression) {
        PorteeHandle staff = PorteeSurimpression(tune);
        if (staff == nullptr) return;
        t.porteePrincipale = t.porteeCourante;
        t.tempsPrincipal = t.tempsCourant;
        t.porteeCourante = (*staff)->index;
        t.enSurimpression = 1;
    }
    t.tempsCourant = t.tempsDerniereBarre;
    for (int32_t& l : t.lieesDebut) l = -1;
    RechargeAlterations(tune);
}

// The bar line after an overlay: back to the voice's own staff and time.
void FinSurimpression(ABCTune* tune)
{
    TransfertABC& t = tune->transfert;
    if (!t.enSurimpression) return;
    t.enSurimpression = 0;
    t.porteeCourante = t.porteePrincipale;
    t.tempsCourant = t.tempsPrincipal;
    for (int32_t& l : t.lieesDebut) l = -1;
}

// The stem of the note just inserted at i: the one of the beamed or chord note it follows, else
// the one its staff type gives a note at its place (down from the middle line up); a beamed rest
// just before goes with it. Only the head's step is read, so the measure's accidentals stay as
// they are.
bool PoseTige(PorteeHandle staff, int32_t i)
{
    Signe* s = *(*staff)->signes;
    const bool precedenteNote = i > 0 && uint8_t(s[i - 1].hauteur) < 128;
    bool bas;
    if (precedenteNote && (s[i - 1].flags & (kFlagPoutre | kFlagAccord)) != 0) {
        bas = (s[i - 1].flags & kFlagTigeBas) != 0;
    } else {
        uint8_t reponse = 0;
        auto slot = (*staff)->vecteurs.note2Ecr != nullptr ? (*staff)->vecteurs.note2Ecr : (*staff)->vecteurs.note2Ruban;
        if (slot != nullptr) {
            Signe copie = s[i];
            const uint8_t prise = SetPriseEnCompteAlterations(0);
            slot(staff, CvtIndexNoteEnTemps(staff, i), i, &copie, &reponse);
            SetPriseEnCompteAlterations(prise);
        }
        bas = (reponse & 0x80) != 0;
        s = *(*staff)->signes;
        if (i > 0 && !precedenteNote && (s[i - 1].flags & kFlagPoutre) != 0)
            s[i - 1].flags = uint16_t(bas ? s[i - 1].flags | kFlagTigeBas : s[i - 1].flags & ~kFlagTigeBas);
    }
    s[i].flags = uint16_t(bas ? s[i].flags | kFlagTigeBas : s[i].flags & ~kFlagTigeBas);
    return bas;
}

}  // namespace

void ValideNoteEnCours(ABCTune* tune)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    PorteeHandle staff = Courante(tune);
    if (t.noteEnCours && !t.modeGrace) RetablitMesure(tune);
    if (t.noteEnCours && staff != nullptr && score != nullptr) {
        // The pitch is held to the MIDI range before anything is indexed by it.
        int16_t h = t.silence ? int16_t(kSigneSilence) : std::clamp<int16_t>(t.hauteur, 0, 127);
        Signe note = t.note;
        note.hauteur = int8_t(h);
        if (t.membreAccord && t.accordDen > 0)
            note.duree = int32_t(std::clamp<int64_t>(int64_t(note.duree) * t.accordNum / t.accordDen, kDureeQuadrupleCroche, kDureeMax));
        // A chord lasts as long as its first note, and the score's chords hold one length: the
        // other members take the first one's.
        if (t.membreAccord && t.dureeAccord > 0) note.duree = t.dureeAccord;
        if (t.modeGrace) {
            if (!t.silence && !t.invisible && t.nbGraces < kNbGracesABC) t.graces[t.nbGraces++] = int8_t(h);
        } else if (t.invisible) {
            // Time passes: a filler rest holds it, so that the next note starts after it.
            Signe blanc;
            RazNote(&blanc, kSigneBlanc, note.duree);
            if (t.tempsCourant < kTempsMax && note.duree > 0) InsereNote(staff, &blanc, t.tempsCourant);
            if (t.membreAccord) {
                if (t.dureeAccord == 0) t.dureeAccord = note.duree;
                if (!t.dansAccord) {
                    Avance(t, t.dureeAccord);
                    t.dureeAccord = 0;
                }
            } else {
                Avance(t, note.duree);
            }
        } else {
            if (t.nupletsRestants > 0) {
                t.nupletsRestants--;
                if (note.duree <= 0) {
                    note.duree = kDureeNoire;
                    if (displayErrorABC) {
                        // "Wrong ABC file : Illegal note duration. This can occurs many time in the file."
                        displayErrorABC = 0;
                    }
                }
                note.nuplet[0] = uint8_t((t.nupletP << 4) | t.nupletQ);
                note.duree = int32_t(int64_t(t.nupletQ) * note.duree / t.nupletP);
                if (t.nupletsRestants == 0) t.nupletP = t.nupletQ = 1;
            } else {
                if (note.duree >= kDureeNoire || t.silence) {
                    note.flags &= uint16_t(~kFlagPoutre);
                    EnleveMarquePoutreDerniere(staff);
                }
                note.nuplet[0] = 0x11;
            }
            if (note.duree < 1) note.duree = 1;
            int32_t ecrite = note.duree;
            if (tune->gregorien) note.duree = kDureeNoire / 2;
            if ((*staff)->typePortee == kPorteeGregorien && !t.silence) note.hauteur = int8_t(std::max(0, h - 12));
            int32_t i = -1;
            bool place = !(t.silence && (*staff)->typePortee == kPorteeBatterie) && t.tempsCourant < kTempsMax;
            if (place) i = InsereNote(staff, &note, t.tempsCourant);
            if (i >= 0 && !t.silence) ABCNoteParoles(staff, t.tempsCourant);
            if (t.membreAccord) {
                if (t.dureeAccord == 0) t.dureeAccord = ecrite;
                if (!t.dansAccord) {
                    Avance(t, t.dureeAccord);
                    t.dureeAccord = 0;
                }
            } else {
                Avance(t, ecrite);
            }
            if (i >= 0 && i < NbSignesTenus(staff)) {
                CoupePoutreAccord(staff, i);
                bool tigeBas = false;
                if (!tune->gregorien && !t.silence) tigeBas = PoseTige(staff, i);
                for (int k = 0; k < t.finCoule; k++) {
                    TermineCoule(tune, staff, i);
                    if (tune->gregorien) CommenceCoule(tune, staff, i, tigeBas);
                }
                for (int k = 0; k < t.debutCoule; k++) CommenceCoule(tune, staff, i, tigeBas);
                if (!t.silence) {
                    for (int16_t g = 0; g < t.nbGraces; g++) {
                        int d = std::clamp(t.graces[g] - h, -127, 127);
                        AddGraceNote(staff, i, 0, int8_t(d), 2, 1, -1);
                    }
                    t.nbGraces = 0;
                    PoseMarques(tune, staff, i, tigeBas);
                    if (t.dynamique > 0) PoseDynamique(staff, CvtIndexNoteEnTemps(staff, i), t.dynamique);
                    int32_t debut = CvtIndexNoteEnTemps(staff, i);
                    int32_t chaine = debut;
                    if (t.lieesDebut[h] >= 0) {
                        chaine = t.lieesDebut[h];
                        AjouteLiaisonEnAttente(tune, int8_t(h), chaine, debut);
                        t.lieesDebut[h] = -1;
                    }
                    if (t.lie) t.lieesDebut[h] = chaine;
                }
            }
            t.debutCoule = t.finCoule = 0;
        }
        std::memset(t.decorations, 0, sizeof t.decorations);
        t.nbMarques = 0;
        t.dynamique = -1;
        t.lie = 0;
    } else {
        // Nothing pending: the next note keeps the length it was given (a broken rhythm's share
        // across a slur, a chord symbol or a decoration).
        t.note.flags |= kFlagPoutre;
        return;
    }
    const bool grace = t.modeGrace != 0;
    RazNoteEnCours(t);
    if (grace) {
        // A grace note takes no time: the note after the group starts from the length the group
        // found.
        t.note.duree = t.dureeAvantGrace;
    } else if (t.dansAccord) {
        t.note.duree = t.dureeBaseAccord;
    } else if (t.diviseurSuivante > 0) {
        t.note.duree = int32_t(int64_t(t.note.duree) * t.multiplicateurSuivante / t.diviseurSuivante);
        t.diviseurSuivante = 0;
    }
    t.noteEnCours = 0;
    t.note.flags |= kFlagPoutre;
}

void TraiteBarre(ABCTune* tune, short sorte)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    if (score == nullptr) return;
    t.note.flags &= uint16_t(~kFlagPoutre);
    ValideNoteEnCours(tune);
    // A grace group never runs past a bar line, nor does a chord.
    t.modeGrace = 0;
    if (t.dansAccord || t.dureeAccord > 0) {
        t.dansAccord = 0;
        Avance(t, t.dureeAccord);
        t.dureeAccord = 0;
    }
    FinSurimpression(tune);
    MesureIrreguliere(tune);
    if (PremiereVoix(t)) {
        // A measure past the time or the measures a score holds is not read: the tools and the
        // plug-in say so.
        if (t.tempsCourant >= kTempsMax || CvtTempsEnMesure(score, t.tempsCourant) + 1 >= kMaxMesures)
            FixeMesuresNonLues(GetMesuresNonLues() + 1);
        int32_t temps = t.tempsCourant;
        // A repeat sign that closes a second ending has had its repeat already; one that closes a
        // first ending repeats as any other.
        const bool finVolta = t.voltaOuverte != 0;
        const bool finDeuxiemeVolta = t.voltaOuverte >= 2;
        if (sorte > 0 && t.voltaOuverte) {
            AjouteRupture(score, 10, temps);
            t.voltaOuverte = 0;
        }
        const uint8_t implicite = t.repriseImplicite;
        if (sorte == 5 || sorte == 7 || sorte == 8) t.repriseImplicite = 0;
        // After a repeat end, a double bar ("||", "[|", "|]") starts the next section: a later
        // repeat end without a start of its own goes back to it, not to the earlier repeat end
        // (as abc2midi plays and players read it). Before any repeat end the tune's or part's
        // start stays the one.
        if ((sorte == 2 || sorte == 3 || sorte == 4) && t.reprisesOuvertes <= 0 && t.finDerniereReprise > 0)
            t.finDerniereReprise = temps;
        switch (sorte) {
        case 2: AjouteRupture(score, 6, temps); break;
        case 3: AjouteRupture(score, 1, temps); break;
        case 4: AjouteRupture(score, 2, temps); break;
        case 5:
            if (t.reprisesOuvertes > 0 || !finVolta) {
                if ((t.reprisesOuvertes <= 0 || implicite) && !finVolta && t.finDerniereReprise > 0)
                    AjouteRupture(score, 3, t.finDerniereReprise);
                AjouteRupture(score, 4, temps);
            }
            t.reprisesOuvertes = 1;
            AjouteRupture(score, 3, temps);
            t.finDerniereReprise = temps;
            break;
        case 6:
            // Repeats do not nest: a start replaces the one the part began with.
            AjouteRupture(score, 3, temps);
            t.repriseImplicite = 0;
            t.reprisesOuvertes = 1;
            break;
        case 7: {
            short fin = short(CvtTempsEnMesure(score, temps) - 1);
            if (fin >= 0 && ADejaBarreFin(score, fin)) break;
            if (t.reprisesOuvertes > 0) {
                // The part's own start, when no "|:" was written, is where a later part repeats to.
                if (implicite && t.finDerniereReprise > 0) AjouteRupture(score, 3, t.finDerniereReprise);
                AjouteRupture(score, 4, temps);
                t.reprisesOuvertes--;
            } else if (t.finDerniereReprise > 0 && !finDeuxiemeVolta) {
                // A repeat end with no start of its own goes back to the previous repeat end.
                AjouteRupture(score, 3, t.finDerniereReprise);
                AjouteRupture(score, 4, temps);
            } else {
                if (!ABarreDebut(score)) AjouteRupture(score, 3, 0);
                AjouteRupture(score, 4, temps);
            }
            t.finDerniereReprise = temps;
            break;
        }
        case 8:
            if (t.reprisesOuvertes > 0) {
                if (implicite && t.finDerniereReprise > 0) AjouteRupture(score, 3, t.finDerniereReprise);
                AjouteRupture(score, 4, temps);
                t.reprisesOuvertes = 0;
                t.finDerniereReprise = temps;
            } else if (!finDeuxiemeVolta) {
                // A first ending with no repeat start of its own repeats from the previous repeat
                // end, or from the tune's start.
                if (t.finDerniereReprise > 0) AjouteRupture(score, 3, t.finDerniereReprise);
                else if (!ABarreDebut(score)) AjouteRupture(score, 3, 0);
                AjouteRupture(score, 4, temps);
                t.finDerniereReprise = temps;
            }
            break;
        default:
            if (sorte < 0 && sorte >= -16) {
                Volta(score, temps, -sorte);
                t.voltaOuverte = uint8_t(-sorte);
            }
            break;
        }
    }
    t.tempsDerniereBarre = t.tempsCourant;
    if (t.nbBarres < INT16_MAX) t.nbBarres++;
    RechargeAlterations(tune);
}

// The end of a source line closes a measure that is full there and that no bar line follows:
// tunes that write one measure a line leave the bar out ("G8" then "G4G4|"), and are read as
// two measures, not one of twice the meter.
void FermeMesurePleine(ABCTune* tune, const char* p)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    if (score == nullptr || t.dansAccord || t.modeGrace) return;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\\') p++;
    if (*p == 0 || *p == '|' || *p == ':' || (*p == '[' && (p[1] == '|' || (p[1] >= '1' && p[1] <= '9')))) return;
    if (t.tempsCourant <= t.tempsDerniereBarre && !t.noteEnCours && t.dureeAccord == 0) return;
    // A line end is a space: no beam runs across it.
    t.note.flags &= uint16_t(~kFlagPoutre);
    ValideNoteEnCours(tune);
    const short m = CvtTempsEnMesure(score, t.tempsDerniereBarre);
    if (m < 0 || m + 1 >= kMaxMesures) return;
    const int64_t longueur = int64_t(t.tempsCourant) + t.dureeAccord - t.tempsDerniereBarre;
    if (longueur != CvtMesureEnDureeMesure(score, m)) return;
    // No bar line was written: the accidentals of the line run on into the next measure, up to
    // the next bar line (abc2midi plays them so).
    uint8_t alterations[sizeof t.alterations];
    std::memcpy(alterations, t.alterations, sizeof alterations);
    TraiteBarre(tune, 0);
    std::memcpy(t.alterations, alterations, sizeof alterations);
}

short TransferePartieVersSonarel(DialogPartition*, ABCTune* tune, int16_t lettre)
{
    TransfertABC& t = tune->transfert;
    PartitionHandle score = Score(tune);
    if (score == nullptr) return 0;
    const PartieABC* partie = nullptr;
    const PartieABC* interrogation = nullptr;
    for (short k = 0; k < tune->nbParties; k++) {
        const PartieABC* p = GetPartieABC(tune, k);
        if (p->lettre == '?' && interrogation == nullptr) interrogation = p;
        if (partie == nullptr && (p->lettre == lettre || (lettre == '?' && k == 0))) partie = p;
    }
    if (partie == nullptr && lettre == 'A') partie = interrogation;
    if (partie == nullptr) return 0;  // "Can't find part '%c' in music '%s'." when warnings are on

    RazNoteEnCours(t);
    t.note.flags |= kFlagPoutre;
    t.nupletP = t.nupletQ = 1;
    t.nupletsRestants = 0;
    t.nbBarres = 0;
    t.voltaOuverte = 0;
    t.reprisesOuvertes = 1;
    t.finDerniereReprise = t.tempsCourant;
    t.repriseImplicite = 1;
    t.inconnuSignale = 0;
    t.modeGrace = 0;
    t.nbGraces = 0;
    FinSurimpression(tune);
    PorteeHandle staff = Courante(tune);
    if (staff != nullptr) SetNomPortee(staff, "");
    if (t.tempsCourant > 0) {
        // A later part starts from the tune's unit length again; its opening commands give its
        // key and meter.
        int32_t l = tune->champs[kChampL][0] != 0 ? LitLongueur(tune->champs[kChampL]) : 0;
        FixeUnite(t, l > 0 ? l : ExtraitDivision(tune->champs[kChampM], nullptr));
        t.note.duree = t.longueurUnite;
    }
    // stub: the free text "PART:" and the part's letter above the staff waits for the staff texts
    RechargeAlterations(tune);

    const char* debut = partie->texte != nullptr ? *partie->texte : "";
    const char* p = debut;
    while (*p != 0) {
        staff = Courante(tune);
        if (staff == nullptr) break;
        uint8_t c = uint8_t(*p);
        if (c == ' ' || c == '\t') {
            while (*p == ' ' || *p == '\t') p++;
            if (*p != '%' && *p != '\n') t.note.flags &= uint16_t(~kFlagPoutre);
            continue;
        }
        p++;
        if (c == '\r' || c == '\n') {
            FermeMesurePleine(tune, p);
            // A system break after the measure the last bar line closed. Only its time is kept:
            // the measure table is made once, when the measures are all in place. The first
            // voice's lines break the systems: the other voices' lines (a drum voice written a
            // measure a line) would break them at every one of theirs.
            if (PremiereVoix(t) && (finsLigne.empty() || finsLigne.back() != t.tempsDerniereBarre))
                finsLigne.push_back(t.tempsDerniereBarre);
            continue;
        }
        if (c == '\\' || c == '\r' || c == '\n') {
            // A chord left open ends with its line.
            if (t.dansAccord) {
                t.dansAccord = 0;
                t.finAccord = nullptr;
                if (!(t.noteEnCours && t.membreAccord) && t.dureeAccord > 0) {
                    Avance(t, t.dureeAccord);
                    t.dureeAccord = 0;
                }
            }
            if (c == '\\') {
                FermeMesurePleine(tune, p);
                continue;
            }
        }
        if ((c == 'Z' || c == 'X') && !t.dansAccord && !t.modeGrace) {
            // A rest of whole measures ("Z", "Z4"; "X" unseen): a measure's rest each, with the
            // bar lines between them. Written inside a measure, it is one rest that long.
            ValideNoteEnCours(tune);
            int32_t n = *p >= '1' && *p <= '9' ? LitNombreABC(&p, 1000) : 1;
            if (t.tempsCourant != t.tempsDerniereBarre) {
                const short m = CvtTempsEnMesure(score, t.tempsCourant);
                if (m >= 0 && m < kMaxMesures) {
                    t.noteEnCours = 1;
                    t.membreAccord = 0;
                    t.silence = 1;
                    t.invisible = c == 'X';
                    t.note.duree = int32_t(std::min<int64_t>(int64_t(n) * CvtMesureEnDureeMesure(score, m), kDureeMax));
                    ValideNoteEnCours(tune);
                }
                n = 0;
            }
            for (int32_t k = 0; k < n && t.tempsCourant < kTempsMax; k++) {
                const short m = CvtTempsEnMesure(score, t.tempsCourant);
                if (m < 0 || m + 1 >= kMaxMesures) break;
                if (k > 0) TraiteBarre(tune, 0);
                t.noteEnCours = 1;
                t.membreAccord = 0;
                t.silence = 1;
                t.invisible = c == 'X';
                t.note.duree = CvtMesureEnDureeMesure(score, m);
                ValideNoteEnCours(tune);
            }
            continue;
        }
        if (EstLettreNote(char(c)) || c == 'z' || c == 'x') {
            ValideNoteEnCours(tune);
            t.noteEnCours = 1;
            t.membreAccord = t.dansAccord;
            if (c == 'z' || c == 'x') {
                t.silence = 1;
                t.invisible = c == 'x';
            } else {
                static const char kDegres[] = "CDEFGAB";
                static const int8_t kDemiTons[7] = {0, 2, 4, 5, 7, 9, 11};
                char majuscule = c >= 'a' ? char(c - 'a' + 'A') : char(c);
                int degre = int(std::strchr(kDegres, majuscule) - kDegres);
                int16_t h = int16_t((c >= 'a' ? 72 : 60) + kDemiTons[degre]);
                switch (t.prefixe) {
                case 0:
                    h = int16_t(h + (t.alterations[degre] == 1 ? 1 : t.alterations[degre] == 3 ? -1 : 0));
                    t.note.orthographe = 2;
                    break;
                case 1: h = int16_t(h - 2); break;
                case 2:
                    h = int16_t(h - 1);
                    t.note.orthographe = 3;
                    t.alterations[degre] = 3;
                    break;
                case 3:
                    t.note.orthographe = 0;
                    t.alterations[degre] = 0;
                    break;
                case 4:
                    h = int16_t(h + 1);
                    t.note.orthographe = 1;
                    t.alterations[degre] = 1;
                    break;
                case 5: h = int16_t(h + 2); break;
                default: break;
                }
                t.hauteur = h;
            }
            t.prefixe = 0;
            continue;
        }
        switch (c) {
        case '\'':
            t.hauteur = int16_t(std::min(t.hauteur + 12, 1000));
            break;
        case ',':
            t.hauteur = int16_t(std::max(t.hauteur - 12, -1000));
            break;
        case '^':
            t.prefixe = 4;
            if (*p == '^') {
                t.prefixe = 5;
                p++;
            }
            p = Microton(t, p);
            break;
        case '_':
            t.prefixe = 2;
            if (*p == '_') {
                t.prefixe = 1;
                p++;
            }
            p = Microton(t, p);
            break;
        case '=': t.prefixe = 3; break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
            p--;
            int32_t n = LitNombreABC(&p, kDureeMax);
            t.note.duree = int32_t(std::min<int64_t>(int64_t(t.note.duree) * n, kDureeMax));
            break;
        }
        case '/': {
            int32_t d = 2;
            if (*p == '/') {
                d = 4;
                p++;
            } else if (*p >= '0' && *p <= '9') {
                d = std::max(1, LitNombreABC(&p, kDureeMax));
            }
            t.note.duree = std::max(t.note.duree / d, kDureeQuadrupleCroche);
            break;
        }
        case '>':
        case '<': {
            int n = 1;
            while (*p == char(c)) {
                n++;
                p++;
            }
            n = std::min(n, kMaxBrise);
            int32_t deux = 1 << n;
            int32_t long_ = (1 << (n + 1)) - 1;
            if (c == '>') {
                t.note.duree = int32_t(int64_t(t.note.duree) * long_ / deux);
                t.multiplicateurSuivante = 1;
            } else {
                t.note.duree = t.note.duree / deux;
                t.multiplicateurSuivante = int16_t(long_);
            }
            t.diviseurSuivante = int16_t(deux);
            break;
        }
        case '-': t.lie = 1; break;
        case '(':
            ValideNoteEnCours(tune);
            if (*p >= '1' && *p <= '9') {
                auto nombre = [&]() {
                    int32_t v = 0;
                    while (*p >= '1' && *p <= '9') {
                        if (v < 1000) v = v * 10 + (*p - '0');
                        p++;
                    }
                    return v;
                };
                int32_t np = nombre(), nq = 0, nr = 0;
                if (*p == ':') {
                    p++;
                    nq = nombre();
                    if (*p == ':') {
                        p++;
                        nr = nombre();
                    }
                }
                // The tuplet word holds p and q in four bits each.
                np = std::clamp(np, 1, 15);
                if (nq == 0) nq = np == 3 || np == 6 ? 2 : (np == 2 || np == 4 || np == 5 || np == 7 || np == 8 || np == 9) ? 3 : np;
                nq = std::clamp(nq, 1, 15);
                if (nr == 0) nr = np;
                t.nupletP = uint8_t(np);
                t.nupletQ = uint8_t(nq);
                t.nupletsRestants = int16_t(std::min(nr, 64));
            } else {
                if (t.debutCoule < kNbCoulesABC) t.debutCoule++;
            }
            break;
        case ')':
            if (t.finCoule < kNbCoulesABC) t.finCoule++;
            break;
        case '[':
            if ((*p >= '1' && *p <= '9')) {
                int n = *p++ - '0';
                TraiteBarre(tune, short(-n));
            } else if (p[0] == '|' && p[1] == ']') {
                // An invisible bar line.
                p += 2;
                TraiteBarre(tune, 0);
            } else if (*p == '|') {
                p++;
                TraiteBarre(tune, 3);
            } else if (((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) && p[1] == ':') {
                p = ChampInline(tune, p);
            } else {
                ValideNoteEnCours(tune);
                CommenceAccord(t, p);
            }
            break;
        case ']':
            t.dansAccord = 0;
            if (t.finAccord != nullptr) {
                // The chord's length and broken rhythm were read when it opened.
                p = t.finAccord;
                t.finAccord = nullptr;
                if (t.brisAccordDiv > 0) {
                    t.multiplicateurSuivante = t.brisAccordMul;
                    t.diviseurSuivante = t.brisAccordDiv;
                }
            }
            if (!(t.noteEnCours && t.membreAccord) && t.dureeAccord > 0) {
                Avance(t, t.dureeAccord);
                t.dureeAccord = 0;
            }
            break;
        case '+':
            if (const DecorationNommee* d = DecorationEntre(p, '+')) {
                ValideNoteEnCours(tune);
                AjouteDecoration(t, d);
                p = std::strchr(p, '+') + 1;
                break;
            }
            if (!t.dansAccord) {
                ValideNoteEnCours(tune);
                t.dansAccord = 1;
                t.dureeAccord = 0;
                t.accordNum = t.accordDen = 1;
                t.dureeBaseAccord = t.note.duree;
            } else {
                t.dansAccord = 0;
                if (!(t.noteEnCours && t.membreAccord) && t.dureeAccord > 0) {
                    Avance(t, t.dureeAccord);
                    t.dureeAccord = 0;
                }
            }
            break;
        case '{':
            ValideNoteEnCours(tune);
            t.modeGrace = 1;
            t.nbGraces = 0;
            t.dureeAvantGrace = t.note.duree;
            break;
        case '!': {
            // A decoration between "!". A "!" left open on its line, or one whose text up to the
            // next "!" holds a bar or a space, is the older line-break sign: the music goes on.
            const char* fin = p;
            while (*fin != 0 && *fin != '!' && *fin != '\\' && *fin != '\r' && *fin != '\n' && *fin != '|' && *fin != ' ') fin++;
            if (*fin != '!') break;
            ValideNoteEnCours(tune);
            if (const DecorationNommee* d = ChercheDecoration(p, size_t(fin - p))) AjouteDecoration(t, d);
            p = fin + 1;
            break;
        }
        case '}':
            ValideNoteEnCours(tune);
            t.modeGrace = 0;
            break;
        case '|':
            if (*p == '|') {
                p++;
                TraiteBarre(tune, 2);
            } else if (*p == ']') {
                p++;
                TraiteBarre(tune, 4);
            } else if (*p == ':') {
                p++;
                TraiteBarre(tune, 6);
            } else if (*p >= '1' && *p <= '9') {
                int n = *p++ - '0';
                TraiteBarre(tune, short(-n));
            } else {
                TraiteBarre(tune, 0);
            }
            break;
        case ':':
            if (*p == '|') {
                p++;
                if (*p >= '1' && *p <= '9') {
                    int n = *p++ - '0';
                    TraiteBarre(tune, 8);
                    TraiteBarre(tune, short(-n));
                } else {
                    TraiteBarre(tune, 7);
                }
            } else if (*p == ':') {
                p++;
                TraiteBarre(tune, 5);
            }
            break;
        case '"': {
            ValideNoteEnCours(tune);
            // A chord symbol or annotation; one left open ends with its line.
            const char* debut = p;
            while (*p != 0 && *p != '"' && *p != '\\' && *p != '\r') p++;
            TexteEntreGuillemets(tune, debut, size_t(p - debut));
            if (*p == '"') p++;
            break;
        }
        case '.':
            ValideNoteEnCours(tune);
            t.decorations[kDecoStaccato] = 1;
            break;
        case '~': case 'u': case 'v': case 'R': case 'H': case 'I': case 'P': case 'J': {
            ValideNoteEnCours(tune);
            static const char kLettres[] = "~.MJuvRHIP";
            t.decorations[std::strchr(kLettres, c) - kLettres] = 1;
            break;
        }
        case 'T': case 'M': case 'L': {
            // Trill, lower mordent and accent, the standard's other letters for decorations.
            ValideNoteEnCours(tune);
            const char nom[2] = {char(c), 0};
            if (const DecorationNommee* d = ChercheDecoration(nom, 1)) AjouteDecoration(t, d);
            break;
        }
        case 'm':
            // The rest of the source line is passed over.
            while (*p != 0 && int8_t(*p) > 13 && *p != '\\') p++;
            break;
        case '&': Surimpression(tune); break;
        case '*': case 'Q': case 'S': case 's': case 'y': break;
        case '%':
            if (std::strncmp(p, "STAVE", 5) == 0) {
                p = LitStave(tune, p + 5);
            } else if (std::strncmp(p, "INSTR", 5) == 0) {
                p = LitInstr(tune, p + 5);
            } else if (std::strncmp(p, "MIDI", 4) == 0) {
                DirectiveMidi(tune, p + 4);
                while (*p != 0 && *p != '\\' && *p != '\r' && *p != '\n') p++;
            } else {
                // Any other directive is not music: the rest of its line is passed over.
                while (*p != 0 && *p != '\\' && *p != '\r' && *p != '\n') p++;
            }
            break;
        case '@': p = CommandeInline(tune, p); break;
        default:
            if ((c >= 'H' && c <= 'Z') || std::strchr(";t!xX#$*?@~", c) != nullptr) break;
            if (!t.inconnuSignale && !IsModePlivota()) {
                t.inconnuSignale = 1;
                char pres[33];
                std::strncpy(pres, p, 32);
                pres[32] = 0;
                char question[1200];
                std::snprintf(question, sizeof question, "Illegal character '%c' in music '%s' near '%s'. I continue ?",
                              c >= 32 && c < 127 ? char(c) : '?', tune->champs[kChampT], pres);
                if (!Confirmation(question)) {
                    ValideNoteEnCours(tune);
                    return 0;
                }
            }
            break;
        }
    }
    t.note.flags &= uint16_t(~kFlagPoutre);
    ValideNoteEnCours(tune);
    if (t.dureeAccord > 0) {
        Avance(t, t.dureeAccord);
        t.dureeAccord = 0;
    }
    t.dansAccord = 0;
    if (t.voltaOuverte) {
        AjouteRupture(score, 10, t.tempsCourant);
        t.voltaOuverte = 0;
    }
    LibereLocalStringABC();
    return 1;
}

namespace {

// The document's texts live in the record of file values that the native reader also fills;
// page layout makes it for the documents of other readers.
DocumentNatif* TitresDocument(DialogPartition* document)
{
    return GetMisesEnPageDocument(document) != nullptr ? GetDocumentNatif(document) : nullptr;
}

// The composer's lines, the origin after the last one in parentheses ("Trad. (Ireland)"), or the
// origin alone ("(Ireland)"), as an engraved tune prints them at the right under its title. An
// origin that does not fit keeps the composer as it is.
void Compositeur(char* dst, const char* compositeur, const char* origine)
{
    strnzcpy(dst, compositeur, kTailleTexteTitre);
    if (origine[0] == 0) return;
    const size_t a = std::strlen(dst);
    const size_t b = std::strlen(origine) + (a > 0 ? 3 : 2);
    if (a + b >= size_t(kTailleTexteTitre)) return;
    std::snprintf(dst + a, kTailleTexteTitre - a, a > 0 ? " (%s)" : "(%s)", origine);
}

void TextesDocument(DialogPartition* document, ABCTune* tune)
{
    DocumentNatif* d = TitresDocument(document);
    if (d == nullptr) return;
    struct Style {
        uint8_t face;
        int16_t taille;
        int8_t justification;
        int16_t vertical;
    } styles[3] = {{1, 24, 1, 40}, {2, 12, -1, 100}, {2, 12, 0, 100}};
    for (int k = 0; k < 3; k++) {
        TitreDocument& t = d->titres[k];
        std::memset(&t, 0, sizeof t);
        t.style.tsFont = 20;
        t.style.tsFace = styles[k].face;
        t.style.tsSize = styles[k].taille;
        t.justification = styles[k].justification;
        t.decalages[1] = styles[k].vertical;
    }
    // A tune reads like an engraved song sheet: its systems follow one another from the top of
    // the page at their own spacing instead of being spread over the whole page, and its last line
    // keeps its natural width.
    MiseEnPage& m = d->misesEnPage[0];
    // A tune has no paper of its own: it is drawn on an A4 page (at 72 dpi) inside margins of
    // 10 mm, not on whatever the printer's page is (the page then stood offset in the view, and
    // the music ran to its right edge), at the scale that fits a line of four common measures.
    m.marges[0] = m.marges[1] = m.marges[2] = m.marges[3] = 100;
    m.echelle = 0.6f;
    d->papierPerso = 3;
    d->papier = Rect{0, 0, 842, 595};
    d->page = d->papier;
    m.etaleSystemes = 0;
    m.justifieDerniere = 0;
    std::memcpy(d->titres[0].texte, tune->champs[kChampT], kTailleTexteTitre);
    Compositeur(d->titres[1].texte, tune->champs[kChampC], tune->champs[kChampO]);
    // The other fields (instructions, notes, source, book, discography, area, transcription,
    // rhythm, history, group) are the tune's background, not its print: engraved tunes show the
    // titles, the composer with the origin, the parts, the tempo and the words only, and comments
    // never. The remarks stay empty.
}

// The parts in the order of the P field: letters with repeat counts ("A2", "Ax3") and groups
// ("(AB)2"); 0 as soon as a part is missing.
short TransfereOrdre(DialogPartition* document, ABCTune* tune)
{
    const char* p = tune->champs[kChampP];
    int garde = 0;
    auto compte = [&]() {
        while (*p == ' ' || *p == 'x') p++;
        return LitNombreABC(&p, 100);
    };
    while (*p != 0) {
        uint8_t c = uint8_t(*p);
        if (c < 33) {
            p++;
            continue;
        }
        if (c == '(' || c == '[') {
            char fermeture = c == '(' ? ')' : ']';
            const char* debut = ++p;
            while (*p != 0 && *p != fermeture) p++;
            const char* fin = p;
            if (*p != 0) p++;
            int32_t n = compte();
            // A group without a count plays once.
            if (n == 0) n = 1;
            for (int32_t k = 0; k < n; k++)
                for (const char* q = debut; q < fin; q++) {
                    if (uint8_t(*q) < 33) continue;
                    if (++garde > 10000) return 1;
                    if (!TransferePartieVersSonarel(document, tune, int16_t(uint8_t(*q)))) return 0;
                }
            continue;
        }
        p++;
        while (*p == ' ') p++;
        int32_t n = 1;
        if (*p == 'x' || (*p >= '0' && *p <= '9')) n = compte();
        for (int32_t k = 0; k < n; k++) {
            if (++garde > 10000) return 1;
            if (!TransferePartieVersSonarel(document, tune, int16_t(c))) return 0;
        }
    }
    return 1;
}

// A thin-thick bar inside the tune ("|]") is a bar line, and so is a thick-thin one ("[|") after
// its first measure: only the last measure's end stops the music, only the first measure's start
// starts it. Each keeps its drawing.
void BarresInterieures(PartitionHandle score)
{
    int32_t fin = 0;  // the start of the last note
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        // The filler that pads the last measure is no music.
        int32_t n = NbSignesTenus(staff);
        while (n > 0 && (*(*staff)->signes)[n - 1].hauteur == kSigneBlanc) n--;
        if (n > 0) fin = std::max(fin, CvtIndexNoteEnTemps(staff, n - 1));
    }
    // The measure of the last note's start (a time just before a measure belongs to it).
    short derniere = CvtTempsEnMesure(score, fin);
    Rupture* r = GetRuptures(score);
    for (int16_t i = 0; r != nullptr && i < (*score)->nbRuptures; i++) {
        if (r[i].action == kActionFinMusique && r[i].mesure < derniere) r[i].action = kActionAucune;
        if (r[i].action == kActionDepart && r[i].mesure > 0) r[i].action = kActionAucune;
    }
}

// Where the music of the score ends: the end of the last sign of any staff that is not a filler.
int32_t FinMusique(PartitionHandle score)
{
    int32_t fin = 0;
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        int32_t n = NbSignesTenus(staff);
        while (n > 0 && (*(*staff)->signes)[n - 1].hauteur == kSigneBlanc) n--;
        if (n > 0) fin = std::max(fin, CvtIndexNoteEnTemps(staff, n - 1) + (*(*staff)->signes)[n - 1].duree);
    }
    return fin;
}

}  // namespace

short TransfereMusiqueABCVersSonarel(DialogPartition* document, ABCTune* tune, short premier)
{
    if (document == nullptr || tune == nullptr) return 0;
    PartitionHandle score = Score(tune);
    if (score == nullptr) return 0;
    // The host gives the score one empty staff; a score without one gets it here.
    if ((*score)->nbPortees < 1 && CreePorteeVide(score, kPorteeSolfege, 1, 0) == nullptr) return 0;
    if ((*score)->portees == nullptr) return 0;

    TransfertABC& t = tune->transfert;
    RazNoteEnCours(t);
    ABCRazParoles();
    tune->gregorien = 0;
    t.coulesOuvertes = 0;
    t.debutCoule = t.finCoule = t.lie = 0;
    t.compteurLiaison = 1;
    t.tempo = 120;
    t.porteeCourante = 0;
    t.voixCourante = -1;
    t.nbVoixNommees = 0;
    for (int32_t& l : t.lieesDebut) l = -1;
    finsLigne.clear();
    accordsEnAttente.clear();
    for (int16_t& touche : cartePercussion) touche = -1;
    instrumentsPercussion.clear();
    t.mesureRetablie = -1;
    t.nbMarques = 0;
    t.dynamique = -1;
    t.accordNum = t.accordDen = 1;
    t.finAccord = nullptr;
    t.brisAccordMul = t.brisAccordDiv = 0;
    t.enSurimpression = 0;
    for (int16_t& s : t.porteesSurimpression) s = -1;

    int32_t l = tune->champs[kChampL][0] != 0 ? LitLongueur(tune->champs[kChampL]) : 0;
    FixeUnite(t, l > 0 ? l : ExtraitDivision(tune->champs[kChampM], nullptr));
    t.note.duree = t.longueurUnite;
    if (tune->champs[kChampK][0] != 0) {
        Tonalite k;
        Clef clef;
        uint8_t gregorien = 0;
        CvtStrAbcEnTonalite(tune, tune->champs[kChampK], &k, &clef, &gregorien);
        SetTonalitePartition(score, &k, 7);
    }
    RechargeAlterations(tune);
    t.tempo = tune->champs[kChampQ][0] != 0 ? ExtraitTempo(tune, tune->champs[kChampQ]) : 120;
    (*score)->tempo = t.tempo;
    (*score)->tempoFraction = 0;
    if (premier) TextesDocument(document, tune);

    short resultat = 1;
    if (tune->nbParties <= 1) {
        resultat = TransferePartieVersSonarel(document, tune, '?');
    } else if (tune->champs[kChampP][0] == 0) {
        for (short k = 0; k < tune->nbParties && resultat; k++)
            resultat = TransferePartieVersSonarel(document, tune, GetPartieABC(tune, k)->lettre);
    } else {
        resultat = TransfereOrdre(document, tune);
    }
    FaitLiaisons(tune);
    // A tune leaves no empty measure after its last one: neither an irregular last measure (a
    // tune that ends short of its meter) nor a bar line at the very end ("||", "|:") opens one
    // that no music reaches; the measure goes.
    const TransfertABC& fin = tune->transfert;
    const short derniere = short(std::max<int32_t>((*score)->nbMesures - 1, (*score)->mesureMaxRuptures));
    const short vide = fin.mesureRetablie > 0 ? fin.mesureRetablie : derniere;
    if (vide > 0 && vide == derniere && FinMusique(score) <= CvtMesureEnTemps(score, vide)) {
        // Fillers past the music pad nothing there.
        const int32_t coupe = CvtMesureEnTemps(score, vide);
        for (short k = 0; k < (*score)->nbPortees; k++) {
            PorteeHandle staff = (*score)->portees[k];
            int32_t n = NbSignesTenus(staff);
            while (n > 0 && (*(*staff)->signes)[n - 1].hauteur == kSigneBlanc && CvtIndexNoteEnTemps(staff, n - 1) >= coupe &&
                   SupprimeSigne(staff, n - 1))
                n--;
        }
        // The bar line that opens it closes the measure before; a repeat that would start there
        // (a "::" that ends the tune) has nothing to repeat and stays a bar line.
        Rupture* r = GetRuptures(score);
        for (int16_t i = 0; r != nullptr && i < (*score)->nbRuptures; i++) {
            if (r[i].mesure != vide) continue;
            r[i].mesure = int16_t(vide - 1);
            r[i].position = kRuptureFin;
            r[i].action = kActionAucune;
        }
        RecalculeMesureMaxRuptures(score);
        (*score)->nbMesures = vide;
        SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    }
    BarresInterieures(score);
    GarbageLiaisonsPartition(score);
    // The table must hold every measure before the line ends are marked on it.
    SetTabEltMesureModifie(score, kTabEltTemps);
    UpdateTabEltMesure(score, kTabEltTemps);
    ABCPlaceParoles(score);
    PoseAccordsEnAttente();
    for (int32_t temps : finsLigne) {
        const short m = short(CvtTempsEnMesure(score, temps) - 1);
        if (m > 0 && m < (*score)->nbEltMesure && (*score)->tabEltMesure != nullptr) (*(*score)->tabEltMesure)[m].finSysteme = 1;
    }
    // Staves left without a note go, unless no staff has one: a tune of rests keeps its staff.
    // When every staff has a note there is nothing to remove, and the removal's layout of the
    // pages would be thrown away by the load's end.
    short avecNotes = 0;
    for (short k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle staff = (*score)->portees[k];
        bool note = false;
        for (int32_t i = 0; i < NbSignesTenus(staff) && !note; i++) note = uint8_t((*(*staff)->signes)[i].hauteur) < 128;
        if (note) avecNotes++;
    }
    if (avecNotes > 0 && avecNotes < (*score)->nbPortees) SupprimePorteesVides(score, 0);
    SeparePercussions(score);
    // stub: the metronome instruments come with the metronome
    PrepareDynamiquesTempoPartition(score);
    CantorilAdapteDocument(score, 1);
    return resultat;
}
