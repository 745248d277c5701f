// The sound base: the installed collection of sampled instruments the sampler plays.
//
// A base is a set of resource files. Each sound has a 16-bit id under which one file holds its
// template ('Dgig', or the older 'Dgit' and 'DGIT'), its samples ('son '), and optionally an effect
// preset, a tremolo, a vibrato and a name. Samples may also live in external files "%05d.rsd".
//
// Editions are named: "Zarno.sdb" (a folder base: a folder whose main file "Zarno.rsr" carries the
// version, the other "*.rsr" and "*.rsl" files the sounds; level 6) and the single-file bases
// "GMKFBASE.RSR" to "GMKDBASE.RSR" (levels 5 to 3). Opening a base installs or updates it from the
// installation's ":GMDigit:" folder into the user's sound folder when the installed copy is newer,
// then indexes every sound id of the base into one table sorted by id. A folder base keeps that
// index in a cache file from one run to the next, valid while no file of the folder changed.
//
// Everything here runs on the main thread (start-up, play requests, instrument loading in the
// sampler's `new` slot, shutdown); the audio task never calls it. `OuvreFichierSonSelonDigit`
// changes the current resource file: callers keep it before and restore it after.
#pragma once

#include "platform/core/memory.h"

#include <cstdint>
#include <vector>

// One indexed resource file of the base (270 bytes in the cache file).
struct FichierSon {
    int16_t refNum = 0;  // of the open file; 0 closed, -1 closed by `GarbageFichierSons`
    char name[256] = {};  // relative to the base folder
    uint8_t large = 0;    // the large-sound flag of the last sound indexed from it
    uint32_t size = 0, modificationTime = 0;  // as found when indexed (0 when not searched)
    uint8_t seen = 0;                          // while checking the cache
};

// One sound id of the base (78 bytes in the cache file).
struct DescSon {
    int16_t fichier = -1;  // index of its `FichierSon`; -1 for an alias without a resource
    uint8_t hasString = 0;  // the file also holds a 'STRc' of this id
    uint8_t large = 0;      // velocity layers or more than 64 zones
    int16_t id = 0;
    int16_t linkedId = -1;  // 'Dgig': its reference id; 'Dgit'/'DGIT': the first zone's sample
    int16_t replacementId = -1;  // from the remap file; -1 for none
};

// One drum set named by a 'Dset' resource (134 bytes in the cache file).
struct SetBatterie {
    char name[129] = {};
    int16_t id = 0;
    int16_t kitCode = 0;
};

constexpr int kFichierSonSize = 270, kDescSonSize = 78, kSetBatterieSize = 134;
constexpr uint16_t kSoundBaseCacheMagic = 0x0962;

// 1 while a base is open.
extern uint8_t SoundDigitInited;
// 1 when a remap file was read for the open base.
extern uint8_t isLutDigit;

// Chooses the user sound folder (`volumeDigit`, `PathDigit`): the folder named in the
// preferences folder's "PathBase.cfg", else ":GMDigit:" inside the preferences folder.
void InitCheminDigitUser();

// Opening. Each closes the open base first; the result is `SoundDigitInited`.
uint8_t InitFichiersRessourcesDigit();
uint8_t InitFichiersRessourcesDigitPlugIn(short level);
// One base by name, installed or updated first when the installation holds a newer one; 1/0.
short InitUneBaseDeSon(const char* name);
// The level of the base of that name in the current folder and its version ('STRc' 1000 through
// `CvtVersionToNum`, 0 without one); -1 when it does not open.
short DetermineVersionBaseSon(const char* name, long* version);
short InstalleBase(const char* name);
// Indexes the base of that name in the current folder; 1/0.
short InitBaseDeSon(const char* name);
// Indexes one resource file of the current folder: one file record and a descriptor per template.
short InitFichiersRessourceSon(const char* fileName, uint32_t size, uint32_t modificationTime);
// check != 0: reads the cache file and checks it against the base folder's "*.rsr" and "*.rsl"
// files; 0: indexes those files and writes the cache. `baseName` (the main file) is skipped.
short BrowseFichiersRessourceSon(short check, const char* baseName);
void AjouteUnSon(short fileIndex, short id, short linkedId, uint8_t hasString, uint8_t large);
void AjouteSetBatterie(const char* name, short setId, short kitCode);

void CloseFichiersRessourcesDigit();
// Closes every open sound file but the first (after each playback).
void GarbageFichierSons();

// `NomFichierSoundBase`, or "<Not inited>".
const char* GetNameSoundDataBase();
// 0..5 for "GMKABASE.RSR" .. "GMKFBASE.RSR" (without regard to case), 6 for any other name.
short LevelBase(const char* name);

// Makes the file holding the id the current resource file (opening it when needed); 1/0.
short OuvreFichierSonSelonDigit(short id);
// 1 when the file holding the id has a template of it; the current resource file is restored.
short IsIdStandardExisteDansBase(short id);
// The sample record `sampleId` of the external file "%05d.rsd" of `fileId`, in a new handle;
// null when the file or the sample is missing.
Handle ReadSonInDataFile(short fileId, short sampleId);
// The id to load in place of one that cannot be: the largest indexed id below it for a melodic
// id (or with `lowerOnly`), the nearest key of the lowest kit for a drum id; 0 when none.
int32_t RechercheIdMidiProche(int32_t id, short lowerOnly);
// The sound-base id a loaded document's instrument of sound `id` takes under the remap file:
// its own replacement, else the replacement of the largest indexed id below it, else the id.
// Only when a remap file was read (`isLutDigit`).
int16_t IdRemappeDansBase(int16_t id);

// The cache folder made current; the name of a velocity-filter cache file: the base's name cut
// before its last '.', '-', the number, ".tmp".
void FixePathSoundBaseCache();
void CreeNomFichierCacheStandard(long number, char* buffer, size_t size);

// The tables of the open base, for the sampler and the tests.
const std::vector<FichierSon>& GetTabFichiersSon();
const std::vector<DescSon>& GetTabDescSons();
const std::vector<SetBatterie>& GetTabSetsBatterie();
