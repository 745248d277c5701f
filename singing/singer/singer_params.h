// The singer parameters of sung staves: the default record, the voice-parameter files (".prv",
// tag text between "DebutParamVoix" and "FinParamVoix") and the installed state of singing.
// Runs on the main thread: the song is built there before the audio task plays it.
#pragma once

#include "platform/core/memory.h"
#include "score/native/native_subsystem_records.h"

#include <cstddef>

// The voice file whose presence makes singing installed, in the singer's Data folder.
constexpr const char* kFichierVoixDefaut = "VoiceFragments.ktv";

// The record every new singer starts from (built on first use).
const VoixParam& VoixParamDefaut();
// A byte copy of the default record.
void SetDefautVoixParam(VoixParam* v);

// Set only while a voice-parameter file is read; -1 when the file does not give them.
extern float GlobalCoeffVelociteWeak;
extern float GlobalCoeffVelociteStrong;
extern float GlobalEfficaciteVelociteNotes;

// The handler of one key of a voice-parameter block (the record is the context): reads the key's
// value from the tag reader; an unknown key's value word is passed over. Always 1.
short TagLoadTraiteParamVoix(char* mot, void* contexte);
// Reads every voice-parameter block of the tag reader's source into the record, which starts
// from the defaults; the record's own staff settings (volume, pan, language, set-up) are kept.
void LitBlocsParamVoix(VoixParam* v);
// The same from a text in memory; 1, or 0 when memory fails (the record is then unchanged).
short LitExpressionVoixTexte(const char* texte, size_t taille, VoixParam* v);
// Reads a voice-parameter file: a name, or a path whose ":" lead from the current folder. 0 when
// the file cannot be opened, the record then unchanged; else 1.
short DoChargeExpressionVoix(const char* chemin, VoixParam* v);

// A copy of the record: its bytes, then its own duplicate of the singer's own fragments (each with
// its spectra). False when memory is refused; the destination then holds no own fragments.
bool DupliqueVoixParam(const VoixParam* source, VoixParam* destination);
// Frees the record's own fragments and clears their handle; the record itself stays.
void LibereVoixParam(VoixParam* v);

// The set-up of one sung staff after a load: its language (detected when 0, else British English),
// then, once, the default singer shifted by octaves towards the staff's range. 1 when the language
// was found or the set-up done now; 0 when the staff is not sung or nothing was left to do.
short CantorilCalculeDefautPortee(PorteeHandle staff);
// The set-up of every sung staff of a score after a load (the last staff's result, 0 when singing
// is not installed). With `ajusteNiveaux` the instruments play at 0.4 of their volume under the
// singers, whose own instruments (their tracks) play at full volume with the instrument's pan.
short CantorilAdapteDocument(PartitionHandle score, short ajusteNiveaux);

// The start-up of singing: the default record, then singing counts as installed only when the
// voice file opens from the singer Data folder. Without it one message says so, once; the scores
// then play unsung. The first call also loads the language statistics. Returns the installed state.
bool InitCantoril();
bool IsCantoril();
// For tests: sets the installed state.
void FixeCantorilInstalle(bool installe);
