// The work tables of note drawing.
#include "notation/notes/note_tables.h"

#include "notation/fonts/music_fonts.h"
#include "platform/graphics/zoom.h"

#include <algorithm>
#include <cstring>

// Keeps the growable array of head records for the position being drawn, swaps the drawing work
// tables out and back around a nested drawing, and answers the note drawers' questions about a
// staff from its layout settings. SauveTablesNotes and RestaureTablesNotes work as a pair on one
// TablesNotes, which holds the outer tables in between. The staff readers accept a null staff and
// then return a default.
Handle TabCorps = nullptr;
int16_t nbCorps = 0;
int16_t nbCorpsGranuleux = 0;


namespace {
constexpr uint32_t kTagCorps = FourCC('T', '0', '9', '7');
constexpr int kPasCorps = 16;
constexpr int16_t kExtensionLignesDefaut = 2;

// Staff layout settings used here: the shape-note system, the ledger extension and the option bits.
constexpr int kValeurFormes = 0;
constexpr int kValeurLignesSupp = 1;
constexpr int kValeurOptions = 2;

// A null staff reads as 0 for every setting, so the readers built on this see no shape-note
// system, no option bit and a ledger extension of 2.
int16_t Valeur(PorteeHandle staff, int k) { return staff != nullptr ? (*staff)->affichage.valeurs[k] : 0; }
bool Option(PorteeHandle staff, int bit) { return (uint16_t(Valeur(staff, kValeurOptions)) & bit) != 0; }
}  // namespace

// Only makes room and does not count the new record. With 16 records used of 16 the table grows to
// 32. Growing may move the block, so a pointer from Corps0 must be taken again afterwards.
bool PlaceTabCorps()
{
    if (TabCorps == nullptr) {
        TabCorps = NewHandleMemClear(uint32_t(sizeof(Corps) * kPasCorps), kTagCorps);
        if (TabCorps == nullptr) return false;
        nbCorpsGranuleux = kPasCorps;
        nbCorps = 0;
    }
    if (nbCorps < nbCorpsGranuleux) return true;
    // The capacity is an int16_t: it can reach 32752, and one more step of 16 would pass 32767.
    if (nbCorpsGranuleux > INT16_MAX - kPasCorps) return false;
    if (RetailleHandle(TabCorps, int32_t(sizeof(Corps)) * (nbCorpsGranuleux + kPasCorps)) == 0) return false;
    nbCorpsGranuleux = int16_t(nbCorpsGranuleux + kPasCorps);
    return true;
}

void LibereTabCorps()
{
    LibereHandle(&TabCorps);
    nbCorps = 0;
    nbCorpsGranuleux = 0;
}

void SauveTablesNotes(TablesNotes* s)
{
    s->tabQueue = TabQueue;
    s->nbQueue = nbQueue;
    s->minBarres = minBarresInTabQueue;
    s->modeDecoupe = curModeDecoupeDemiTemps;
    s->largeurBarre = LargeurBarre;
    s->ecartBarre = EcartBarre;
    s->minNbBarresDecoupe = minNbBarresDecoupe;
    s->tabCorps = TabCorps;
    s->nbCorps = nbCorps;
    s->nbCorpsGranuleux = nbCorpsGranuleux;
    s->tupletList = tupletList;
    s->xMin = XMinTraceGrace;
    s->xMax = XMaxTraceGrace;
    s->yMin = YMinTraceGrace;
    s->yMax = YMaxTraceGrace;
    // The saved struct now holds the handles, so they are cleared without being freed. The beam
    // sizes, split mode and grace extents are copied but not reset: the nested drawing starts with
    // the outer values.
    TabQueue = nullptr;
    nbQueue = 0;
    TabCorps = nullptr;
    nbCorps = nbCorpsGranuleux = 0;
    tupletList = nullptr;
}

void RestaureTablesNotes(const TablesNotes* s)
{
    // The nested drawing's tables must go before the globals are overwritten, or their blocks
    // would leak. Restore once per save: a second call would free the tables just put back and
    // then store their dead handles.
    DisposeTabQueue();
    LibereTabCorps();
    LibereTupletList();
    TabQueue = s->tabQueue;
    nbQueue = s->nbQueue;
    minBarresInTabQueue = s->minBarres;
    curModeDecoupeDemiTemps = s->modeDecoupe;
    LargeurBarre = s->largeurBarre;
    EcartBarre = s->ecartBarre;
    minNbBarresDecoupe = s->minNbBarresDecoupe;
    TabCorps = s->tabCorps;
    nbCorps = s->nbCorps;
    nbCorpsGranuleux = s->nbCorpsGranuleux;
    tupletList = s->tupletList;
    XMinTraceGrace = s->xMin;
    XMaxTraceGrace = s->xMax;
    YMinTraceGrace = s->yMin;
    YMaxTraceGrace = s->yMax;
}

short FormesNotesPortee(PorteeHandle staff)
{
    const int16_t v = Valeur(staff, kValeurFormes);
    return v >= 1 && v <= 6 ? v : 0;
}

short ExtensionLignesSupp(PorteeHandle staff)
{
    const int16_t v = Valeur(staff, kValeurLignesSupp);
    if (v < 0) return 0;
    return v == 0 ? kExtensionLignesDefaut : v;
}

bool SilencesCachesPortee(PorteeHandle staff) { return Option(staff, kOptionSilencesCaches); }
bool SilencesNonPointesPortee(PorteeHandle staff) { return Option(staff, kOptionSilencesNonPointes); }
bool PauseMesurePortee(PorteeHandle staff) { return Option(staff, kOptionPauseMesure); }
bool PauseMesureVidePortee(PorteeHandle staff) { return Option(staff, kOptionPauseMesureVide); }
bool CrochetsDroitsPortee(PorteeHandle staff) { return Option(staff, kOptionCrochetsDroits); }
bool TigesAuMilieuPortee(PorteeHandle staff, bool grace)
{
    return Option(staff, grace ? kOptionTigesMilieuGrace : kOptionTigesMilieu);
}
bool TigeCentreePortee(PorteeHandle staff) { return Option(staff, kOptionTigeCentree); }
// The bit is stored inverted, so a staff with no options set draws its marks.
bool MarquesPortee(PorteeHandle staff) { return !Option(staff, kOptionSansMarques); }
bool SansCoupureBarrePortee(PorteeHandle staff)
{
    return Option(staff, kOptionSansCoupureBarre) || (staff != nullptr && (*staff)->typePortee == kPorteeGregorien);
}
// A member of a merged run is drawn grey, as the staff code draws its other signs.
bool GrisePortee(PorteeHandle staff) { return staff != nullptr && (*staff)->modeFusion == 1; }

int16_t PasCrochetPortee(PorteeHandle staff)
{
    if (staff == nullptr) return 0;
    return int16_t(Zoom((*staff)->affichage.tailleSymboles) / 15);
}

// The staff's notes colour setting (the page drawing gives each staff of a merged run its own);
// black without one.
int16_t CouleurNotesPortee(PorteeHandle staff)
{
    if (staff == nullptr || (*staff)->fichier.couleurs[1] <= 0) return kCouleurNoire;
    return (*staff)->fichier.couleurs[1];
}

int16_t LargeurTetePortee(PorteeHandle staff)
{
    (void)staff;
    // Takes 613/713 of the black head's character width, rounded to nearest by adding 356: a width
    // of 10 gives 6486 / 713 = 9.
    return int16_t((int32_t(CharWidthCaractereMusical(kCodeNoireMusique)) * 613 + 356) / 713);
}

void SetFormesNotesPortee(PorteeHandle staff, short systeme)
{
    if (staff != nullptr) (*staff)->affichage.valeurs[kValeurFormes] = systeme;
}

void SetOptionNotesPortee(PorteeHandle staff, int option, bool on)
{
    if (staff == nullptr) return;
    int16_t& v = (*staff)->affichage.valeurs[kValeurOptions];
    // Only the given bit changes: with 5 stored, turning option 4 off leaves 1.
    v = int16_t(on ? (uint16_t(v) | option) : (uint16_t(v) & ~option));
}

void SetExtensionLignesSupp(PorteeHandle staff, short points)
{
    // 0 is stored as -1, since ExtensionLignesSupp reads a stored 0 as unset and would give 2
    // points instead of none.
    if (staff != nullptr) (*staff)->affichage.valeurs[kValeurLignesSupp] = points == 0 ? -1 : points;
}
