// The lyrics staff's slots.
#include "notation/staves/lyrics_staff.h"

#include "notation/fonts/music_fonts.h"
#include "notation/layout/measure_numbers.h"
#include "notation/pages/display_modes.h"
#include "notation/staves/staff_metrics.h"
#include "notation/staves/staff_pass.h"
#include "platform/graphics/offscreens.h"
#include "platform/graphics/palette.h"
#include "platform/graphics/work_port.h"
#include "score/audio_access.h"
#include "score/conversions/sign_conversions.h"
#include "score/editing/staff_management.h"
#include "score/effect_records.h"
#include "score/staff.h"
#include "score/upcalls.h"
#include "toolbox/graphics/ports.h"
#include "toolbox/graphics/shapes.h"

#include <cstring>

namespace {
constexpr uint16_t kGrisReperes = 53248;

void InitParole(PorteeHandle staff)
{
    CGrafPtr ancien = SetPortTemporaire();
    InitTaillePortee(staff);
    TextFontMusicale(staff, (*staff)->affichage.tailleSymboles);
    // Screen pixels, not zoomed: only the ribbon display keeps a start area (pages and print
    // have none), and there a lyrics band needs no room for a clef.
    (*staff)->affichage.largeurZoneCle = 59;
    if (ancien != nullptr) QorbSetPortOffscreen(ancien);
}

// The background of the staff's text lines (guides and labels); no staff lines.
void TraceFondParole(PorteeHandle staff, const Rect* rect, short, const Rect*, int32_t, short)
{
    if (gTextesPorteeHooks.traceFondLigneTextes != nullptr && rect != nullptr) {
        Rect fond = *rect;
        fond.left = (*staff)->miseEnPage.aireEcran.left;
        gTextesPorteeHooks.traceFondLigneTextes(staff, &fond);
    }
}

short Note2Parole(PorteeHandle, int32_t, int32_t, Signe*, uint8_t* flags)
{
    if (flags != nullptr) *flags = 0;
    return 0;
}

// Nothing is written on a lyrics staff by pointing, nor transposed into one.
short Ruban2NoteParole(PorteeHandle, const BigPt*, uint8_t, Signe*, short) { return -2; }

int32_t TraceNotesParole(PorteeHandle, short, short, Signe*, int32_t, int32_t index, int32_t, short, short, short)
{
    return index + 1;
}

short TraceBarreMesureParole(PorteeHandle staff, short mesure, short x, short, short traceLigne, uint8_t)
{
    if (staff == nullptr) return x;
    // stub: the hide-bar-lines and bar-lines-visible flags of the staff come with the staff
    // metrics; the bar lines of a lyrics staff are shown until then
    const bool cachees = false, visibles = true;
    if (!cachees) {
        const Rect& r = (*staff)->miseEnPage.aireEcran;
        const bool reperes = (*staff)->partition != nullptr && IsTraceReperes((*staff)->partition) != 0;
        if (visibles || reperes) {
            if (visibles)
                ForeColor(blackColor);
            else
                SetRGBForeColor(kGrisReperes, kGrisReperes, kGrisReperes);
            PenNormal();
            MoveTo(x, r.top);
            LineTo(x, r.bottom);
            ForeColor(blackColor);
        }
    }
    if ((*staff)->fichier.modeNumeros != 0) AfficheNumeroMesure(staff, x, mesure);
    if (traceLigne != 0 && gTextesPorteeHooks.traceBarreMesureLigneTextes != nullptr)
        gTextesPorteeHooks.traceBarreMesureLigneTextes(staff, x);
    // stub: the texts of repeats and jumps are drawn by the repeat code
    return x;
}

void SansMenu() {}
}  // namespace

void InitPorteeParole(PorteeHandle staff)
{
    if (staff == nullptr) return;
    Portee* p = *staff;
    p->typePortee = kPorteeParole;
    p->avecHauteurs = 0;
    p->miseEnPage.lignesHaut = 1;
    p->miseEnPage.lignesBas = 0;
    VecteursPortee& v = p->vecteurs;
    auto aire = v.aireRubanNote;  // kept: a lyrics staff has no signs to place
    v = VecteursPortee{};
    v.init = InitParole;
    v.traceFond = TraceFondParole;
    v.note2Ecr = Note2Parole;
    v.note2Ruban = Note2Parole;
    v.ruban2Note = Ruban2NoteParole;
    v.traceNotes = TraceNotesParole;
    v.traceBarreMesure = TraceBarreMesureParole;
    v.installeMenu = SansMenu;
    v.traiteOptionMenu = SansMenu;
    v.aireRubanNote = aire;
    p->instrument = -1;
    p->fichier.ligneParolesAffichee = 1;
    // stub: the two further karaoke settings come with the singing settings that name them
    InitChantConfigPortee(staff);
    if (gScoreUpcalls.setStyleCellulesKaraoke != nullptr) gScoreUpcalls.setStyleCellulesKaraoke(staff, 1, 1);
    std::memset((*staff)->affichage.traceLignes, 1, sizeof (*staff)->affichage.traceLignes);
    // A lyrics staff carries no signs: they and their effect records go.
    DisposeParamEffetsPortee(staff);
    {
        ModificationSignes verrou;
        if ((*staff)->signes != nullptr) RetailleHandle(reinterpret_cast<Handle>((*staff)->signes), 0);
        (*staff)->nbSignes = 0;
    }
    FixeAccordsNonCalcules(staff);
    (*staff)->turboIndex = 0;
    (*staff)->turboTemps = 0;
    (*staff)->dureeCache = -1;
}
