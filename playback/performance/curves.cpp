// Automation curves: defaults, evaluation, value slots and upkeep.
#include "playback/performance/curves.h"

#include "platform/core/memory.h"
#include "playback/output/audio_output.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps each staff's curves in a resizable block of Courbe records, each pointing to its own block
// of points, and turns them into values for one moment of playback. Editing calls create a curve
// from the defaults table and insert its points in time order. InterpreteCourbePortees then takes
// a value per curve from ExtraitValeurCourbe and writes it to the slot chosen by
// CvtTypeCourbeEnSlot, on the staff or on the score. CalculeValeurCourbeAAppliquer reads those
// slots, so its answer is as recent as the last interpretation. The curve count comes from the
// block's size, so adding or removing a curve must resize the block.
constexpr uint32_t kTagCourbes = FourCC('c', 'r', 'b', 's');
constexpr uint32_t kTagPoints = FourCC('c', 'r', 'b', 'p');
// Bits of a curve's drapeaux: kPaliers holds a point's value up to the next point instead of
// ramping, and kPartition sends the curve's value to the score's slots instead of the staff's.
constexpr uint8_t kPaliers = 0x80;
constexpr uint8_t kPartition = 0x01;

constexpr uint32_t K(const char (&c)[5]) { return FourCC(c[0], c[1], c[2], c[3]); }

// The singer kinds VI01 .. VI16 in their order (VI0A .. VI0F between VI09 and VI10).
constexpr uint32_t Chanteur(int k)
{
    // k counts from 0 and k + 1 is written as two hexadecimal digits: k = 9 gives VI0A, k = 15
    // gives VI10 and k = 21 gives VI16.
    const char* chiffres = "0123456789ABCDEF";
    return FourCC('V', 'I', chiffres[(k + 1) / 16], chiffres[(k + 1) % 16]);
}

// The layout is 16 effects and controllers, 22 singer kinds, then one catch-all. The catch-all
// must stay last, and a new kind must also enlarge the array and the count in TabCourbeDefaut.
struct Table {
    CourbeDefaut e[39];
    Table()
    {
        const CourbeDefaut effets[] = {
            {K("Volu"), 0, 200, 0, 35, 0},    {K("Ster"), -200, 200, 0, 225, 0}, {K("Freq"), -2400, 2400, 0, 235, 0},
            {K("Flap"), 0, 100, 0, 225, 0},   {K("Revp"), 0, 100, 0, 35, 0},     {K("Resr"), 0, 100, 0, 225, 0},
            {K("Resf"), 50, 4000, 0, 229, 0}, {K("Ovep"), 0, 100, 0, 225, 0},    {K("Ovet"), 0, 100, 0, 229, 0},
            {K("Equa"), 0, 100, 0, 225, 0},   {K("Equg"), 0, 100, 0, 229, 0},    {K("Mid1"), 0, 16383, 0, 235, 1},
            {K("Mid2"), 0, 16383, 0, 239, 1}, {K("Mid3"), 0, 16383, 0, 235, 1},  {K("Mid4"), 0, 16383, 0, 239, 1},
            {K("Mid5"), 0, 16383, 0, 235, 1}};
        int n = 0;
        for (const CourbeDefaut& c : effets) e[n++] = c;
        for (int k = 0; k < 16; k++) e[n++] = {Chanteur(k), 0, 1000, 0, 235, 2};
        // Kinds with a maximum of 2 or less are stepped and the others ramp: VI11 with maximum 2
        // gets paliers 1, VI12 with maximum 100 gets 0.
        const int16_t maxima[6] = {2, 100, 2, 100, 2, 1};
        for (int k = 0; k < 6; k++) e[n++] = {Chanteur(16 + k), 0, maxima[k], uint8_t(maxima[k] <= 2 ? 1 : 0), 235, 2};
        e[n++] = {0, 0, 16383, 0, 254, 3};
    }
};

const Table& LaTable()
{
    // Built on the first call and then shared; the language runs this initialisation once even
    // when several threads arrive together.
    static const Table t;
    return t;
}

// Limits the count to what the block really holds, so a nbPoints that is too large cannot send a
// loop past the end. The pointer goes stale when the block is resized.
PointCourbe* Points(const Courbe& c, int32_t* nb)
{
    *nb = 0;
    if (c.points == nullptr || c.nbPoints <= 0) return nullptr;
    *nb = std::min<int32_t>(c.nbPoints, int32_t(GetTailleHandle(c.points) / sizeof(PointCourbe)));
    return reinterpret_cast<PointCourbe*>(*c.points);
}

// The range test needs the five codes to be consecutive, which holds when FourCC puts the fourth
// character in the lowest bits.
bool EstMidi(uint32_t sorte) { return sorte >= K("Mid1") && sorte <= K("Mid5"); }

void Efface(uint8_t* presentes, int16_t* valeurs)
{
    *presentes = 0;
    // Emptying the slots first keeps a curve that no longer gives a value from leaving its last
    // one behind. Slot 13, which CvtTypeCourbeEnSlot gives to no kind, starts at 0 instead.
    for (int k = 2; k < kNbValeursCourbes; k++) valeurs[k] = kSansValeurCourbe;
    valeurs[13] = 0;
}

}  // namespace

int CvtTypeCourbeEnSlot(uint32_t sorte)
{
    static const struct {
        uint32_t sorte;
        int slot;
    } slots[] = {{K("Resr"), 2}, {K("Resf"), 3}, {K("Ovep"), 4}, {K("Ovet"), 5}, {K("Flap"), 6},  {K("Equa"), 7},
                 {K("Equg"), 8}, {K("Ster"), 9}, {K("Revp"), 10}, {K("Volu"), 11}, {K("Freq"), 12}};
    for (const auto& s : slots)
        if (s.sorte == sorte) return s.slot;
    // The singer kinds sit side by side, VI01 in slot 141 up to VI16 in slot 162, the highest
    // index kNbValeursCourbes allows. MIDI kinds are in neither list and give -1.
    for (int k = 0; k < 22; k++)
        if (Chanteur(k) == sorte) return 141 + k;
    return -1;
}

const CourbeDefaut* TabCourbeDefaut(int* nb)
{
    *nb = 39;
    return LaTable().e;
}

Courbe* GetCourbes(PorteeHandle staff, int32_t* nb)
{
    *nb = 0;
    if (staff == nullptr || (*staff)->courbes == nullptr) return nullptr;
    *nb = int32_t(GetTailleHandle((*staff)->courbes) / sizeof(Courbe));
    return *nb > 0 ? reinterpret_cast<Courbe*>(*(*staff)->courbes) : nullptr;
}

int32_t GetNbCourbesPortee(PorteeHandle staff)
{
    int32_t n = 0;
    GetCourbes(staff, &n);
    return n;
}

// If a staff holds several curves of one kind, the lowest index wins.
int32_t CvtTypeCourbeEnIndex(PorteeHandle staff, uint32_t sorte)
{
    int32_t n = 0;
    Courbe* c = GetCourbes(staff, &n);
    for (int32_t k = 0; k < n; k++)
        if (c[k].sorte == sorte) return k;
    return -1;
}

int32_t RechercheEtCreeCourbeDefaut(PorteeHandle staff, uint32_t sorte)
{
    if (staff == nullptr) return -1;
    int32_t k = CvtTypeCourbeEnIndex(staff, sorte);
    if (k >= 0) return k;
    int nbDefauts = 0;
    const CourbeDefaut* t = TabCourbeDefaut(&nbDefauts);
    // Starts from the catch-all and leaves it out of the search, so an unknown kind still gets a
    // curve, with the range 0 to 16383.
    const CourbeDefaut* d = &t[nbDefauts - 1];
    for (int i = 0; i < nbDefauts - 1; i++)
        if (t[i].sorte == sorte) d = &t[i];
    Courbe c;
    std::memset(&c, 0, sizeof c);
    c.sorte = sorte;
    c.minimum = d->minimum;
    c.maximum = d->maximum;
    c.affichage = d->affichage;
    c.drapeaux = d->paliers ? kPaliers : 0;
    // 0x8000 means no fixed value. With the 0 left by memset, ExtraitValeurCourbe would return a
    // constant 0 and never look at the points.
    c.valeurFixe = 0x8000;
    int32_t n = GetNbCourbesPortee(staff);
    if ((*staff)->courbes == nullptr) {
        (*staff)->courbes = NewHandleMem(sizeof(Courbe), kTagCourbes);
        if ((*staff)->courbes == nullptr) return -1;
    } else if (RetailleHandle((*staff)->courbes, int32_t(size_t(n + 1) * sizeof(Courbe))) == 0) {
        return -1;
    }
    // The block is dereferenced again here because the resize may have moved it.
    reinterpret_cast<Courbe*>(*(*staff)->courbes)[n] = c;
    return n;
}

int32_t AddValeurCourbe(PorteeHandle staff, int32_t courbe, int32_t temps, int16_t valeur, uint8_t rupture)
{
    int32_t n = 0;
    Courbe* c = GetCourbes(staff, &n);
    if (c == nullptr || courbe < 0 || courbe >= n) return -1;
    Courbe& x = c[courbe];
    // std::clamp requires an upper bound that is not below the lower one, hence the std::max for a
    // curve whose maximum is under its minimum.
    valeur = std::clamp(valeur, x.minimum, std::max(x.minimum, x.maximum));
    int32_t nb = 0;
    PointCourbe* p = Points(x, &nb);
    // Times stay unique within a curve. An existing point at this time keeps its own rupture, and
    // the one passed in is ignored.
    for (int32_t k = 0; k < nb; k++)
        if (p[k].temps == temps) {
            p[k].valeur = valeur;
            return k;
        }
    if (x.points == nullptr) {
        x.points = NewHandleMem(sizeof(PointCourbe), kTagPoints);
        if (x.points == nullptr) return -1;
        nb = 0;
    } else if (RetailleHandle(x.points, int32_t(size_t(nb + 1) * sizeof(PointCourbe))) == 0) {
        return -1;
    }
    p = reinterpret_cast<PointCourbe*>(*x.points);
    int32_t k = 0;
    while (k < nb && p[k].temps <= temps) k++;
    // Moves the later points up by one, from the end because the ranges overlap. With points at 0,
    // 100 and 200, a new one at 150 gets k = 2 and the point at 200 moves to index 3.
    std::copy_backward(p + k, p + nb, p + nb + 1);
    p[k] = {temps, valeur, rupture};
    x.nbPoints = nb + 1;
    return k;
}

// Takes the block itself rather than a staff, so it also works on a copy made by DupliqueCourbes.
// With points at 10, 20 and 30, time 20 gives 1, time 25 gives 2 and time 31 gives 3.
int32_t RechercheIndexTabValCourbe(Handle courbes, int32_t courbe, int32_t temps)
{
    if (courbes == nullptr || courbe < 0 || courbe >= int32_t(GetTailleHandle(courbes) / sizeof(Courbe))) return -1;
    int32_t nb = 0;
    const PointCourbe* p = Points(reinterpret_cast<Courbe*>(*courbes)[courbe], &nb);
    if (p == nullptr) return -1;
    if (temps <= p[0].temps) return 0;
    int32_t k = 0;
    while (k < nb && p[k].temps < temps) k++;
    return k;
}

// Finds the first curve of the kind flagged for the score, in staff order. The search also has a
// side effect: it marks the slots of each staff it visits as absent, and it stops at the match.
short CvtTypeCourbeGlobaleEnIndex(PartitionHandle score, uint32_t sorte, PorteeHandle* staff, int32_t* index)
{
    *staff = nullptr;
    *index = -1;
    if (score == nullptr) return 0;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle s = (*score)->portees[i];
        (*s)->valeursCourbesPresentes = 0;
        int32_t n = 0;
        Courbe* c = GetCourbes(s, &n);
        for (int32_t k = 0; k < n; k++)
            if (c[k].sorte == sorte && (c[k].drapeaux & kPartition)) {
                *staff = s;
                *index = k;
                return 1;
            }
    }
    return 0;
}

short ExtraitValeurCourbe(PorteeHandle staff, int32_t courbe, int32_t t, int16_t* valeur)
{
    int32_t n = 0;
    Courbe* c = GetCourbes(staff, &n);
    if (c == nullptr || courbe < 0 || courbe >= n) return 0;
    const Courbe& x = c[courbe];
    // A fixed value comes before everything else, even for a curve with eteinte set or without
    // points.
    if (x.valeurFixe != 0x8000) {
        *valeur = int16_t(x.valeurFixe);
        return 1;
    }
    int32_t nb = 0;
    const PointCourbe* p = Points(x, &nb);
    // Nothing applies up to and including the time of the first point, so k is at least 1 below
    // and p[k - 1] exists.
    if (x.eteinte || p == nullptr || t <= p[0].temps) return 0;
    int32_t k = 0;
    while (k < nb && p[k].temps < t) k++;
    // A stepped curve keeps its last value after the last point. At the exact time of a point, the
    // previous point's value still holds.
    if (x.drapeaux & kPaliers) {
        *valeur = p[k - 1].valeur;
        return 1;
    }
    // A ramp gives nothing after the last point, nor in the stretch that follows a point marked
    // rupture.
    if (p[k - 1].rupture || k == nb) return 0;
    // The divisor is above zero because p[k - 1].temps < t <= p[k].temps. From value 0 at time 0
    // to value 50 at time 100, t = 50 gives 25; fractions are cut towards zero.
    float f = float(t - p[k - 1].temps) / float(p[k].temps - p[k - 1].temps);
    *valeur = int16_t(float(p[k - 1].valeur) + float(p[k].valeur - p[k - 1].valeur) * f);
    return 1;
}

// Rebuilds the slots from nothing at each call. Staves are handled in order, so when two curves
// feed the same score slot the later one wins.
void InterpreteCourbePortees(PartitionHandle score, int32_t t)
{
    if (score == nullptr) return;
    Efface(&(*score)->valeursCourbesPresentes, (*score)->valeursCourbes);
    bool effets = GlobalDigitParam.effetsNumeriques != 0;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        PorteeHandle staff = (*score)->portees[i];
        (*staff)->valeursCourbesPresentes = 0;
        int32_t n = 0;
        Courbe* c = GetCourbes(staff, &n);
        if (!(*staff)->fichier.jeu || c == nullptr) continue;
        Efface(&(*staff)->valeursCourbesPresentes, (*staff)->valeursCourbes);
        for (int32_t k = 0; k < n; k++) {
            if (c[k].eteinte) continue;
            // The check for points looks at the first curve of the kind. If that one has none,
            // this curve is skipped too, even when it has a fixed value.
            int32_t premiere = CvtTypeCourbeEnIndex(staff, c[k].sorte);
            int32_t nbPoints = 0;
            if (Points(c[premiere], &nbPoints) == nullptr) continue;
            int16_t v = 0;
            if (!ExtraitValeurCourbe(staff, k, t, &v)) continue;
            int slot = CvtTypeCourbeEnSlot(c[k].sorte);
            if (EstMidi(c[k].sorte) || !effets || slot < 0) continue;
            if (c[k].drapeaux & kPartition) {
                (*score)->valeursCourbes[slot] = v;
                (*score)->valeursCourbesPresentes = 1;
            } else {
                (*staff)->valeursCourbes[slot] = v;
                (*staff)->valeursCourbesPresentes = 1;
            }
        }
    }
}

// The staff's value wins over the score's, and base comes back unchanged when neither has one. A
// base of kSansValeurCourbe asks for the raw curve value of Ster or Volu.
int16_t CalculeValeurCourbeAAppliquer(PartitionHandle score, PorteeHandle staff, uint32_t sorte, int16_t base)
{
    int slot = CvtTypeCourbeEnSlot(sorte);
    if (slot < 0) return base;
    int16_t v;
    if (staff != nullptr && (*staff)->valeursCourbesPresentes && (*staff)->valeursCourbes[slot] != kSansValeurCourbe)
        v = (*staff)->valeursCourbes[slot];
    else if (score != nullptr && (*score)->valeursCourbesPresentes && (*score)->valeursCourbes[slot] != kSansValeurCourbe)
        v = (*score)->valeursCourbes[slot];
    else
        return base;
    if (sorte == K("Ster")) {
        if (base == kSansValeurCourbe) return v;
        // The curve shifts the base by 64 for each 100: base 64 with v = 50 gives 96, and with v =
        // 100 gives 128, held to 127.
        return int16_t(std::clamp(int32_t(base) + int32_t(v) * 64 / 100, 0, 127));
    }
    if (sorte == K("Volu")) {
        if (base == kSansValeurCourbe) return v;
        // The curve is a percentage of the base, so base 80 with v = 150 gives 120. The result is
        // kept from going below 0 but has no upper limit here.
        return std::max<int16_t>(0, int16_t(int32_t(base) * int32_t(v) / 100));
    }
    // Rescales so that 100 becomes 256 and -2400 becomes -6144; the base plays no part.
    if (sorte == K("Freq")) return int16_t(int32_t(v) * 256 / 100);
    return v;
}

void PrepareCourbesPartition(PartitionHandle score)
{
    if (score == nullptr) return;
    for (int i = 0; i < (*score)->nbPortees; i++) {
        int32_t n = 0;
        Courbe* c = GetCourbes((*score)->portees[i], &n);
        // This is 32768 as a 32-bit number, not the negative kSansValeurCourbe.
        for (int32_t k = 0; k < n; k++) c[k].reserve = int32_t(0x8000);
    }
}

void DeleteMesureCourbes(PorteeHandle staff, short premiere, short nombre)
{
    PartitionHandle score = staff != nullptr ? (*staff)->partition : nullptr;
    int32_t n = 0;
    Courbe* c = GetCourbes(staff, &n);
    if (c == nullptr || score == nullptr || nombre <= 0) return;
    // Both times are read from the score's measures, so this must run while the measures being
    // deleted are still there.
    int32_t t1 = CvtMesureEnTemps(score, premiere);
    int32_t t2 = CvtMesureEnTemps(score, premiere + nombre);
    for (int32_t k = 0; k < n; k++) {
        int32_t nb = 0;
        PointCourbe* p = Points(c[k], &nb);
        int32_t j = 0;
        // Packs the kept points in place, in the same order. If the measures span 400 to 600,
        // points at 300, 450 and 700 become 300 and 500. The block keeps its size and only
        // nbPoints shrinks.
        for (int32_t i = 0; i < nb; i++) {
            if (p[i].temps >= t1 && p[i].temps < t2) continue;
            p[j] = p[i];
            if (p[j].temps >= t2) p[j].temps -= t2 - t1;
            j++;
        }
        if (p != nullptr) c[k].nbPoints = j;
    }
}

Handle DupliqueCourbes(PorteeHandle staff)
{
    int32_t n = 0;
    Courbe* c = GetCourbes(staff, &n);
    if (c == nullptr) return nullptr;
    Handle h = DupHandle((*staff)->courbes);
    if (h == nullptr) return nullptr;
    Courbe* d = reinterpret_cast<Courbe*>(*h);
    bool ok = true;
    for (int32_t k = 0; k < n; k++) {
        if (d[k].points == nullptr) continue;
        // DupHandle copied the records with the original's point handles in them, so each must be
        // replaced by a copy of its own. After a failure the rest are set to null; otherwise the
        // cleanup below would free the staff's own points.
        d[k].points = ok ? DupHandle(d[k].points) : nullptr;
        if (d[k].points == nullptr) {
            ok = false;
            d[k].nbPoints = 0;
        }
    }
    if (!ok) {
        for (int32_t k = 0; k < n; k++) LibereHandle(&d[k].points);
        LibereHandle(&h);
    }
    return h;
}

void DisposeCourbeIndex(PorteeHandle staff, int32_t index)
{
    int32_t n = 0;
    Courbe* c = GetCourbes(staff, &n);
    if (c == nullptr || index < 0 || index >= n) return;
    // The points go first, since the shift below overwrites the only handle to them. Curves after
    // this one then drop by one index.
    LibereHandle(&c[index].points);
    if (n == 1) {
        LibereHandle(&(*staff)->courbes);
        return;
    }
    std::copy(c + index + 1, c + n, c + index);
    RetailleHandle((*staff)->courbes, int32_t(size_t(n - 1) * sizeof(Courbe)));
}

void DisposeCourbes(PorteeHandle staff)
{
    while (GetNbCourbesPortee(staff) > 0) DisposeCourbeIndex(staff, 0);
    // Catches a block too small to hold one record, which counts as no curves.
    if (staff != nullptr) LibereHandle(&(*staff)->courbes);
}

void RegisterCourbesScoreHooks() { gScoreUpcalls.deleteMesureCourbes = DeleteMesureCourbes; }
