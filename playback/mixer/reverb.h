// The reverbs: shared delay units fed by the mixing channels and added into the master mix once
// per chunk. Three kinds: a simple delay (one echo), a multiple delay (an echo repeated through
// feedback) and a reverb (a low-pass filter and five parallel feedback delays). Channels asking
// for the same kind and settings share one unit, computed once; each unit counts its tail down so
// that it is computed only while its echoes can still be heard.
//
// Threads: units are made on the thread that builds a set of channels, in that set's own table
// (`ReverbGetID`), which the audio task takes with the channels in one exchange; the audio task
// only looks them up (`ReverbCherche`), sends into them and computes them, under the double-buffer
// lock. A unit whose line could not be allocated stays silent.
#pragma once

#include <cstdint>

constexpr int kReverbDelai = 1, kReverbDelaiMultiple = 2, kReverbReverb = 3;
constexpr int kReverbNbLignes = 5;
constexpr int kReverbEntree = 500;  // values of the input: 220 stereo frames and a margin

struct LigneReverb {
    int32_t longueur;   // values
    int32_t* tampon;
    int32_t gain;       // 1/256
    int32_t ecriture;
    int32_t lecture;
};

struct UniteReverb {
    int32_t sorte;
    int32_t temps;      // milliseconds (a reverb's rounded time)
    int32_t puissance;  // percent
    uint8_t pingPong;
    int32_t queue;      // tail length in chunks
    int32_t passeBas;   // reverb low-pass coefficient, 1..255
    int16_t nbLignes;
    LigneReverb lignes[kReverbNbLignes];
    int32_t restant;    // chunks still to compute
    int32_t entree[kReverbEntree];
    int32_t etatGauche, etatDroite;
};

constexpr int kReverbMaxUnites = 64;

// The units of one set of channels, at its rate and stereo flag.
struct TableReverbs {
    UniteReverb* unites[kReverbMaxUnites];
    int16_t nbUnites;
    int32_t frequence;
    uint8_t stereo;
};

// The calls below work on the table of the channels playing or, on a thread building a new set of
// channels, on that set's table: `ReverbConstruitDans` names it (null: back to the one playing).
void ReverbConstruitDans(TableReverbs* table);
// Exchanges the table playing with `table`. Under the double-buffer lock.
void ReverbEchange(TableReverbs* table);

// Frees every unit and makes an empty table, for units at this rate and stereo flag.
void ReverbInit(int32_t frequence, uint8_t stereo);
void ReverbDispose();
// The unit of that kind and settings, made when none matches; -1 when it cannot be made.
int32_t ReverbGetID(int32_t sorte, int32_t temps, int32_t puissance, uint8_t pingPong);
// The existing unit that `ReverbGetID` would answer, without making one (-1 for none). Audio task.
int32_t ReverbCherche(int32_t sorte, int32_t temps, int32_t puissance, uint8_t pingPong);
// The input gain (1/256) a channel applies when sending to such a unit.
int32_t ReverbCalculeGainEntree(int32_t sorte, int32_t temps, int32_t puissance);
// Adds `samples` frames of a channel (both values of a frame in stereo) × gain / 256 into the
// unit's input and restarts its tail.
void ReverbAppliqueSamples(int32_t unite, const int32_t* tampon, int32_t gain, long samples);
// Computes every active unit for the chunk and adds its output into the mix.
void ReverbAddAll(int32_t* mix, long samples);
int32_t ReverbGetTime(int32_t unite);
short ReverbIsActive(int32_t unite);
short ReverbGetParams(int32_t unite, int32_t* sorte, int32_t* temps, int32_t* puissance, uint8_t* pingPong);
int32_t ReverbNbUnites();
// One feedback pass of `count` input values through a line.
void DoAppliqueSamplesFeedbackDelay(const int32_t* entree, long count, LigneReverb* ligne, bool pingPong);
