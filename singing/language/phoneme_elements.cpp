// Syllables to timed phoneme elements: the syllable's sizing against the voice's fragments, the
// cutting of a group of syllables into elements, the silence elements. Runs on the main thread.
#include "singing/language/phoneme_elements.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "platform/graphics/zoom.h"
#include "singing/language/phoneme_tables.h"
#include "singing/language/phonemes.h"
#include "singing/singer/voice_files.h"
#include "singing/synthesis/klatt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {
// Turns syllables into timed elements for a synthesiser: each syllable is first measured against
// the voice's fragments, then a group of syllables is cut into one element per fragment, with
// silence elements where needed. Measuring must come first, since the cut relies on the frame
// counts, nucleus position and part lengths it leaves in the syllable. Both steps list the
// fragments through the same helper, so they must be given the same voice. Groups are cut in song
// order, because a cut can shorten the lead-in of its own first syllable and of the syllable after
// the group.
constexpr uint32_t kTagElements = FourCC('e', 'l', 'p', 'h');
constexpr uint32_t kTagNotes = FourCC('n', 'o', 't', 'e');
// A lead-in this long or longer gives all but 20 frames of it to the caller, or to the group
// before it.
constexpr int32_t kAttaqueLongue = 40;
constexpr int32_t kAttaqueGardee = 20;
// Silences longer than this are two short elements and pure silence after them.
constexpr int32_t kSilenceCourte = 41;
constexpr int32_t kSilenceElement = 20;

// Milliseconds to frames, truncated.
int32_t Frames(int32_t ms) { return LMulDiv(ms, kKlattFrequenceEchantillon, kKlattEchantillonsParFrame * 1000); }

// The rank of a fragment kind in the choice of a syllable's nucleus.
int Rang(int32_t type)
{
    // Kind 0 beats 4 and 5, which tie, then come 1 and 2. Other kinds rank 0 and can still become
    // the nucleus when nothing better is present, because the search starts from -1.
    switch (type) {
    case 0: return 4;
    case 4:
    case 5: return 3;
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

bool Voise(int32_t type) { return type == 0 || type == 4 || type == 5; }

// A fragment's natural length in frames: ten times its standard duration, truncated (a damaged
// duration is held to what 32 bits hold).
int32_t LongueurNaturelle(const Fragment& f)
{
    const double d = std::trunc(10.0 * double(f.Duree));
    // The clamp precedes the cast because converting a double outside the int32_t range is
    // undefined. A duration of 2.75 gives 27 frames.
    return int32_t(std::clamp(d, -1.0e9, 1.0e9));
}

// The fragments of a syllable's phonemes, in order, each with the rank of its character among
// those that have an entry.
struct FragmentsSyllabe {
    // Sized for each character position giving its full number of fragments.
    int16_t index[(kMaxPhonemesSyllabe + 1) * kMaxFragmentsPhoneme];
    int16_t caractere[(kMaxPhonemesSyllabe + 1) * kMaxFragmentsPhoneme];
    int32_t nb;
    int32_t nbCaracteres;
};

void ListeFragments(VoixChanteur* voix, const SyllabePhonexa* sy, FragmentsSyllabe* l)
{
    l->nb = 0;
    l->nbCaracteres = 0;
    const UniChar* curseur = sy->phonemes;
    const UniChar* fin = sy->phonemes + kMaxPhonemesSyllabe + 1;
    while (curseur < fin && *curseur != 0) {
        const LienPhoneme* lien = RechercheLienPhoneme(voix, sy->langue, &curseur);
        // A failed lookup leaves the cursor where it was, so it is moved here; otherwise an
        // unknown character would loop forever.
        if (lien == nullptr) {
            curseur++;
            continue;
        }
        bool aFragment = false;
        for (int f = 0; f < kMaxFragmentsPhoneme && lien->fragments[f] >= 0; f++) {
            // Indices beyond the voice's fragment table are dropped here, which lets the callers
            // index voix->fragments without checking again.
            if (lien->fragments[f] >= voix->nbFragments || l->nb >= int32_t(std::size(l->index))) continue;
            l->index[l->nb] = lien->fragments[f];
            l->caractere[l->nb] = int16_t(l->nbCaracteres);
            l->nb++;
            aFragment = true;
        }
        if (aFragment) l->nbCaracteres++;
    }
}

// The element's own copy of notes; none when memory is refused.
void CopieNotes(ElementPhoneme* e, const NoteChanson* notes, int32_t nb)
{
    e->nbNotes = 0;
    e->notes = nullptr;
    if (notes == nullptr || nb <= 0) return;
    e->notes = reinterpret_cast<NoteChanson*>(DupPtr(notes, uint32_t(nb) * uint32_t(sizeof(NoteChanson))));
    // The count is set only once the copy exists, so a refused allocation leaves a null pointer
    // with a count of 0.
    if (e->notes != nullptr) e->nbNotes = int16_t(nb);
}

int32_t NbNotes(const SyllabePhonexa* sy)
{
    return sy == nullptr ? 0 : std::clamp<int32_t>(sy->nbNotes, 0, kMaxNotesSyllabe);
}

ElementPhoneme ElementVide()
{
    ElementPhoneme e;
    std::memset(&e, 0, sizeof e);
    // Zero is a valid fragment index, so "none" has to be written as -1 after the memset.
    e.fragment = -1;
    e.fragmentTransition = -1;
    e.demiPrecedent = -1;
    e.etirement = 1.0f;
    return e;
}

// The cut of one group: the previous fragment (for the "previous/current" transitions) and where
// its element stands.
struct Enchainement {
    int16_t fragment = -1;
    // An index rather than a pointer, because appending an element can move the whole array.
    int32_t element = -1;
};
}  // namespace

void InitTableauElements(TableauElementsPhoneme* t)
{
    if (t == nullptr) return;
    t->elements = nullptr;
    t->nb = 0;
    t->capacite = 0;
}

bool AjouteElementPhoneme(TableauElementsPhoneme* t, const ElementPhoneme& e)
{
    // Refused before the capacity could pass INT32_MAX. Each refusal frees the notes, since the
    // caller gives them up on calling.
    if (t == nullptr || t->nb >= INT32_MAX - kPasTableauElements) {
        DisposePtrMem(e.notes);
        return false;
    }
    if (t->nb >= t->capacite) {
        const int64_t capacite = int64_t(t->capacite) + kPasTableauElements;
        const uint64_t octets = uint64_t(capacite) * sizeof(ElementPhoneme);
        auto* bloc = octets > UINT32_MAX ? nullptr : reinterpret_cast<ElementPhoneme*>(NewPtrMem(uint32_t(octets), kTagElements));
        if (bloc == nullptr) {
            DisposePtrMem(e.notes);
            return false;
        }
        // A bytewise copy moves the ownership of the notes with the elements. The old array is
        // released only once the new one is obtained, so a failed growth leaves the table intact.
        if (t->nb > 0) std::memcpy(bloc, t->elements, size_t(t->nb) * sizeof(ElementPhoneme));
        DisposePtrMem(t->elements);
        t->elements = bloc;
        t->capacite = int32_t(capacite);
    }
    t->elements[t->nb++] = e;
    return true;
}

void LibereTableauElements(TableauElementsPhoneme* t)
{
    if (t == nullptr) return;
    for (int32_t i = 0; i < t->nb; i++) DisposePtrMem(t->elements[i].notes);
    DisposePtrMem(t->elements);
    InitTableauElements(t);
}

int32_t CalculeTailleSyllabe(VoixChanteur* voix, SyllabePhonexa* sy)
{
    if (sy == nullptr) return 0;
    sy->dureeFrames = Frames(sy->dureeMs);
    sy->silenceFrames = Frames(sy->silenceMs);
    sy->typeNoyau = -1;
    sy->positionNoyau = 0;
    sy->partAvant = sy->partNoyau = sy->partApres = sy->partApresInferieure = 0;
    sy->aVoyelle = 0;
    // Without fragments the frame counts still stand, but the parts stay 0 and there is no
    // nucleus.
    if (voix == nullptr || voix->fragments == nullptr) return sy->dureeFrames;
    FragmentsSyllabe l;
    ListeFragments(voix, sy, &l);
    int rangMax = -1;
    for (int32_t k = 0; k < l.nb; k++) {
        const Fragment& f = voix->fragments[l.index[k]];
        const int rang = Rang(f.TypeFrag);
        if (Voise(f.TypeFrag)) sy->aVoyelle = 1;
        const int32_t d = LongueurNaturelle(f);
        if (rang > rangMax) {
            // A better nucleus pushes everything measured so far into the part before it. Kinds 2,
            // 0, 0, 1 with lengths 5, 10, 12, 6 end as 5 before, nucleus 10, 12 after of equal
            // rank and 6 after of lower rank.
            sy->partAvant += sy->partNoyau + sy->partApres + sy->partApresInferieure;
            sy->partNoyau = d;
            sy->partApres = sy->partApresInferieure = 0;
            // A position in the fragment list, not in the phoneme string: one character can give
            // several fragments.
            sy->positionNoyau = int16_t(k);
            sy->typeNoyau = f.TypeFrag;
            rangMax = rang;
        } else if (rang == rangMax) {
            sy->partApres += d;
        } else {
            sy->partApresInferieure += d;
        }
    }
    return sy->dureeFrames;
}

int32_t AddFragmentSilence(const VoixChanteur* voix, TableauElementsPhoneme* elements, const SyllabePhonexa* syllabe,
                           int32_t frames)
{
    if (elements == nullptr || frames <= 0) return 0;
    const int16_t q = RechercheIndexFragmentVoix(voix, "Q");
    if (q < 0) {
        // Said once: the silence then keeps its length with no fragment, which renders nothing.
        static bool dit = false;
        if (!dit) {
            dit = true;
            Collapse("Fragment 'Q' not found");
        }
    }
    ElementPhoneme e = ElementVide();
    e.fragment = q;
    // Each silence element carries the whole silence's length here, even when the silence is split
    // in two.
    e.longueurSyllabe = frames;
    // Up to 40 frames stay in one element with all the syllable's notes. From 41 on the silence is
    // split: 100 frames become two elements of 20, the second followed by 60 of pure silence.
    if (frames < kSilenceCourte) {
        e.longueur = frames;
        CopieNotes(&e, syllabe != nullptr ? syllabe->notes : nullptr, NbNotes(syllabe));
        AjouteElementPhoneme(elements, e);
        return frames;
    }
    // A long silence: two short elements holding one note of one voice and 20 ms, then pure
    // silence counted on the second.
    NoteChanson note;
    std::memset(&note, 0, sizeof note);
    // Only the first note is kept for a long silence; without a syllable or notes it stays zeroed
    // apart from the two fields set below.
    if (NbNotes(syllabe) > 0) note = syllabe->notes[0];
    note.nbVoix = 1;
    note.dureeMs = 20;
    for (int i = 0; i < 2; i++) {
        ElementPhoneme s = e;
        s.longueur = kSilenceElement;
        s.silenceSupplementaire = i == 1 ? frames - 2 * kSilenceElement : 0;
        CopieNotes(&s, &note, 1);
        AjouteElementPhoneme(elements, s);
    }
    return frames;
}

int32_t SyllabesPhonexaToElementsPhoneme(VoixChanteur* voix, SyllabePhonexa* premiere, int32_t nb, bool dernierGroupe,
                                         TableauElementsPhoneme* elements, int32_t* attaque)
{
    if (attaque != nullptr) *attaque = 0;
    if (voix == nullptr || premiere == nullptr || elements == nullptr || nb <= 0) return 0;
    // The syllable itself is changed: a lead-in of 100 frames keeps 20 here and reports 80 through
    // `attaque`, which the caller has to account for.
    if (premiere->silenceFrames >= kAttaqueLongue) {
        if (attaque != nullptr) *attaque = premiere->silenceFrames - kAttaqueGardee;
        premiere->silenceFrames = kAttaqueGardee;
    }
    double total = 0;
    Enchainement avant;
    FragmentsSyllabe l;
    for (int32_t s = 0; s < nb; s++) {
        SyllabePhonexa* sy = premiere + s;
        if (sy->silenceFrames != 0) {
            total += AddFragmentSilence(voix, elements, sy, sy->silenceFrames);
            // No transition is looked up across a silence, so the chain restarts. Between
            // syllables with no silence it carries on.
            avant = Enchainement();
        }
        const int64_t somme = int64_t(sy->partAvant) + sy->partNoyau + sy->partApres + sy->partApresInferieure;
        const int32_t longueur = sy->dureeFrames;
        // A stretchable syllable at least as long as its natural length lengthens only its nucleus
        // part; otherwise all fragments are scaled by the same factor.
        const bool etire = sy->etirable != 0 && longueur >= somme;
        // The factor includes the ten of the natural length, so 10.0 means unscaled. A zero sum
        // also takes 10.0, which avoids dividing by zero.
        const double facteur = etire || somme == 0 ? 10.0 : 10.0 * double(longueur) / double(somme);
        ListeFragments(voix, sy, &l);
        int64_t ecoule = 0;
        for (int32_t k = 0; k < l.nb; k++) {
            const int16_t index = l.index[k];
            const Fragment& f = voix->fragments[index];
            ElementPhoneme e = ElementVide();
            e.fragment = index;
            if (avant.fragment >= 0) {
                char id[2 * sizeof f.ID + 2];
                std::snprintf(id, sizeof id, "%s/%s", voix->fragments[avant.fragment].ID, f.ID);
                const int16_t t = RechercheIndexFragmentVoix(voix, id);
                if (t >= 0) {
                    e.fragmentTransition = t;
                    // The transition goes to both neighbours. An element that already had one from
                    // its predecessor has it replaced by the one towards its successor.
                    elements->elements[avant.element].fragmentTransition = t;
                }
            }
            if (k == 0) {
                e.octetSyllabe = uint8_t(sy->octetSyllabe & 0xFF);
                e.finDeMot = sy->finMot;
                e.valeurA = int16_t(sy->valeurA);
                e.valeurB = int16_t(sy->valeurB);
            }
            int64_t n;
            const int64_t partEtiree = int64_t(sy->partNoyau) + sy->partApres;
            if (etire && (k == sy->positionNoyau || f.TypeFrag == sy->typeNoyau) && partEtiree != 0) {
                // What the other parts leave is shared in proportion to natural length. With parts
                // 5, 10, 12 and 6 and a syllable of 60 frames, 49 are left: the two nucleus
                // fragments get 49 * 10 / 22 = 22 and 49 * 12 / 22 = 26.
                n = (int64_t(longueur) - sy->partAvant - sy->partApresInferieure) * LongueurNaturelle(f) / partEtiree;
                e.noyau = 1;
            } else {
                n = int64_t(std::clamp(std::trunc(facteur * double(f.Duree)), -1.0e9, 1.0e9));
            }
            // The last fragment takes the frames lost to truncation. Durations 1.0 and 2.0
            // squeezed into 20 frames give 6 and 13, and the second becomes 14.
            if (k == l.nb - 1) n += int64_t(longueur) - (ecoule + n);
            // At least one frame is kept, so a syllable with very little room can come out longer
            // than its nominal length.
            e.longueur = int32_t(std::clamp<int64_t>(n, 1, INT32_MAX / 4));
            e.longueurSyllabe = longueur;
            e.etirement = float(facteur / 10.0);
            // A borrowed pointer into the caller's syllables, which must stay in place as long as
            // the elements use it.
            e.syllabe = sy;
            // The previous element may belong to an earlier syllable or be a silence. A length of
            // 50 gives 25, and 3000 is capped at 1000.
            if (f.TypeFrag == 5)
                e.demiPrecedent = elements->nb == 0 ? int16_t(-1)
                                                     : int16_t(std::min(1000, elements->elements[elements->nb - 1].longueur / 2));
            CopieNotes(&e, sy->notes, NbNotes(sy));
            // On refused memory the elements already appended stay in the array and the frames
            // counted so far are returned.
            if (!AjouteElementPhoneme(elements, e)) return int32_t(total);
            total += e.longueur;
            ecoule += e.longueur;
            avant.fragment = index;
            avant.element = elements->nb - 1;
        }
        // Unstretched at its natural pace, a syllable whose fragments fall short of its length
        // ends in silence (one without any fragment is silence of its length).
        if (!etire && facteur == 10.0 && ecoule < longueur) {
            total += AddFragmentSilence(voix, elements, sy, int32_t(longueur - ecoule));
            avant = Enchainement();
        }
    }
    SyllabePhonexa* derniere = premiere + (nb - 1);
    if (!dernierGroupe) {
        SyllabePhonexa* suivante = premiere + nb;
        // This group takes 20 frames of the next lead-in and removes them there, so they are not
        // counted twice. A lead-in of 100 leaves 80; the next call then reports 60 and keeps 20,
        // which makes 100 again.
        if (suivante->silenceFrames >= kAttaqueLongue) {
            AddFragmentSilence(voix, elements, derniere, kAttaqueGardee);
            total += kAttaqueGardee;
            suivante->silenceFrames -= kAttaqueGardee;
        }
    } else {
        total += AddFragmentSilence(voix, elements, derniere, kAttaqueGardee);
    }
    // The total is summed as a double and clamped, so a very long group cannot overflow the
    // result.
    return int32_t(std::clamp(std::trunc(total), double(INT32_MIN), double(INT32_MAX)));
}
