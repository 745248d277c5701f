// Three services of the lyrics-to-syllables conversion: the SAMPA spelling of a capital letter that
// stands alone in the lyrics (an initial, an acronym), the scat generator that invents a syllable
// for each note from the lists of a "[scat:...]" command, and the automatic lyrics written into a
// staff's lyrics cells when it has none: a fixed syllable, scat syllables, or the note names of
// "FaSoLa.txt" (singer Data folder).
//
// Main thread only (the note-name table is a static).
#pragma once

#include "platform/core/memory.h"
#include "score/records.h"

#include <cstddef>
#include <cstdint>

constexpr const char* kFichierNomsNotes = "FaSoLa.txt";
constexpr int kNbLignesNomsNotes = 7;
constexpr int kMaxNomNote = 31;

// The SAMPA spelling of a letter A-Z (or 'ß', 0xDF) in a language into `sampa` (room for 16 bytes,
// NUL-terminated); false when the language has none for it. `enSequence`: the letter is part of a
// spelled sequence (followed by '.' or by a space and a capital).
bool CvtNoteIsoleeSelonLangue(uint16_t lettre, int32_t langue, char* sampa, bool enSequence);

// The ASCII letters, the vowels with accents (and their capitals), œ and ß.
bool IsLettreLatine(uint16_t caractere);

// One group of scat alternatives: its number, a reserved 0, how many alternatives, and its text
// (UTF-16, NUL-terminated) with the alternatives separated by ','.
struct GroupeSkat {
    int16_t numero;
    int16_t reserve;
    int16_t nbAlternatives;
    uint16_t* texte;
};
// A scat table: a handle of GroupeSkat records.
typedef Handle TableSkat;

// Parses the text after "scat:" (UTF-16, up to ']' or its end, `longueur` characters at most):
// groups cut at ';', alternatives at ','; empty groups are passed over. A text without any group
// gives the single alternative "La". Null when memory fails.
TableSkat CreeSkat(const uint16_t* texte, size_t longueur);
// The same from UTF-8.
TableSkat CreeSkatUtf8(const char* texte);
// A random alternative of the group that serves the pitch into `syllabe` (UTF-16, `taille` units
// with the terminating 0); empty when no group serves it.
void CalculeSkat(TableSkat table, int16_t hauteur, uint16_t* syllabe, size_t taille);
// The same as UTF-8 (`taille` bytes with the terminating 0).
void CalculeSkatUtf8(TableSkat table, int16_t hauteur, char* syllabe, size_t taille);
void LibereSkat(TableSkat table);

// The note-name table: read on first use from the singer Data folder. A missing file is reported
// once; its names are then empty.
// The name of a degree (0 C .. 6 B) on a line of the table ("" when missing).
const char* GetNomNoteFaSoLa(int ligne, int degre);
// Reads the table from a text (for tests and reloads); the number of lines taken.
int LitNomsNotes(const char* texte, size_t taille, const char* nomFichier);
// Forgets the table (the next use reads the file again) and the report of a missing file.
void OublieNomsNotes();

// Whether sharpened and flattened notes sing names of their own (on by default); otherwise every
// note sings its natural name.
extern bool gNomsNotesAvecAlterations;
// The line of the table a note's name is read from: for a staff in note-name mode 1 (movable
// solfège, degrees in the key) line 0 natural, 1 sharpened, 2 flattened; for the other modes (the
// note's letter) lines 4, 5 and 6, or line 3 for every note without names for the alterations.
int LigneNomsNotes(int modeNomNotes, int alteration);

// Fills the karaoke cells of the staff's lyrics line with automatic lyrics, measure by measure:
// scat syllables when `scat` is given (UTF-8, the text after "scat:"), else the note names when
// `nomsNotes`, else `syllabe` ("La" when null). Rests and tied notes add only a space.
void CreeParolesAutomatiques(PorteeHandle staff, int32_t langue, bool nomsNotes, const char* scat,
                             const char* syllabe = nullptr);
