// Instruments: the sound-base identifiers of programs, banks, kits and keys; the score's table
// (growth, names, lookup, use counts); connecting staves; templates in their three stored layouts;
// an instrument's sound loaded from a base made from a SoundFont, with the nearest-sound fallback.
#include "playback/sampler/instruments.h"

#include "playback/sampler/samples.h"
#include "playback/sampler/sound_templates.h"
#include "playback/stubs/later_parts.h"
#include "tests/playback/sampler/sound_base_fixture.h"
#include "score/views.h"
#include "tests/score/score_fixture.h"
#include "tests/support/sf2_writer.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Follows an instrument from its numeric id to a loaded sound. The id and template conversions are
// checked on literal values, with no score or base behind them. The table tests share a fixture
// that builds a score and captures alerts, and they mark slots used or free by writing `utilise`
// directly. The loading tests install a base, open it with InitFichiersRessourcesDigit, load
// through ChargeDigitStandard and give the data back with LibereDonneesInstrumentDigit. The
// current resource file is state shared with the loader, so one test checks that loading leaves it
// unchanged.
TEST(SoundIds, ProgramsBanksKitsAndKeys)
{
    // The expected values fit program * 100 plus the bank number with its two decimal digits
    // swapped: bank 8 is "08", giving 24 * 100 + 80 = 2480, and bank 12 gives 21.
    EXPECT_EQ(RsrcDgitInstrument(24, 8 * 128), 2480);
    EXPECT_EQ(RsrcDgitInstrument(0, 12 * 128) - RsrcDgitInstrument(0, 0), 21);
    EXPECT_EQ(RsrcDgitBatterie(0, 36), 20036);
    EXPECT_EQ(RsrcDgitBatterie(70, 36), 20036) << "a kit above 63 is kit 0";
    // Kits lie 125 ids apart from 20000, so key 124 is the last that fits: 20125 is already key 0
    // of kit 1.
    EXPECT_EQ(RsrcDgitBatterie(0, 200), 20124) << "keys stop at 124";

    short kit, melodic, key;
    uint16_t bank;
    // 20161 - 20000 = 161 = 1 * 125 + 36, hence kit 1, key 36. A drum id has no bank, shown by
    // 0xFFFF; 2480 lies below the drum range, so it comes back as melodic with kit and key zeroed.
    CvtIDBatterieEnParamMidi(0, 20000 + 125 + 36, &kit, &melodic, &bank, &key);
    EXPECT_EQ(kit, 1); EXPECT_EQ(key, 36); EXPECT_EQ(melodic, 0); EXPECT_EQ(bank, 0xFFFF);
    CvtIDBatterieEnParamMidi(0, 2480, &kit, &melodic, &bank, &key);
    EXPECT_EQ(kit, 0); EXPECT_EQ(key, 0); EXPECT_EQ(melodic, 1);

    // Every program of every two-digit bank comes back from its identifier.
    Instrument ins{};
    // Steps of 9 take programs 0, 9 and so on up to 126, each with all 100 banks. Banks are passed
    // as multiples of 128, the largest being 99 * 128 = 12672, which fits a short.
    for (short program = 0; program < 128; program += 9)
        for (short b = 0; b < 100; b++) {
            ins.idBase = uint32_t(RsrcDgitInstrument(program, short(b * 128)));
            EXPECT_EQ(CvtIdStandardEnParamMIDIInstrument(&ins), -1);
            ASSERT_EQ(ins.programme, program);
            ASSERT_EQ(ins.banque, b * 128) << "program " << program << " bank " << b;
            ASSERT_EQ(ins.melodique, 1);
        }
    // The same `ins` still holds melodique 1 and a bank from the loop, so this also proves that a
    // drum id overwrites them. The bank -1 is the signed form of the 0xFFFF above.
    ins.idBase = uint32_t(RsrcDgitBatterie(3, 42));
    CvtIdStandardEnParamMIDIInstrument(&ins);
    EXPECT_EQ(ins.programme, 3); EXPECT_EQ(ins.banque, -1); EXPECT_EQ(ins.toucheBatterie, 42);
    EXPECT_EQ(ins.melodique, 0);
}

// Gives each test its own document, score and alert list. The score is removed before the
// document's views, and both before the base fixture is torn down.
class InstrumentTable : public ScoreTest {
protected:
    void SetUp() override
    {
        ScoreTest::SetUp();
        RegisterInstrumentScoreHooks();
        score = NewPartition(&document);
    }
    void TearDown() override
    {
        SupprimePartition(&document, score);
        DisposeVuesDocument(&document);
        ScoreTest::TearDown();
    }
    // Adds a staff with the fields the use count depends on. The defaults describe a staff that
    // counts: it plays and is not a generated one.
    PorteeHandle Staff(short instrument, bool plays = true, int32_t volatileKind = kVolatileAucun)
    {
        PorteeHandle staff = NewPortee(score, 0);
        (*staff)->instrument = instrument;
        (*staff)->fichier.jeu = plays ? 1 : 0;
        (*staff)->sorteVolatile = volatileKind;
        return staff;
    }
    DialogPartition document{};
    PartitionHandle score = nullptr;
    AlertCapture alerts;
};

TEST_F(InstrumentTable, GrowsBySixteenAndKeepsWhatItHeld)
{
    // The first addition creates a table of 16 slots and takes slot 0, so the next fifteen fill it
    // and the 17th has to enlarge it.
    EXPECT_EQ(AjouteInstrument(score), 0);
    EXPECT_EQ((*score)->nbInstruments, 16);
    for (short k = 1; k < 16; k++) ASSERT_EQ(AjouteInstrument(score), k);
    SetNomInstrument(score, 3, "Oboe");
    EXPECT_EQ(AjouteInstrument(score), 16) << "the 17th goes to a grown table";
    EXPECT_EQ((*score)->nbInstruments, 32);
    EXPECT_STREQ(GetNomInstrument(score, 3), "Oboe");
    // Fetched after the table has grown, because growth may move the block and leave an earlier
    // pointer dangling.
    const Instrument* ins = GetInstrument(score, 16);
    EXPECT_EQ(ins->index, 16);
    EXPECT_EQ(ins->echelleVelocite, 127);
    EXPECT_EQ(ins->paires[0].valeur, 127);
    EXPECT_EQ(ins->paires[1].valeur, 64);
    EXPECT_EQ(ins->organe, 6);
    EXPECT_EQ(GetInstrument(score, 17)->utilise, 0);
    // A slot freed in the middle is taken before the table grows again.
    reinterpret_cast<Instrument*>(*(*score)->instruments)[5].utilise = 0;
    // Slots 0 to 16 were in use and 17 to 31 free, so getting 5 rather than 17 shows that the
    // search starts from the lowest slot.
    EXPECT_EQ(AjouteInstrument(score), 5);
}

TEST_F(InstrumentTable, NamesAndLookupByName)
{
    ASSERT_EQ(CreeTableauInstrument(score, 4), 1);
    // With four slots the valid indexes are 0 to 3. Both -1 and 4 fall outside and give the
    // placeholder text instead of a null pointer.
    EXPECT_STREQ(GetNomInstrument(score, -1), "NON SPECIFIE");
    EXPECT_STREQ(GetNomInstrument(score, 4), "NON SPECIFIE");
    SetNomInstrument(score, 1, "Flute");
    EXPECT_STREQ(GetNomInstrument(score, 1), "NON SPECIFIE") << "a free slot has no name to show";
    EXPECT_FALSE(alerts.messages().empty()) << "naming a free slot is reported";
    EXPECT_EQ(SetNomInstrument(score, 9, "Far"), nullptr);
    for (short k : {1, 2}) reinterpret_cast<Instrument*>(*(*score)->instruments)[k].utilise = 1;
    SetNomInstrument(score, 2, "flute");
    // Case is ignored, and the last argument is the index after which the search begins: -1 starts
    // at slot 0, 1 starts at slot 2. Slot 1 is found by the name it was given while still free, so
    // that name was stored despite the alert.
    EXPECT_EQ(RechercheInstrumentParNom(score, "FLUTE", -1), 1);
    EXPECT_EQ(RechercheInstrumentParNom(score, "FLUTE", 1), 2);
    EXPECT_EQ(RechercheInstrumentParNom(score, "Harp", -1), -1);
    std::string longName(120, 'x');
    // A name of 120 characters is cut to 79, which with its terminator makes 80 bytes.
    EXPECT_EQ(std::strlen(SetNomInstrument(score, 2, longName.c_str())), 79u);
}

TEST_F(InstrumentTable, UseCountsTheMetronomeAndTheScoresOwnPlayingStaves)
{
    // Expected totals: instrument 1 has the click and one staff, so 2; instrument 2 has only the
    // bell, as its two staves are silent or generated, so 1; index 7 is beyond the table and gives
    // 0.
    ASSERT_EQ(CreeTableauInstrument(score, 3), 1);
    (*score)->fichier.instrumentClic = 1;
    (*score)->fichier.instrumentCloche = 2;
    Staff(1);
    Staff(2, false);
    Staff(2, true, kVolatileAccompagnement);
    Staff(0);
    EXPECT_EQ(InstrumentUtiliseCombienDeFois(score, 1), 2) << "the click and one staff";
    EXPECT_EQ(InstrumentUtiliseCombienDeFois(score, 2), 1) << "a silent or generated staff does not count";
    EXPECT_EQ(InstrumentUtiliseCombienDeFois(score, 0), 1);
    EXPECT_EQ(InstrumentUtiliseCombienDeFois(score, 7), 0);
}

// Number of device releases. It is a global because the release callback is a plain function
// pointer, whose lambda can capture nothing; the test resets it before connecting staves.
int gDetruits = 0;
short InstalleEssai(PorteeHandle, ZoneOrgane* zone)
{
    zone->organe.detruit = [](PorteeHandle, ZoneOrgane*) -> short { return short(++gDetruits); };
    return 1;
}

TEST_F(InstrumentTable, StavesConnectAndTheLastOneReleasesTheDevice)
{
    RegisterOrganeEchantillons(InstalleEssai);
    ASSERT_EQ(CreeTableauInstrument(score, 2), 1);
    reinterpret_cast<Instrument*>(*(*score)->instruments)[0].utilise = 1;
    // Two good staves share instrument 0. The other two must be refused for different reasons:
    // index 5 is outside the two-slot table, and slot 1 exists but is not in use.
    PorteeHandle a = Staff(0), b = Staff(0), bad = Staff(5), freeSlot = Staff(1);
    gDetruits = 0;
    EXPECT_EQ(InitInstrumentPortee(score, bad), 0);
    EXPECT_EQ(InitInstrumentPortee(score, freeSlot), 0);
    EXPECT_EQ(alerts.messages().size(), 2u) << "codes 16 and 17";
    EXPECT_EQ((*bad)->zoneOrgane.instrument, nullptr);
    ASSERT_EQ(InitInstrumentPortee(score, a), 1);
    ASSERT_EQ(InitInstrumentPortee(score, b), 1);
    Instrument* ins = GetInstrument(score, 0);
    EXPECT_EQ((*a)->zoneOrgane.instrument, ins);
    EXPECT_EQ(ins->nbUtilisations, 2u);
    // The use count goes from 2 to 1 here, then to 0 with the second staff, and only that last
    // step calls `detruit`.
    TermineInstrumentPortee(score, a);
    EXPECT_EQ(gDetruits, 0) << "another staff still plays it";
    TermineInstrumentPortee(score, b);
    EXPECT_EQ(gDetruits, 1);
    EXPECT_EQ(ins->nbUtilisations, 0u);
    EXPECT_EQ((*b)->zoneOrgane.instrument, nullptr);

    // Stale counts from an interrupted performance are cleared from the first one found.
    ins->nbUtilisations = 3;
    CheckUtiliteInstrument(score);
    EXPECT_EQ(ins->nbUtilisations, 0u);
    // Takes the test's installer out again, so that it does not stay registered once this test is
    // over.
    RegisterOrganeEchantillons(nullptr);
}

TEST_F(InstrumentTable, VelocityCurveOfTheInstrument)
{
    ASSERT_EQ(CreeTableauInstrument(score, 1), 1);
    Instrument* ins = GetInstrument(score, 0);
    ins->decalageVelocite = 10, ins->echelleVelocite = 64;
    short d, e;
    GetCourbeVelociteInstrument(ins, &d, &e);
    EXPECT_EQ(d, 10); EXPECT_EQ(e, 64);
}

// --- Templates ---

TEST(Templates, TheStoredBytesAreBigEndianAndCountsAreClamped)
{
    // A stored template is a 92-byte header, with the zone count in bytes 90 and 91, followed by
    // 18 bytes per zone. In zone 0 startOffset begins at byte 10: 70000 is 0x00011170, hence 00 01
    // 11 in the three bytes checked.
    TmplDgig t;
    t.refId = 300, t.fixedKey = 60, t.exclusiveGroup = 2, t.volume = 500, t.nbZones = 2;
    t.zones[0] = {12, 40, 0, 100, 1, 70000, 0, 1, -20};
    t.zones[1].sampleId = 13;
    std::vector<uint8_t> bytes(kTailleTmplDgig);
    CvtTmplDgigIntel2Moto(t, bytes.data());
    EXPECT_EQ(bytes[0], 0x01); EXPECT_EQ(bytes[1], 0x2C);
    EXPECT_EQ(bytes[92 + 10], 0x00); EXPECT_EQ(bytes[92 + 11], 0x01); EXPECT_EQ(bytes[92 + 12], 0x11);

    TmplDgig back;
    ASSERT_TRUE(CvtTmplDgigMoto2Intel(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.refId, 300); EXPECT_EQ(back.volume, 500); EXPECT_EQ(back.nbZones, 2);
    EXPECT_EQ(back.zones[0].startOffset, 70000u); EXPECT_EQ(back.zones[0].curve, -20);
    EXPECT_EQ(back.zones[0].holdToLoop, 1); EXPECT_EQ(back.zones[1].sampleId, 13);

    // A full template takes 92 + 256 * 18 = 4700 bytes. The count is held between 0 and 256 and
    // also to the zones the data really contains: 10 announced in 92 + 54 bytes gives 3, and a
    // bare header gives 0.
    struct Case {
        int16_t count;
        size_t size;
        int16_t expected;
    } cases[] = {{-5, 4700, 0}, {300, 4700, 256}, {10, 92 + 3 * 18, 3}, {3, 92, 0}};
    for (const Case& c : cases) {
        bytes[90] = uint8_t(uint16_t(c.count) >> 8), bytes[91] = uint8_t(c.count);
        ASSERT_TRUE(CvtTmplDgigMoto2Intel(bytes.data(), c.size, &back));
        EXPECT_EQ(back.nbZones, c.expected) << c.count << " zones in " << c.size << " bytes";
    }
    // One byte less than the header is refused outright, unlike a wrong count, which is corrected.
    EXPECT_FALSE(CvtTmplDgigMoto2Intel(bytes.data(), 91, &back));
}

TEST(Templates, OlderLayoutsBecomeFullTemplates)
{
    // 'Dgit': twelve zones, the last eight without a sample.
    std::vector<uint8_t> dgit(kTailleDgit, 0);
    // Writes a 16-bit value high byte first. The casts make negative numbers work too: -1 is
    // stored as FF FF, the mark of a zone without a sample.
    auto put = [](std::vector<uint8_t>& b, size_t at, int v) { b[at] = uint8_t(unsigned(v) >> 8), b[at + 1] = uint8_t(v); };
    put(dgit, 0, 64), put(dgit, 2, 3);
    // This layout stores columns, not zone records: four arrays of twelve 16-bit values at 4, 28,
    // 52 and 76, ending at byte 100, which is why 99 bytes are refused below. The array at 52
    // becomes the release (50 + 3 = 53 for zone 3) and the one at 76 the sample ids.
    for (int z = 0; z < 12; z++) {
        put(dgit, 4 + 2 * z, 1);
        put(dgit, 28 + 2 * z, 7);
        put(dgit, 52 + 2 * z, 50 + z);
        put(dgit, 76 + 2 * z, z < 4 ? 100 + z : -1);
    }
    TmplDgig t;
    ASSERT_TRUE(CvtDgitEnTmplDgig(dgit.data(), dgit.size(), &t));
    EXPECT_EQ(t.nbZones, 4);
    EXPECT_EQ(t.fixedKey, 64); EXPECT_EQ(t.exclusiveGroup, 3); EXPECT_EQ(t.volume, 1000);
    EXPECT_EQ(t.zones[3].sampleId, 103); EXPECT_EQ(t.zones[3].release, 53); EXPECT_EQ(t.zones[3].attack, 9999);
    EXPECT_FALSE(CvtDgitEnTmplDgig(dgit.data(), 99, &t));

    std::vector<uint8_t> old(kTailleDGIT, 0);
    // Here one decay and one release serve the whole sound, so zone 5 gets the same 5 and 9 as the
    // others. Only the six sample ids, from byte 10, differ by zone.
    put(old, 4, 1), put(old, 6, 5), put(old, 8, 9);
    for (int z = 0; z < 6; z++) put(old, 10 + 2 * z, 200 + z);
    ASSERT_TRUE(CvtDGITEnTmplDgig(old.data(), old.size(), &t));
    EXPECT_EQ(t.nbZones, 6);
    EXPECT_EQ(t.zones[5].sampleId, 205); EXPECT_EQ(t.zones[5].decay, 5); EXPECT_EQ(t.zones[5].release, 9);
    EXPECT_EQ(t.zones[6].sampleId, -1);
}

// --- Loading from a base ---

class InstrumentLoading : public SoundBase {
protected:
    // Zeroing the instrument makes `sons` null and `idCharge` 0 before the load. Whoever loads it
    // must release it, since nothing here does so on destruction.
    Instrument Sound(int id)
    {
        Instrument ins{};
        ins.utilise = 1;
        ins.idBase = uint32_t(id);
        return ins;
    }
};

TEST_F(InstrumentLoading, TemplateSamplesAndTheNearestSound)
{
    Install(Font());
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    short saved = CurResFile();

    // A missing id falls back to the closest one below it, not the closest by distance: 2000 loads
    // 100 although 2480 is nearer, and 20043 loads 20042.
    struct Case {
        int id, loaded;
    } cases[] = {{100, 100}, {2000, 100}, {2480, 2480}, {20046, 20046}, {20043, 20042}};
    for (const Case& c : cases) {
        Instrument ins = Sound(c.id);
        ASSERT_EQ(ChargeDigitStandard(&ins), 1) << c.id;
        EXPECT_EQ(ins.idCharge, c.loaded) << c.id;
        EXPECT_EQ(CurResFile(), saved);
        SonsInstrument* s = GetSonsInstrument(&ins, false);
        ASSERT_NE(s, nullptr);
        ASSERT_GE(s->tmpl.nbZones, 1);
        // Unused zones must hold -1, so that code reading past nbZones finds no stale sample id.
        for (int z = s->tmpl.nbZones; z < kNbZonesDgig; z++) ASSERT_EQ(s->tmpl.zones[z].sampleId, -1);
        EchantillonInfo info;
        ASSERT_TRUE(LitEnteteEchantillon(s->source[0], &info));
        EXPECT_NE(info.flags, 0) << "plain data is marked";
        EXPECT_GT(info.length, 0u);
        LibereDonneesInstrumentDigit(&ins);
        EXPECT_EQ(ins.sons, nullptr);
    }
    EXPECT_TRUE(alerts.messages().empty());

    Instrument none = Sound(50);
    EXPECT_EQ(ChargeDigitStandard(&none), 1) << "the id below it is program 0";
    EXPECT_EQ(none.idCharge, 0);
    LibereDonneesInstrumentDigit(&none);
}

TEST_F(InstrumentLoading, GivenModulationsStayAndTheBaseFillsTheOthers)
{
    Install(Font());
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    Instrument ins = Sound(0);
    // Only group 0 is marked active, so its 33 counts as given by the score. The 99 in group 1 is
    // not protected, and is replaced by what the base supplies.
    ins.groupesActifs[0] = 1;
    ins.groupes[0][3] = 33;
    ins.groupes[1][3] = 99;
    LitVibratoStandardDansInstrument(0, &ins, 0);
    LitTremoloStandardDansInstrument(0, &ins, 1);
    EXPECT_EQ(ins.groupes[0][3], 33) << "the score's vibrato";
    EXPECT_EQ(ins.groupes[1][3], 0) << "no 'Trem' in the base: zeros";
}

TEST_F(InstrumentLoading, AMissingSampleFailsTheSoundAndAMissingBaseLoadsNothing)
{
    Instrument ins = Sound(100);
    EXPECT_EQ(ChargeDigitStandard(&ins), 0) << "no base open";
    // The requested id is recorded even though the load failed, so `idCharge` alone does not prove
    // that a sound is present; the return value does.
    EXPECT_EQ(ins.idCharge, 100);

    Install(Font());
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    // Remove every sample of the file that holds program 1.
    {
        short saved = CurResFile();
        ASSERT_EQ(OuvreFichierSonSelonDigit(100), 1);
        short file = CurResFile();
        UseResFile(saved);
        CloseResFile(file);
    }
    // Copied into a string while the base is open, since the table of files may not outlive the
    // close below.
    std::string melodic;
    for (const FichierSon& f : GetTabFichiersSon())
        if (std::strncmp(f.name, "Melodic", 7) == 0) melodic = f.name;
    ASSERT_FALSE(melodic.empty());
    CloseFichiersRessourcesDigit();
    {
        short volume = 0;
        long dirID = 0;
        ASSERT_TRUE(ToolboxFolderReference(UserBase().c_str(), &volume, &dirID));
        FSSpec spec;
        ASSERT_EQ(FSMakeFSSpec(volume, dirID, melodic.c_str(), &spec), noErr);
        short file = FSpOpenResFile(&spec, fsRdWrPerm);
        ASSERT_GT(file, 0);
        short n = Count1Resources(FourCC('s', 'o', 'n', ' '));
        ASSERT_GT(n, 0);
        std::vector<SysHandle> sons;
        // All the handles are collected before any is removed, because removing a resource shifts
        // the indexes of those after it. Indexes start at 1.
        for (short i = 1; i <= n; i++) sons.push_back(Get1IndResource(FourCC('s', 'o', 'n', ' '), i));
        for (SysHandle h : sons) {
            RemoveResource(h);
            DisposeHandle(h);  // a removed resource's handle is the caller's
        }
        UpdateResFile(file);
        CloseResFile(file);
    }
    // Dated before its source, the edited copy is not one a killed installation cut short, which
    // the start would replace.
    const std::string source = scratch.file("App/GMDigit/Zarno.sdb/") + melodic;
    std::filesystem::last_write_time(UserBase() + melodic,
                                     std::filesystem::last_write_time(source) - std::chrono::hours(1));
    ASSERT_EQ(InitFichiersRessourcesDigit(), 1);
    Instrument broken = Sound(100);
    // The template for 100 is still found, but its samples are gone, so the load fails as a whole
    // and the alert names the template.
    EXPECT_EQ(ChargeDigitStandard(&broken), 0);
    bool named = false;
    for (const std::string& m : alerts.messages())
        named = named || m.find("Mauvaise definition de template DGIT 100") != std::string::npos;
    EXPECT_TRUE(named);
    LibereDonneesInstrumentDigit(&broken);
}

}  // namespace
