// Pedal marks: merging and the one-unit separation of a down and an up at one time, and the
// changes handed to the staff's device, several in one step included.
#include "playback/performance/pedal.h"

#include "playback/performance/dynamics.h"
#include "tests/playback/sequencer/playback_fixture.h"

namespace {

constexpr int32_t N = 40320;

struct Pedales {
    static std::vector<short>& Recues()
    {
        static std::vector<short> v;
        return v;
    }
};
void Pedale(PorteeHandle, ZoneOrgane*, short profondeur) { Pedales::Recues().push_back(profondeur); }

using PedaleTest = PlaybackTest;

TEST_F(PedaleTest, MarksMergeAndKeepADownAndAnUpApart)
{
    PartitionHandle s = NouvellePartition(1, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(4, Note(60, N)));
    ASSERT_EQ(AjouteObjetPedale(p, N, 100, 16), 0);
    // A down 5000 units after a down only changes its depth.
    EXPECT_EQ(AjouteObjetPedale(p, N + 5000, 70, 16), -1);
    // An up where a down starts goes one unit before it; another up within a sixteenth merges.
    EXPECT_EQ(AjouteObjetPedale(p, N, 0, 16), 1);
    EXPECT_EQ(AjouteObjetPedale(p, N + 10078, 0, 16), -1);
    // A down where an up starts goes one unit after it.
    EXPECT_EQ(AjouteObjetPedale(p, 3 * N, 0, 16), 2);
    EXPECT_EQ(AjouteObjetPedale(p, 3 * N, 100, 16), 3);
    int32_t n = 0;
    Dynamique* d = GetDynamiques(p, &n);
    ASSERT_EQ(n, 4);
    struct Attendu {
        int32_t sorte, debut;
        short profondeur;
    } attendus[] = {{kSortePedaleBas, N, 70}, {kSortePedaleHaut, N - 1, 0}, {kSortePedaleHaut, 3 * N, 0},
                    {kSortePedaleBas, 3 * N + 1, 100}};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(d[k].sorte, attendus[k].sorte) << k;
        EXPECT_EQ(d[k].tempsDebut, attendus[k].debut) << k;
        EXPECT_EQ(d[k].tempsFin, attendus[k].debut + 10079) << k;
        EXPECT_EQ(DynValeur1(d[k]), attendus[k].profondeur) << k;
        EXPECT_EQ(DynHaut(d[k]), 16);
    }
}

TEST_F(PedaleTest, DueChangesReachTheDeviceInOrder)
{
    PartitionHandle s = NouvellePartition(1, 120);
    PorteeHandle p = AjoutePortee(s, std::vector<Signe>(4, Note(60, N)));
    AjouteObjetPedale(p, 0, 100, 16);
    AjouteObjetPedale(p, N, 0, 16);
    AjouteObjetPedale(p, N + 100, 40, 16);
    int32_t inactif = AjouteObjetPedale(p, 3 * N, 0, 16);
    DynActif(GetDynamiques(p, &inactif)[3]) = 0;
    PrepareDynamiquesPartition(s);  // sorts the marks by start
    ZoneOrgane* zone = &(*p)->zoneOrgane;
    zone->organe.pedale = Pedale;
    Pedales::Recues().clear();
    PreparePedalePortee(s, p, 0);
    EXPECT_EQ(zone->prochainePedale, 0);
    TraitePedaleSurPortees(s, 10);
    EXPECT_EQ(Pedales::Recues(), (std::vector<short>{100}));
    // Two changes in one step both reach the device; the current depth is the later one's.
    TraitePedaleSurPortees(s, N + 200);
    EXPECT_EQ(Pedales::Recues(), (std::vector<short>{100, 0, 40}));
    EXPECT_EQ(zone->pedaleCourante, 40);
    // The inactive mark is passed over: nothing more is due.
    EXPECT_EQ(zone->prochainePedale, -1);
    // A device without a pedal slot still moves through the marks.
    zone->organe.pedale = nullptr;
    PreparePedalePortee(s, p, N);
    EXPECT_EQ(zone->prochainePedale, N);
    TraitePedaleSurPortees(s, 4 * N);
    EXPECT_EQ(zone->pedaleCourante, 40);
    EXPECT_EQ(zone->prochainePedale, -1);
}

}  // namespace
