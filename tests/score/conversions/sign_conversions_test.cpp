// Sign index and time: the conversions on a small score against values computed by hand, the
// time cache against an uncached walk over long random staves with edits between queries, the
// caches of other threads, and the horizontal places of signs.
#include "score/conversions/sign_conversions.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/sign_editing.h"
#include "platform/files/sample_streams.h"
#include "tests/score/conversion_fixture.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {
const Signe& S(PorteeHandle staff, int i) { return (*(*staff)->signes)[i]; }

TEST_F(ConversionTest, SignIndexesAndTimesOfTheSmallScore)
{
    // Index to time, every sign and one past the end; the chord's members share their start.
    const int32_t debuts[] = {0, 40320, 40320, 40320, 120960, 161280, 174720, 188160, 201600, 282240, 403200};
    for (int i = 10; i >= 0; i--) EXPECT_EQ(debuts[i], CvtIndexNoteEnTemps(staff, i)) << i;
    EXPECT_EQ(0, CvtIndexNoteEnTemps(staff, -1));
    EXPECT_EQ(403200, CvtIndexNoteEnTemps(staff, 50));
    EXPECT_EQ(40320, S(staff, 3).tempsDebut);  // the cache was filled on the way

    // Time to index: the first sign starting at or after the time, the chord entered at its first
    // member, a time inside the filler rest finding the rest itself.
    struct Cas {
        int32_t temps;
        int32_t index;
        int32_t trouve;  // GetTempsLastCvtTempsEnIndxNote
    };
    const Cas cas[] = {
        {0, 0, 0},           {1, 1, 40320},        {40320, 1, 40320},   {40321, 4, 120960},
        {161280, 5, 161280}, {161281, 6, 174720},  {188161, 8, 201600}, {201601, 8, 201600},
        {279719, 8, 201600},  // more than a sixty-fourth before the rest's end
        {279720, 9, 282240},  // within a sixty-fourth of it: the sign after
        {282241, 10, 403200}, {900000, 10, 403200}, {-5, 0, 0},
    };
    // In order, backwards and with the cache cleared: the same answers.
    for (int passe = 0; passe < 3; passe++) {
        if (passe == 2) ClrTurboCvtTempsEnIndexNote(staff, 0);
        for (size_t k = 0; k < std::size(cas); k++) {
            const Cas& c = cas[passe == 1 ? std::size(cas) - 1 - k : k];
            EXPECT_EQ(c.index, CvtTempsEnIndexNote(staff, c.temps)) << c.temps << " pass " << passe;
            EXPECT_EQ(c.trouve, GetTempsLastCvtTempsEnIndxNote()) << c.temps;
        }
    }
    EXPECT_EQ(4, RechercheSignePrecedent(staff, 161280));
    EXPECT_EQ(0, RechercheSignePrecedent(staff, 0));

    // Measures.
    EXPECT_EQ(0, CvtIndexNoteEnMesure(staff, 4));
    EXPECT_EQ(1, CvtIndexNoteEnMesure(staff, 5));
    EXPECT_EQ(1, CvtIndexNoteEnMesure(staff, 8));
    EXPECT_EQ(2, CvtIndexNoteEnMesure(staff, 9));
    EXPECT_EQ(0, CvtIndexNoteEnMesure(staff, -3));
    EXPECT_EQ(0, CvtMesureEnIndexNote(score, staff, -1));
    EXPECT_EQ(5, CvtMesureEnIndexNote(score, staff, 1));
    EXPECT_EQ(9, CvtMesureEnIndexNote(score, staff, 2));
    EXPECT_EQ(10, CvtMesureEnIndexNote(score, staff, 3));

    // A drum grid never steps back onto a filler rest.
    (*staff)->typePortee = kPorteeBatterie;
    EXPECT_EQ(9, CvtTempsEnIndexNote(staff, 201601));
    EXPECT_EQ(282240, GetTempsLastCvtTempsEnIndxNote());
}

TEST_F(ConversionTest, ABinarySearchThatLandsInsideTheChordEntersItAtItsFirstMember)
{
    // With every start time known the search from sign 0 lands on the chord's third member.
    CvtIndexNoteEnTemps(staff, 10);
    (*staff)->turboIndex = (*staff)->turboTemps = 0;
    EXPECT_EQ(1, CvtTempsEnIndexNote(staff, 40320));
    EXPECT_EQ(1, (*staff)->turboIndex);  // the pair kept is the chord's start
    EXPECT_EQ(1, CvtTempsEnIndexNote(staff, 40320));
    EXPECT_EQ(4, CvtTempsEnIndexNote(staff, 100000));
    EXPECT_EQ(4, (*staff)->turboIndex);
    EXPECT_EQ(120960, (*staff)->turboTemps);
    // A pair on the chord's last member (a search that stepped back onto it) is not left there
    // for the next search either.
    (*(*staff)->signes)[3].hauteur = kSigneBlanc;
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    EXPECT_EQ(3, CvtTempsEnIndexNote(staff, 50000));  // inside the filler rest
    EXPECT_EQ(40320, GetTempsLastCvtTempsEnIndxNote());
    EXPECT_EQ(1, (*staff)->turboIndex);
    EXPECT_EQ(1, CvtTempsEnIndexNote(staff, 40320));
}

TEST_F(ConversionTest, ClearingKeepsWhatLiesBeforeTheEdit)
{
    EXPECT_EQ(403200, CvtIndexNoteEnTemps(staff, 10));
    EXPECT_EQ(9, CvtTempsEnIndexNote(staff, 282240));
    (*staff)->dureeCache = 403200;
    // The triplet becomes two eighths and a quarter's worth less: sign 7 is removed.
    (*(*staff)->signes)[5].duree = 20160;
    (*(*staff)->signes)[6].duree = 20160;
    std::memmove(*(*staff)->signes + 7, *(*staff)->signes + 8, sizeof(Signe) * 2);
    (*staff)->nbSignes = 9;
    ClrTurboCvtTempsEnIndexNote(staff, 5);
    for (int i = 0; i < 5; i++) EXPECT_GE(S(staff, i).tempsDebut, 0) << i;  // kept
    for (int i = 5; i < 9; i++) EXPECT_EQ(-1, S(staff, i).tempsDebut) << i;
    EXPECT_EQ(0, (*staff)->turboIndex);  // it lay after the edit
    EXPECT_EQ(-1, (*staff)->dureeCache);
    EXPECT_EQ(8, CvtTempsEnIndexNote(staff, 282240));  // the dotted half, now sign 8
    EXPECT_EQ(181440, CvtIndexNoteEnTemps(staff, 6));
    EXPECT_EQ(201600, CvtIndexNoteEnTemps(staff, 7));  // the filler rest
    EXPECT_EQ(403200, CvtIndexNoteEnTemps(staff, 9));
}

TEST_F(ConversionTest, EmptyAndMissingStaves)
{
    FillSigns(staff, {});
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    EXPECT_EQ(0, CvtTempsEnIndexNote(staff, 40320));
    EXPECT_EQ(0, GetTempsLastCvtTempsEnIndxNote());
    EXPECT_EQ(0, CvtIndexNoteEnTemps(staff, 0));
    EXPECT_EQ(0, CvtIndexNoteEnTemps(staff, 5));
    EXPECT_EQ(0, CvtTempsEnIndexNote(nullptr, 10));
    EXPECT_EQ(0, CvtIndexNoteEnTemps(nullptr, 3));
    ClrTurboCvtTempsEnIndexNote(nullptr, 0);
    // A count the sign array does not hold is never read past the array.
    (*staff)->nbSignes = 5000;
    EXPECT_EQ(0, CvtIndexNoteEnTemps(staff, 4000));
}

TEST_F(ConversionTest, DurationsThatOverflowSaturate)
{
    std::vector<Signe> s(4, Note(60, INT32_MAX));
    s[1].duree = -40320;  // never goes back
    FillSigns(staff, s);
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    EXPECT_EQ(INT32_MAX, CvtIndexNoteEnTemps(staff, 1));
    EXPECT_EQ(INT32_MAX, CvtIndexNoteEnTemps(staff, 2));
    EXPECT_EQ(INT32_MAX, CvtIndexNoteEnTemps(staff, 4));
    EXPECT_EQ(1, CvtTempsEnIndexNote(staff, INT32_MAX));
    EXPECT_EQ(INT32_MAX, GetTempsLastCvtTempsEnIndxNote());
}

// --- The cache against an uncached walk ---

struct Reference {
    int32_t index;
    int64_t temps;
};

int64_t D(const Signe& s) { return s.duree > 0 ? s.duree : 0; }

// The uncached walk from sign 0, its start times taken once for the whole staff: the walk passes
// sign i at time debuts[i] and stops at the first sign whose start is not before the time.
class Marche {
public:
    Marche(const std::vector<Signe>& s, bool blancs) : s_(s), blancs_(blancs)
    {
        int64_t t = 0;
        for (const Signe& x : s_) {
            debuts_.push_back(t);
            if ((x.flags & kFlagAccord) == 0) t += D(x);
        }
        debuts_.push_back(t);
    }
    Reference Temps(int32_t t) const
    {
        int32_t n = int32_t(s_.size());
        int32_t i = int32_t(std::lower_bound(debuts_.begin(), debuts_.end(), int64_t(t)) - debuts_.begin());
        if (i > n) i = n;
        int64_t temps = debuts_[size_t(i)];
        if (blancs_ && i > 0 && s_[size_t(i - 1)].hauteur == kSigneBlanc && temps > int64_t(t) + 2520) {
            i--;
            temps -= D(s_[size_t(i)]);
        }
        return {i, temps};
    }
    int64_t Index(int32_t index) const
    {
        int32_t n = int32_t(s_.size());
        if (index < 0 || n == 0) return 0;
        if (index >= n) return debuts_[size_t(n - 1)] + D(s_[size_t(n - 1)]);
        return debuts_[size_t(index)];
    }
    int64_t Fin() const { return Index(int32_t(s_.size())); }

private:
    std::vector<Signe> s_;
    bool blancs_;
    std::vector<int64_t> debuts_;
};

std::vector<Signe> RandomSigns(std::mt19937& rng, int count)
{
    static const int32_t kDurees[] = {2520, 5040, 10080, 13440, 20160, 26880, 40320, 60480, 80640, 161280};
    std::vector<Signe> s;
    for (int k = 0; k < count; k++) {
        int32_t d = kDurees[rng() % std::size(kDurees)];
        int r = int(rng() % 100);
        if (r < 2) d = 0;  // a sign without duration (a grace note)
        int8_t hauteur = r >= 2 && r < 8 ? kSigneBlanc : int8_t(40 + rng() % 40);
        s.push_back(Note(hauteur, d, rng() % 100 < 15));
    }
    s.back().flags &= uint16_t(~kFlagAccord);
    return s;
}

TEST_F(ConversionTest, TheCacheGivesTheAnswersOfAnUncachedWalk)
{
    std::mt19937 rng(20240517);
    for (int variante = 0; variante < 2; variante++) {
        bool batterie = variante == 1;
        (*staff)->typePortee = batterie ? kPorteeBatterie : kPorteeSolfege;
        std::vector<Signe> signes = RandomSigns(rng, 4000);
        FillSigns(staff, signes);
        ClrTurboCvtTempsEnIndexNote(staff, 0);
        Marche marche(signes, !batterie);
        int64_t fin = marche.Fin();
        int erreurs = 0;
        auto verifieTemps = [&](int32_t t) {
            Reference r = marche.Temps(t);
            int32_t i = CvtTempsEnIndexNote(staff, t);
            if (i != r.index || GetTempsLastCvtTempsEnIndxNote() != int32_t(r.temps)) {
                if (erreurs++ < 5) ADD_FAILURE() << "time " << t << ": " << i << " expected " << r.index;
            }
        };
        auto verifieIndex = [&](int32_t i) {
            if (CvtIndexNoteEnTemps(staff, i) != int32_t(marche.Index(i))) {
                if (erreurs++ < 5) ADD_FAILURE() << "index " << i;
            }
        };
        for (int tour = 0; tour < 40; tour++) {
            // Random queries, then a sequential run, then an edit.
            // A sign's start time, or a unit either side of it.
            auto debutAuHasard = [&] {
                return int32_t(marche.Index(int32_t(rng() % signes.size()))) + int32_t(rng() % 3) - 1;
            };
            for (int q = 0; q < 150; q++) {
                switch (rng() % 3) {
                case 0: verifieIndex(int32_t(rng() % (signes.size() + 3)) - 1); break;
                case 1: verifieTemps(int32_t(int64_t(rng() % uint32_t(fin + 20000)) - 100)); break;
                default: verifieTemps(debutAuHasard()); break;
                }
            }
            int32_t t = int32_t(rng() % uint32_t(fin));
            for (int q = 0; q < 200; q++) {
                verifieTemps(t);
                if (q % 7 == 0) verifieIndex(CvtTempsEnIndexNote(staff, t));
                // On, or on to a sign's start, the time of the last search.
                if (rng() % 2)
                    t += int32_t(rng() % 30000);
                else if (rng() % 2)
                    t = GetTempsLastCvtTempsEnIndxNote();
            }
            // The edit: durations, chord flags or kinds change, signs come and go.
            size_t k = rng() % signes.size();
            switch (rng() % 4) {
            case 0: signes[k].duree = (rng() % 2) ? 40320 : 0; break;
            case 1: signes[k].flags ^= kFlagAccord; break;
            case 2: signes.insert(signes.begin() + long(k), Note(kSigneBlanc, 80640)); break;
            default: signes.erase(signes.begin() + long(k)); break;
            }
            signes.back().flags &= uint16_t(~kFlagAccord);
            std::vector<Signe> avant(*(*staff)->signes, *(*staff)->signes + (*staff)->nbSignes);
            // Keep the cached start times of the signs before the edit, as an edit in place does.
            for (size_t j = 0; j < k && j < signes.size(); j++) signes[j].tempsDebut = avant[j].tempsDebut;
            FillSigns(staff, signes);
            ClrTurboCvtTempsEnIndexNote(staff, int32_t(k));
            marche = Marche(signes, !batterie);
            fin = marche.Fin();
        }
        EXPECT_EQ(0, erreurs) << (batterie ? "drum grid" : "standard staff");
    }
}

// --- Threads ---

TEST_F(ConversionTest, OtherThreadsConvertWhileTheMainThreadClearsAndConverts)
{
    std::mt19937 rng(77);
    std::vector<Signe> signes = RandomSigns(rng, 3000);
    FillSigns(staff, signes);
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    const Marche marche(signes, true);
    const int64_t fin = marche.Fin();

    std::atomic<bool> arret{false};
    std::atomic<int> erreurs{0};
    auto travail = [&](uint32_t graine, bool principal) {
        std::mt19937 r(graine);
        int32_t t = 0;
        for (int q = 0; principal ? q < 30000 : !arret.load(); q++) {
            if (principal && q % 50 == 0) ClrTurboCvtTempsEnIndexNote(staff, int32_t(r() % signes.size()));
            int32_t cible = (q % 4 == 0) ? int32_t(r() % uint32_t(fin)) : (t = (t + int32_t(r() % 20000)) % int32_t(fin));
            Reference ref = marche.Temps(cible);
            int32_t index = CvtTempsEnIndexNote(staff, cible);
            if (index != ref.index || GetTempsLastCvtTempsEnIndxNote() != int32_t(ref.temps)) erreurs++;
            int32_t i = int32_t(r() % (signes.size() + 1));
            if (CvtIndexNoteEnTemps(staff, i) != int32_t(marche.Index(i))) erreurs++;
        }
    };
    std::vector<std::thread> fils;
    for (uint32_t k = 0; k < 3; k++) fils.emplace_back(travail, 1000 + k, false);
    travail(5, true);
    arret = true;
    for (auto& f : fils) f.join();
    EXPECT_EQ(0, erreurs.load());
    // Whatever the threads wrote, the cache holds only true start times.
    for (size_t i = 0; i < signes.size(); i++) {
        int32_t d = S(staff, int(i)).tempsDebut;
        if (d >= 0) {
            ASSERT_EQ(marche.Index(int32_t(i)), d) << i;
        }
    }
}

// The audio task converts under the double-buffer lock while the main thread inserts and removes
// a filler rest: each answer on either side comes from the staff wholly before or wholly after an
// edit (never from a block being moved or freed, never from start times a walk begun before the
// edit left behind), the main thread's right after its own edit.
TEST_F(ConversionTest, EditsWhileOtherThreadsConvertUnderTheAudioLock)
{
    std::mt19937 rng(4242);
    // A whole number of blocks, so that the insertion moves the array and the removal shrinks it.
    std::vector<Signe> avant = RandomSigns(rng, 2 * kBlocSignes);
    const int32_t k = 700;
    std::vector<Signe> apres = avant;
    apres.insert(apres.begin() + k, Note(kSigneBlanc, 40320));
    FillSigns(staff, avant);
    ClrTurboCvtTempsEnIndexNote(staff, 0);
    const Marche ma(avant, true), mb(apres, true);
    const int32_t fin = int32_t(ma.Fin());

    std::atomic<bool> arret{false};
    std::atomic<int> erreurs{0};
    std::atomic<long> lectures{0};
    auto audio = [&](uint32_t graine) {
        std::mt19937 r(graine);
        while (!arret.load()) {
            StartDblBuffCriticalSection();
            const Marche& m = (*staff)->nbSignes == int32_t(avant.size()) ? ma : mb;
            for (int q = 0; q < 8; q++) {
                int32_t i = int32_t(r() % (apres.size() + 1));
                if (CvtIndexNoteEnTemps(staff, i) != int32_t(m.Index(i))) erreurs++;
                int32_t t = int32_t(r() % uint32_t(fin));
                if (CvtTempsEnIndexNote(staff, t) != m.Temps(t).index) erreurs++;
            }
            EndDblBuffCriticalSection();
            lectures++;
        }
    };
    std::vector<std::thread> fils;
    for (uint32_t g = 0; g < 3; g++) fils.emplace_back(audio, 900 + g);
    int principales = 0;
    for (int tour = 0; tour < 600; tour++) {
        bool insere = tour % 2 == 0;
        ASSERT_EQ(1, insere ? InsereSilencesFantomes(staff, k, 1, 40320) : SupprimeSigne(staff, k));
        const Marche& m = insere ? mb : ma;
        for (int q = 0; q < 20; q++) {
            int32_t i = k + int32_t(rng() % uint32_t(avant.size() - k));
            if (CvtIndexNoteEnTemps(staff, i) != int32_t(m.Index(i))) principales++;
        }
        long vu = lectures.load();
        while (lectures.load() < vu + 3) std::this_thread::yield();
    }
    arret = true;
    for (auto& f : fils) f.join();
    EXPECT_EQ(0, principales);
    EXPECT_EQ(0, erreurs.load());
}

// A thread that runs the jobs it is given, one at a time, so that its own cache persists.
class Fil {
public:
    Fil() : fil_([this] { Boucle(); }) {}
    ~Fil()
    {
        Fais([this] { fin_ = true; });
        fil_.join();
    }
    void Fais(std::function<void()> f)
    {
        std::unique_lock<std::mutex> l(m_);
        tache_ = std::move(f);
        cv_.notify_all();
        cv_.wait(l, [this] { return !tache_; });
    }

private:
    void Boucle()
    {
        while (!fin_) {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait(l, [this] { return bool(tache_); });
            tache_();
            tache_ = nullptr;
            cv_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> tache_;
    bool fin_ = false;
    std::thread fil_;
};

TEST_F(ConversionTest, AnotherThreadsPairDoesNotOutliveAnEdit)
{
    Fil audio;
    int32_t i = -1, trouve = -1;
    audio.Fais([&] { i = CvtTempsEnIndexNote(staff, 282240); });
    EXPECT_EQ(9, i);
    // The main thread's own pair and last time are its own.
    EXPECT_EQ(0, CvtTempsEnIndexNote(staff, 0));
    audio.Fais([&] { trouve = GetTempsLastCvtTempsEnIndxNote(); });
    EXPECT_EQ(282240, trouve);
    EXPECT_EQ(0, GetTempsLastCvtTempsEnIndxNote());

    // Measure 0 loses its rest: everything after it starts a quarter earlier.
    std::memmove(*(*staff)->signes + 4, *(*staff)->signes + 5, sizeof(Signe) * 5);
    (*staff)->nbSignes = 9;
    ClrTurboCvtTempsEnIndexNote(staff, 4);
    audio.Fais([&] {
        i = CvtTempsEnIndexNote(staff, 282240);  // from the old pair (9, 282240) it would say 9
        trouve = GetTempsLastCvtTempsEnIndxNote();
    });
    EXPECT_EQ(9, i);  // the end: the dotted half now starts at 241920
    EXPECT_EQ(362880, trouve);
    audio.Fais([&] { i = CvtTempsEnIndexNote(staff, 241920); });
    EXPECT_EQ(8, i);
}

// --- Places of signs ---

TEST_F(ConversionTest, PlacesOfSigns)
{
    static int32_t appels;
    appels = 0;
    gScoreUpcalls.calculeDecalageCorpsAccord = [](PartitionHandle ruban, PorteeHandle, int32_t index) -> short {
        appels++;
        return short(ruban != nullptr ? index : -index);
    };
    // Sign 6 at 174720: screen 200 + 12 (13 nominal pixels at 999.999, toward zero), ribbon 200 + 13.
    EXPECT_EQ(212 - 6, CvtIndexNoteEnPixelEcran(staff, 6));
    EXPECT_EQ(213 + 6, CvtIndexNoteEnPixelRuban(staff, 6));
    EXPECT_EQ(2, appels);

    (*staff)->ruban.largeurTeteRuban = 9;
    struct Cas {
        uint16_t flags;
        int32_t decalage;
    };
    for (Cas c : {Cas{0, 0}, Cas{0x1000, 9}, Cas{0x0100, 9}, Cas{0x1000 | 0x2000, -9}, Cas{0x2000, 0}}) {
        (*(*staff)->signes)[6].flags = c.flags;
        EXPECT_EQ(219 + c.decalage, CvtIndexNoteEnPixelRubanSelonSensCorps(staff, 6)) << c.flags;
    }
    EXPECT_EQ(CvtIndexNoteEnPixelRuban(staff, 40), CvtIndexNoteEnPixelRubanSelonSensCorps(staff, 40));

    // The staff type's slots get the time, 0, the sign and a scratch area.
    static const Signe* vu;
    static int32_t tempsVu;
    (*staff)->vecteurs.note2Ruban = [](PorteeHandle, int32_t t, int32_t index, Signe* s, uint8_t* f) -> short {
        vu = s;
        tempsVu = t;
        return short(f != nullptr && index == 0 ? 77 : -1);
    };
    (*staff)->vecteurs.note2Ecr = nullptr;
    EXPECT_EQ(77, CvtIndexNoteEnPosRubanLin(staff, 9));
    EXPECT_EQ(&S(staff, 9), vu);
    EXPECT_EQ(282240, tempsVu);
    EXPECT_EQ(77, CvtIndexNoteEnPosRubanLin(staff, 12));
    EXPECT_EQ(nullptr, vu);
    EXPECT_EQ(403200, tempsVu);
    EXPECT_EQ(0, CvtIndexNoteEnPosEcranLin(staff, 9));
}
}  // namespace
