// The registration of the lyrics layer's upward calls.
#include "singing/singing_hooks.h"

#include "notation/layout/staff_height.h"
#include "notation/staves/staff_pass.h"
#include "notation/staves/staff_texts.h"
#include "score/native/native_staff_records.h"
#include "score/upcalls.h"
#include "singing/lyrics/dollar_codes.h"
#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/lyric_drawing.h"
#include "singing/lyrics/lyric_editing.h"
#include "singing/lyrics/lyric_preserve.h"
#include "singing/lyrics/staff_texts.h"
#include "singing/lyrics/text_lines.h"
#include "singing/singer/singer_params.h"
#include "singing/singer/voice_files.h"
#include "platform/files/paths.h"

#include <algorithm>
#include <cstring>

namespace {
LigneTexte* LigneTexteHook(PorteeHandle staff, short ligne)
{
    LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, ligne);
    return l != nullptr ? &l->base : nullptr;
}

void CalculeHauteurHook(PorteeHandle staff, short ligne)
{
    if (GetLigneTexteKaraoke(staff, ligne) != nullptr) CalculeHauteurCelluleLigneTexte(staff, ligne);
}

int32_t CellulesMesureHook(PorteeHandle staff, short ligne, short mesure, int32_t* offsets, int32_t max)
{
    static TaquetKaraoke table[kMaxTaquets];
    const int32_t n = CalculeTaquetsLigne(table, staff, ligne, mesure, 0);
    for (int32_t k = 0; k < std::min(n, max); k++)
        if (offsets != nullptr) offsets[k] = table[k].temps;
    return n;
}

static_assert(kTailleTexteCelluleLigne == kMaxTexteCellule + 1, "the text-line hooks' cell buffer");

char* TexteCelluleHook(PorteeHandle staff, short ligne, short mesure, char* buffer)
{
    return GetTexteKaraokeCellule(staff, ligne, mesure, 0, buffer, nullptr);
}

int32_t FixeTexteCelluleHook(PorteeHandle staff, short ligne, short mesure, const char* texte, const TextStyle* style)
{
    return SetTexteKaraokeCellule(staff, mesure, 0, ligne, texte, style);
}

void FixeModeCellulesHook(PorteeHandle staff, short ligne, int32_t mode, int32_t nombre)
{
    LigneTexteKaraoke* l = GetLigneTexteKaraoke(staff, ligne);
    if (l == nullptr || mode < 0 || mode > 4) return;
    l->modeCellule = mode;
    SetNbCellulesLigneTexte(l, nombre);
}

void DisposeTextesHook(PorteeHandle staff)
{
    DisposeTextes(staff);
    DisposeLignesTexte(staff);
}

void SetStyleCellulesHook(PorteeHandle staff, short ligne, short applyStyle)
{
    if (staff == nullptr) return;
    const bool affichee = ligne == kLigneParoles ? (*staff)->fichier.ligneParolesAffichee != 0
                                                 : (*staff)->fichier.ligneAccordsAffichee != 0;
    if (affichee || NbTextesKaraoke(staff, ligne) > 0) SetStyleCellulesKaraoke(staff, ligne, applyStyle);
}

void CacheRangeeParolesHook(PartitionHandle score, PorteeHandle staff, short premiere, short derniere, short rangee)
{
    DoActionCellulesParoles(score, staff, kRangeeSupprime, premiere, derniere, rangee);
}

ExtendedTEHandle CreeTexteKaraokeHook(PorteeHandle staff)
{
    return CreeTexteKaraoke(staff, kLigneParoles, 0, 0, nullptr, 0, 0, 0);
}

// The staff's singer block sized for the record and given the defaults.
VoixParam* BlocVoixParam(Handle parametres)
{
    if (parametres == nullptr) return nullptr;
    if (GetTailleHandle(parametres) < sizeof(VoixParam)) {
        const uint32_t avant = GetTailleHandle(parametres);
        if (RetailleHandle(parametres, int32_t(sizeof(VoixParam))) == 0 && GetTailleHandle(parametres) < sizeof(VoixParam))
            return nullptr;
        std::memset(*parametres + avant, 0, sizeof(VoixParam) - avant);
        SetDefautVoixParam(reinterpret_cast<VoixParam*>(*parametres));
    }
    return reinterpret_cast<VoixParam*>(*parametres);
}

short SetDefautVoixParamHook(PorteeHandle, Handle parametres)
{
    VoixParam* v = BlocVoixParam(parametres);
    if (v == nullptr) return 0;
    SetDefautVoixParam(v);
    return 1;
}

// Presets are named from the singer Voices folder.
short DoChargeExpressionVoixHook(PorteeHandle, Handle parametres, const char* chemin)
{
    VoixParam* v = BlocVoixParam(parametres);
    if (v == nullptr) return 0;
    CheminCourantGarde garde;
    if (SetPathCantorilVoices() != noErr) return 0;
    return DoChargeExpressionVoix(chemin, v);
}

bool IsPorteeCantorilHook(PorteeHandle staff) { return IsPorteeCantoril(staff) != 0; }

// A staff's singer parameters go with the singer's own fragments they hold.
void DisposeCantorilPorteeHook(PorteeHandle staff)
{
    Handle& h = (*staff)->chant.voixParam;
    if (h != nullptr && GetTailleHandle(h) >= sizeof(VoixParam))
        DisposeFragmentsUser(reinterpret_cast<VoixParam*>(*h));
    LibereHandle(&h);
}
}  // namespace

void RegisterSingingHooks()
{
    gTextesPorteeHooks.afficheTextesPortee = AfficheTextesPortee;
    gTextesPorteeHooks.creeTexteKaraoke = CreeTexteKaraokeHook;
    gTextesPorteeHooks.traceFondLigneTextes = TraceFondLigneTextes;
    gTextesPorteeHooks.traceBarreMesureLigneTextes = TraceBarreMesureLigneTextes;
    gDeveloppeTexteLibreDocument = DeveloppeTexteLibreDocument;
    gLignesTexteHooks.ligneTexte = LigneTexteHook;
    gLignesTexteHooks.calculeHauteurCelluleLigneTexte = CalculeHauteurHook;
    gLignesTexteHooks.disposeTextesKaraoke = DisposeTextesKaraoke;
    gLignesTexteHooks.cellulesMesure = CellulesMesureHook;
    gLignesTexteHooks.placeSyllabesMesure = PlaceSyllabesMesure;
    gLignesTexteHooks.texteCellule = TexteCelluleHook;
    gLignesTexteHooks.fixeTexteCellule = FixeTexteCelluleHook;
    gLignesTexteHooks.fixeModeCellules = FixeModeCellulesHook;
    gLignesTexteHooks.cacheRangeeParoles = CacheRangeeParolesHook;
    gLignesTexteHooks.basParolesParMesure = BasParolesParMesure;
    ScoreUpcalls& u = gScoreUpcalls;
    u.disposeTextes = DisposeTextesHook;
    u.deleteMesuresTextesPortee = DeleteMesuresTextesPortee;
    u.calculeHauteurCelluleLigneTexte = CalculeHauteurHook;
    u.setStyleCellulesKaraoke = SetStyleCellulesHook;
    u.preserveTextesPartition = PreserveTextesPartition;
    u.restaureTextesPartition = RestaureTextesPartition;
    u.setDefautVoixParam = SetDefautVoixParamHook;
    u.doChargeExpressionVoix = DoChargeExpressionVoixHook;
    u.isCantoril = IsCantoril;
    u.isPorteeCantoril = IsPorteeCantorilHook;
    u.disposeCantorilPortee = DisposeCantorilPorteeHook;
}
