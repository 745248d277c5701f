#include "tests/playback/sequencer/playback_fixture.h"

#include "playback/sequencer/output_devices.h"

#include "platform/core/memory.h"
#include "platform/files/sample_streams.h"
#include "platform/files/temp_files.h"
#include "score/native/native_document.h"
#include "score/partition.h"
#include "score/views.h"
#include "toolbox/sound/deferred_tasks.h"

#include <cstring>

JournalOrgane& JournalOrgane::Le()
{
    static JournalOrgane journal;
    return journal;
}

void JournalOrgane::Reset()
{
    std::lock_guard<std::mutex> guard(verrou);
    evenements.clear();
    tranches = 0;
    ouvertures = 0;
    ouvertureEchoue = false;
    sonnantes = 0;
}

std::vector<EvenementNote> JournalOrgane::Copie()
{
    std::lock_guard<std::mutex> guard(verrou);
    return evenements;
}

namespace {

short Nouveau(PorteeHandle, ZoneOrgane*, Signe*, int32_t)
{
    JournalOrgane& j = JournalOrgane::Le();
    j.ouvertures++;
    if (j.ouvertureEchoue) return 0;
    // As the sampled device does: the output opens with the first staff that needs it.
    return InitDblBuffer(partitionEnCours, &GlobalDigitParam);
}

void Envoie(PorteeHandle staff, ZoneOrgane*, Signe* signe, int8_t hauteur, int8_t, short, int32_t ms)
{
    JournalOrgane& j = JournalOrgane::Le();
    int32_t index = int32_t(signe - *(*staff)->signes);
    std::lock_guard<std::mutex> guard(j.verrou);
    j.evenements.push_back({true, (*staff)->index, index, hauteur >= 0 ? hauteur : signe->hauteur, j.tranches + 1, ms});
    j.sonnantes++;
}

void Arrete(PorteeHandle staff, ZoneOrgane*, Signe* signe, short force)
{
    if (staff == nullptr) return;
    JournalOrgane& j = JournalOrgane::Le();
    int32_t index = int32_t(signe - *(*staff)->signes);
    std::lock_guard<std::mutex> guard(j.verrou);
    if (!force) j.evenements.push_back({false, (*staff)->index, index, signe->hauteur, j.tranches + 1, 0});
    if (j.sonnantes > 0) j.sonnantes--;
}

short Acquitte(PorteeHandle, ZoneOrgane*) { return 1; }
short Detruit(PorteeHandle, ZoneOrgane*) { return 1; }

short Installe(PorteeHandle, ZoneOrgane* zone)
{
    zone->organe = {Nouveau, Envoie, Arrete, Acquitte, Detruit, nullptr, nullptr, nullptr, nullptr};
    return 1;
}

// Counts the chunks; while a note sounds, a square wave of 100 Hz at a quarter of full scale.
void Mixe(char* tranche, long octets, const ConfigSortieNumerique* config)
{
    JournalOrgane& j = JournalOrgane::Le();
    int64_t n = j.tranches++;
    if (j.sonnantes <= 0 || config->bits != 16) return;
    int canaux = config->stereo ? 2 : 1;
    long frames = octets / (2 * canaux);
    int16_t* s = reinterpret_cast<int16_t*>(tranche);
    for (long f = 0; f < frames; f++) {
        int64_t absolu = n * config->echantillonsParTranche + f;
        int16_t v = (absolu / 220) % 2 == 0 ? 8192 : -8192;
        for (int c = 0; c < canaux; c++) s[f * canaux + c] = v;
    }
}

}  // namespace

void InstalleJournal()
{
    RegisterOrganeEchantillons(Installe);
    RegisterMixeurTranche(Mixe);
}

void RetireJournal()
{
    RegisterOrganeEchantillons(nullptr);
    RegisterMixeurTranche(nullptr);
}

void PlaybackTest::SetUp()
{
    ScoreTest::SetUp();
    OpenStaffNames();
    ToolboxUseVirtualClock(true, 0);
    ToolboxSetSoundBackEnd("null");
    InitDefautConfigSortieNumerique();
    SetParamDigitPreset(&GlobalDigitParam, 2);
    JournalOrgane::Le().Reset();
    InstalleJournal();
    RegisterPlaybackScoreHooks();
    SetDocumentJoueSelection(&document_);
}

void PlaybackTest::TearDown()
{
    ArreteMusique(1);
    EndDblBuffer(1);
    RetireJournal();
    SetDocumentJoueSelection(nullptr);
    for (PartitionHandle s : partitions_) SupprimePartition(&document_, s);
    partitions_.clear();
    DisposeVuesDocument(&document_);
    document_ = {};
    ToolboxSetSoundBackEnd(nullptr);
    ToolboxSetSoundFile(nullptr);
    ToolboxUseVirtualClock(false);
    ScoreTest::TearDown();
}

PartitionHandle PlaybackTest::NouvellePartition(int mesures, int tempo)
{
    PartitionHandle s = NewPartition(&document_);
    partitions_.push_back(s);
    AddEltTabEltMesureRuban(s, short(mesures));
    (*s)->nbMesures = short(mesures);
    (*s)->tempo = int16_t(tempo);
    (*s)->tempoFraction = 0;
    UpdateTabEltMesure(s, kTabEltPixels | kTabEltMiseEnPage | kTabEltTemps);
    CreeTableauInstrumentNatif(s, 1);
    Instrument& instrument = reinterpret_cast<Instrument*>(*(*s)->instruments)[0];  // the staves' one
    instrument.utilise = 1;
    instrument.organe = kOrganeEchantillons;
    RemetRupturesEnForme(s, 0);
    return s;
}

PorteeHandle PlaybackTest::AjoutePortee(PartitionHandle score, const std::vector<Signe>& signes, int32_t type)
{
    PorteeHandle staff = NewPortee(score, type);
    if (staff == nullptr) return nullptr;
    FillSigns(staff, signes);
    (*staff)->instrument = 0;
    return staff;
}

void PlaybackTest::JoueJusquALaFin(double limite)
{
    uint64_t pas = 1000000000ull / 60;  // one system tick
    uint64_t fin = ToolboxClockNanoseconds() + uint64_t(limite * 1e9);
    while (!IsFinDeMusiqueEntendue() && ToolboxClockNanoseconds() < fin) ToolboxClockWait(pas);
}

void NativePlaybackTest::SetUp()
{
    ResetSampleStreamsForTests();
    ResetTempFilesForTests();
    DisposeFlux(CreateFlux("warm-up", 0, 1));
    PlaybackTest::SetUp();
}

void NativePlaybackTest::TearDown()
{
    DisposeDocumentNatif(&document_);
    PlaybackTest::TearDown();
    ResetSampleStreamsForTests();
    ResetTempFilesForTests();
}

