// Views of a document: the view table and the document's own record, switching views, the views
// section of the native file, keeping views consistent when staves and measures change, and the
// visibility of staves, texts and free objects in the current view.
#include "score/view_records.h"
#include "score/views.h"

#include "platform/core/errors.h"
#include "score/document.h"
#include "score/editing/measure_insertion.h"
#include "score/measure_table.h"
#include "score/native/native_primitives.h"
#include "score/native/native_subsystem_records.h"
#include "score/editing/part_groups.h"
#include "score/editing/staff_management.h"
#include "score/editing/target_labels.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cstring>

// What the score model keeps for each document beside its view table: the own record and, for a
// document that was not read from a native file, the two view indexes.
struct EtatVues {
    // Allocated apart from this struct and owned by it: Etat makes both together, so a non-null
    // state has a non-null own record, and DisposeVuesDocument frees both.
    Vue* propre;
    // An index into the view table, or -1 while the document shows its own record.
    int16_t courant;
    // Set to -1 with the other index by InitVueCourante, and given the index read from the file by
    // ReadVues, which leaves the current one at -1.
    int16_t garde;
};

namespace {
// Marks both the view table and the separately allocated own record.
constexpr uint32_t kTagVues = FourCC('v', 'u', 'e', ' ');
constexpr uint32_t kTagPortees = FourCC('t', 'v', 'u', 'e');
constexpr uint32_t kTagTabElt = FourCC('t', 'e', 'l', 't');
constexpr uint32_t kTagEtat = FourCC('v', 'u', 'e', 'p');

short gVuesEnModeRuban = 0;  // main thread only


// With `cree` false this is a plain lookup. With it true a missing state is built, and it is
// attached to the document once both allocations have succeeded, so a failure leaves the document
// as it was and returns null.
EtatVues* Etat(DialogPartition* doc, bool cree)
{
    if (doc == nullptr) return nullptr;
    if (doc->etatVues != nullptr || !cree) return doc->etatVues;
    auto* e = reinterpret_cast<EtatVues*>(NewPtrMemClear(sizeof(EtatVues), kTagEtat));
    if (e == nullptr) return nullptr;
    e->propre = reinterpret_cast<Vue*>(NewPtrMemClear(sizeof(Vue), kTagVues));
    if (e->propre == nullptr) {
        DisposePtrMem(e);
        return nullptr;
    }
    // The own record defines all eight aspects. FixeVue and AppliqueVuePortees rely on this: going
    // back to index -1 restores everything from this record with no other source to fall back on.
    std::memset(e->propre->definit, 1, sizeof e->propre->definit);
    e->courant = e->garde = -1;
    doc->etatVues = e;
    return e;
}

// The own record when the document has one; looking never creates it.
Vue* PropreSiExiste(DialogPartition* doc)
{
    EtatVues* e = Etat(doc, false);
    return e != nullptr ? e->propre : nullptr;
}

// The two view indexes: those the native file reader keeps when it read the document.
int16_t* IndexCourant(DialogPartition* doc)
{
    // Stands in when no state can be made, so callers can read and write through the result
    // without a null test. It is set to -1 again on each such return, so a value written through
    // it earlier is not seen by the next caller.
    static int16_t rien = -1;
    // A natively read document keeps its indexes in its DocumentNatif, and those of EtatVues are
    // then not consulted, although the own record still lives in EtatVues.
    if (DocumentNatif* d = GetDocumentNatif(doc)) return &d->indexVueCourante;
    EtatVues* e = Etat(doc, true);
    if (e == nullptr) return &(rien = -1);
    return &e->courant;
}
int16_t* IndexGarde(DialogPartition* doc)
{
    static int16_t rien = -1;
    if (DocumentNatif* d = GetDocumentNatif(doc)) return &d->indexVueGardee;
    EtatVues* e = Etat(doc, true);
    if (e == nullptr) return &(rien = -1);
    return &e->garde;
}

// The count is derived from the size of the handle, so it follows a resize without a separate
// counter. A null document or table counts as zero.
int32_t NbVues(DialogPartition* doc)
{
    if (doc == nullptr || doc->vues == nullptr) return 0;
    return int32_t(GetTailleHandle(doc->vues) / sizeof(Vue));
}

// The table must exist, which callers ensure by checking NbVues first. The pointer goes straight
// into the handle's block, so the code here fetches it again after steps that may allocate.
Vue* Vues(DialogPartition* doc) { return reinterpret_cast<Vue*>(*doc->vues); }

// A null list and an allocated list of size zero both count 0, yet RecherchePorteeDansVue treats
// them differently.
int32_t NbEntrees(const Vue* v) { return v->portees != nullptr ? int32_t(GetTailleHandle(v->portees) / sizeof(PorteeVue)) : 0; }
PorteeVue* Entrees(Vue* v) { return reinterpret_cast<PorteeVue*>(*v->portees); }

// The usable number of entries is the smaller of the stated count and what the block holds: a
// stated 10 over a block of 8 entries gives 8. This keeps the copies made from a table inside its
// block.
int32_t NbElt(EltMesureHandle h, int32_t n)
{
    if (h == nullptr) return 0;
    return std::min<int32_t>(n, int32_t(GetTailleHandle(reinterpret_cast<Handle>(h)) / sizeof(EltMesure)));
}

// Null comes back both for an empty source and for a failed allocation. A caller that must tell
// them apart looks at the source handle, as Preserve does.
EltMesureHandle CopieTable(EltMesureHandle h, int32_t n)
{
    n = NbElt(h, n);
    if (n <= 0) return nullptr;
    Handle c = NewHandleMem(uint32_t(n) * sizeof(EltMesure), kTagTabElt);
    if (c != nullptr) std::memcpy(*c, *h, sizeof(EltMesure) * size_t(n));
    return reinterpret_cast<EltMesureHandle>(c);
}

// Clearing the caller's handle lets the same field be released again or refilled without touching
// the freed block.
void LibereTable(EltMesureHandle* h)
{
    if (*h != nullptr) DisposeHandleMem(reinterpret_cast<Handle>(*h));
    *h = nullptr;
}

// Frees what the record owns but not the record, which sits either in the view table or in its own
// pointer block. The height events go first, because their handles are stored inside the list that
// is released next.
void LibereVue(Vue* v)
{
    for (int32_t k = 0; k < NbEntrees(v); k++) LibereHandle(&Entrees(v)[k].evtHauteurs);
    LibereHandle(&v->portees);
    LibereTable(&v->tabEltMesure);
    LibereHandle(&v->partGroups);
}

// The staff look a view keeps, taken from and given to the staff.
void AspectDePortee(PorteeHandle staff, AspectPortee* a)
{
    // The look is gathered from three places: the staff's file block, the names and name style in
    // the staff itself, and its display settings. AppliqueAspect writes the same fields back, so a
    // field added to one function must be added to the other.
    const Portee* p = *staff;
    const BlocFichierPortee& f = p->fichier;
    // Clearing first leaves no stack leftovers in parts of the record that the assignments below
    // do not reach.
    std::memset(a, 0, sizeof *a);
    a->ligneBase = f.ligneBase;
    a->hauteur = f.hauteur;
    a->ligneParoles = f.ligneParolesAffichee;
    std::memcpy(a->texteParoles, f.texteParoles, sizeof a->texteParoles);
    a->styleTexteParoles = f.styleTexteParoles;
    a->stylesParoles[0] = f.stylesParoles[0];
    a->stylesParoles[1] = f.stylesParoles[1];
    a->reglageParoles = f.reglageParoles;
    a->baseParoles = f.baseParoles;
    a->reglageParoles2 = f.reglageParoles2;
    std::memcpy(a->texte32, f.texte32, sizeof a->texte32);
    a->ancreNote = f.ancreNote;
    std::memcpy(a->nom, p->nom, sizeof a->nom);
    a->decalagesNom[0] = f.decalagesNom[0];
    a->decalagesNom[1] = f.decalagesNom[1];
    a->styleNom = p->styleNom;
    a->attributNom = f.attributNom;
    std::memcpy(a->nomAbrege, p->nomAbrege, sizeof a->nomAbrege);
    a->decalagesNomAbrege[0] = f.decalagesNomAbrege[0];
    a->decalagesNomAbrege[1] = f.decalagesNomAbrege[1];
    a->styleNomAbrege = p->affichage.styleNomAbrege;
    a->attributNomAbrege = f.attributNomAbrege;
    a->justificationNom = f.justificationNom;
    a->placementNom = f.placementNom;
    a->modeNom = f.modeNom;
    a->echelle = f.echelle;
    std::memcpy(a->couleurs, f.couleurs, sizeof a->couleurs);
    std::memcpy(a->octetsPortee, f.octetsPortee, sizeof a->octetsPortee);
    a->reglageLigneTexte = f.reglageLigneTexte;
    a->valeur7bits = f.valeur7bits;
    std::memcpy(a->lignesVisibles, p->affichage.lignesVisibles, sizeof a->lignesVisibles);
    a->lignesBase[0] = f.lignesBase[0];
    a->lignesBase[1] = f.lignesBase[1];
    // The look holds this signed setting as an unsigned byte, as it does the two beam settings
    // below. A staff value of -1 is kept as 255, and the int8_t cast in AppliqueAspect turns it
    // back into -1.
    a->longueurBarrePartielle = uint8_t(f.longueurBarrePartielle);
    a->interrupteurTige = f.interrupteurTige;
    a->modeTige = f.modeTige;
    a->penteMaxBarres = p->affichage.penteMaxBarres;
    a->epaisseurBarre = uint8_t(p->affichage.epaisseurBarre);
    a->ecartBarres = uint8_t(p->affichage.ecartBarres);
    a->modeNumeros = f.modeNumeros;
    a->styleNumeros = p->affichage.styleNumeros;
    a->premiereMesureNumerotee = f.premiereMesureNumerotee;
    a->decalageNumeros = f.decalageNumeros;
    a->numerosDebutSysteme = f.numerosDebutSysteme;
    a->prefixeNumeros = f.prefixeNumeros;
    a->intervalleNumeros = f.intervalleNumeros;
    std::memcpy(a->interrupteursNumeros, f.interrupteursNumeros, sizeof a->interrupteursNumeros);
    a->ligneNumeros = f.ligneNumeros;
}

// The inverse of AspectDePortee. It overwrites the staff's look in place and leaves its
// identifier, height events and visibility alone, which AppliqueVuePortees sets separately.
void AppliqueAspect(PorteeHandle staff, const AspectPortee* a)
{
    Portee* p = *staff;
    BlocFichierPortee& f = p->fichier;
    f.ligneBase = a->ligneBase;
    f.hauteur = a->hauteur;
    // Any nonzero value becomes 1, so the staff holds a plain 0 or 1 whatever the look contained.
    f.ligneParolesAffichee = uint8_t(a->ligneParoles != 0);
    std::memcpy(f.texteParoles, a->texteParoles, sizeof f.texteParoles);
    // The copied text may fill its whole array, so the last byte is forced to zero. The other
    // texts and names below get the same treatment, which bounds any later string read.
    f.texteParoles[sizeof f.texteParoles - 1] = 0;
    f.styleTexteParoles = a->styleTexteParoles;
    f.stylesParoles[0] = a->stylesParoles[0];
    f.stylesParoles[1] = a->stylesParoles[1];
    f.reglageParoles = a->reglageParoles;
    f.baseParoles = a->baseParoles;
    f.reglageParoles2 = a->reglageParoles2;
    std::memcpy(f.texte32, a->texte32, sizeof f.texte32);
    f.texte32[sizeof f.texte32 - 1] = 0;
    f.ancreNote = a->ancreNote;
    std::memcpy(p->nom, a->nom, sizeof p->nom);
    p->nom[sizeof p->nom - 1] = 0;
    f.decalagesNom[0] = a->decalagesNom[0];
    f.decalagesNom[1] = a->decalagesNom[1];
    p->styleNom = a->styleNom;
    f.attributNom = a->attributNom;
    std::memcpy(p->nomAbrege, a->nomAbrege, sizeof p->nomAbrege);
    p->nomAbrege[sizeof p->nomAbrege - 1] = 0;
    f.decalagesNomAbrege[0] = a->decalagesNomAbrege[0];
    f.decalagesNomAbrege[1] = a->decalagesNomAbrege[1];
    p->affichage.styleNomAbrege = a->styleNomAbrege;
    f.attributNomAbrege = a->attributNomAbrege;
    f.justificationNom = a->justificationNom;
    f.placementNom = a->placementNom;
    f.modeNom = a->modeNom;
    f.echelle = a->echelle;
    std::memcpy(f.couleurs, a->couleurs, sizeof f.couleurs);
    std::memcpy(f.octetsPortee, a->octetsPortee, sizeof f.octetsPortee);
    f.reglageLigneTexte = a->reglageLigneTexte;
    f.valeur7bits = a->valeur7bits;
    std::memcpy(p->affichage.lignesVisibles, a->lignesVisibles, sizeof p->affichage.lignesVisibles);
    f.lignesBase[0] = a->lignesBase[0];
    f.lignesBase[1] = a->lignesBase[1];
    f.longueurBarrePartielle = int8_t(a->longueurBarrePartielle);
    f.interrupteurTige = a->interrupteurTige;
    f.modeTige = a->modeTige;
    p->affichage.penteMaxBarres = a->penteMaxBarres;
    p->affichage.epaisseurBarre = int8_t(a->epaisseurBarre);
    p->affichage.ecartBarres = int8_t(a->ecartBarres);
    f.modeNumeros = a->modeNumeros;
    p->affichage.styleNumeros = a->styleNumeros;
    f.premiereMesureNumerotee = a->premiereMesureNumerotee;
    f.decalageNumeros = a->decalageNumeros;
    f.numerosDebutSysteme = a->numerosDebutSysteme;
    f.prefixeNumeros = a->prefixeNumeros;
    f.intervalleNumeros = a->intervalleNumeros;
    std::memcpy(f.interrupteursNumeros, a->interrupteursNumeros, sizeof f.interrupteursNumeros);
    f.ligneNumeros = a->ligneNumeros;
}

PartitionHandle ScoreDe(DialogPartition* doc) { return doc != nullptr ? doc->partitionEditee : nullptr; }

// Null answers a missing score, a missing staff array and an index out of range alike, so loops
// and callers can pass an index unchecked and test the result once.
PorteeHandle Portee_(PartitionHandle score, int32_t k)
{
    if (score == nullptr || (*score)->portees == nullptr || k < 0 || k >= (*score)->nbPortees) return nullptr;
    return (*score)->portees[k];
}

// A staff that maps to itself starts its merged run, or stands alone. Views hold entries for such
// staves, and the others take their visibility from the first.
bool DebutFusion(PorteeHandle staff) { return CvtPorteeEnPorteeDebutFusion(staff) == staff; }

// Installs a copy of a view's per-measure table as the score's. The score keeps as many entries as
// it has measures: a view table that is shorter is completed from the score's own, a longer one
// is cut, and an empty one changes nothing.
void InstalleTable(PartitionHandle score, EltMesureHandle table, int32_t nombre)
{
    int32_t nVue = NbElt(table, nombre);
    if (score == nullptr || nVue <= 0) return;
    int32_t nScore = NbElt((*score)->tabEltMesure, (*score)->nbEltMesure);
    // With 10 entries in the score and 8 in the view, n is 10: entries 0 to 7 come from the view
    // and 8 and 9 from the score. With 12 in the view, the last two are dropped. A score without a
    // table takes the view's length.
    int32_t n = nScore > 0 ? nScore : nVue;
    Handle c = NewHandleMem(uint32_t(n) * sizeof(EltMesure), kTagTabElt);
    if (c == nullptr) return;
    int32_t pris = std::min(n, nVue);
    std::memcpy(*c, *table, sizeof(EltMesure) * size_t(pris));
    if (n > pris) std::memcpy(reinterpret_cast<EltMesure*>(*c) + pris, *(*score)->tabEltMesure + pris, sizeof(EltMesure) * size_t(n - pris));
    // The old table can go only now, because the tail of the new one was copied from it. A failed
    // allocation has returned earlier with the score untouched.
    if ((*score)->tabEltMesure != nullptr) DisposeHandleMem(reinterpret_cast<Handle>((*score)->tabEltMesure));
    (*score)->tabEltMesure = reinterpret_cast<EltMesureHandle>(c);
    (*score)->nbEltMesure = int16_t(n);
    // The new entries replace pixel positions, layout and timing together, so all three kinds of
    // derived data are marked as changed.
    SetTabEltMesureModifie(score, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
}

// Gives the document one aspect of a view.
void AppliqueAspectVue(DialogPartition* doc, const Vue* v, int aspect)
{
    PartitionHandle score = ScoreDe(doc);
    DocumentNatif* d = GetDocumentNatif(doc);
    switch (aspect) {
    case kVueMiseEnPage:
        // Page setup belongs to the native document, so a document without one takes just the
        // measure table from the view.
        if (d != nullptr) d->misesEnPage[0] = v->miseEnPage;
        InstalleTable(score, v->tabEltMesure, v->nbMesures);
        // Numbering is recomputed after the table is in place, since the entries it works from
        // have just been replaced.
        if (score != nullptr) RecalculeNumeroMesures(score);
        break;
    case kVueEngraver: if (score != nullptr) (*score)->engraver = v->engraver; break;
    case kVueGraphique: if (score != nullptr) (*score)->modeGraphique = v->modeGraphique; break;
    // Goes through the setter rather than a field assignment, unlike the two aspects above.
    case kVueConcertKey: if (score != nullptr) SetModeConcertKey(score, v->modeConcertKey); break;
    case kVuePartGroups:
        if (score != nullptr) {
            // The score gets a duplicate, so later edits of its groups leave the view's record
            // alone and each side frees its own handle. A view with null groups is a real value
            // here: it removes the groups of the score.
            Handle copie = v->partGroups != nullptr ? DupHandle(v->partGroups) : nullptr;
            if (v->partGroups != nullptr && copie == nullptr) break;  // memory: the score keeps its own
            // A view's groups come from a file and may name staves the score no longer has.
            if (copie != nullptr) ValidePartGroups(copie, short((*score)->nbPortees));
            LibereHandle(&(*score)->partGroups);
            (*score)->partGroups = copie;
        }
        break;
    case kVueTitres: if (d != nullptr) std::memcpy(d->titres, v->titres, sizeof d->titres); break;
    // Staff heights and staff looks end up here and do nothing: they are set staff by staff in
    // AppliqueVuePortees.
    default: break;
    }
}

// Passes both ends of each group to `regle` and lets it change them in place. The numbers a and b
// are handed through as arguments because the rule is a plain function pointer, which a lambda
// with captures cannot convert to.
void RenumeroteGroupes(Handle groupes, void (*regle)(int16_t* premiere, int16_t* derniere, short a, short b), short a,
                       short b)
{
    if (groupes == nullptr) return;
    int32_t n = int32_t(GetTailleHandle(groupes) / sizeof(PartGroup));
    PartGroup* g = reinterpret_cast<PartGroup*>(*groupes);
    for (int32_t k = 0; k < n; k++) regle(&g[k].premierePortee, &g[k].dernierePortee, a, b);
}

// The own record is visited after the views, and only if it exists. It needs the same renumbering,
// since its groups are put back in the score when the document returns to index -1.
void PourChaqueVueEtPropre(DialogPartition* doc, void (*f)(Vue*, short, short), short a, short b)
{
    for (int32_t k = 0; k < NbVues(doc); k++) f(&Vues(doc)[k], a, b);
    if (EtatVues* e = Etat(doc, false)) f(e->propre, a, b);
}

// The per-view form of a measure edit: each view's table goes through the score edit in turn.
template <class Edit>
void AppliqueAuxVues(PartitionHandle score, Edit edit)
{
    if (score == nullptr) return;
    DialogPartition* doc = (*score)->document;
    if (NbVues(doc) == 0) return;
    if ((*score)->tabEltMesure == nullptr) {
        BigBadError("SolVue", 1);
        return;
    }
    // The edit functions work on the table installed in the score, so each view's table is lent to
    // the score in turn. These three values are put aside first and restored after the loop, which
    // leaves the score's own table and counts as they were.
    EltMesureHandle propre = (*score)->tabEltMesure;
    int16_t nbPropre = (*score)->nbEltMesure;
    int16_t nbMesures = (*score)->nbMesures;
    for (int32_t k = 0; k < NbVues(doc); k++) {
        Vue* v = &Vues(doc)[k];
        // Working on a copy leaves the view with a valid table of its own while the edit runs.
        EltMesureHandle copie = CopieTable(v->tabEltMesure, v->nbMesures);
        if (copie == nullptr) continue;  // a view without a table keeps none
        (*score)->tabEltMesure = copie;
        (*score)->nbEltMesure = int16_t(NbElt(copie, v->nbMesures));
        edit(score);
        // The edit may allocate, so the record is looked up again. The table is then taken from
        // the score rather than from `copie`, because the edit may have replaced the handle.
        v = &Vues(doc)[k];
        LibereTable(&v->tabEltMesure);
        v->tabEltMesure = (*score)->tabEltMesure;  // the edited copy now belongs to the view
        v->nbMesures = (*score)->nbEltMesure;
    }
    (*score)->tabEltMesure = propre;
    (*score)->nbEltMesure = nbPropre;
    (*score)->nbMesures = nbMesures;
}
}  // namespace

// Returns the earlier value so that nested use can be undone: a caller that got 1 leaves the flag
// set, as InitVueCourante does.
short EnableVuesEnModeRuban()
{
    short avant = gVuesEnModeRuban;
    gVuesEnModeRuban = 1;
    return avant;
}

// Clears the flag outright, with no nesting count, so a caller inside another enabled stretch must
// first look at what EnableVuesEnModeRuban returned.
void DisableVuesEnModeRuban() { gVuesEnModeRuban = 0; }

// Returns the document's own record, whichever view is being shown, and creates it if needed. Null
// means no document or no memory. The index of the view shown comes from GetIndexVueCourante.
Vue* GetVueCourante(DialogPartition* doc)
{
    EtatVues* e = Etat(doc, true);
    return e != nullptr ? e->propre : nullptr;
}

// Unlike IndexCourant, this does not create a state for a document that has none: such a document
// shows its own record, hence -1.
short GetIndexVueCourante(DialogPartition* doc)
{
    if (doc == nullptr) return -1;
    if (DocumentNatif* d = GetDocumentNatif(doc)) return d->indexVueCourante;
    EtatVues* e = Etat(doc, false);
    return e != nullptr ? e->courant : short(-1);
}

// A negative index selects the own record, creating it if needed, and an index past the table
// gives null. The pointer into the table must be fetched again after anything that may move or
// replace the table.
Vue* GetVueDocument(DialogPartition* doc, short n)
{
    if (n < 0) return GetVueCourante(doc);
    if (n >= NbVues(doc)) return nullptr;
    return &Vues(doc)[n];
}

// The count is capped at 32767 so that the narrowing to short cannot turn negative.
short GetNbVuesDocument(DialogPartition* doc) { return short(std::min<int32_t>(NbVues(doc), INT16_MAX)); }

// The counter is raised before use, so a counter at 0 gives 1 first and 0 stays free to mean that
// no identifier has been given. A null document also yields 0.
int32_t NewIdUnique(DialogPartition* doc) { return doc != nullptr ? ++doc->dernierIdUnique : 0; }

// Zero is refused because all staves without an identifier share it, and a search for it would
// return an arbitrary one.
PorteeHandle RecherchePorteeParIdUnique(DialogPartition* doc, int32_t id)
{
    PartitionHandle score = ScoreDe(doc);
    if (score == nullptr || id == 0) return nullptr;
    for (int32_t k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle p = Portee_(score, k);
        if (p != nullptr && (*p)->idUnique == id) return p;
    }
    return nullptr;
}

// Appends the staff's present heights and look as a new entry. It does not check whether the view
// already holds the staff, so callers rebuilding a list empty it first.
short AddPorteeDansVue(DialogPartition* doc, short v, PorteeHandle staff)
{
    Vue* vue = GetVueDocument(doc, v);
    if (vue == nullptr || staff == nullptr) return 0;
    // The entry refers to its staff by identifier, not by position, so it stays valid when staves
    // are moved. A staff gets its identifier the first time a view needs it.
    if ((*staff)->idUnique == 0) (*staff)->idUnique = NewIdUnique(doc);
    PorteeVue entree;
    std::memset(&entree, 0, sizeof entree);
    entree.idUnique = (*staff)->idUnique;
    if ((*staff)->evtHauteurs != nullptr) {
        entree.evtHauteurs = DupHandle((*staff)->evtHauteurs);
        if (entree.evtHauteurs == nullptr) return 0;
    }
    AspectDePortee(staff, &entree.aspect);
    // The identifier and height copies may have allocated memory, so the record is fetched again
    // before its list is touched.
    vue = GetVueDocument(doc, v);
    if (vue->portees == nullptr) vue->portees = NewHandleMem(0, kTagPortees);
    // Until the append succeeds the height copy belongs to this function, which frees it on
    // failure. Afterwards the list owns it.
    if (vue->portees == nullptr || PtrAndHandMem(&entree, vue->portees, sizeof entree) != noErr) {
        LibereHandle(&entree.evtHauteurs);
        // A list created just now must not stay behind empty: an empty list says that no staff is
        // in the view, whereas a null one says that no list was recorded.
        if (vue->portees != nullptr && GetTailleHandle(vue->portees) == 0) LibereHandle(&vue->portees);
    }
    return 0;
}

// Later entries move down by one, so their order is kept but their numbers change, and loops that
// delete run from the end. Removing the last entry leaves an allocated list of size zero.
void DeletePorteeDansVue(Vue* vue, short entree)
{
    if (vue == nullptr || entree < 0 || entree >= NbEntrees(vue)) return;
    int32_t n = NbEntrees(vue);
    LibereHandle(&Entrees(vue)[entree].evtHauteurs);
    // With 4 entries and entry 1 removed, 4 - 1 - 1 = 2 entries move down, and the list is then
    // cut to 3. For the last entry nothing moves.
    std::memmove(Entrees(vue) + entree, Entrees(vue) + entree + 1, sizeof(PorteeVue) * size_t(n - entree - 1));
    RetailleHandle(vue->portees, int32_t(sizeof(PorteeVue) * size_t(n - 1)));
}

// Gives the number of the staff's entry in the view, or -1. A staff inside a merged run is looked
// up through the first of the run, and a staff without an identifier matches nothing.
short RecherchePorteeDansVue(DialogPartition* doc, short v, PorteeHandle staff)
{
    if (staff == nullptr) return -1;
    staff = CvtPorteeEnPorteeDebutFusion(staff);
    Vue* vue = v < 0 ? PropreSiExiste(doc) : GetVueDocument(doc, v);
    if (vue != nullptr && vue->portees != nullptr) {
        for (int32_t k = 0; k < NbEntrees(vue); k++)
            if (Entrees(vue)[k].idUnique == (*staff)->idUnique && (*staff)->idUnique != 0) return short(k);
        return -1;
    }
    // Reached when the record or its list does not exist. For a document without views, asked
    // about its own record, the score's visibility answers instead. The number returned is then a
    // staff index in the score and cannot be used as an entry number.
    if (v != -1 || NbVues(doc) != 0) return -1;
    PartitionHandle score = (*staff)->partition;
    if (score == nullptr) return -1;
    for (int32_t k = 0; k < (*score)->nbPortees; k++)
        if (Portee_(score, k) == staff) return IsPorteeVisible(score, short(k)) ? short(k) : short(-1);
    return -1;
}

void PreserveVuePortees(DialogPartition* doc, short v)
{
    Vue* vue = GetVueDocument(doc, v);
    PartitionHandle score = ScoreDe(doc);
    // Entries are removed from the end, so none has to move. Without a score the list simply ends
    // up empty.
    if (vue == nullptr) return;
    while (NbEntrees(vue) > 0) DeletePorteeDansVue(vue, short(NbEntrees(vue) - 1));
    if (score == nullptr) return;
    for (int32_t k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle p = Portee_(score, k);
        // One entry stands for a whole merged run, and hidden staves are left out: absence from
        // the list is how a view records that a staff is hidden.
        if (p != nullptr && DebutFusion(p) && (*p)->cacheeEnPage == 0) AddPorteeDansVue(doc, v, p);
    }
}

namespace {
// Stores the document's present state in a view record: the aspects of `masque`, and either the
// whole staff list anew (`liste`) or, for the staves the record already holds, their heights and
// looks when the mask asks for them.
void Preserve(DialogPartition* doc, short v, const bool masque[kNbAspectsVue], bool liste)
{
    // Index -1 selects the own record, so the same steps serve for saving a view and for saving
    // the document's own state.
    Vue* vue = GetVueDocument(doc, v);
    PartitionHandle score = ScoreDe(doc);
    if (vue == nullptr || score == nullptr) return;
    DocumentNatif* d = GetDocumentNatif(doc);
    if (masque[kVueMiseEnPage]) {
        if (d != nullptr) vue->miseEnPage = d->misesEnPage[0];
        if ((*score)->tabEltMesure == nullptr) BigBadError("SolVue", 1);
        EltMesureHandle copie = CopieTable((*score)->tabEltMesure, (*score)->nbEltMesure);
        // A null copy is accepted only when the score has no table either. If memory ran out, the
        // record keeps its former table and count together.
        if (copie != nullptr || (*score)->tabEltMesure == nullptr) {
            LibereTable(&vue->tabEltMesure);
            vue->tabEltMesure = copie;
            vue->nbMesures = copie != nullptr ? (*score)->nbEltMesure : int16_t(0);
        }
    }
    if (masque[kVueTitres] && d != nullptr) std::memcpy(vue->titres, d->titres, sizeof vue->titres);
    if (masque[kVueEngraver]) vue->engraver = (*score)->engraver;
    if (masque[kVueGraphique]) vue->modeGraphique = (*score)->modeGraphique;
    if (masque[kVueConcertKey]) vue->modeConcertKey = uint8_t(GetModeConcertKey(score));
    if (liste) {
        PreserveVuePortees(doc, v);
    } else if (masque[kVueHauteurs] || masque[kVueAspects]) {
        // The list itself is left alone here: the staves visible now may be those of another view,
        // and recording them would change which staves this record shows. Entries whose staff is
        // gone are passed over.
        for (int32_t e = 0; e < NbEntrees(vue); e++) {
            PorteeHandle p = RecherchePorteeParIdUnique(doc, Entrees(vue)[e].idUnique);
            if (p == nullptr) continue;
            if (masque[kVueAspects]) AspectDePortee(p, &Entrees(vue)[e].aspect);
            if (masque[kVueHauteurs]) {
                Handle copie = (*p)->evtHauteurs != nullptr ? DupHandle((*p)->evtHauteurs) : nullptr;
                vue = GetVueDocument(doc, v);
                // The staff has height events but the copy failed, so the entry keeps the ones it
                // had.
                if ((*p)->evtHauteurs != nullptr && copie == nullptr) continue;
                LibereHandle(&Entrees(vue)[e].evtHauteurs);
                Entrees(vue)[e].evtHauteurs = copie;
            }
        }
    }
    vue = GetVueDocument(doc, v);
    // Groups are stored only in a record that defines them. The own record defines all aspects, so
    // it passes this test.
    if (masque[kVuePartGroups] && vue->definit[kVuePartGroups] != 0) {
        Handle copie = (*score)->partGroups != nullptr ? DupHandle((*score)->partGroups) : nullptr;
        if ((*score)->partGroups == nullptr || copie != nullptr) {
            LibereHandle(&vue->partGroups);
            vue->partGroups = copie;
        }
    }
}
}  // namespace

// Replaces everything the record holds, its staff list included, so the staves visible now become
// the staves of the view.
void PreserveVue(DialogPartition* doc, short v)
{
    const bool tout[kNbAspectsVue] = {true, true, true, true, true, true, true, true};
    Preserve(doc, v, tout, true);
}

// Shows the staves the view lists, hides the others and gives them heights and looks. For a view
// that defines heights but not looks, heights come from its entry and looks from the own record's
// entry for the same staff.
void AppliqueVuePortees(DialogPartition* doc, short v)
{
    Vue* vue = GetVueDocument(doc, v);
    PartitionHandle score = ScoreDe(doc);
    if (vue == nullptr || score == nullptr) return;
    for (int32_t k = 0; k < (*score)->nbPortees; k++) {
        PorteeHandle p = Portee_(score, k);
        if (p == nullptr || !DebutFusion(p)) continue;
        short e = RecherchePorteeDansVue(doc, v, p);
        vue = GetVueDocument(doc, v);
        // The search can return a staff index from the score when the record has no list, so the
        // list is tested too before `e` is used as an entry number.
        bool tenue = e >= 0 && vue->portees != nullptr;
        (*p)->cacheeEnPage = tenue ? 0 : 1;
        // Heights and looks the view does not define are the document's own (as the own record
        // holds them), hidden staves included, so that a look shown by the view left before does
        // not stay behind and later pass for the document's.
        for (int a : {kVueHauteurs, kVueAspects}) {
            Vue* source = vue;
            short es = e;
            if (!tenue || vue->definit[a] == 0) {
                // The own record has no further source behind it, so a staff it does not list
                // keeps its present heights and looks.
                if (v < 0) continue;
                source = GetVueCourante(doc);
                // The same staff can have a different entry number in the own record, so it is
                // searched for again instead of reusing `e`.
                es = RecherchePorteeDansVue(doc, -1, p);
                if (source == nullptr || es < 0 || source->portees == nullptr) continue;
            }
            const PorteeVue& entree = Entrees(source)[es];
            if (a == kVueHauteurs) {
                Handle copie = entree.evtHauteurs != nullptr ? DupHandle(entree.evtHauteurs) : nullptr;
                // A failed copy leaves the staff with the heights it has, rather than with none.
                if (entree.evtHauteurs != nullptr && copie == nullptr) continue;
                LibereHandle(&(*p)->evtHauteurs);
                (*p)->evtHauteurs = copie;
            } else {
                AppliqueAspect(p, &entree.aspect);
                if (gScoreUpcalls.calculeHauteurCelluleLigneTexte != nullptr) {
                    gScoreUpcalls.calculeHauteurCelluleLigneTexte(p, 1);
                    gScoreUpcalls.calculeHauteurCelluleLigneTexte(p, 2);
                }
            }
            vue = GetVueDocument(doc, v);
        }
    }
    // The other staves of a merged run follow its first.
    for (int32_t k = 0; k < (*score)->nbPortees; k++) {
        // Done in a second pass, once the first staff of each run has its final visibility.
        PorteeHandle p = Portee_(score, k);
        if (p != nullptr && !DebutFusion(p)) (*p)->cacheeEnPage = (*CvtPorteeEnPorteeDebutFusion(p))->cacheeEnPage;
    }
}

// Switches the document to view `v`, or to its own record for a negative or out-of-range index.
// The present state must be saved before the index changes and anything is applied, since applying
// overwrites the values that going back depends on.
void FixeVue(DialogPartition* doc, short v)
{
    if (doc == nullptr) return;
    Vue* propre = GetVueCourante(doc);
    // Without the own record the document's state could not be saved, so the switch is given up
    // before anything has changed.
    if (propre == nullptr) return;
    short c = *IndexCourant(doc);
    if (c >= 0 && c < NbVues(doc)) {
        // Leaving a view: what it shows of the aspects it defines is its own, so the document's
        // record keeps its values for those and takes the present ones for the others.
        bool masque[kNbAspectsVue];
        // If the view being left defines only staff heights, the mask is false for those and true
        // for the other seven: the own record keeps its heights and takes the rest from the score.
        for (int a = 0; a < kNbAspectsVue; a++) masque[a] = Vues(doc)[c].definit[a] == 0;
        // The staff list is not rebuilt, because the staves hidden now are hidden by the view and
        // the document's own list must survive that.
        Preserve(doc, -1, masque, false);
    } else {
        // The document was showing its own state, so all of it is saved, including which staves
        // are visible.
        PreserveVue(doc, -1);
    }
    if (v >= NbVues(doc)) v = -1;
    *IndexCourant(doc) = v;
    // Runs after the new index is stored and before the document-wide aspects. It deals with the
    // two staff aspects, which is why the list below has six of the eight.
    AppliqueVuePortees(doc, v);
    for (int a : {kVueMiseEnPage, kVueEngraver, kVueGraphique, kVueConcertKey, kVuePartGroups, kVueTitres}) {
        // Both records are looked up again in each round, because applying the previous aspect may
        // have allocated memory.
        Vue* cible = GetVueDocument(doc, v);
        propre = GetVueCourante(doc);
        // An aspect the new view does not define is restored from the own record, so nothing from
        // the view left before carries over.
        if (cible->definit[a] != 0)
            AppliqueAspectVue(doc, cible, a);
        else if (v >= 0)
            AppliqueAspectVue(doc, propre, a);
    }
    // Sent last, so the receiver finds the index, staves and aspects already switched.
    if (gScoreUpcalls.jeTePreviensVueChange != nullptr) gScoreUpcalls.jeTePreviensVueChange(ScoreDe(doc));
}

// Takes the score's present state as the document's own, then shows the view that was selected. It
// must therefore run while the score still holds its own values and not those of a view.
void InitVueCourante(DialogPartition* doc)
{
    if (doc == nullptr) return;
    // While this flag is set, IsPorteeDansVueCourante consults the views even when the score's
    // `modeEcran` is 0.
    short ruban = EnableVuesEnModeRuban();
    // The index is remembered and then set to -1, so that FixeVue sees the document as leaving its
    // own record and not as leaving a view that was never applied.
    short courant = *IndexCourant(doc);
    *IndexCourant(doc) = -1;
    *IndexGarde(doc) = -1;
    Vue* propre = GetVueCourante(doc);
    if (propre != nullptr) {
        if (propre->id == 0) propre->id = NewIdUnique(doc);
        std::memset(propre->definit, 1, sizeof propre->definit);
        PreserveVue(doc, -1);
        if (courant >= 0) FixeVue(doc, courant);
    }
    if (ruban == 0) DisableVuesEnModeRuban();
}

// Gives each view a distinct positive identifier and returns the largest one in use. With own
// identifier 5 and views 5, 7, 7, the first and third are set to 0, the maximum is 7, and the
// views end as 8, 7, 9, so 9 is returned.
int32_t CheckCoherenceIDVues(DialogPartition* doc)
{
    if (doc == nullptr) return 0;
    Vue* propre = PropreSiExiste(doc);
    int32_t idPropre = propre != nullptr ? propre->id : 0;
    int32_t plusGrand = idPropre < 1 ? 0 : idPropre;
    int32_t n = NbVues(doc);
    for (int32_t k = 0; k < n; k++) {
        Vue* v = &Vues(doc)[k];
        bool double_ = v->id == idPropre && idPropre != 0;
        // Only earlier views are compared, so the first holder of an identifier keeps it and the
        // later one is renumbered.
        for (int32_t j = 0; j < k && !double_; j++)
            if (Vues(doc)[j].id == v->id) double_ = true;
        if (double_) v->id = 0;
        plusGrand = std::max(plusGrand, v->id);
    }
    // New numbers are given in a second pass, once the maximum covers all views. Numbering during
    // the first pass could hand out an identifier that a later view already has.
    for (int32_t k = 0; k < n; k++)
        if (Vues(doc)[k].id <= 0) Vues(doc)[k].id = ++plusGrand;
    return plusGrand;
}

// Drops entries whose staff is no longer in the score, or whose identifier is 0. It goes through
// the view table and leaves the own record alone.
void CleanVues(DialogPartition* doc)
{
    for (int32_t k = 0; k < NbVues(doc); k++) {
        Vue* v = &Vues(doc)[k];
        // Runs backwards because each removal shifts the entries after it.
        for (int32_t e = NbEntrees(v) - 1; e >= 0; e--)
            if (RecherchePorteeParIdUnique(doc, Entrees(v)[e].idUnique) == nullptr) DeletePorteeDansVue(v, short(e));
    }
}

// Must be called while the staff is still in the score: the index is used to find the staff, and
// its identifier is what the entries are matched by.
short AjusteVuesQdSupprimePortee(PartitionHandle score, short index)
{
    PorteeHandle staff = Portee_(score, index);
    if (staff == nullptr || (*score)->document == nullptr) return 1;
    DialogPartition* doc = (*score)->document;
    // Starts at -1 to take in the own record, which is looked up without being created.
    for (int32_t k = -1; k < NbVues(doc); k++) {
        EtatVues* etat = Etat(doc, false);
        Vue* v = k < 0 ? (etat != nullptr ? etat->propre : nullptr) : GetVueDocument(doc, short(k));
        if (v == nullptr) continue;
        for (int32_t e = NbEntrees(v) - 1; e >= 0; e--)
            if (Entrees(v)[e].idUnique == (*staff)->idUnique && (*staff)->idUnique != 0) DeletePorteeDansVue(v, short(e));
    }
    return 1;
}

void AjustePartGroupsVuesQuandInserePortee(DialogPartition* doc, short index)
{
    PourChaqueVueEtPropre(doc, [](Vue* v, short k, short) {
        RenumeroteGroupes(v->partGroups, [](int16_t* p, int16_t* d, short k, short) {
            // Both ends at or past the new position move up. Inserting at 2 turns a group 2..4
            // into 3..5 and 1..2 into 1..3, while 0..1 stays.
            if (*p >= k) (*p)++;
            if (*d >= k) (*d)++;
        }, k, 0);
    }, index, 0);
}

void AjustePartGroupsVuesQuandSupprimePortee(DialogPartition* doc, short index)
{
    PourChaqueVueEtPropre(doc, [](Vue* v, short k, short) {
        RenumeroteGroupes(v->partGroups, [](int16_t* p, int16_t* d, short k, short) {
            // The two ends use different tests so that the group shrinks around the removed staff.
            // For a group 2..4, removing 2 or 4 gives 2..3 and removing 1 gives 1..3. The tests
            // against 0 keep an end from becoming negative.
            if (*p > k && *p > 0) (*p)--;
            if (*d >= k && *d > 0) (*d)--;
        }, k, 0);
    }, index, 0);
}

// The two numbers are the staff's position before the move and its position afterwards, in the
// final order.
void AjustePartGroupsVuesQuandDeplacePortee(DialogPartition* doc, short de, short vers)
{
    PourChaqueVueEtPropre(doc, [](Vue* v, short f, short t) {
        RenumeroteGroupes(v->partGroups, [](int16_t* p, int16_t* d, short f, short t) {
            for (int16_t* x : {p, d}) {
                // The moved staff gets its new number directly and must skip the two steps below,
                // which are meant for the staves around it.
                if (*x == f) {
                    *x = t;
                    continue;
                }
                // The move is treated as a removal followed by an insertion. From 1 to 3, staff 2
                // becomes 1, staff 3 becomes 2, and staff 4 becomes 3 and then 4 again. The second
                // test must see the result of the first.
                if (*x > f) (*x)--;
                if (*x >= t) (*x)++;
            }
        }, f, t);
    }, de, vers);
}

// Repeats the insertion on each view's table so that views keep in step with the measures of the
// score. The score's own table is not changed by this call.
void InsereMesuresVues(PartitionHandle score, short position, short nombre, short avecDivision,
                       const DivisionTemporelle* division)
{
    AppliqueAuxVues(score, [&](PartitionHandle s) {
        InsereMesureChangeEchelleMesure(s, position, nombre, avecDivision, division, 0);
    });
}

// The counterpart for removed measures, with the same lending of each view's table to the score.
void DeleteMesuresVues(PartitionHandle score, short premiere, short nombre)
{
    AppliqueAuxVues(score, [&](PartitionHandle s) { DeleteMesureChangeEchelleMesure(s, premiere, nombre, 0); });
}

// Time divisions are stored in the measure tables, so a change has to be made in each view's copy
// as well.
void FixeDivisionMesureVue(PartitionHandle score, short mesure, const DivisionTemporelle* division, short affichee,
                           short recompte)
{
    AppliqueAuxVues(score, [&](PartitionHandle s) {
        FixeDivisionMesurePartition(s, mesure, division, affichee, recompte, 0);
    });
}

// Decides whether a staff belongs to what is being shown. Merged staves are judged by the first of
// their run, and where there is no score to ask and no view to decide, the answer is true.
Boolean IsPorteeDansVueCourante(DialogPartition* doc, PorteeHandle staff)
{
    if (staff == nullptr) return false;
    PorteeHandle premiere = CvtPorteeEnPorteeDebutFusion(staff);
    PartitionHandle score = (*premiere)->partition;
    if (NbVues(doc) > 0) {
        // With `modeEcran` at 0 views do not hide staves, unless EnableVuesEnModeRuban has been
        // called.
        if (score != nullptr && (*score)->modeEcran == 0 && gVuesEnModeRuban == 0) return true;
        // The view shown decides (the document's own record when none is).
        return RecherchePorteeDansVue(doc, GetIndexVueCourante(doc), premiere) >= 0;
    }
    if (score == nullptr) return true;
    // Without views the score's own visibility decides, and a staff not found in the score counts
    // as present.
    for (int32_t k = 0; k < (*score)->nbPortees; k++)
        if (Portee_(score, k) == premiere) return IsPorteeVisible(score, short(k));
    return true;
}

namespace {
// Whether the view of that identifier is the one shown (the document's own record when none is).
bool EstVueMontree(DialogPartition* doc, int32_t id)
{
    // Without views no identifier counts as shown, not even that of the own record.
    if (NbVues(doc) == 0) return false;
    short index = GetIndexVueCourante(doc);
    const Vue* v = index < 0 ? PropreSiExiste(doc) : GetVueDocument(doc, index);
    return v != nullptr && v->id == id;
}
}  // namespace

// The identifier doubles as a code: 0 and -1 show the text in all views, -2 makes it follow its
// staff, -3 hides it, and any other value names the one view that shows it.
Boolean IsTexteDansVueCourante(DialogPartition* doc, PorteeHandle staff, int32_t idVue)
{
    if (idVue == -1 || idVue == 0) return true;
    if (idVue == -2) return IsPorteeDansVueCourante(doc, staff);
    if (idVue == -3) return false;
    return EstVueMontree(doc, idVue);
}

// Uses the same codes as texts for 0, -1 and -3. No staff is passed here, so -2 has no special
// case and is compared like an ordinary identifier.
Boolean IsObjetLibreDansVueCourante(DialogPartition* doc, int32_t idVue)
{
    if (idVue == -1 || idVue == 0) return true;
    if (idVue == -3) return false;
    return EstVueMontree(doc, idVue);
}

short AfficheObjetsPorteeVue(DialogPartition*) { return 1; }

// The contents of each record are released before the block that holds it, since the handles to
// free are stored there.
void DisposeVuesDocument(DialogPartition* doc)
{
    if (doc == nullptr) return;
    for (int32_t k = 0; k < NbVues(doc); k++) LibereVue(&Vues(doc)[k]);
    LibereHandle(&doc->vues);
    if (EtatVues* e = doc->etatVues) {
        LibereVue(e->propre);
        DisposePtrMem(e->propre);
        DisposePtrMem(e);
        // Cleared so that a later call to Etat builds a new state instead of returning the freed
        // one.
        doc->etatVues = nullptr;
    }
}

// Reads the views in the exact order of the file, so no read may be skipped or moved. After an
// error it returns at once, and the views read so far stay in the document for DisposeVuesDocument
// to release.
void ReadVues(DialogPartition* doc)
{
    if (doc == nullptr) return;
    // The indexes are reset only where they already exist. A document with neither record reports
    // -1 anyway, and this avoids creating a state for it.
    if (GetDocumentNatif(doc) != nullptr || Etat(doc, false) != nullptr) {
        *IndexCourant(doc) = -1;
        *IndexGarde(doc) = -1;
    }
    // Files below this version are left with no views section read, and nothing more is taken from
    // the stream.
    if (VersionSolfege < 2368) return;
    doc->dernierIdUnique = ReadLong();
    int16_t index = ReadShort();
    *IndexCourant(doc) = -1;  // no score yet: the score section decides from its display mode
    *IndexGarde(doc) = index;
    int32_t idPropre = ReadLong();
    // The identifier has been read before this test, so the stream stays in step even if the own
    // record cannot be created.
    if (Vue* propre = GetVueCourante(doc)) propre->id = idPropre;
    ReadGap(16);
    int16_t n = ReadShort();
    if (n < 0) SignaleErreurLectureNative("view count out of range");
    if (n < 0 || !CheckCompteLectureNative(n, 2, "view count out of range")) return;
    // The previous views are released only after the new count has been accepted, so a bad count
    // leaves them in place.
    for (int32_t k = 0; k < NbVues(doc); k++) LibereVue(&Vues(doc)[k]);
    LibereHandle(&doc->vues);
    if (n == 0) return;
    // Asked for cleared, because a read that stops early leaves later views unfilled and LibereVue
    // still goes over their handles.
    doc->vues = NewHandleMemClear(uint32_t(n) * sizeof(Vue), kTagVues);
    if (doc->vues == nullptr) {
        SignaleErreurLectureNative("views: no memory");
        return;
    }
    for (int16_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        Vue* v = &Vues(doc)[k];
        v->id = ReadLong();
        ReadString(v->nom, sizeof v->nom);
        for (uint8_t& o : v->inutilises) o = uint8_t(ReadOctet());
        for (uint8_t& o : v->definit) o = uint8_t(ReadOctet());
        ReadGap(16);
        int16_t nbPortees = ReadShort();
        if (nbPortees < 0) SignaleErreurLectureNative("view staff count out of range");
        if (nbPortees < 0 || !CheckCompteLectureNative(nbPortees, 60, "view staff count out of range")) return;
        for (int16_t s = 0; s < nbPortees && !IsErreurLectureNative(); s++) {
            PorteeVue e;
            std::memset(&e, 0, sizeof e);
            e.idUnique = ReadLong();
            e.evtHauteurs = ReadStaffHeightEvts();
            ReadAspectGraphiquePortee(&e.aspect);
            // The reads above may have allocated memory, so the view is looked up again before its
            // list is used.
            v = &Vues(doc)[k];
            if (v->portees == nullptr) v->portees = NewHandleMem(0, kTagPortees);
            if (v->portees == nullptr || PtrAndHandMem(&e, v->portees, sizeof e) != noErr) {
                // The entry never reached the list, so its height events have no other owner and
                // are freed here.
                LibereHandle(&e.evtHauteurs);
                SignaleErreurLectureNative("views: no memory");
                return;
            }
        }
        v = &Vues(doc)[k];
        // Standard values go in first, so that anything ReadMiseEnPage does not set still has a
        // defined value.
        FixeMiseEnPageStandardNative(&v->miseEnPage, 0);
        ReadMiseEnPage(&v->miseEnPage);
        int16_t m = ReadShort();
        // A view's table stands in for the score's: it has at least one entry.
        if (m <= 0 || !CheckCompteLectureNative(m, 2, "view measure count out of range")) {
            if (m <= 0) SignaleErreurLectureNative("view measure count out of range");
            return;
        }
        EltMesureHandle table = reinterpret_cast<EltMesureHandle>(NewHandleMemClear(uint32_t(m) * sizeof(EltMesure), kTagTabElt));
        if (table == nullptr) {
            SignaleErreurLectureNative("views: no memory");
            return;
        }
        // The table stays in a local during the read and is attached afterwards through a fresh
        // pointer. It is attached even if the read failed, so the view owns it and it is released
        // with the view.
        ReadTabEltMesure(table, m);
        v = &Vues(doc)[k];
        v->tabEltMesure = table;
        v->nbMesures = m;
        ReadEngraver(&v->engraver);
        ReadConfigGraphique(&v->modeGraphique, 0);
        v->modeConcertKey = uint8_t(ReadOctet());
        // The result goes through a local because `v` may be stale once the reader has allocated.
        // Assigning directly to the field could write through the old pointer.
        Handle groupes = ReadPartGroups();
        v = &Vues(doc)[k];
        v->partGroups = groupes;
        for (TitreDocument& t : v->titres) ReadStrTitre(&t);
        ReadGap(16);
    }
}
