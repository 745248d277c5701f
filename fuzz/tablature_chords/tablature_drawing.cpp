// Fuzz target for tablatures read from native files: the input is read as a native file; every
// staff a tablature serves has its positions searched again, each sign placed on its string at the
// destination and on the ribbon with its ribbon area and a mark beside its label, and a click
// turned into a note on each string, each position's pitch asked and an accordion's left hand read
// and chosen; then the score's pages are drawn with the music face. Wild
// string counts, frets, label styles, capos and costs must neither read past a record nor leave a
// block behind.
#include "fuzz/notation/drawing_face.h"
#include "fuzz/notation/fuzzed_document.h"
#include "notation/notes/beam_queue.h"
#include "platform/graphics/big_rect.h"
#include "registration/layer_hooks.h"
#include "score/effect_records.h"
#include "score/staff.h"
#include "tablature_chords/tablature/accordion_model.h"
#include "tablature_chords/tablature/tablature_record.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
constexpr short kPagesDrawn = 4;
// Signs placed a staff: a fuzzed staff may hold hundreds of thousands.
constexpr int32_t kSignesPlaces = 2000;
// Notes given to the accordion's left-hand choice.
constexpr int32_t kTailleChoixBasses = 16;

void PlaceTablature(PorteeHandle staff)
{
    Tablature* t = GetTablatureRecord(staff);
    if (t == nullptr) return;
    if (t->vecteurs.calculeTablature != nullptr && (*staff)->typePortee != kPorteeTablature) {
        t->calculee = 0;
        t->vecteurs.calculeTablature(staff);
    }
    const int32_t n = (*staff)->signes != nullptr ? std::min((*staff)->nbSignes, kSignesPlaces) : 0;
    for (int32_t i = 0; i < n; i++) {
        t = GetTablatureRecord(staff);
        if (t == nullptr) return;
        Signe s = (*(*staff)->signes)[i];
        uint8_t code = 0;
        if (t->vecteurs.cvtNoteToEcr != nullptr) t->vecteurs.cvtNoteToEcr(staff, 0, i, &s, &code);
        if (t->vecteurs.cvtNoteToRuban != nullptr) t->vecteurs.cvtNoteToRuban(staff, 0, i, &s, &code);
        BigRect aire{};
        if (t->vecteurs.cvtIndexNoteEnAireRuban != nullptr) t->vecteurs.cvtIndexNoteEnAireRuban(staff, i, &aire);
        Mark m;
        std::memset(&m, 0, sizeof m);
        m.placement = uint8_t(i * 32);
        int32_t x = 0, y = 0;
        if (t->vecteurs.calculePosEffet != nullptr) t->vecteurs.calculePosEffet(short(i & 1), staff, &s, &m, &x, &y);
    }
    // Every kind's pitch of each placed position, and the accordion's left hand: the notes of
    // each named side and the side chosen for the first notes at their times.
    for (int32_t i = 0; i < n; i++) {
        t = GetTablatureRecord(staff);
        if (t == nullptr) return;
        const Signe s = (*(*staff)->signes)[i];
        if (t->vecteurs.calculeHauteurNote != nullptr)
            t->vecteurs.calculeHauteurNote(staff, int8_t(s.miseEnPage1[1]), int8_t(s.miseEnPage1[0]));
    }
    t = GetTablatureRecord(staff);
    if (t != nullptr && t->sorte == kTablatureAccordeon) {
        const AccordeonTablature a = t->accordeon;
        int16_t notes[kNotesTexteAccordeon + 1];
        for (const auto& colonne : a.cellules)
            for (const CelluleAccordeon& c : colonne) {
                char nom[sizeof c.nom1 + 1] = {};
                std::memcpy(nom, c.nom1, sizeof c.nom1);
                CvtAccordAccordeonEnListeNotes(staff, nom, notes);
            }
        int16_t hauteurs[kTailleChoixBasses + 1];
        const int32_t k = std::min<int32_t>(n, kTailleChoixBasses);
        for (int32_t i = 0; i < k; i++) hauteurs[i] = (*(*staff)->signes)[i].hauteur;
        hauteurs[k] = -1;
        char nom[kTailleNomBasseAccordeon];
        if (PartitionHandle score = (*staff)->partition)
            for (int32_t i = 0; i < k; i++) CalculeAccordAccordeonSelonNotes(score, staff, i * kDureeNoire, hauteurs + i, nom);
    }
    t = GetTablatureRecord(staff);
    if (t == nullptr || t->vecteurs.cvtRubanToNote == nullptr) return;
    for (int corde = -1; corde <= kMaxCordesTablature; corde++) {
        Signe s;
        RazNote(&s, 60, kDureeNoire);
        BigPt clic = {0, (*staff)->ruban.aireRubanHaut + t->decalageHautRuban + int32_t(float(corde) * t->interligneRuban)};
        t->vecteurs.cvtRubanToNote(staff, &clic, &s);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterLayerHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rect bounds = {0, 0, 900, 640};
    GWorldPtr sheet = FuzzDrawingSheet(bounds);
    if (sheet == nullptr) return 0;
    long live = LiveBlockCount();
    DialogPartition document;
    if (PartitionHandle score = ReadFuzzedDocument(data, size, &document)) {
        for (short k = 0; k < (*score)->nbPortees && (*score)->portees != nullptr; k++)
            if (PorteeHandle staff = (*score)->portees[k]) PlaceTablature(staff);
        LayOutFuzzedDocument(&document, score, 72);
        DrawFuzzedPages(&document, score, sheet, bounds, kPagesDrawn);
    }
    DisposeTabQueue();
    FreeFuzzedDocument(&document);
    if (LiveBlockCount() != live) std::abort();
    return 0;
}
