// The sung phrases: syllables to words, Phonexa syllables, timing, elements and chord voices (see
// phrases.h). Main thread only.
#include "singing/synthesis/phrases.h"

#include "platform/core/errors.h"
#include "platform/core/memory.h"
#include "playback/performance/curves.h"
#include "singing/language/dictionary.h"
#include "singing/language/phoneme_tables.h"
#include "singing/language/phonemes.h"
#include "singing/language/punctuation.h"

#include <cmath>
#include <cstring>

// Turns the syllables of a sung track into a queued song ready for the formant synthesiser.
// SingJoueChanson loads the voice and fills klatt_global, then TraiteChanson gathers syllables
// into words, converts them to Phonexa syllables carrying notes, times them, makes phoneme
// elements group by group and copies those for the other chord voices. The finished Chanson is
// copied into tab_super_deffered, which then owns its arrays. The word state, the phoneme cells
// and the song being built are static, so calls must not overlap.
ListeChansons tab_super_deffered = {nullptr, 0, 0};

namespace {

constexpr uint32_t kTagSyllabes = 0x7068736C;  // 'phsl'
constexpr uint32_t kTagChansons = 0x6368616E;  // 'chan'
constexpr uint32_t kTagSilences = 0x73696C73;  // 'sils'

// A hyphen is not listed here because it joins the syllables of one word: ConstruitSyllabesPhonexa
// keeps gathering letters across it and closes the word at one of these characters.
bool EstSeparateur(UniChar c)
{
    return c == '\'' || c == ' ' || c == '^' || IsPonctuation(c) != 0;
}

// The marks that steer ValideMotChanson but are not letters for the converter. The letter count
// there must skip exactly what this test strips, or phonemes would land on the wrong letters.
bool EstRetire(UniChar c)
{
    return c == '\'' || c == '-' || c == '*' || IsPonctuation(c) != 0;
}

int32_t Longueur(const UniChar* s)
{
    int32_t n = 0;
    while (s[n] != 0) n++;
    return n;
}

// Copies at most place - 1 characters and then terminates, so place must be at least 1; longer
// text is cut.
void Copie(UniChar* destination, const UniChar* source, int32_t place)
{
    int32_t i = 0;
    for (; i < place - 1 && source[i] != 0; i++) destination[i] = source[i];
    destination[i] = 0;
}

// Stays true after the literal has been used, because AddPhonemeToPhrase leaves "-" in the field
// rather than emptying it.
bool PorteLiteral(const SyllabeChanson* s) { return s->phonemes[0] != 0; }

int32_t IndexSyllabe(const SyllabeChanson* s) { return s->index; }

SyllabePhonexa* Derniere(TableauSyllabesPhonexa* tab) { return tab->nb > 0 ? &tab->syllabes[tab->nb - 1] : nullptr; }

// Appends a copy of s. Growing moves the array, so a pointer from Derniere must not be kept across
// a call; if memory runs out the old array is left as it was.
bool AjouteSyllabe(TableauSyllabesPhonexa* tab, const SyllabePhonexa& s)
{
    if (tab->nb == tab->capacite) {
        const int32_t capacite = tab->capacite + kPasSyllabesPhonexa;
        auto* nouveau = reinterpret_cast<SyllabePhonexa*>(
            NewPtrMem(uint32_t(sizeof(SyllabePhonexa)) * uint32_t(capacite), kTagSyllabes));
        if (nouveau == nullptr) return false;
        if (tab->nb > 0) std::memcpy(nouveau, tab->syllabes, sizeof(SyllabePhonexa) * size_t(tab->nb));
        DisposePtrMem(tab->syllabes);
        tab->syllabes = nouveau;
        tab->capacite = capacite;
    }
    tab->syllabes[tab->nb++] = s;
    return true;
}

// A sentence ends at the last Phonexa syllable: a rest there sings 10 Hz lower.
void FinDeGroupe(TableauSyllabesPhonexa* tab)
{
    SyllabePhonexa* p = Derniere(tab);
    if (p == nullptr) return;
    p->finGroupe = 1;
    // The flag is also 0 on a syllable that has received no note, hence the test on the count. A
    // rest is stored at 100 Hz, so it drops to 90.
    if (p->derniereNoteChantee == 0 && p->nbNotes > 0) p->notes[0].frequence[0] -= 10.0f;
}

// The word state of the first pass.
struct EtatMots {
    // Holds the word being gathered and the context the converter needs from its neighbours. It
    // outlives a single syllable because a word may span several.
    Chanson* chanson;
    TableauSyllabesPhonexa* tab;
    SyllabeChanson* syllabes;
    int32_t nombre;
    UniChar mot[kMaxMotChanson + 1];
    int32_t lm;
    // Lower-cased copy of the last converted word; punctuation empties it, together with
    // phonemesPrecedents, so no context crosses a sentence mark.
    UniChar motPrecedent[kMaxMotConverti + 2];
    UniChar phonemesPrecedents[kTailleCellulesMot];
    UniChar motSuivant[kTailleTexteSyllabe + 1];
};

void AjouteAuMot(EtatMots* e, UniChar c)
{
    // A run of letters longer than the buffer is cut, never written past it.
    if (e->lm < kMaxMotChanson) e->mot[e->lm++] = c;
    e->mot[e->lm] = 0;
}

// The text of the first syllable after `i` whose text is not "*".
void MotSuivantApres(EtatMots* e, int32_t i)
{
    // Stays empty when only "*" syllables, or none, follow.
    e->motSuivant[0] = 0;
    for (int32_t k = i + 1; k < e->nombre; k++) {
        const uint16_t* t = e->syllabes[k].texte;
        if (t[0] == '*' && t[1] == 0) continue;
        Copie(e->motSuivant, t, kTailleTexteSyllabe + 1);
        return;
    }
}

}  // namespace

// Equal temperament from 8.1758 Hz, the pitch of MIDI note 0, with 1.00057779 = 2^(1/1200) as the
// ratio of one cent. Note 69 gives 1200 x 5 + 100 x 9 = 6900 cents, which is 440 Hz.
float FrequenceNoteChant(int32_t hauteur, int32_t detuneCents)
{
    const int32_t cents = 1200 * (hauteur / 12) + 100 * (hauteur % 12) + detuneCents;
    return float(8.175798915643707 * std::pow(1.0005777895065548, double(cents)));
}

// Leaves an empty table that can be filled again. TraiteChanson calls it on failure only, since on
// success the array passes to the song.
void LibereTableauSyllabes(TableauSyllabesPhonexa* tab)
{
    DisposePtrMem(tab->syllabes);
    tab->syllabes = nullptr;
    tab->nb = 0;
    tab->capacite = 0;
}

// Adds the sung syllable's note to the last Phonexa syllable, whichever sung syllable that came
// from; this is how one vowel is held over several notes. The note is dropped when there is no
// Phonexa syllable yet or when it already has kMaxNotesSyllabe notes.
void AddNoteToPhoneme(TableauSyllabesPhonexa* tab, const SyllabeChanson* s, int32_t dureeMs)
{
    SyllabePhonexa* p = Derniere(tab);
    if (p == nullptr || p->nbNotes >= kMaxNotesSyllabe) return;
    NoteChanson& n = p->notes[p->nbNotes];
    std::memset(&n, 0, sizeof n);
    if (s->nbVoix < 1 || s->voix[0].hauteur < 0) {
        // A rest is kept as a one-voice note at 100 Hz and middle velocity, marked by
        // derniereNoteChantee, so later steps still find a frequency and a duration.
        n.nbVoix = 1;
        n.frequence[0] = 100.0f;
        n.velocite[0][0] = n.velocite[0][1] = n.velocite[0][2] = 64;
        p->derniereNoteChantee = 0;
    } else {
        p->derniereNoteChantee = 1;
        n.nbVoix = s->nbVoix > kMaxVoixChant ? int16_t(kMaxVoixChant) : s->nbVoix;
        for (int j = 0; j < n.nbVoix; j++) {
            float f = FrequenceNoteChant(s->voix[j].hauteur, s->voix[j].valeurEffet);
            // The factor is 1/1200, so the shift is in cents on top of the voice's own
            // valeurEffet: 1200 doubles the frequency, 100 raises it by a semitone.
            if (s->decalageCents != 0) f *= float(std::pow(2.0, double(s->decalageCents) * 0.0008333333333333334));
            n.frequence[j] = f;
            for (int v = 0; v < 3; v++) n.velocite[j][v] = int8_t(s->voix[j].velocites[v]);
        }
    }
    n.dureeMs = dureeMs;
    n.debutMs = s->debutMs;
    for (int k = 0; k < 4; k++) n.effets[k] = s->effets[k];
    n.transition = s->transition;
    p->dureeMs += dureeMs;
    p->nbNotes++;
}

// Makes a Phonexa syllable from the phonemes and returns the milliseconds the caller must give to
// AddNoteToPhoneme. One sung syllable may come here several times, when its text holds several
// words; its duration is then shared, or the phonemes are merged if fusion is set.
int32_t AddPhonemeToPhrase(Chanson* chanson, TableauSyllabesPhonexa* tab, int32_t langue, UniChar* phonemes,
                           SyllabeChanson* s, bool debutMot, bool fusion)
{
    if (PorteLiteral(s)) {
        // A literal serves once. The first call converts it over the caller's buffer, which needs
        // room for kMaxMotChanson + 1 characters, and marks it "-" in the caller's syllable; later
        // calls stop here and return no duration.
        if (std::strcmp(s->phonemes, "-") == 0) return 0;
        CvtStrSampaToStrPhonexa(&chanson->voice, langue, s->phonemes, phonemes, kMaxMotChanson + 1);
        std::strcpy(s->phonemes, "-");
    }
    int32_t d = s->dureeMs;
    // The Phonexa syllables already made from this sung syllable are the last ones.
    int32_t k = 0;
    while (k < tab->nb && tab->syllabes[tab->nb - 1 - k].idSyllabe == uint16_t(IndexSyllabe(s))) k++;
    if (k > 0) {
        // After an apostrophe the two words sound as one syllable, so the phonemes join the
        // existing one. Returning 0 keeps the duration from being counted twice.
        if (fusion) {
            SyllabePhonexa* p = Derniere(tab);
            int32_t n = Longueur(p->phonemes);
            for (int32_t i = 0; phonemes[i] != 0 && n < kMaxPhonemesSyllabe; i++) p->phonemes[n++] = phonemes[i];
            p->phonemes[n] = 0;
            return 0;
        }
        // The k syllables already made and the new one get equal parts: with 600 ms and k = 1, the
        // earlier one is cut to 300 and 300 is returned for the new one.
        d = s->dureeMs / (k + 1);
        for (int32_t i = tab->nb - k; i < tab->nb; i++) {
            SyllabePhonexa& p = tab->syllabes[i];
            p.dureeMs = d;
            // A syllable shared by several Phonexa syllables: each sings its share of the note.
            if (p.nbNotes == 1) p.notes[0].dureeMs = d;
        }
    }
    // Speech takes its length from the phonemes' standard durations instead of the note;
    // ConstruitSyllabesPhonexa later shrinks the result if it exceeds the written duration.
    if (s->parle != 0) {
        int32_t somme = 0;
        const UniChar* c = phonemes;
        while (*c != 0) {
            const UniChar* avant = c;
            somme += GetDureeStandardPhonexa(&chanson->voice, langue, &c);
            // Steps over a character the lookup did not consume, otherwise the loop would not end.
            if (c == avant) c++;
        }
        d = 20 * somme;
    }
    if (Longueur(phonemes) > kMaxPhonemesSyllabe) return d;
    SyllabePhonexa p;
    std::memset(&p, 0, sizeof p);
    p.idSyllabe = uint16_t(IndexSyllabe(s));
    p.langue = langue;
    Copie(p.phonemes, phonemes, kMaxPhonemesSyllabe + 1);
    p.debutMs = s->debutMs;
    p.octetSyllabe = s->numero;
    p.typeNoyau = -1;
    p.debutMot = debutMot ? 1 : 0;
    p.valeurA = uint16_t(s->choeur);
    p.valeurB = uint16_t(s->tailleChoeur);
    if (!AjouteSyllabe(tab, p)) return 0;
    return d;
}

// Converts one word as a whole, then walks its text again to deal the phonemes out to the sung
// syllables: a hyphen moves to the next syllable, "*" and "~" hold the last sound on a further
// note, punctuation closes a group. The converter returns one cell of kTailleCellule characters
// per letter. Gives 0 when the conversion fails, and otherwise leaves this word in motPrecedent
// and phonemesPrecedents for the next call.
short ValideMotChanson(Chanson* chanson, TableauSyllabesPhonexa* tab, int32_t langue, SyllabeChanson* premiere,
                       int32_t nbSyllabes, const UniChar* motDonne, UniChar* motPrecedent, const UniChar* motSuivant,
                       UniChar* phonemesPrecedents, bool fusion)
{
    UniChar mot[kMaxMotChanson + 1];
    Copie(mot, motDonne, kMaxMotChanson + 1);
    int32_t n = Longueur(mot);
    while (n > 0 && mot[n - 1] == ' ') mot[--n] = 0;
    int32_t debut = 0;
    while (mot[debut] == ' ') debut++;
    const UniChar* w = mot + debut;
    n -= debut;

    // The letters the converter reads, with the syllable each falls in.
    UniChar propre[kMaxMotChanson + 1];
    // Runs parallel to propre: "chan-son" gives "chanson" with the numbers 0 0 0 0 1 1 1.
    int16_t numeros[kMaxMotChanson + 1];
    int32_t np = 0;
    int16_t numero = 0;
    for (int32_t i = 0; i < n; i++) {
        if (w[i] == '-') numero++;
        if (EstRetire(w[i])) continue;
        numeros[np] = numero;
        propre[np++] = w[i];
    }
    propre[np] = 0;
    if (np > kMaxMotConverti) {
        np = int32_t(kMaxMotConverti);
        propre[np] = 0;
    }
    static UniChar cellules[kTailleCellulesMot];
    UniChar liaison[kTailleLiaison];
    cellules[0] = 0;
    liaison[0] = 0;
    if (np > 0) {
        if (!CvtMotEnPhonemesPhonexa(&chanson->voice, langue, propre, numeros, motPrecedent, motSuivant,
                                     phonemesPrecedents, cellules, liaison))
            return 0;
        // Runs up to np inclusive so that the terminator is copied too. Only A to Z are lowered;
        // accented capitals stay as they are.
        for (int32_t i = 0; i <= np && i <= kMaxMotConverti; i++) {
            const UniChar c = propre[i];
            motPrecedent[i] = (c >= 'A' && c <= 'Z') ? UniChar(c + 32) : c;
        }
        // The cells are static and overwritten by the next word, so the context needs its own
        // copy.
        Copie(phonemesPrecedents, cellules, kTailleCellulesMot);
    }

    SyllabeChanson* s = premiere;
    // The last syllable of the word; s is held at it, so surplus hyphens cannot move past the
    // caller's syllables.
    SyllabeChanson* const fin = premiere + (nbSyllabes > 0 ? nbSyllabes - 1 : 0);
    UniChar tampon[kMaxMotChanson + 1];
    int32_t lt = 0;
    // Liaison phonemes go in the buffer first and so begin the word's first syllable.
    for (int32_t i = 0; liaison[i] != 0 && lt < kMaxMotChanson; i++) tampon[lt++] = liaison[i];
    tampon[lt] = 0;
    bool debutMot = true;
    // Index into the cells. It has to advance once for each character kept in propre, or the
    // following letters read the wrong phonemes.
    int32_t slot = 0;
    auto ajoute = [&](UniChar c) {
        if (lt < kMaxMotChanson) tampon[lt++] = c;
        tampon[lt] = 0;
    };
    // The phonemes must go in before the note: AddNoteToPhoneme writes to the last Phonexa
    // syllable, and its duration is the share that AddPhonemeToPhrase returns.
    auto vide = [&]() {
        const int32_t d = AddPhonemeToPhrase(chanson, tab, langue, tampon, s, debutMot, fusion);
        AddNoteToPhoneme(tab, s, d);
        lt = 0;
        tampon[0] = 0;
    };
    for (int32_t i = 0; i < n; i++) {
        const UniChar c = w[i];
        if (c == '-') {
            // A literal on a syllable that gave no phonemes still needs a non-empty buffer to be
            // flushed; the placeholder is overwritten by the converted literal.
            if (lt == 0 && PorteLiteral(s)) ajoute('~');
            if (lt > 0) vide();
            else if (s < fin || i == n - 1) AddNoteToPhoneme(tab, s, s->dureeMs);
            if (s < fin) s++;
            debutMot = false;
        } else if (c == '*' || c == '~') {
            if (c == '~') slot++;
            // A hold adds a note and no phonemes. For "la" followed by "*" the word is "la-*": the
            // hyphen flushes "la" with the first note, then the star puts the second note on that
            // same Phonexa syllable.
            AddNoteToPhoneme(tab, s, s->dureeMs);
            if (s < fin) s++;
            // The character after a hold is normally the joining hyphen. The syllable has already
            // been advanced, so it is skipped here, or the hyphen would add another note; a
            // skipped letter still uses up its cell.
            if (i + 1 < n) {
                i++;
                if (!EstRetire(w[i])) slot++;
            }
            debutMot = false;
        } else if (IsPonctuation(c) != 0) {
            // Flushed first so that the group ends on the syllable just completed and not on the
            // one before it.
            if (lt > 0) vide();
            FinDeGroupe(tab);
        } else if (c != '\'') {
            // Letters past the converter's limit have no cell and are passed over.
            const UniChar* cellule = slot < np ? cellules + slot * kTailleCellule : nullptr;
            slot++;
            if (cellule == nullptr) continue;
            if (cellule[0] == ' ') {
                // A blank cell is a silent letter. With a literal it still marks the buffer as
                // non-empty, so a syllable of silent letters gets flushed and its literal used.
                if (PorteLiteral(s)) ajoute('$');
            } else {
                for (int k = 0; k < kTailleCellule && cellule[k] != ' ' && cellule[k] != 0; k++) ajoute(cellule[k]);
            }
        }
    }
    // The last syllable has no hyphen behind it to flush it.
    if (lt > 0) vide();
    if (SyllabePhonexa* p = Derniere(tab)) p->finMot = 1;
    return 1;
}

// Gathers syllable texts into words, with "-" at each join, and hands a word to ValideMotChanson
// at a separator, when it grows past kMotChansonCoupe at a join, or at the end of the text.
// Returns 0 if a conversion inside the loop fails or nothing was produced.
short ConstruitSyllabesPhonexa(Chanson* chanson, SyllabeChanson* syllabes, int32_t nombre, TableauSyllabesPhonexa* tab)
{
    tab->nb = 0;
    static EtatMots e;
    // The state is static; without this the last word of one song would serve as context for the
    // first word of the next.
    std::memset(&e, 0, sizeof e);
    e.chanson = chanson;
    e.tab = tab;
    e.syllabes = syllabes;
    e.nombre = nombre;
    bool enMot = false;
    bool motCommence = false;
    bool fusionSuivante = false;
    // premiere is the word's first sung syllable and s counts the syllables finished since. While
    // syllable i is being read the word spans s + 1 syllables; before it is read, or after the
    // loop, it spans s.
    int32_t premiere = 0;
    int32_t s = 0;
    auto valide = [&](int32_t i, int32_t nb) -> short {
        const short r = ValideMotChanson(chanson, tab, syllabes[i].langue, &syllabes[premiere], nb, e.mot,
                                         e.motPrecedent, e.motSuivant, e.phonemesPrecedents, fusionSuivante);
        return r;
    };
    for (int32_t i = 0; i < nombre; i++) {
        UniChar texte[kTailleTexteSyllabe + 1];
        Copie(texte, syllabes[i].texte, kTailleTexteSyllabe + 1);
        const int32_t n = Longueur(texte);
        if (n > 0) {
            bool ponctuation = false, separateurs = true;
            for (int32_t j = 0; j < n; j++) {
                if (IsPonctuation(texte[j]) != 0) ponctuation = true;
                if (!EstSeparateur(texte[j])) separateurs = false;
            }
            // Text made of separators with punctuation among them has its first character
            // replaced, while a lone space or apostrophe is left alone.
            if (ponctuation && separateurs) texte[0] = '\\';
        }
        for (int32_t j = 0; j < n; j++) {
            const UniChar c = texte[j];
            if (!enMot) {
                enMot = true;
                motCommence = true;
                e.lm = 0;
                e.mot[0] = 0;
                s = 0;
                premiere = i;
            }
            if (!EstSeparateur(c)) {
                // A hyphen inside the text with no letters gathered yet has nothing to join, so
                // the word restarts at this syllable.
                if (c == '-' && e.lm == 0 && j != 0) {
                    premiere = i;
                    s = 0;
                    continue;
                }
                // The first character of a further syllable continues the word: "chan" then "son"
                // becomes "chan-son". No hyphen is added if one is there already or if the text
                // brings its own, since a doubled hyphen would advance ValideMotChanson by two
                // syllables.
                if (j == 0 && e.lm > 0 && e.mot[e.lm - 1] != '-' && (c != '-' || n == 1)) {
                    if (e.lm >= kMotChansonCoupe) {
                        // A long word ends at the join, before this syllable, which begins the next.
                        AjouteAuMot(&e, '-');
                        // Searching from i - 1 makes this syllable itself the following word;
                        // likewise the count passed next is s, which leaves it out.
                        MotSuivantApres(&e, i - 1);
                        if (valide(i, s) == 0) return 0;
                        fusionSuivante = false;
                        e.lm = 0;
                        e.mot[0] = 0;
                        s = 0;
                        premiere = i;
                    } else {
                        AjouteAuMot(&e, '-');
                    }
                }
                AjouteAuMot(&e, c);
                if (c == '-' && e.lm >= kMotChansonCoupe) {
                    MotSuivantApres(&e, i);
                    if (valide(i, s + 1) == 0) return 0;
                    fusionSuivante = false;
                    enMot = false;
                }
                continue;
            }
            if (c != '\'') {
                // The separator stays in the word so that ValideMotChanson sees the punctuation
                // and closes the group; trailing spaces are trimmed there.
                AjouteAuMot(&e, c);
                MotSuivantApres(&e, i);
            } else {
                int32_t k = 0;
                // After an apostrophe the next word lies in the same text: for "l'a" the word is
                // "l" and the following one "a".
                for (int32_t m = j + 1; m < n && !EstSeparateur(texte[m]) && k < kTailleTexteSyllabe; m++)
                    e.motSuivant[k++] = texte[m];
                e.motSuivant[k] = 0;
            }
            if (valide(i, s + 1) == 0) return 0;
            // Makes the next word's first phonemes join this sung syllable's Phonexa syllable. A
            // syllable after that has a different index and starts its own.
            fusionSuivante = c == '\'';
            if (IsPonctuation(c) != 0) {
                e.motPrecedent[0] = 0;
                e.phonemesPrecedents[0] = 0;
            }
            enMot = false;
        }
        // A spoken syllable's Phonexa syllables keep within its own duration.
        if (syllabes[i].parle != 0) {
            int32_t k = 0, somme = 0;
            while (k < tab->nb && tab->syllabes[tab->nb - 1 - k].idSyllabe == uint16_t(IndexSyllabe(&syllabes[i]))) {
                somme += tab->syllabes[tab->nb - 1 - k].dureeMs;
                k++;
            }
            const int32_t d = syllabes[i].dureeMs;
            if (k > 0 && d < somme) {
                // Scaled in proportion: 300 and 200 ms in a syllable of 400 ms become 240 and 160.
                for (int32_t m = tab->nb - k; m < tab->nb; m++)
                    tab->syllabes[m].dureeMs = int32_t(float(tab->syllabes[m].dureeMs) * float(d) / float(somme));
            }
        }
        s++;
    }
    // A word still open has no separator to close it. s was already advanced at the end of the
    // loop, so it is the full count.
    if (motCommence && enMot) {
        e.motSuivant[0] = 0;
        ValideMotChanson(chanson, tab, syllabes[nombre - 1].langue, &syllabes[premiere], s, e.mot, e.motPrecedent,
                         e.motSuivant, e.phonemesPrecedents, fusionSuivante);
    }
    if (tab->nb == 0) return 0;
    FinDeGroupe(tab);
    return 1;
}

// Finds the silence before each syllable as the distance from the end of the frames laid so far to
// its written start. Measuring from the running total, not from the previous syllable, lets
// rounding losses and ignored short gaps be made up at a later gap instead of piling up.
void CalculeTempsSyllabes(TableauSyllabesPhonexa* tab)
{
    int32_t t = 0;
    for (int32_t i = 0; i < tab->nb; i++) {
        SyllabePhonexa& p = tab->syllabes[i];
        p.debutFrames = t;
        p.silenceMs = int32_t(float(p.debutMs) - CvtDureeChantToMs(float(t)));
        // Also covers a syllable that starts before the previous one has ended, where the gap is
        // negative.
        if (p.silenceMs < kSilenceMinMs) p.silenceMs = 0;
        t += int32_t(CvtMsToDureeChant(float(p.dureeMs))) + int32_t(CvtMsToDureeChant(float(p.silenceMs)));
    }
}

namespace {

// The frames an onset takes from the gap before its syllable, then from the free end of the
// syllable before it, so that the consonants before a vowel are sung ahead of the beat.
void EmprunteAttaques(TableauSyllabesPhonexa* tab)
{
    for (int32_t i = 0; i < tab->nb; i++) {
        SyllabePhonexa& p = tab->syllabes[i];
        int32_t a = p.partAvant;
        if (a == 0) continue;
        // Lengthens the syllable at its front while its end stays put: a first note at 1000 ms
        // lasting 500, moved by 40, starts at 960 and lasts 540.
        auto deplace = [&p](int32_t frames) {
            p.dureeFrames += frames;
            if (p.nbNotes > 0) {
                const int32_t ms = int32_t(CvtDureeChantToMs(float(frames)));
                p.notes[0].dureeMs += ms;
                p.notes[0].debutMs -= ms;
            }
        };
        // For an onset of 30 frames with 20 of silence before it, 20 come from the silence and the
        // other 10 are sought in the previous syllable.
        const int32_t m = a < p.silenceFrames ? a : p.silenceFrames;
        if (m > 0) {
            p.silenceFrames -= m;
            deplace(m);
        }
        if (m >= a || i == 0) continue;
        a -= m;
        SyllabePhonexa& q = tab->syllabes[i - 1];
        // What the previous syllable has beyond its own parts. Its phonemes are not shortened, so
        // the onset may get less than it asked for.
        const int32_t libre = q.dureeFrames - (q.partAvant + q.partNoyau + q.partApres + q.partApresInferieure);
        if (libre <= 0) continue;
        const int32_t m2 = a < libre ? a : libre;
        q.dureeFrames -= m2;
        deplace(m2);
    }
}

// A copy of the element array whose elements own copies of their notes.
bool CopieElements(const TableauElementsPhoneme& source, TableauElementsPhoneme* copie)
{
    InitTableauElements(copie);
    for (int32_t i = 0; i < source.nb; i++) {
        // The plain copy still points at the source's notes; they are replaced by a duplicate so
        // that the two arrays can be released separately.
        ElementPhoneme e = source.elements[i];
        if (e.nbNotes > 0 && e.notes != nullptr) {
            e.notes = reinterpret_cast<NoteChanson*>(DupPtr(e.notes, uint32_t(sizeof(NoteChanson)) * uint32_t(e.nbNotes)));
            if (e.notes == nullptr) return false;
        } else {
            e.notes = nullptr;
        }
        if (!AjouteElementPhoneme(copie, e)) return false;
    }
    return true;
}

// The largest chord found in the notes decides how many voices are made: at least 1, at most
// kMaxVoixChant.
int16_t VoixMaxChanson(const TableauElementsPhoneme& t)
{
    int16_t n = 1;
    for (int32_t i = 0; i < t.nb; i++)
        for (int16_t j = 0; j < t.elements[i].nbNotes; j++)
            if (t.elements[i].notes != nullptr && t.elements[i].notes[j].nbVoix > n) n = t.elements[i].notes[j].nbVoix;
    return n > kMaxVoixChant ? int16_t(kMaxVoixChant) : n;
}

VoixParam CopieParametres(const VoixParam* params)
{
    VoixParam v = *params;
    v.fragmentsUser = nullptr;  // the voice holds the singer's fragments; the copy owns none
    return v;
}

// Voice k keeps its own pitch of each note in the first slot; a note it does not sing is silent,
// unless the element sings on several notes, where it follows the first voice.
void PrepareVoix(Chanson* c, int16_t k)
{
    ChansonVoix& v = c->voices[k];
    // parwave_init works on klatt_global, so the voice's starting state is a snapshot taken
    // straight after it. A choir size below 1 is raised to 1, the smallest it accepts.
    parwave_init(int16_t(v.params.TailleChoeur < 1 ? 1 : v.params.TailleChoeur), int16_t(v.params.DephasageChoeur));
    v.synthState = klatt_global;
    const TableauElementsPhoneme& premiers = c->voices[0].elements;
    for (int32_t i = 0; i < v.elements.nb; i++) {
        ElementPhoneme& e = v.elements.elements[i];
        if (e.notes == nullptr) continue;
        for (int16_t j = 0; j < e.nbNotes; j++) {
            NoteChanson& n = e.notes[j];
            // In a three-note chord voice 2 moves frequence[2] into slot 0. From then on the voice
            // has one pitch per note, and nbVoix is 1 or 0 for sung or silent.
            if (k < n.nbVoix) {
                n.frequence[0] = n.frequence[k];
                for (int m = 0; m < 3; m++) n.velocite[0][m] = n.velocite[k][m];
                n.nbVoix = 1;
            } else {
                n.frequence[0] = 0.0f;
                for (int m = 0; m < 3; m++) n.velocite[0][m] = 0;
                n.nbVoix = 0;
            }
        }
    }
    // An element counts as silent by its first note alone, whatever its later notes are.
    auto muet = [](const ElementPhoneme& e) { return e.notes == nullptr || e.nbNotes < 1 || e.notes[0].nbVoix == 0; };
    for (int32_t i = 1; i < v.elements.nb; i++) {
        ElementPhoneme& e = v.elements.elements[i];
        ElementPhoneme& avant = v.elements.elements[i - 1];
        if (!muet(e) && e.nbNotes > 1 && i < premiers.nb && premiers.elements[i].notes != nullptr) {
            const ElementPhoneme& p = premiers.elements[i];
            for (int16_t j = 0; j < e.nbNotes && j < p.nbNotes; j++) {
                if (e.notes[j].nbVoix != 0) continue;
                e.notes[j].frequence[0] = p.notes[j].frequence[0];
                e.notes[j].nbVoix = 1;
            }
        }
        // A silence in this voice splits its phrases: the element after it opens one and the
        // element before it closes one. Element 0 is outside the loop and has its start mark from
        // TraiteChanson.
        if (muet(avant)) e.debutPhrase = 1;
        if (muet(e) && !muet(avant)) avant.finPhrase = 1;
    }
}

}  // namespace

// Runs the passes in order: words, timing, sizes, borrowed onsets, elements by group, then chord
// voices. Expects c with its voice loaded and voiceCount at 1. On success the syllables and
// silences belong to c; on failure both are released here, while elements already made stay in c
// for LibereChanson.
short TraiteChanson(PorteeHandle, const VoixParam* params, SyllabeChanson* syllabes, int32_t nombre, Chanson* c)
{
    TableauSyllabesPhonexa tab = {nullptr, 0, 0};
    if (ConstruitSyllabesPhonexa(c, syllabes, nombre, &tab) == 0) {
        LibereTableauSyllabes(&tab);
        return 0;
    }
    CalculeTempsSyllabes(&tab);
    for (int32_t i = 0; i < tab.nb; i++) CalculeTailleSyllabe(&c->voice, &tab.syllabes[i]);
    CorrigeSyllabeNonEtirables(&c->voice, tab.syllabes, tab.nb, syllabes);
    EmprunteAttaques(&tab);

    TableauElementsPhoneme* elements = &c->voices[0].elements;
    // The silence before each group, by the index of its first element (grown with the elements).
    int32_t* silences = nullptr;
    int32_t capaciteSilences = 0;
    bool echec = false;
    int32_t groupe = 0;
    for (int32_t g = 0; g < tab.nb && !echec;) {
        groupe++;
        // A group runs to the first syllable marked finGroupe, or to the last syllable of the
        // song.
        int32_t fin = g;
        while (fin < tab.nb - 1 && tab.syllabes[fin].finGroupe == 0) fin++;
        for (int32_t i = g; i <= fin; i++) {
            SyllabePhonexa& p = tab.syllabes[i];
            if (p.finGroupe != 0 || p.nbNotes < 2) continue;
            // Each note is stretched or cut to reach the next one's start. Starts at 0, 500 and
            // 1200 ms with a last note of 300 give 500, 700 and 300, and 1500 for the syllable.
            // The group's last syllable keeps its own durations.
            for (int16_t j = 0; j + 1 < p.nbNotes; j++) p.notes[j].dureeMs = p.notes[j + 1].debutMs - p.notes[j].debutMs;
            const NoteChanson& der = p.notes[p.nbNotes - 1];
            p.dureeMs = der.debutMs + der.dureeMs - p.notes[0].debutMs;
        }
        const int32_t avant = elements->nb;
        int32_t silence = 0;
        const int32_t r = SyllabesPhonexaToElementsPhoneme(&c->voice, &tab.syllabes[g], fin - g + 1, fin >= tab.nb - 2,
                                                           elements, &silence);
        if (elements->nb > avant) {
            // Every element of a group carries its number: the envelope runs over a group.
            for (int32_t i = avant; i < elements->nb; i++) elements->elements[i].groupe = groupe;
            ElementPhoneme& e = elements->elements[avant];
            (void)r;
            // The size of the group is stored on its first element, held to the 16-bit range.
            e.nbGroupe = int16_t(elements->nb - avant > 32767 ? 32767 : elements->nb - avant);
            if (elements->nb > capaciteSilences) {
                const int32_t capacite = elements->nb + kPasTableauElements;
                // Cleared memory, so that elements which do not begin a group read a silence of 0.
                auto* nouveau = reinterpret_cast<int32_t*>(NewPtrMemClear(uint32_t(capacite) * 4u, kTagSilences));
                if (nouveau == nullptr) {
                    echec = true;
                    break;
                }
                if (silences != nullptr) std::memcpy(nouveau, silences, size_t(capaciteSilences) * 4u);
                DisposePtrMem(silences);
                silences = nouveau;
                capaciteSilences = capacite;
            }
            silences[avant] = silence;
        }
        g = fin + 1;
    }
    if (echec || elements->nb == 0) {
        DisposePtrMem(silences);
        LibereTableauSyllabes(&tab);
        return 0;
    }
    // Set before the voices are copied, so that the chord voices inherit both marks.
    elements->elements[0].debutPhrase = 1;
    elements->elements[elements->nb - 1].finPhrase = 1;
    c->elementCount = elements->nb;
    c->silencesAvant = silences;
    c->syllabes = tab.syllabes;
    c->nbSyllabes = tab.nb;

    const int16_t voix = VoixMaxChanson(*elements);
    while (c->voiceCount < voix) {
        ChansonVoix& v = c->voices[c->voiceCount];
        // This copies voice 0's element pointers as well; CopieElements starts by resetting the
        // table, so the voices do not share an array.
        v = c->voices[0];
        if (!CopieElements(*elements, &v.elements)) {
            LibereTableauElements(&v.elements);
            // Running out of memory leaves the song with the voices made so far. voiceCount rises
            // only after a full copy, because LibereChanson releases that many voices.
            break;
        }
        v.params = CopieParametres(params);
        c->voiceCount++;
    }
    // Must wait until the copies are made: PrepareVoix reduces voice 0's notes to a single pitch,
    // and a copy taken afterwards would have lost the chord.
    for (int16_t k = 0; k < c->voiceCount; k++) PrepareVoix(c, k);
    return 1;
}

// Prepares a song and queues it for later rendering. Returns the number of chord voices, or 0 if
// the input is empty, the voice cannot be loaded, or building or queueing fails.
int16_t SingJoueChanson(PorteeHandle staff, const VoixParam* params, int32_t, SyllabeChanson* syllabes, int32_t nombre)
{
    if (params == nullptr || syllabes == nullptr || nombre <= 0) return 0;
    // These settings go in before TraiteChanson, since PrepareVoix copies klatt_global into the
    // voices.
    klatt_global.outputGain = params->amplificationVoix * 0.85f;
    klatt_global.sampleRate = kKlattFrequenceEchantillon;
    klatt_global.samplesPerFrame = kKlattEchantillonsParFrame;
    klatt_global.clipping = params->clipping;
    klatt_global.openRatio = params->open_ratio;
    klatt_global.transitionUnit = kKlattUniteTransition;

    // Static and cleared on each call, so pointers from the previous song, now owned by the list,
    // are forgotten and not released.
    static Chanson c;
    std::memset(&c, 0, sizeof c);
    c.voiceCount = 1;
    c.staff = staff;
    InitVoixChanteur(&c.voice);
    ChansonVoix& v = c.voices[0];
    v.params = CopieParametres(params);
    if (!ChargeVoixChanteur(&c.voice, params, params->voixTest != 0 ? "test.ktv" : nullptr)) {
        Collapse("Can't find data voice");
        DisposeVoixChanteur(&c.voice);
        return 0;
    }
    InitTableauElements(&v.elements);
    v.spoken = (staff != nullptr && (*staff)->typePortee == kPorteeParole) ? 1 : 0;
    InitEnveloppeChant(&v.enveloppe, params);
    InitVoixFrames(&v.frames);
    // 0 is a valid curve index, so -1 stands for no curve.
    c.staffPitchCurve = -1;
    c.scorePitchCurveIndex = -1;
    if (staff != nullptr) {
        c.staffPitchCurve = CvtTypeCourbeEnIndex(staff, FourCC('F', 'r', 'e', 'q'));
        PorteeHandle porteeCourbe = nullptr;
        int32_t index = -1;
        if ((*staff)->partition != nullptr &&
            CvtTypeCourbeGlobaleEnIndex((*staff)->partition, FourCC('F', 'r', 'e', 'q'), &porteeCourbe, &index) != 0) {
            c.scorePitchCurveStaff = porteeCourbe;
            c.scorePitchCurveIndex = index;
        }
    }
    c.hasPitchCurve = (c.staffPitchCurve >= 0 || c.scorePitchCurveIndex >= 0) ? 1 : 0;

    int16_t resultat = 0;
    // Once queued, the list's copy owns the arrays and c must not be released; after either
    // failure c is still the owner.
    if (TraiteChanson(staff, params, syllabes, nombre, &c) != 0 && AjouteChansonEnAttente(c)) {
        resultat = c.voiceCount;
    } else {
        LibereChanson(&c);
    }
    LibereDico();
    return resultat;
}

// Stores a plain copy of the record and so takes over what it points to; on false the caller keeps
// it. Growing moves the songs, so a pointer into the list does not survive an addition.
bool AjouteChansonEnAttente(const Chanson& c)
{
    ListeChansons& l = tab_super_deffered;
    if (l.nb == l.capacite) {
        const int32_t capacite = l.capacite + 1;
        auto* nouveau = reinterpret_cast<Chanson*>(NewPtrMem(uint32_t(sizeof(Chanson)) * uint32_t(capacite), kTagChansons));
        if (nouveau == nullptr) return false;
        if (l.nb > 0) std::memcpy(nouveau, l.chansons, sizeof(Chanson) * size_t(l.nb));
        DisposePtrMem(l.chansons);
        l.chansons = nouveau;
        l.capacite = capacite;
    }
    l.chansons[l.nb++] = c;
    return true;
}

// Releases what the song owns but not the record itself, nor its place in the list. Pointers and
// counts are reset, so the voice loop finds nothing on a second call.
void LibereChanson(Chanson* c)
{
    DisposeVoixChanteur(&c->voice);
    for (int16_t k = 0; k < c->voiceCount && k < kMaxVoixChant; k++) {
        DisposeTimbrexRuntime(&c->voices[k].frames.timbrex);
        LibereTableauElements(&c->voices[k].elements);
    }
    DisposePtrMem(c->syllabes);
    c->syllabes = nullptr;
    c->nbSyllabes = 0;
    DisposePtrMem(c->silencesAvant);
    c->silencesAvant = nullptr;
    c->voiceCount = 0;
    c->elementCount = 0;
}
