/*
 * Turns the lyrics and notes of one staff into a handle of SyllabeChanson records for the singer.
 * CvtPorteeParoleToSyllabes resets the state kept between syllables, then takes the spoken path
 * (one record for each measure played) or the sung one (lyrics cut slot by slot and matched to
 * notes). Both paths hand their text to AjouteSyllabeChanson, which reads the bracketed commands,
 * cleans the text and appends one record, or several when a bend, grace notes or a trill split the
 * syllable. Language, choir and the way the last text ended carry over from one syllable to the
 * next, so syllables must be added in singing order.
 */
#include "singing/language/syllables.h"

#include "platform/core/errors.h"
#include "platform/core/notation_hooks.h"
#include "platform/graphics/big_rect.h"
#include "platform/graphics/zoom.h"
#include "playback/performance/dynamics.h"
#include "playback/performance/ornaments.h"
#include "playback/performance/repeat_staves.h"
#include "score/conversions/millisecond_tables.h"
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/effect_records.h"
#include "score/editing/links.h"
#include "score/repeats/played_measures.h"
#include "score/upcalls.h"
#include "singing/language/punctuation.h"
#include "singing/language/scat.h"
#include "singing/language/syllables_utf.h"
#include "toolbox/graphics/text_runs.h"
#include "singing/lyrics/karaoke_slots.h"
#include "singing/lyrics/staff_texts.h"
#include "singing/lyrics/text_lines.h"
#include "singing/singer/singer_params.h"
#include "text/charsets/charsets.h"
#include "text/charsets/unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The position of a word is the language number stored in a syllable: "[!us]" gives 4, "[!latin]"
// gives 5. Moving or inserting an entry therefore renumbers the languages after it.
const char* const CommandeVoixLangage[kNbCommandesLangage] = {
    "inc", "frnord", "frsud", "gb", "us", "latin", "espa", "ita", "fin", "jap", "de", "oc",
};

// Whether the last text handed to AjouteSyllabeChanson ended with a space, '-' or '_'. While
// false, the next text gets a space in front, so that two words don't run together.
bool isLastCarSkip = true;

namespace {
// The choir set by the last "[choir:n]" command of the staff being converted.
int16_t gChoeur = 0;
// The signed number read from the command, held within -32767 to 32767. gChoeur only becomes 1 to
// tell that a command was met; both are copied into each later syllable until the next staff.
int16_t gTailleChoeur = 0;
}  // namespace

// Must run before the first syllable of a staff, otherwise the choir of the staff converted before
// would still apply.
void DebutSyllabesPortee()
{
    // True at the start, so that the first syllable gets no space in front.
    isLastCarSkip = true;
    gChoeur = gTailleChoeur = 0;
}

// Compares at most n characters without regard to case. A null pointer or an n of zero or less
// gives -1, so an empty comparison counts as different. Each byte of `texte` is taken as one
// character, which suits ASCII keywords but not UTF-8 accents.
short UnicodeStrnCmp(const uint16_t* unicode, const char* texte, int32_t n)
{
    if (unicode == nullptr || texte == nullptr || n <= 0) return -1;
    for (int32_t i = 0; i < n; i++) {
        const uint16_t a = UnicodeCharMajuscule(unicode[i]);
        const uint16_t b = UnicodeCharMajuscule(uint8_t(texte[i]));
        if (a != b) return a < b ? -1 : 1;
        // Both strings end here together, since the characters were just found equal.
        if (a == 0) return 0;
    }
    return 0;
}

// No count is stored anywhere: it comes from the handle's size, which must therefore stay a whole
// number of records. A null handle counts as empty.
int32_t NbSyllabesChanson(Handle h)
{
    return h != nullptr ? int32_t(GetTailleHandle(h) / sizeof(SyllabeChanson)) : 0;
}

namespace {

// The longest syllable text kept, without its terminating 0.
constexpr size_t kMaxTexteSyllabe = kTailleTexteSyllabe - 1;
// The longest literal phoneme string, without its terminating 0.
constexpr size_t kMaxPhonemes = kTaillePhonemesSyllabe - 1;
// Ornament pieces shorter than this are lengthened to it.
constexpr int32_t kPieceMinMs = 20;
// At most this many pieces per syllable: a trill of very short steps on a long note stays bounded.
constexpr int kMaxPiecesOrnement = 512;

// The same three characters CoupeSyllabe cuts at; they stay at the end of the cut text, which is
// how the next syllable learns that a separator was there.
bool IsSautSyllabe(uint16_t c) { return c == ' ' || c == '-' || c == '_'; }

// Stops at the size of the record's text field, so a text without its terminating 0 is not read
// beyond it.
size_t LongueurUnicode(const uint16_t* t)
{
    size_t n = 0;
    while (n < kTailleTexteSyllabe && t[n] != 0) n++;
    return n;
}

// Replaces the whole text, cut to the room of the record. Each byte becomes one UTF-16 unit, so
// the argument must be plain ASCII such as "*" or "@ ".
void CopieTexte(SyllabeChanson* s, const char* ascii)
{
    size_t k = 0;
    for (; ascii[k] != 0 && k < kMaxTexteSyllabe; k++) s->texte[k] = uint8_t(ascii[k]);
    s->texte[k] = 0;
}

void AjoutePhonemes(std::string* phonemes, const char* ajout)
{
    // Literal phonemes are capped at their record's room, whatever the commands and spelled
    // capitals of one syllable add up to.
    for (size_t k = 0; ajout[k] != 0 && phonemes->size() < kMaxPhonemes; k++) phonemes->push_back(ajout[k]);
}

// 0xDF is 'ß', which CvtNoteIsoleeSelonLangue accepts besides A to Z.
bool IsMajusculeEpelable(uint16_t c) { return (c >= 'A' && c <= 'Z') || c == 0xDF; }

// Appends a record to the handle; false when memory fails.
bool AjouteEnregistrement(Handle syllabes, const SyllabeChanson& s)
{
    // Read before the resize, because the count is derived from the size.
    const int32_t n = NbSyllabesChanson(syllabes);
    if (RetailleHandle(syllabes, int32_t((size_t(n) + 1) * sizeof(SyllabeChanson))) == 0) return false;
    // The address is taken after the resize, which can move the block; a pointer to a record held
    // across this call is no longer valid.
    SyllabeChanson* t = SyllabesChanson(syllabes);
    t[n] = s;
    return true;
}

// The first sign of the chord sign i belongs to.
int32_t DebutAccord(PorteeHandle staff, int32_t i)
{
    // kFlagAccord on a sign ties it to the one after it, hence the look at i - 1. With the flag on
    // signs 4 and 5, sign 6 leads back to 4.
    const Signe* signes = *(*staff)->signes;
    while (i > 0 && (signes[i - 1].flags & kFlagAccord) != 0) i--;
    return i;
}

// The sign before the chord of sign i: 1 a note, 0 a rest or other sign, -1 none.
int SignePrecedentEstNote(PorteeHandle staff, int32_t i)
{
    // The caller only tests for 0, so an index out of range and the start of the staff (-1) are
    // handled like a note before.
    if (staff == nullptr || i < 0 || i >= (*staff)->nbSignes) return -1;
    const int32_t debut = DebutAccord(staff, i);
    if (debut == 0) return -1;
    // A negative pitch marks a sign that is not a note.
    return (*(*staff)->signes)[debut - 1].hauteur >= 0 ? 1 : 0;
}

// The pieces an ornamented syllable is sung in.
class Emetteur {
public:
    // The model's length is the time to share out: the pieces together never last longer than the
    // syllable they replace.
    Emetteur(Handle syllabes, SyllabeChanson modele) : syllabes_(syllabes), s_(modele), reste_(modele.dureeMs) {}
    int32_t Reste() const { return reste_; }
    // Adds the next piece, cut to the time left, and moves the start of the following one. For a
    // syllable of 500 ms, pieces of 200 and 400 ms come out as 200 and 300, and a third adds
    // nothing. `decalage` is in cents from the voices' pitches.
    void Emet(int32_t duree, int16_t decalage, int16_t transition = -1)
    {
        if (pieces_ >= kMaxPiecesOrnement || duree <= 0) return;
        duree = std::min(duree, reste_);
        if (duree <= 0) return;
        SyllabeChanson p = s_;
        p.index = int16_t(NbSyllabesChanson(syllabes_));
        p.dureeMs = duree;
        p.decalageCents = decalage;
        p.transition = transition;
        // Only the first piece carries the text; the others go on with its vowel, which "*" stands
        // for.
        if (pieces_ > 0) CopieTexte(&p, "*");
        AjouteEnregistrement(syllabes_, p);
        pieces_++;
        s_.debutMs += duree;
        reste_ -= duree;
    }
    int pieces() const { return pieces_; }

private:
    Handle syllabes_;
    SyllabeChanson s_;
    int32_t reste_;
    int pieces_ = 0;
};

// The trill's accidental mode for its kind.
short ModeAlterationTrille(int16_t code)
{
    // Gives the mode passed to GetDemiTonNoteDelta; codes outside 0x20 to 0x22 share mode 2.
    switch (code) {
    case 0x21:
        return 1;
    case 0x22:
        return 0;
    case 0x20:
        return 3;
    default:
        return 2;
    }
}

// A bend: the note held, then sliding to the bend's pitch offset and back. Lengths in 1/256 of a
// quarter note, times in tens of ms, the offset in cents.
bool EmetBend(Handle syllabes, const SyllabeChanson& s, const ParamEffet& effet, int32_t noireMs)
{
    // False sends the caller on to the grace notes and trill. A syllable with a bend returns true
    // and so does not get them.
    if (effet.effet1 == 0) return false;
    // Computed in 64 bits so that the products can't overflow; a negative quarter-note length
    // counts as 0.
    const int64_t f = std::max(noireMs, 0);
    // With a quarter note of 500 ms, a parameter of 128 gives 500 * 128 / 256 = 250 ms. The limit
    // of INT32_MAX / 4 keeps the sum g1 + d3 below within 32 bits.
    const int32_t d1 = int32_t(std::clamp<int64_t>(f * effet.paramEffet1[0] / 256, 0, INT32_MAX / 4));
    const int32_t g1 = std::max<int32_t>(effet.paramEffet1[1], 0) * 10;
    const int32_t d3 = int32_t(std::clamp<int64_t>(f * effet.paramEffet1[2] / 256, 0, INT32_MAX / 4));
    const int32_t g3 = std::max<int32_t>(effet.paramEffet1[3], 0) * 10;
    const int16_t p = effet.paramEffet1[4];
    Emetteur e(syllabes, s);
    // The hold at the written pitch. When it had to be lengthened to kPieceMinMs its transition is
    // 0 instead of the default -1. With neither a hold nor a slide the bend starts on its offset.
    if (d1 + g1 != 0) e.Emet(std::max(d1, kPieceMinMs), 0, d1 < kPieceMinMs ? 0 : -1);
    if (e.Reste() > 0) {
        // Slide and hold form one piece, and its transition is the part spent sliding, in percent:
        // a slide of 100 ms and a hold of 300 give a piece of 400 ms with transition 25. If the
        // syllable ends sooner the share is taken of the shortened piece and can pass 100, hence
        // the limit to 16 bits.
        const int32_t longueur = std::min(std::max(g1 + d3, kPieceMinMs), e.Reste());
        e.Emet(longueur, p, int16_t(std::min<int64_t>(int64_t(g1) * 100 / longueur, 32767)));
    }
    // The way back takes all the time left, so the pieces fill the syllable exactly.
    if (e.Reste() > 0) {
        const int32_t reste = e.Reste();
        e.Emet(reste, 0, int16_t(std::min<int64_t>(int64_t(g3) * 100 / reste, 32767)));
    }
    // A syllable without length yields no piece; its plain record is added so that its text is not
    // lost.
    if (e.pieces() == 0) AjouteEnregistrement(syllabes, s);
    return true;
}

// Grace notes and trill: the syllable sung in pieces. False when the record has neither.
bool EmetOrnements(PorteeHandle staff, int32_t indexSigne, Handle syllabes, const SyllabeChanson& s,
                   const ParamEffet& effet, int32_t noireMs)
{
    short nbAvant = 0, nbApres = 0;
    Signe avant[14], apres[14];
    // The first voice is the reference for the offsets. The sung path sorts voices from the
    // highest down, so this is the top note of the chord; 60 stands in when there is no voice.
    const int16_t touche = s.nbVoix > 0 ? s.voix[0].hauteur : 60;
    ConstruitTableauAppoggiaturesAJouer(&effet, s.dureeMs, noireMs, touche, &nbAvant, avant, &nbApres, apres);
    // The counts are held to the 14 places of the arrays before they serve as loop limits.
    nbAvant = std::clamp<short>(nbAvant, 0, 14);
    nbApres = std::clamp<short>(nbApres, 0, 14);
    ParamOrnements o;
    CvtParamEffetEnOrnements(&effet, &o);
    // Nothing has been added yet at this point, so the caller can still add the plain record.
    if (nbAvant == 0 && nbApres == 0 && o.trille == 0) return false;
    Emetteur e(syllabes, s);
    // Each grace note is sung for at least 1 ms, at its distance from the reference in cents:
    // pitch 62 against 60 gives 200.
    for (short k = 0; k < nbAvant; k++)
        e.Emet(std::max<int32_t>(avant[k].duree, 1), int16_t((avant[k].hauteur - touche) * 100));
    // The grace notes after the main one are measured first, because the main note must leave them
    // their time. With 400 ms left and 100 ms of them, it gets 300; if they need more than is left
    // it gets 0, which Emet passes over.
    int32_t apresTotal = 0;
    for (short k = 0; k < nbApres; k++) apresTotal += std::max<int32_t>(apres[k].duree, 0);
    int32_t principal = std::max<int32_t>(e.Reste() - apresTotal, 0);
    const Signe* signe = staff != nullptr && indexSigne >= 0 && indexSigne < (*staff)->nbSignes
                             ? &(*(*staff)->signes)[indexSigne]
                             : nullptr;
    // Without a trill, or without a sign to find the neighbouring note from, the main note is one
    // plain piece.
    if (o.trille == 0 || signe == nullptr) {
        e.Emet(principal, 0);
    } else {
        int ecart = GetDemiTonNoteDelta(staff, signe, indexSigne, 1, ModeAlterationTrille(effet.codeTrille), nullptr) -
                    signe->hauteur;
        // Without a spelling to step from, the prepared interval, or a whole tone.
        if (ecart == 0) ecart = o.intervalleTrille != 0 ? o.intervalleTrille : 2;
        // Held to two octaves either way, which also keeps the value within 16 bits.
        const int16_t decalageHaut = int16_t(std::clamp(ecart * 100, -2400, 2400));
        // The trill's period is in 1/256 of a quarter note: 64 with a quarter of 500 ms gives
        // steps of 125 ms. The minimum of 1 ms makes sure that the loop below advances.
        const int32_t pas = std::max<int32_t>(LMulDiv(noireMs, std::max<int16_t>(o.periodeTrille, 1), 256), 1);
        int32_t partie = principal;
        // longueurTrille is the percentage of the main note that is trilled; 0 or less trills it
        // all.
        if (o.longueurTrille > 0) partie = int32_t(int64_t(principal) * std::min<int16_t>(o.longueurTrille, 100) / 100);
        bool haut = o.trilleSurAuxiliaire != 0;
        int32_t fait = 0;
        // Only whole steps are taken. The loop stops 2 * kMaxVoixChant pieces before the limit, to
        // keep places for the last stretch and the grace notes that follow.
        while (pas <= partie - fait && e.pieces() < kMaxPiecesOrnement - 2 * kMaxVoixChant) {
            e.Emet(pas, haut ? decalageHaut : 0);
            fait += pas;
            haut = !haut;
        }
        // The rest of the main note is held on the pitch whose turn it is. For 1000 ms trilled at
        // 50 percent in steps of 125, four steps fill 500 ms and this piece lasts the other 500,
        // on the pitch the trill began with.
        e.Emet(principal - fait, haut ? decalageHaut : 0);
    }
    for (short k = 0; k < nbApres; k++)
        e.Emet(std::max<int32_t>(apres[k].duree, 1), int16_t((apres[k].hauteur - touche) * 100));
    return true;
}

}  // namespace

// Adds one syllable, in one or more records. `hauteurs` ends with a negative value, `velocites`
// holds three bytes for each voice, and null effects or velocities give 0 and 127. `*langue` is
// read and written back, so a language command stays in force for the syllables after it. The
// result is 1 on each path, also when nothing is added.
short AjouteSyllabeChanson(PorteeHandle staff, int32_t indexSigne, Handle syllabes, int32_t debutMs, int32_t numero,
                           const char* texte, int32_t dureeMs, const int16_t* hauteurs, const int16_t* valeursEffets,
                           const uint8_t* velocites, int32_t effet, int32_t noireMs, int32_t* langue)
{
    if (syllabes == nullptr) return 1;
    const bool parle = staff != nullptr && (*staff)->typePortee == kPorteeParole;
    // A sung syllable needs at least one pitch; a spoken one is accepted without.
    if (!parle && (hauteurs == nullptr || hauteurs[0] < 0)) return 1;

    SyllabeChanson s;
    // Clears the effects, phonemes and unused voices, which the code below fills only when there
    // is something to put there.
    std::memset(&s, 0, sizeof s);
    s.index = int16_t(NbSyllabesChanson(syllabes));
    s.transition = -1;
    s.debutMs = debutMs;
    s.numero = numero;
    s.dureeMs = dureeMs;
    s.parle = parle ? 1 : 0;
    // The limit is tested before the pitch is read, so a list with all kMaxVoixChant places filled
    // is not read beyond them.
    for (int v = 0; hauteurs != nullptr && v < kMaxVoixChant && hauteurs[v] >= 0; v++) {
        s.voix[v].hauteur = hauteurs[v];
        for (int k = 0; k < 3; k++) s.voix[v].velocites[k] = velocites != nullptr ? velocites[3 * v + k] : 127;
        s.voix[v].valeurEffet = valeursEffets != nullptr ? valeursEffets[v] : 0;
        s.nbVoix = int16_t(v + 1);
    }

    // References to the statics: a choir command changes them for this syllable and for those that
    // follow.
    int16_t& choeur = gChoeur;
    int16_t& tailleChoeur = gTailleChoeur;
    int32_t langueCourante = langue != nullptr ? *langue : 0;

    std::vector<uint16_t> source = VersUtf16(texte);
    // The space separates this text from a previous one that ended without a separator. An empty
    // text becomes a single space here, which is treated further down as an empty slot.
    if (!isLastCarSkip && (source.empty() || !IsSautSyllabe(source[0]))) source.insert(source.begin(), ' ');
    const size_t n = source.size();

    std::vector<uint16_t> sortie;
    std::string phonemes;
    // The length the output had after the last ']' or command: an opening bracket that starts no
    // command cuts the output back to it.
    size_t apresCrochet = 0;
    for (size_t i = 0; i < n; i++) {
        uint16_t c = source[i];
        // '*' is the mark for a vowel that goes on, so one typed in the lyrics must not reach the
        // record. The tests on neighbouring characters below still see the original ones, since
        // they read `source`.
        if (c == '*' || c == '_' || c == '^' || (c >= '0' && c <= '9')) c = ' ';
        if (c == ' ') {
            // A run of spaces, including characters just turned into spaces, is kept as one.
            if (!sortie.empty() && sortie.back() == ' ') continue;
            sortie.push_back(' ');
            continue;
        }
        if (c == '[') {
            size_t j = i + 1;
            if (j < n && source[j] == '$') j++;
            auto finCommande = [&](size_t k) {
                while (k < n && source[k] != ']') k++;
                return k;  // on the ']' (read next), or the end
            };
            bool commande = false;
            // The longest language word that matches wins. Nothing is asked of the characters
            // after it and case is ignored, so "[!USA]" selects "us", number 4. An unknown word is
            // no command and is read as text.
            if (j < n && source[j] == '!') {
                int trouve = -1;
                size_t longueurTrouvee = 0;
                for (int l = 0; l < kNbCommandesLangage; l++) {
                    const size_t lg = std::strlen(CommandeVoixLangage[l]);
                    if (j + 1 + lg <= n && UnicodeStrnCmp(source.data() + j + 1, CommandeVoixLangage[l], int32_t(lg)) == 0 &&
                        lg > longueurTrouvee) {
                        trouve = l;
                        longueurTrouvee = lg;
                    }
                }
                if (trouve >= 0) {
                    langueCourante = trouve;
                    commande = true;
                }
            } else if (j + 6 <= n && UnicodeStrnCmp(source.data() + j, "choir:", 6) == 0) {
                int valeur = 0;
                size_t k = j + 6;
                bool negatif = false;
                while (k < n && source[k] == ' ') k++;
                if (k < n && (source[k] == '-' || source[k] == '+')) negatif = source[k++] == '-';
                while (k < n && source[k] >= '0' && source[k] <= '9') {
                    // Capped at each digit, so a long number neither overflows nor exceeds 16
                    // bits: "[choir:-12]" gives -12 and "[choir:99999]" gives 32767. Without
                    // digits the size is 0, yet the choir is still marked as set.
                    valeur = std::min(valeur * 10 + (source[k] - '0'), 32767);
                    k++;
                }
                tailleChoeur = int16_t(negatif ? -valeur : valeur);
                choeur = 1;
                commande = true;
            } else if (j < n && source[j] == '#') {
                // A phoneme command replaces the phonemes gathered so far in this syllable, while
                // capitals spelled after it add to them. Characters of 0x100 and above are left
                // out, as the phonemes are stored in bytes.
                phonemes.clear();
                std::string ajout;
                for (size_t k = j + 1; k < n && source[k] != ']'; k++)
                    if (source[k] < 0x100) ajout.push_back(char(source[k]));
                AjoutePhonemes(&phonemes, ajout.c_str());
                commande = true;
            } else if (j < n && source[j] == '%') {
                // Recognised only so that its text is skipped and not sung.
                commande = true;
            }
            if (commande) {
                // `i` lands on the ']' and the loop steps past it. Without a closing bracket it
                // lands on n, and the rest of the text belongs to the command.
                i = finCommande(j);
                if (i < n) apresCrochet = sortie.size();
                continue;
            }
            // Not a command: the text is read as it stands, from what it was after the last ']'.
            phonemes.clear();
            sortie.resize(std::min(apresCrochet, sortie.size()));
            sortie.push_back(c);
            continue;
        }
        if (c == ']') {
            apresCrochet = sortie.size();
            continue;
        }
        // A capital is spelled only when another character follows and no letter touches it: the B
        // of "B. " qualifies, those of "Be" and "B-" do not. At the very end of the text it stays
        // an ordinary letter.
        if (IsMajusculeEpelable(c) && i + 1 < n) {
            const uint16_t suivant = source[i + 1];
            const bool seule = !IsLettreLatine(suivant) && suivant != '-' && suivant != '^' && suivant != '\'' &&
                               (i == 0 || !IsLettreLatine(source[i - 1]));
            if (seule) {
                const bool sequence = suivant == '.' || (suivant == ' ' && i + 2 < n && IsMajusculeEpelable(source[i + 2]));
                char sampa[16];
                // Uses the language as changed by a command earlier in the same text. When the
                // language has no spelling for the letter, it is kept as text.
                if (CvtNoteIsoleeSelonLangue(c, langueCourante, sampa, sequence)) {
                    AjoutePhonemes(&phonemes, sampa);
                    // The phonemes now carry the sound, so '@' replaces all the text gathered so
                    // far.
                    sortie.assign({'@'});
                    continue;
                }
            }
        }
        // A hyphen right after punctuation is dropped.
        if (c == '-' && !sortie.empty() && IsPonctuation(sortie.back())) continue;
        // The ligature (U+0152, U+0153) becomes two plain letters, "Oe" or "oe".
        if (c == 0x152 || c == 0x153) {
            sortie.push_back(c == 0x152 ? 'O' : 'o');
            sortie.push_back('e');
            continue;
        }
        sortie.push_back(c);
    }
    // Judged on the source and not on the cleaned text, where '_' has become a space and a '-' may
    // have been dropped.
    isLastCarSkip = n > 0 && IsSautSyllabe(source[n - 1]);
    if (n == 0) isLastCarSkip = false;
    s.langue = langueCourante;
    if (langue != nullptr) *langue = langueCourante;
    s.choeur = choeur;
    s.tailleChoeur = tailleChoeur;

    // At most kMaxTexteSyllabe units stay, which leaves the last place of the field for the
    // terminating 0.
    if (sortie.size() > kMaxTexteSyllabe - 1) {
        PlugTrace("Syllable too long: %zu characters", sortie.size());
        sortie.resize(kMaxTexteSyllabe);
    }
    for (size_t k = 0; k < sortie.size(); k++) s.texte[k] = sortie[k];
    s.texte[sortie.size()] = 0;
    // AjoutePhonemes holds the string to kMaxPhonemes, so it fits together with its 0.
    std::memcpy(s.phonemes, phonemes.c_str(), phonemes.size() + 1);

    const bool vide = sortie.empty() || (sortie.size() == 1 && sortie[0] == ' ');
    // Phonemes without any text get a placeholder. A lone space would be taken below for an empty
    // slot and replaced by a continued vowel.
    if (vide && !phonemes.empty()) CopieTexte(&s, "@ ");

    const ParamEffet* record = staff != nullptr && effet >= 0 && effet < (*staff)->nbParamEffets && (*staff)->paramEffets != nullptr
                                   ? reinterpret_cast<const ParamEffet*>(*(*staff)->paramEffets) + effet
                                   : nullptr;
    // A record marked `libre` counts as no effect.
    if (record != nullptr && record->libre) record = nullptr;
    if (record != nullptr) {
        // Packs two 16-bit parameters into one value, the first in the upper half: (1, -1) gives
        // 0x0001FFFF. The inner casts to uint16_t stop a negative second value from overwriting
        // the first.
        auto paire = [](int16_t a, int16_t b) { return (uint32_t(uint16_t(a)) << 16) | uint16_t(b); };
        if (record->effet2) {
            s.effets[0] = paire(record->paramEffet2[0], record->paramEffet2[1]);
            s.effets[1] = paire(record->paramEffet2[2], record->paramEffet2[3]);
        }
        if (record->effet3) {
            s.effets[2] = paire(record->paramEffet3[0], record->paramEffet3[1]);
            s.effets[3] = paire(record->paramEffet3[2], record->paramEffet3[3]);
        }
    }

    // An empty slot on a note: after a note (or at the start) the previous vowel goes on; after a
    // rest the silence is sung.
    if (!parle && s.texte[0] == ' ' && s.texte[1] == 0) {
        // Also true for -1: a syllable with nothing before it takes the continuation mark as well.
        if (SignePrecedentEstNote(staff, indexSigne) != 0) {
            const int32_t nb = NbSyllabesChanson(syllabes);
            if (nb > 0) {
                SyllabeChanson& p = SyllabesChanson(syllabes)[nb - 1];
                const size_t lg = LongueurUnicode(p.texte);
                // The previous text is closed with a space if it has none yet and there is room
                // for the space and the terminating 0.
                if (lg < kMaxTexteSyllabe - 1 && (lg == 0 || p.texte[lg - 1] != ' ')) {
                    p.texte[lg] = ' ';
                    p.texte[lg + 1] = 0;
                }
            }
            CopieTexte(&s, "*");
        } else {
            CopieTexte(&s, "@ ");
            std::snprintf(s.phonemes, sizeof s.phonemes, "+Q");
        }
    }

    // Just one of the three ways applies. The bend is tried first, then the grace notes and trill;
    // the plain record is added only when both answered false or the note has no effect record.
    if (record == nullptr ||
        (!EmetBend(syllabes, s, *record, noireMs) && !EmetOrnements(staff, indexSigne, syllabes, s, *record, noireMs)))
        AjouteEnregistrement(syllabes, s);
    return 1;
}

// The entry point for a whole staff. The handle returned belongs to the caller and can be null. A
// null staff takes the sung path, which answers null and a count of 0.
Handle CvtPorteeParoleToSyllabes(DialogPartition* document, PorteeHandle staff, int32_t* nombre)
{
    DebutSyllabesPortee();
    if (staff != nullptr && (*staff)->typePortee == kPorteeParole)
        return CvtPorteeParoleToSyllabesParlees(document, staff, nombre);
    return CvtPorteeParoleToSyllabesChantees(document, staff, nombre);
}

namespace {

// The staff's own singer settings, or the defaults when it has none or its block is too small to
// hold them. The reference can point into a handle, so callers copy what they need before calling
// anything that may move memory.
const VoixParam& ParametresChanteur(PorteeHandle staff)
{
    Handle h = (*staff)->chant.voixParam;
    if (h != nullptr && GetTailleHandle(h) >= sizeof(VoixParam)) return *reinterpret_cast<const VoixParam*>(*h);
    return VoixParamDefaut();
}

// An empty array of syllables.
Handle NewTableSyllabes()
{
    // Allocated with the size of one record and then emptied, so that the count derived from the
    // size starts at 0.
    Handle h = NewHandleMem(sizeof(SyllabeChanson), FourCC('P', 'a', 'r', 'o'));
    if (h != nullptr) RetailleHandle(h, 0);
    return h;
}

int32_t NbMesuresJoueesPartition(PartitionHandle score)
{
    // Without a table of played measures, each measure counts once.
    return (*score)->tabMesuresJouees != nullptr ? (*score)->nbMesuresJouees : (*score)->nbMesures;
}

// The cells of the lyrics line, kept while automatic lyrics stand in them.
struct CelluleGardee {
    short mesure;
    short passage;
    std::string texte;
    TextStyle style;
};

// Must run before the automatic lyrics are written, as they replace these cells. Cells without a
// text are not listed, so an empty result means that the line held nothing.
std::vector<CelluleGardee> GardeCellules(PorteeHandle staff)
{
    std::vector<CelluleGardee> r;
    PartitionHandle score = (*staff)->partition;
    const short passages = std::max<short>(1, (*staff)->nbLignesKaraoke);
    char buffer[kMaxTexteCellule + 1];
    for (short m = 0; m < (*score)->nbMesures; m++)
        for (short p = 0; p < passages; p++) {
            if (CvtCelluleKaraokeEnIndexTexte(staff, kLigneParoles, m, p) < 0) continue;
            CelluleGardee c{m, p, "", TextStyle{}};
            c.texte = GetTexteKaraokeCellule(staff, kLigneParoles, m, p, buffer, &c.style);
            r.push_back(c);
        }
    return r;
}

void RestaureCellules(PorteeHandle staff, const std::vector<CelluleGardee>& cellules)
{
    // Everything is cleared first, so automatic text also disappears from cells that were empty
    // before.
    DisposeTextesKaraoke(staff, kLigneParoles);
    for (const CelluleGardee& c : cellules)
        SetTexteKaraokeCellule(staff, c.mesure, c.passage, kLigneParoles, c.texte.c_str(), &c.style);
    CalculePassageTextesPortee(staff);
}

// How the lyrics mark phrase breaks, by what the text holds: 1 punctuation, 2 line ends, 3
// capitals starting lines, 4 none of these.
int ModeTexte(const std::vector<uint32_t>& texte)
{
    // The tests run in order and the first that fits decides; only unaccented letters are counted.
    // With 200 letters, 4 punctuation marks and 10 line ends, 200 / 4 = 50 is above 35, so mode 1
    // fails, and 200 / 10 = 20 gives mode 2.
    long lettres = 0, majuscules = 0, ponctuation = 0, fins = 0;
    bool deuxMajuscules = false, precedenteMajuscule = false;
    for (uint32_t c : texte) {
        const bool majuscule = c >= 'A' && c <= 'Z';
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) lettres++;
        if (majuscule) majuscules++;
        if (majuscule && precedenteMajuscule) deuxMajuscules = true;
        precedenteMajuscule = majuscule;
        if (c == '.' || c == ',' || c == ';' || c == '?' || c == '!' || c == 0xBF || c == 0xA1) ponctuation++;
        if (c == '\r' || c == '\n') fins++;
    }
    if (ponctuation > 0 && lettres / ponctuation <= 35) return 1;
    if (fins > 0 && lettres / fins <= 30) return 2;
    // Two capitals in a row suggest text set in capitals, where a capital says nothing about
    // phrases. Otherwise there must be 3 to 49 letters for each capital.
    if (!deuxMajuscules && majuscules > 0 && lettres / majuscules > 2 && lettres / majuscules < 50) return 3;
    return 4;
}

// Cuts the next syllable of a cell (code points from *pos): up to and including the next space,
// '-' or '_', or all the rest for the measure's last slot, cleaned for singing. UTF-8.
std::string CoupeSyllabe(const std::vector<uint32_t>& cellule, size_t* pos, bool dernier, int mode)
{
    std::string r;
    size_t i = *pos;
    int crochets = 0;
    size_t unites = 0;
    // Once the cell is used up the result is empty, which is what the slots left over receive. A
    // piece stops after 254 characters kept, and the next call goes on from there.
    while (i < cellule.size() && unites < 254) {
        uint32_t c = cellule[i++];
        // Text in braces is skipped with its closing mark; a ']' closes it too.
        if (c == '{') {
            while (i < cellule.size() && cellule[i] != '}' && cellule[i] != ']') i++;
            if (i < cellule.size()) i++;
            continue;
        }
        // The depth of brackets, so that capitals inside a command get no phrase mark.
        if (c == '[') crochets++;
        if (c == ']' && crochets > 0) crochets--;
        // Decided before the character is replaced or removed. A line end is no cut: it becomes a
        // comma within the syllable.
        bool fin = !dernier && (c == ' ' || c == '-' || c == '_');
        if (c == '\r' || c == '\n') c = ',';
        if (c == '=' || c == 0xB4 || c == 0x2018 || c == 0x2019) c = '\'';
        // A '$' typed in the lyrics is removed, because '$' is the mark for a phrase break, added
        // below in mode 3 and by AjoutePonctuation in mode 2.
        const bool ote = c == '$' || c == '}' || c == '(' || c == ')' || c == '"' || c == 0xAB || c == 0xBB ||
                         c == 0xA8 || c == 0x201C || c == 0x201D || c == 0x2026;
        if (!ote) {
            // In mode 3 each capital outside brackets opens a phrase: "Ave " becomes "$Ave ".
            if (mode == 3 && crochets == 0 && c >= 'A' && c <= 'Z') r.push_back('$');
            ZAppendUTF8(c, &r);
            unites++;
        }
        if (fin) break;
    }
    *pos = i;
    return r;
}

std::vector<uint32_t> VersCodes(const char* texte)
{
    std::vector<uint32_t> r;
    for (uint16_t u : VersUtf16(texte)) r.push_back(u);
    return r;
}

bool FinitPar(const SyllabeChanson& s, uint16_t c)
{
    const size_t n = LongueurUnicode(s.texte);
    return n > 0 && s.texte[n - 1] == c;
}

// A phrase break after a syllable: the mark goes before the spaces that end it, unless a comma
// (for a comma) already stands there.
void AjoutePonctuation(SyllabeChanson* s, uint16_t marque)
{
    size_t n = LongueurUnicode(s->texte);
    // A full text has no place for the mark and stays as it is.
    if (n >= kMaxTexteSyllabe) return;
    size_t fin = n;
    while (fin > 0 && s->texte[fin - 1] == ' ') fin--;
    if (marque == ',' && fin > 0 && s->texte[fin - 1] == ',') return;
    // Moves the ending spaces up by one, from the last to the first so that none is overwritten:
    // "la " with a comma becomes "la, ".
    for (size_t k = n; k > fin; k--) s->texte[k] = s->texte[k - 1];
    s->texte[fin] = marque;
    s->texte[n + 1] = 0;
}

// A neume: every note the link from `note` leads over, up to its end, goes on with the vowel at
// its own time and length. `decalageJoue` turns a written time into the played one.
void ChanteNeume(PorteeHandle staff, Handle syllabes, int32_t note, int32_t decalageJoue, int32_t decalageHauteur,
                 int32_t numero, int32_t* langue)
{
    PorteeHandle autre = nullptr;
    const int32_t id = GetLiaisonSourceNote(staff, note, &autre, 0);
    // Only a link that stays within this staff is followed, and just below only one that leads to
    // a later sign.
    if (id == 0 || (autre != nullptr && autre != staff)) return;
    const int32_t dest = LocIdLiaisonDest(staff, id, nullptr, 0);
    if (dest <= note || dest >= (*staff)->nbSignes) return;
    PartitionHandle score = (*staff)->partition;
    for (int32_t j = note + 1; j <= dest; j++) {
        const Signe sg = (*(*staff)->signes)[j];
        if (sg.hauteur <= 0) continue;
        // `decalageJoue` is the played start of the measure minus its written start, so it places
        // the neume correctly when a measure is repeated.
        const int32_t t = CvtIndexNoteEnTemps(staff, j) + decalageJoue;
        const int32_t debut = CvtTempsJoueEnMs(score, t, 1);
        // dureeJouee is a percentage of the written length: 40320 at 90 gives 36288. The end is
        // converted on its own, so a tempo change within the note counts.
        const int32_t duree = CvtTempsJoueEnMs(score, t + int32_t(int64_t(sg.duree) * sg.dureeJouee / 100), 1) - debut;
        const int16_t hauteurs[] = {int16_t(std::clamp(sg.hauteur + decalageHauteur, 0, 127)), -1};
        // The text "-" marks a continuation, and it also keeps the next note from putting a phrase
        // break after it. The effect index -1 means no bend or ornament.
        AjouteSyllabeChanson(staff, j, syllabes, debut, numero, "-", std::max(duree, 0), hauteurs, nullptr, nullptr, -1,
                             0, langue);
    }
}

}  // namespace

// Works in four steps: write automatic lyrics if the staff needs them, find the phrase-break mode,
// turn each slot of each played measure into a syllable, then put the original cells back. The
// caller owns the result. After automatic lyrics are written, each path must reach the restoring
// step at the end, so no early return may be added in between.
Handle CvtPorteeParoleToSyllabesChantees(DialogPartition* document, PorteeHandle staff, int32_t* nombre)
{
    if (nombre != nullptr) *nombre = 0;
    if (staff == nullptr || (*staff)->partition == nullptr) return nullptr;
    PartitionHandle score = (*staff)->partition;
    // Copied, since the calls below can move the handle it is read from.
    const VoixParam params = ParametresChanteur(staff);
    int32_t langue = params.langue;
    // The setting is in tens of ms.
    const int32_t silenceMin = int32_t(params.DureeMinSilence) * 10;

    // Automatic lyrics for a staff that has none, or a single command as its whole text.
    int mode = 0;
    bool automatiques = false, ligneInversee = false;
    std::vector<CelluleGardee> gardees;
    if ((*staff)->fichier.ligneParolesAffichee != 0) {
        const char* syllabe = nullptr;
        std::string mot;
        const int32_t nbTextes = NbTextesKaraoke(staff, kLigneParoles);
        if (nbTextes == 0) {
            syllabe = "La";
        } else if (nbTextes == 1) {
            gardees = GardeCellules(staff);
            const std::string t = gardees.empty() ? std::string() : gardees[0].texte;
            // A lone cell in brackets gives the syllable for all notes: "[Lu]" makes the whole
            // staff sing "Lu", and "[choir:4]" sings "La". Scat and language commands are left to
            // the normal path.
            if (t.size() > 1 && t[0] == '[' && t.compare(1, 5, "scat:") != 0 && t[1] != '!') {
                if (t.compare(1, 6, "choir:") == 0) {
                    syllabe = "La";
                } else {
                    size_t k = 1;
                    while (k < t.size() && t[k] != ']' && t[k] != ' ') mot.push_back(t[k++]);
                    syllabe = mot.c_str();
                }
            }
        }
        if (syllabe != nullptr) {
            // The cells are kept before they are overwritten, unless the branch above has already
            // read them.
            if (gardees.empty()) gardees = GardeCellules(staff);
            CreeParolesAutomatiques(staff, langue, false, nullptr, syllabe);
            automatiques = true;
            mode = 3;
        }
    } else if ((*staff)->fichier.modeNomNotes == 0) {
        // With the lyrics line hidden and no note names asked for, only a Gregorian staff is sung,
        // on "La" and in Latin.
        if ((*staff)->typePortee != kPorteeGregorien) return nullptr;
        InverseEtatPorteeKaraoke(staff);
        // Remembered so that the line's state is switched back after the conversion.
        ligneInversee = true;
        gardees = GardeCellules(staff);
        CreeParolesAutomatiques(staff, kLangueLatin, false, nullptr, "La");
        automatiques = true;
        mode = 4;
        langue = kLangueLatin;
    } else {
        InverseEtatPorteeKaraoke(staff);
        ligneInversee = true;
        gardees = GardeCellules(staff);
        // Note names are sung in English: a British or American setting is kept, any other becomes
        // American.
        if (langue != kLangueAnglaisGb && langue != kLangueAnglaisUs) langue = kLangueAnglaisUs;
        CreeParolesAutomatiques(staff, langue, true, nullptr);
        automatiques = true;
        mode = 4;
    }

    std::vector<IndexTexteKaraoke> index;
    ConstruitTexteKaraoke(staff, kLigneParoles, 0, 1, &index, 0, 0, 0);
    Handle syllabes = index.empty() ? nullptr : NewTableSyllabes();

    if (syllabes != nullptr) {
        // The phrase-break mode from the cells' raw texts in played order.
        std::vector<uint32_t> tout;
        for (const IndexTexteKaraoke& e : index) {
            if (e.indexTexte < 0) continue;
            const std::vector<uint32_t> c = VersCodes(GetChaineTexte(staff, e.indexTexte));
            tout.insert(tout.end(), c.begin(), c.end());
            // The space keeps a capital at the end of one cell and one at the start of the next
            // from counting as neighbours.
            tout.push_back(' ');
        }
        // Automatic lyrics have already set their mode; only lyrics of the staff's own are
        // examined.
        if (mode == 0) mode = tout.empty() ? 4 : ModeTexte(tout);

        // The greatest random shift in time, in ms. The limit keeps the values passed to rnd
        // within 16 bits.
        const int32_t T = std::clamp(int32_t(params.timeShiftMax), int32_t(0), int32_t(10000));
        int32_t decalage = rnd(short(-T), short(T));
        // Stays in force from one cell to the next until another scat command or "[noscat]".
        TableSkat skat = nullptr;
        // Counts slots, not records: it also advances for slots that sing nothing, and all pieces
        // of one syllable share its value.
        int32_t numero = 0;
        std::vector<TaquetKaraoke> taquets(kMaxTaquets);
        const Signe* signes = nullptr;
        for (const IndexTexteKaraoke& e : index) {
            const short mesure = e.mesure;
            int32_t cellule = e.indexTexte;
            // A measure without text that repeats an earlier one borrows the words of the first
            // passage there.
            if (cellule < 0) {
                const short repetee = AjusteNumeroMesureSelonRepeteDerniereMesure(staff, mesure);
                if (repetee != mesure) cellule = CvtCelluleKaraokeEnIndexTexte(staff, kLigneParoles, repetee, 0);
            }
            const std::vector<uint32_t> texte = cellule >= 0 ? VersCodes(GetChaineTexte(staff, cellule)) : std::vector<uint32_t>();
            // Held to the size of the array, whatever number the function returns.
            const int32_t nbTaquets = std::min<int32_t>(CalculeTaquetsLigne(taquets.data(), staff, kLigneParoles, mesure, 0), kMaxTaquets);
            const int32_t debutMesure = CvtMesureEnTemps(score, mesure);
            size_t pos = 0;
            int32_t accordPrecedent = -1;
            for (int32_t k = 0; k < nbTaquets; k++, numero++) {
                std::string syllabe = CoupeSyllabe(texte, &pos, k == nbTaquets - 1, mode);
                const int32_t tEcrit = debutMesure + taquets[size_t(k)].temps;
                int32_t note = -1;
                signes = *(*staff)->signes;
                if ((*staff)->nbSignes > 0) {
                    // The time plus one, so that a note starting exactly on the slot is found as
                    // well.
                    note = RechercheSignePrecedent(staff, tEcrit + 1);
                    if (note >= 0 && note < (*staff)->nbSignes) {
                        note = DebutAccord(staff, note);
                        // A sign that began before this measure is not taken: the slot then has no
                        // note.
                        if (CvtIndexNoteEnTemps(staff, note) < debutMesure) note = -1;
                    } else {
                        note = -1;
                    }
                }
                // Read again because the calls above can move the signs; the same is done after
                // each group of calls further down.
                signes = *(*staff)->signes;
                const size_t scat = syllabe.find("[scat:");
                if (scat != std::string::npos) {
                    LibereSkat(skat);
                    skat = CreeSkatUtf8(syllabe.c_str() + scat + 6);
                    // The command itself is not sung. Clearing the text lets this same slot draw a
                    // scat syllable just below.
                    syllabe.clear();
                } else if (syllabe.find("[noscat]") != std::string::npos) {
                    LibereSkat(skat);
                    skat = nullptr;
                    syllabe.clear();
                }
                // Scat only fills slots left without text, and only on notes. The group is chosen
                // by the written pitch, before the singer's transposition.
                if (syllabe.empty() && note >= 0 && skat != nullptr && signes[note].hauteur >= 0) {
                    char tiree[64];
                    CalculeSkatUtf8(skat, signes[note].hauteur, tiree, sizeof tiree);
                    syllabe = tiree;
                    syllabe.push_back(' ');
                }
                // Two slots can fall on the same chord; the second is passed over, although its
                // text has already been taken from the cell.
                if (note >= 0 && note == accordPrecedent) continue;
                accordPrecedent = note;
                if (note < 0) continue;

                // The chord's voices, highest first, and its shortest sounding length.
                int32_t fin = note;
                while (fin + 1 < (*staff)->nbSignes && (signes[fin].flags & kFlagAccord) != 0) fin++;
                // The slot's place in playing order, where `tEcrit` is its place in the written
                // score; they differ once a repeat has been played.
                const int32_t tJoue = e.debut + taquets[size_t(k)].temps;
                struct Voix {
                    int16_t hauteur;
                    uint8_t velocite;
                    int16_t effet;
                };
                std::vector<Voix> voix;
                int32_t longueur = INT32_MAX;
                for (int32_t j = note; j <= fin; j++) {
                    const Signe& sg = signes[j];
                    if (sg.hauteur < 0) continue;
                    // The shortest note decides, each shortened by its played percentage.
                    longueur = std::min(longueur, int32_t(int64_t(sg.duree) * std::max<int16_t>(sg.dureeJouee, 0) / 100));
                    bool doublon = false;
                    // A silent note (velocity 0) is dropped when the chord holds the same pitch
                    // with a velocity, so that one pitch does not take two voices.
                    for (int32_t a = note; a <= fin; a++)
                        if (a != j && signes[a].hauteur == sg.hauteur && (sg.velocite == 0) && signes[a].velocite != 0)
                            doublon = true;
                    if (doublon) continue;
                    const ParamEffet* pe = GetParamEffetIndexNote(staff, j);
                    Voix v;
                    // The singer's transposition: pitch 60 with -1 octave and +2 semitones gives
                    // 50.
                    v.hauteur = int16_t(std::clamp(sg.hauteur + 12 * params.decalageOctave + params.decalageDemiTon, 0, 127));
                    v.velocite = uint8_t(std::clamp<int>(AppliquePourcentVelocite(staff, sg.velocite, tJoue), 0, 127));
                    v.effet = pe != nullptr ? pe->microTon : 0;
                    voix.push_back(v);
                    signes = *(*staff)->signes;
                }
                if (voix.empty()) {
                    // A rest: no syllable of its own, but a scat or a continuation waits for a note.
                    continue;
                }
                // Highest first, so that a cut to kMaxVoixChant drops the lowest voices and the
                // ornaments take the top note as reference.
                std::stable_sort(voix.begin(), voix.end(), [](const Voix& a, const Voix& b) { return a.hauteur > b.hauteur; });
                if (voix.size() > size_t(kMaxVoixChant)) voix.resize(kMaxVoixChant);
                int16_t hauteurs[kMaxVoixChant + 1];
                int16_t effets[kMaxVoixChant];
                uint8_t velocites[3 * kMaxVoixChant];
                for (size_t v = 0; v < voix.size(); v++) {
                    hauteurs[v] = voix[v].hauteur;
                    effets[v] = voix[v].effet;
                    for (int q = 0; q < 3; q++) velocites[3 * v + size_t(q)] = voix[v].velocite;
                }
                // The end mark AjouteSyllabeChanson stops at; the array has one place more than
                // the voices for it.
                hauteurs[voix.size()] = -1;

                // The shift drifts by up to about a third of T from one syllable to the next and
                // stays within T, so neighbours are displaced by similar amounts.
                decalage = std::clamp(decalage + rnd(short(-T / 3), short(T / 3 + 1)), -T, T);
                const int32_t msSlot = CvtTempsJoueEnMs(score, tJoue, 1);
                int32_t debut = msSlot + decalage;
                // A start before 0 is mirrored to the other side: a slot at 5 ms with a shift of
                // -20 starts at 25.
                if (debut < 0 && decalage < 0) debut = msSlot - decalage;
                // The end moves by the same amount as the start, so the shift leaves the length
                // unchanged.
                const int32_t finMs = CvtTempsJoueEnMs(score, tJoue + std::max(longueur, 0), 1) + (debut - msSlot);
                const int32_t noireMs = CvtTempsJoueEnMs(score, tJoue + 40320, 1) - msSlot;

                // The gap to the previous syllable: closed when short, a phrase break when long.
                const int32_t nb = NbSyllabesChanson(syllabes);
                if (nb > 0) {
                    SyllabeChanson* t = SyllabesChanson(syllabes);
                    SyllabeChanson& prec = t[nb - 1];
                    // When the previous record continues a vowel, the one before it is stretched
                    // to meet it, so no silence falls within the vowel.
                    if (FinitPar(prec, '*') && nb > 1) t[nb - 2].dureeMs = prec.debutMs - t[nb - 2].debutMs;
                    const int32_t ecart = debut - (prec.debutMs + prec.dureeMs);
                    // The random shift alone can open a gap, so its size is added to the shortest
                    // silence allowed. With a minimum of 100 and a shift of -20, a gap of 110 ms
                    // is closed by lengthening the previous syllable. An overlap is left alone.
                    if (ecart <= std::abs(decalage) + silenceMin) {
                        if (ecart > 0) prec.dureeMs += ecart;
                    } else if (ecart > kSilencePhraseMs && LongueurUnicode(prec.texte) < kMaxTexteSyllabe &&
                               !FinitPar(prec, '-')) {
                        // Modes 3 and 4 add nothing here; in mode 3 the '$' before capitals
                        // already marks the phrases.
                        if (mode == 1) AjoutePonctuation(&prec, ',');
                        if (mode == 2) AjoutePonctuation(&prec, '$');
                    }
                }
                // An empty text adds no record. A lone space does, and becomes a continued vowel
                // or a sung silence.
                if (!syllabe.empty()) {
                    AjouteSyllabeChanson(staff, fin, syllabes, debut, numero, syllabe.c_str(), std::max(finMs - debut, 0),
                                         hauteurs, effets, velocites, signes[note].indexParamEffet, noireMs, &langue);
                }
                if ((*staff)->typePortee == kPorteeGregorien)
                    ChanteNeume(staff, syllabes, note, e.debut - debutMesure, 12 * params.decalageOctave + params.decalageDemiTon,
                                numero, &langue);
                signes = *(*staff)->signes;
            }
        }
        // Releases the last table; earlier ones were released when a command replaced them.
        LibereSkat(skat);
    }

    // Holding Shift during the conversion leaves the automatic lyrics in the staff, with its
    // lyrics line as it now stands.
    if (automatiques && !(gScoreUpcalls.isKeyShift != nullptr && gScoreUpcalls.isKeyShift())) {
        RestaureCellules(staff, gardees);
        if (ligneInversee) InverseEtatPorteeKaraoke(staff);
        if (document != nullptr) InvalideAireDocument(document);
    }
    const int32_t n = NbSyllabesChanson(syllabes);
    // An array that stayed empty is released here instead of being handed to the caller.
    if (n == 0) LibereHandle(&syllabes);
    if (nombre != nullptr) *nombre = n;
    return syllabes;
}

// One record for each measure played, lasting the whole measure and carrying its full cell text,
// without notes or pitches. The handle belongs to the caller.
Handle CvtPorteeParoleToSyllabesParlees(DialogPartition*, PorteeHandle staff, int32_t* nombre)
{
    if (nombre != nullptr) *nombre = 0;
    if (staff == nullptr || (*staff)->partition == nullptr) return nullptr;
    PartitionHandle score = (*staff)->partition;
    Handle syllabes = NewTableSyllabes();
    if (syllabes == nullptr) return nullptr;
    int32_t langue = ParametresChanteur(staff).langue;
    const int32_t nbJouees = NbMesuresJoueesPartition(score);
    // How often each measure has been played so far, which selects the passage: the second time
    // through a repeat reads passage 1, the second verse.
    std::vector<short> passages(size_t(std::max<short>((*score)->nbMesures, 0)) + 1, 0);
    const uint8_t velocites[3] = {127, 127, 127};
    char buffer[kMaxTexteCellule + 1];
    for (int32_t k = 0; k < nbJouees; k++) {
        const short mesure = CalculeIndexMesureSelonRupture(score, k);
        if (mesure < 0 || mesure >= (*score)->nbMesures) continue;
        const short passage = passages[size_t(mesure)]++;
        GetTexteKaraokeCellule(staff, kLigneParoles, mesure, passage, buffer, nullptr);
        const int32_t debut = CvtTempsJoueEnMs(score, CvtMesureJoueeEnTempsJoue(score, k), 1);
        // The end is the start of the next measure played, so the records follow each other
        // without a gap.
        const int32_t fin = CvtTempsJoueEnMs(score, CvtMesureJoueeEnTempsJoue(score, k + 1), 1);
        // Sign -1 and null pitches are accepted because the staff is a spoken one.
        AjouteSyllabeChanson(staff, -1, syllabes, debut, k, buffer, std::max(fin - debut, 0), nullptr, nullptr, velocites,
                             -1, 0, &langue);
    }
    if (nombre != nullptr) *nombre = nbJouees;
    return syllabes;
}
