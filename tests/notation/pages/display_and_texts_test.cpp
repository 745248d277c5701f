// Display modes and localisation, the `$` codes of headers and footers with their dates in every
// interface language, measure numbers, the ruler's labels, the scale search for a page count,
// layout events and free objects placed by their page rules.
#include "notation/layout/layout_events.h"
#include "notation/layout/measure_numbers.h"
#include "notation/pages/free_objects.h"
#include "notation/pages/headers_footers.h"
#include "notation/pages/ruler.h"
#include "notation/pages/scale_search.h"
#include "platform/files/resource_files.h"
#include "tests/notation/fonts/music_face_fixture.h"
#include "tests/notation/pages/page_fixture.h"
#include "score/conversions/time_conversions.h"
#include "score/editing/part_groups.h"
#include "toolbox/graphics/text.h"
#include "toolbox/resources.h"

#include <cstdlib>
#include <ctime>

namespace {

std::string Expand(DialogPartition* d, const char* t, short offset, short page, short pages)
{
    return CreeChainePiedDePage(d, t, offset, page, pages, page, pages, 512);
}

TEST_F(PageLayoutTest, DollarCodes)
{
    struct Case {
        const char* text;
        short offset, page, pages;
        const char* want;
    } cases[] = {
        {"$P/$N", 0, 3, 5, "3/5"},   {"$P/$N", 1, 3, 5, "2/4"},   {"$P/$N", 4, 3, 5, "/1"},
        {"[$Q]", 0, 1, 1, "[]"},     {"[$Q]", 0, 2, 3, "[2]"},    {"$$", 0, 1, 1, "$"},
        {"$x", 0, 1, 1, "$x"},       {"a$wb$B", 0, 1, 1, "ab"},   {"end$", 0, 1, 1, "end"},
        {"$O-1$P", 0, 3, 5, "2"},    {"$o2$p", 0, 3, 5, "5"},     {"$VP/$VN", 0, 3, 5, "3/5"},
        {"$M", 0, 1, 1, "00:00"},    {"$L\"Voice\",2-3x", 0, 1, 1, "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, Expand(&doc, c.text, c.offset, c.page, c.pages)) << c.text;
    // The document's titles and file name, and their placeholders without a document.
    std::strcpy(GetDocumentNatif(&doc)->titres[0].texte, "Etude");
    FixeNomFichierDocument(&doc, "etude.mus");
    EXPECT_EQ("Etude etude.mus", Expand(&doc, "$T $F", 0, 1, 1));
    EXPECT_EQ("[Title] [Composer] [Remarks] [File name] Piano", Expand(nullptr, "$T $C $R $F $V", 0, 1, 1));
    // The output is held below its limit; an insertion that would pass it is dropped.
    EXPECT_EQ("ab", CreeChainePiedDePage(&doc, "ab$T", 0, 1, 1, 1, 1, 5));
}

class DatesTest : public PageLayoutTest {
protected:
    void SetUp() override
    {
        PageLayoutTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        std::string path = (TestBuildFolder() / "bundle" / "Zelvane Music Plugin.rsrc").string();
        resFile = OuvreResFile(path.c_str());
        ASSERT_GT(resFile, 0);
    }
    void TearDown() override
    {
        if (resFile > 0) CloseResFile(resFile);
        Langue = -1;
        PageLayoutTest::TearDown();
    }
    short resFile = 0;
};

TEST_F(DatesTest, EveryInterfaceLanguage)
{
    // Saturday 19 December 2026, 13:05:09 UTC, in seconds since 1904.
    const uint32_t when = uint32_t(1797685509u + 2082844800u);
    struct Case {
        int16_t langue;
        const char* want;
    } cases[] = {
        {0, "samedi 19 décembre 2026"},     {1, "Saturday, December 19, 2026"}, {2, "sabato 19 dicembre 2026"},
        {3, "Samstag 19 Dezember 2026"},    {4, "sábado 19 de diciembre de 2026"},
        {5, "2026-nen Junigatsu 19-nichi Doyobi"}, {6, "sábado 19 dezembro 2026"}, {7, "zaterdag 19 december 2026"},
    };
    for (const Case& c : cases) {
        Langue = c.langue;
        char b[256];
        CvtSecsDateToString(when, b, sizeof b, false);
        EXPECT_STREQ(c.want, b) << c.langue;
    }
    Langue = 1;
    char b[256];
    CvtSecsDateToString(when, b, sizeof b, true);
    EXPECT_STREQ("Saturday, December 19, 2026 13:05:09", b);
    // $Y and $A read the document's creation date.
    GetDocumentNatif(&doc)->dateCreation = when;
    EXPECT_EQ("2026", Expand(&doc, "$Y", 0, 1, 1));
    EXPECT_EQ("Saturday, December 19, 2026 13:05:09", Expand(&doc, "$A", 0, 1, 1));
}

TEST_F(PageLayoutTest, DisplayModesAndPrintInformation)
{
    Build(2, 30);
    SetModeEcran(score, 1);  // page mode is stored as the ribbon
    EXPECT_EQ(0, GetModeEcran(score));
    (*score)->resolutionImpression = 300;
    SetModeEcran(score, 2);
    EXPECT_EQ(1, IsModeImpressionPartition(score));
    EXPECT_FLOAT_EQ(300.0f / 72.0f, CalculeEchelleVisualisationModePage(&doc));
    // Landscape exchanges the sides of a portrait page; the custom paper is held to 16 bits.
    PrInfo p;
    GetPrInfoDocument(&doc, &p);
    EXPECT_GT(p.page.bottom - p.page.top, p.page.right - p.page.left);
    GetDocumentNatif(&doc)->orientation[0] = 2;
    GetPrInfoDocument(&doc, &p);
    EXPECT_LT(p.page.bottom - p.page.top, p.page.right - p.page.left);
    GetDocumentNatif(&doc)->orientation[0] = 0;
    GetDocumentNatif(&doc)->papierPerso = 1;
    GetDocumentNatif(&doc)->page = Rect{0, 0, 5000, 600};
    GetPrInfoDocument(&doc, &p);
    EXPECT_EQ(576, p.resolution2);
    EXPECT_EQ(32767, p.page.bottom);
    EXPECT_EQ(4800, p.page.right);
    GetDocumentNatif(&doc)->papierPerso = 0;

    RecalculeMiseEnPage(&doc);
    CalculeAiresGlobalePageDocument(&doc);
    InitAiresEcranImpression(&doc);
    ASSERT_GE(Pages(), 1);
    // In print display every page sits at the origin.
    for (int k = 0; k < Pages(); k++) {
        Point o;
        GetOffsetDebutPageSurEcran(&doc, short(k), &o);
        EXPECT_EQ(0, o.h);
        EXPECT_EQ(0, o.v);
        EXPECT_EQ(0, GetPageTable(score, k)->aires[0].left);
    }
    // Times are found on their systems, both ways; a time past the end in the last measure.
    LocalisationPage loc;
    ASSERT_EQ(1, CvtTempsPorteeEnLocalisationPage(&doc, (*score)->portees[1], CvtMesureEnTemps(score, 12), false, false, &loc));
    const Systeme* s = GetSysteme(GetPageTable(score, loc.page), loc.systeme);
    EXPECT_LE(s->premiereMesure, 12);
    EXPECT_GT(s->finMesure, 12);
    EXPECT_EQ(1, loc.entree.indexPortee);
    Point inside = {short(loc.entree.aireTrace.top + 2), short(loc.entree.aireTrace.left + 2)};
    LocalisationPage hit;
    ASSERT_EQ(1, CvtPointEcranEnLocalisationPageSelonType(&doc, inside, kSystemeMusique, &hit, 4));
    EXPECT_EQ(loc.page, hit.page);
    EXPECT_EQ(loc.systeme, hit.systeme);
    EXPECT_EQ(loc.portee, hit.portee);
    ASSERT_EQ(1, CvtTempsPorteeEnLocalisationPage(&doc, nullptr, CvtMesureEnTemps(score, 500), false, false, &loc));
    EXPECT_EQ(30, GetSysteme(GetPageTable(score, loc.page), loc.systeme)->finMesure);
    // Back to the ribbon and to print display: the same view again.
    SetModeEcran(score, 0);
    EXPECT_EQ(0, GetModeEcran(score));
    SetModeEcran(score, 2);
    EXPECT_EQ(-1, GetIndexVueCourante(&doc));
}

TEST_F(PageLayoutTest, MeasureNumbersAndRulerLabels)
{
    Build(1, 60);
    PorteeHandle staff = (*score)->portees[0];
    BlocFichierPortee& f = (*staff)->fichier;
    f.modeNumeros = 2;  // letters
    f.premiereMesureNumerotee = 1;
    f.intervalleNumeros = 0;
    f.decalageNumeros = 0;
    f.numerosDebutSysteme = 0;
    char b[32];
    for (auto [n, want] : std::vector<std::pair<int, const char*>>{{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {703, "AAA"}})
        EXPECT_EQ(want, LettresNumero(n)) << n;
    EXPECT_TRUE(LibelleNumeroMesure(staff, 2, b, sizeof b));
    EXPECT_STREQ("C", b);
    EXPECT_EQ(1, (*staff)->fichier.intervalleNumeros);  // stored as 1
    f.modeNumeros = 1;
    f.prefixeNumeros = '#';
    EXPECT_TRUE(LibelleNumeroMesure(staff, 11, b, sizeof b));
    EXPECT_STREQ("#12", b);
    f.prefixeNumeros = 0;
    f.intervalleNumeros = 5;
    EXPECT_FALSE(LibelleNumeroMesure(staff, 3, b, sizeof b));
    EXPECT_TRUE(LibelleNumeroMesure(staff, 5, b, sizeof b));
    f.decalageNumeros = -10;
    EXPECT_FALSE(LibelleNumeroMesure(staff, 5, b, sizeof b));  // n + offset <= 0
    f.decalageNumeros = 0;
    f.premiereMesureNumerotee = 20;
    EXPECT_FALSE(LibelleNumeroMesure(staff, 5, b, sizeof b));
    (*(*score)->tabEltMesure)[5].numeroteQuandMeme = 1;  // forced
    EXPECT_TRUE(LibelleNumeroMesure(staff, 5, b, sizeof b));
    SetLigneNumMesure(staff, -5);
    EXPECT_EQ(0, (*staff)->fichier.ligneNumeros);
    // The ruler's labels, and its height.
    LibelleMesureRegle(2, 3, b, sizeof b);
    EXPECT_STREQ("3", b);
    LibelleMesureRegle(2, 1, b, sizeof b);
    EXPECT_STREQ("1 (3)", b);
    LibelleMesureRegle(2, 0, b, sizeof b);
    EXPECT_STREQ("(3)", b);
    EXPECT_EQ(0, CalculeHauteurRegle(&doc));
    doc.regleAffichee = 1;
    EXPECT_EQ(19, CalculeHauteurRegle(&doc));
}

TEST_F(PageLayoutTest, ScaleSearchReachesTheWantedPageCount)
{
    Build(3, 60);
    MiseEnPage* m = Setup();
    PrInfo a4 = {300, 300, Rect{0, 0, 3504, 2475}};
    (*score)->resolutionImpression = 300;
    SetModeEcran(score, 2);
    auto count = [&](float scale) {
        m->echelle = scale;
        DisposeMiseEnPagePartition(score);
        SetTabEltMesureModifie(score, 7);
        return -CreePageApercu(&doc, 0, &a4, ImprimePartition, GetMiseEnPage, 9999, 9999);
    };
    int at07 = count(0.7f);
    ASSERT_GE(at07, 2);
    RecalculeEchellePourNombreDePage(&doc, false, m, 0, &a4, ImprimePartition, GetMiseEnPage, short(at07));
    float found = m->echelle;
    EXPECT_EQ(at07, count(found));
    EXPECT_GE(found, 0.7f - 0.0001f);
    EXPECT_GT(count(found + 0.001f), at07);  // the largest scale that still gives that count
    // A single page is reached at a smaller scale.
    RecalculeEchellePourNombreDePage(&doc, false, m, 0, &a4, ImprimePartition, GetMiseEnPage, 1);
    EXPECT_EQ(1, count(m->echelle));
    // Manual page breaks that force more pages are cleared by the second search.
    (*(*score)->tabEltMesure)[10].finSystemeAjuste = 1;
    (*(*score)->tabEltMesure)[20].finSystemeAjuste = 1;
    RecalculeEchellePourNombreDePage(&doc, false, m, 0, &a4, ImprimePartition, GetMiseEnPage, 1);
    EXPECT_EQ(0, (*(*score)->tabEltMesure)[10].finSystemeAjuste);
    EXPECT_EQ(1, count(m->echelle));
    // With the staves' heights fitted to their notes first, the count is still reached.
    RecalculeEchellePourNombreDePage(&doc, true, m, 0, &a4, ImprimePartition, GetMiseEnPage, short(at07));
    EXPECT_EQ(at07, count(m->echelle));
}

TEST_F(PageLayoutTest, LayoutEvents)
{
    Build(2, 10);
    PorteeHandle staff = (*score)->portees[0];
    SearchEventAndCreate(staff, kEvtHauteur, 4, 7);
    SearchEventAndCreate(staff, kEvtHauteur, 2, 9);
    SearchEventAndCreate(staff, kEvtRetraitGauche, 0, 30);
    SearchEventAndCreate(staff, kEvtHauteur, 5, 1);
    SearchEventAndCreate(staff, kEvtParolesCachees, 3, 5);
    EXPECT_EQ(7, ExtractStaffHeightEvt(staff, kEvtHauteur, 0, 9));  // the earlier in the table wins
    EXPECT_EQ(0, ExtractStaffHeightEvt(staff, kEvtHauteur, 6, 9));
    SearchEventAndCreate(staff, kEvtHauteur, 12, 3);  // past the score's measures
    CheckStaffHeightEventsPartition(score);
    EXPECT_EQ(0, ExtractStaffHeightEvt(staff, kEvtHauteur, 12, 12));
    EXPECT_EQ(0, ExtractStaffHeightEvt(staff, kEvtParolesCachees, 0, 9));
    // Deleting measures 0 to 2 keeps the G event at 0 and moves the others back.
    AjusteStaffHeightEvtQuandDeleteMesures(score, 0, 3);
    EXPECT_EQ(30, ExtractStaffHeightEvt(staff, kEvtRetraitGauche, 0, 0));
    EXPECT_EQ(1, ExtractStaffHeightEvt(staff, kEvtHauteur, 2, 2));
    EXPECT_EQ(7, ExtractStaffHeightEvt(staff, kEvtHauteur, 1, 1));
    // A range on a merged run reaches every staff of the run, except for lyrics and chords.
    (*staff)->fusionneAvecSuivante = 1;
    AddEventStaffHeighRange(staff, kEvtBase, 1, 2, 4);
    AddEventStaffHeighRange(staff, kEvtParoles, 1, 2, 6);
    EXPECT_EQ(4, ExtractStaffHeightEvt((*score)->portees[1], kEvtBase, 2, 2));
    EXPECT_EQ(0, ExtractStaffHeightEvt((*score)->portees[1], kEvtParoles, 2, 2));
    (*staff)->fusionneAvecSuivante = 0;
}

TEST_F(PageLayoutTest, FreeObjectsFollowTheirPageRules)
{
    Build(1, 80);
    MiseEnPage* s = Setup();
    struct Rule {
        uint8_t rule;
        int16_t page;
        uint8_t front;
    } rules[] = {{0, 6, 1}, {1, 0, 1}, {3, 0, 1}, {4, 0, 0}, {7, 0, 1}};
    for (const Rule& r : rules) {
        int32_t k = NewObjetLibre(&doc, 3);
        ASSERT_GE(k, 0);
        GetObjetLibre(score, k)->reglePage = r.rule;
        GetObjetLibre(score, k)->page = r.page;
        GetObjetLibre(score, k)->devant = r.front;
    }
    Paginate(s);
    int music = 0;
    for (int k = 0; k < Pages(); k++) music += !Music(k).empty();
    ASSERT_GE(music, 2);
    auto pagesOf = [&](int32_t object) {
        std::vector<int> pages;
        for (int k = 0; k < Pages(); k++) {
            const Page* p = GetPageTable(score, k);
            for (int32_t j = 0; j < NbSystemes(p); j++)
                if (GetSysteme(p, j)->sorte == kSystemeObjetLibre && GetSysteme(p, j)->objet == object) pages.push_back(k);
        }
        return pages;
    };
    EXPECT_EQ(std::vector<int>({6}), pagesOf(0));             // pages were added up to page 7
    EXPECT_GE(Pages(), 7);
    EXPECT_EQ(std::vector<int>({music - 1}), pagesOf(1));     // the last page of the music
    for (int p : pagesOf(2)) EXPECT_EQ(1, p % 2);             // every second page from the second
    for (int p : pagesOf(3)) EXPECT_EQ(0, p % 2);             // from the first
    EXPECT_EQ(std::vector<int>({music}), pagesOf(4));         // the first page after the music
    // An object behind the music comes before the page's first system.
    const Page* p0 = GetPageTable(score, 0);
    EXPECT_EQ(kSystemeObjetLibre, GetSysteme(p0, 0)->sorte);
    EXPECT_EQ(3, GetSysteme(p0, 0)->objet);
    LibereObjetLibre(score, 99);  // out of range: nothing
    LibereObjetsLibres(score);
    EXPECT_EQ(0, NbObjetsLibres(score));
}

}  // namespace

// Staff names left of the systems: the full name on the first line, the short one after, by each
// staff's display mode and placement.
TEST_F(PageLayoutTest, StaffNameRectanglesLeftOfTheSystems)
{
    Build(2, 60);
    PorteeHandle violin = (*score)->portees[0], cello = (*score)->portees[1];
    std::strcpy((*violin)->nom, "Violin");
    std::strcpy((*violin)->nomAbrege, "Vln.");
    (*violin)->fichier.modeNom = 2;  // on every system
    std::strcpy((*cello)->nom, "Violoncello");
    (*cello)->nomAbrege[0] = 0;
    (*cello)->fichier.modeNom = 1;   // on the first line only
    (*cello)->fichier.placementNom = 255;  // starting at the system's edge
    LayOutForPrint();
    std::vector<const Systeme*> systems = AllMusic();
    ASSERT_GE(systems.size(), 2u);
    const Systeme* first = systems[0];
    const Systeme* second = systems[1];
    ASSERT_EQ(2, NbPorteesSysteme(first));
    const Rect full = GetPorteeSysteme(first, 0)->aireNom;
    const Rect short_ = GetPorteeSysteme(second, 0)->aireNom;
    // The full name ends at the system's edge (less the brackets' room, 2 points without groups).
    EXPECT_FALSE(EmptyRect(&full));
    EXPECT_EQ(first->aireTrace.left - Zoom(2), full.right);
    EXPECT_LT(short_.right - short_.left, full.right - full.left);
    EXPECT_EQ(second->aireTrace.left - Zoom(2), short_.right);
    // Centred on the staff's middle line, within the staff's slot.
    const PorteeSysteme* e = GetPorteeSysteme(first, 0);
    EXPECT_GE((full.top + full.bottom) / 2, e->aireTrace.top);
    EXPECT_LE((full.top + full.bottom) / 2, e->aireTrace.bottom);
    // The cello starts at the edge on the first line, and shows nothing after it.
    const Rect cello1 = GetPorteeSysteme(first, 1)->aireNom;
    EXPECT_EQ(first->aireTrace.left - Zoom(2), cello1.left);
    EXPECT_GT(cello1.top, full.bottom);
    EXPECT_TRUE(EmptyRect(&GetPorteeSysteme(second, 1)->aireNom));
    // A stored offset moves the name.
    (*violin)->fichier.decalagesNom[1] = 10;
    InitAiresEcranImpression(&doc);
    EXPECT_EQ(full.top + Zoom(10), GetPorteeSysteme(AllMusic()[0], 0)->aireNom.top);
}

namespace {
struct NameRun {
    std::string text;
    Point pen;
    short width;
};
std::vector<NameRun> gNameRuns;
void CatchNameRun(short count, const void* text, Point numer, Point denom)
{
    Point pen;
    GetPen(&pen);
    gNameRuns.push_back({std::string(static_cast<const char*>(text), size_t(count)), pen, TextWidth(text, 0, count)});
    StdText(count, text, numer, denom);
}
}  // namespace

// A name broken into lines ("Violin" CR LF "I", the short "Vln." CR "I"): each line drawn on its
// own, one under the other and centred on each other, in a rectangle as wide as the widest line
// and as tall as both; no line break reaches the page as a character.
TEST_F(PageLayoutTest, StaffNamesBrokenIntoLinesStandLineUnderLine)
{
    Build(1, 60);
    PorteeHandle violin = (*score)->portees[0];
    std::strcpy((*violin)->nom, "Violin\r\nI");
    std::strcpy((*violin)->nomAbrege, "Vln.\rI");
    (*violin)->fichier.modeNom = 2;
    LayOutForPrint();
    ASSERT_GE(AllMusic().size(), 2u);
    const Rect full = GetPorteeSysteme(AllMusic()[0], 0)->aireNom;
    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.textProc = CatchNameRun;
    gNameRuns.clear();
    Draw(1, "staff_names_in_lines.png", &procs);
    std::vector<NameRun> names;
    for (const NameRun& r : gNameRuns) {
        EXPECT_EQ(std::string::npos, r.text.find_first_of("\r\n")) << r.text;
        if (r.text == "Violin" || r.text == "Vln." || r.text == "I") names.push_back(r);
    }
    // The full name on the first system, the short one on the others, each of two lines.
    ASSERT_GE(names.size(), 4u);
    for (size_t k = 0; k + 1 < names.size(); k += 2) {
        const NameRun& top = names[k];
        const NameRun& bottom = names[k + 1];
        EXPECT_EQ("I", bottom.text);
        EXPECT_GT(bottom.pen.v, top.pen.v);
        EXPECT_NEAR(top.pen.h + top.width / 2.0, bottom.pen.h + bottom.width / 2.0, 1.0) << "centred on each other";
    }
    EXPECT_EQ("Violin", names[0].text);
    EXPECT_EQ(names[0].width, full.right - full.left) << "as wide as the widest line";
    EXPECT_EQ(2 * (names[1].pen.v - names[0].pen.v), full.bottom - full.top) << "two lines high";
}

// A part group's name: in full on each page's first system, abbreviated on the others.
TEST_F(PageLayoutTest, GroupNamesInFullOnEachPagesFirstSystem)
{
    Build(2, 240);
    ASSERT_GE(NewPartGroup(score, kPartGroupCrochet, 1, 0, 1, 0, "Strings", "Str."), 0);
    LayOutForPrint();
    ASSERT_GE(Pages(), 2);
    CQDProcs procs;
    SetStdCProcs(&procs);
    procs.textProc = CatchNameRun;
    for (short page = 1; page <= 2; page++) {
        gNameRuns.clear();
        Draw(page, "group_names_page" + std::to_string(page) + ".png", &procs);
        std::vector<std::string> names;
        for (const NameRun& r : gNameRuns)
            if (r.text == "Strings" || r.text == "Str.") names.push_back(r.text);
        ASSERT_EQ(Music(page - 1).size(), names.size()) << "page " << page;
        EXPECT_EQ("Strings", names.front()) << "page " << page;
        for (size_t k = 1; k < names.size(); k++) EXPECT_EQ("Str.", names[k]) << "page " << page << ", system " << k;
    }
}

// Names of files before 2320 kept their offsets from the text box that drew them: reading one moves
// the names right by that box's width less the name's and 6 points, the short name 4 points down;
// a staff without names moves only its short name's vertical offset.
TEST_F(PageLayoutTest, OldStaffNameOffsetsMoveToTheNamesOwnWidth)
{
    Build(2, 4);
    PorteeHandle violin = (*score)->portees[0], empty = (*score)->portees[1];
    std::strcpy((*violin)->nom, "Violin");
    std::strcpy((*violin)->nomAbrege, "Vln.");
    (*violin)->fichier.decalagesNom[0] = 10;
    (*violin)->fichier.decalagesNom[1] = 3;
    (*violin)->fichier.decalagesNomAbrege[0] = -2;
    (*violin)->fichier.decalagesNomAbrege[1] = 5;
    (*empty)->nom[0] = (*empty)->nomAbrege[0] = 0;
    ASSERT_EQ(&AjustePositionNomPorteeModePage, gScoreUpcalls.ajustePositionNomPorteeModePage);
    SetDpiDest(300);   // measured at 72 dpi whatever the destination
    gScoreUpcalls.ajustePositionNomPorteeModePage(violin);
    gScoreUpcalls.ajustePositionNomPorteeModePage(empty);
    EXPECT_EQ(300, GetDpiDest());
    SetDpiDest(72);
    const int16_t* nom = (*violin)->fichier.decalagesNom;
    const int16_t* abrege = (*violin)->fichier.decalagesNomAbrege;
    // The text box measures a name one point wider than its text, at most a few points.
    EXPECT_GE(nom[0], 10 + 6);
    EXPECT_LE(nom[0], 10 + 6 + 3);
    EXPECT_EQ(3, nom[1]);
    EXPECT_GE(abrege[0], -2 + 6);
    EXPECT_LE(abrege[0], -2 + 6 + 3);
    EXPECT_EQ(9, abrege[1]);
    EXPECT_EQ(0, (*empty)->fichier.decalagesNom[0]);
    EXPECT_EQ(4, (*empty)->fichier.decalagesNomAbrege[1]);
}

// At depth 4 a point goes to the staff it lies nearest: well above a staff's top line to the staff
// before, well below its bottom line to the one after (into the next system from the last), and
// between systems to the nearest system edge.
TEST_F(PageLayoutTest, PointsNearAStaffBelongToIt)
{
    Build(2, 60);
    // Staves with three interlines of room over their top line and under their bottom line.
    for (int i = 0; i < 2; i++) {
        (*(*score)->portees[i])->fichier.hauteur = 60;
        (*(*score)->portees[i])->fichier.ligneBase = 42;
    }
    LayOutForPrint();
    std::vector<const Systeme*> systems = Music(0);
    ASSERT_GE(systems.size(), 2u);
    const Systeme* s0 = systems[0];
    const PorteeSysteme* lower = GetPorteeSysteme(s0, 1);
    const float f = (*(*score)->portees[1])->miseEnPage.interligne * float(GetDpiDest()) / 72.0f;
    const int base = lower->aireTrace.top + Zoom(lower->ligneBase);
    const int top = int(base - 4 * f);
    const short x = short(lower->aireTrace.left + 20);
    struct Case {
        int y;
        int staff;       // index of the staff found
        bool nextSystem;
    } cases[] = {
        {top - int(f / 2), 1, false},        // within an interline above the top line
        {top - int(2 * f), 0, false},        // further up: the staff before
        {base + int(f / 4), 1, false},       // just under the bottom line
        {base + int(f), 0, true},            // well under the last staff: the next system's first
    };
    int probed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        if (c.y < lower->aireTrace.top || c.y >= lower->aireTrace.bottom) continue;  // outside the slot
        probed++;
        LocalisationPage l;
        ASSERT_EQ(1, CvtPointEcranEnLocalisationPageSelonType(&doc, Point{short(c.y), x}, -1, &l, 4));
        EXPECT_EQ(c.staff, l.entree.indexPortee);
        EXPECT_EQ(c.nextSystem ? 1 : 0, l.systeme - GetPageTable(score, 0)->premierSystemeMusique);
        // Depth 3 keeps the staff whose slot holds the point.
        ASSERT_EQ(1, CvtPointEcranEnLocalisationPageSelonType(&doc, Point{short(c.y), x}, -1, &l, 3));
        EXPECT_EQ(1, l.entree.indexPortee);
    }
    EXPECT_GE(probed, 3);
    // Between the two systems, nearer the second's top: its first staff.
    const PorteeSysteme* next = GetPorteeSysteme(systems[1], 0);
    const int gap = next->aireTrace.top - lower->aireTrace.bottom;
    if (gap > 2) {
        LocalisationPage l;
        Point between = {short(next->aireTrace.top - 1), x};
        ASSERT_EQ(1, CvtPointEcranEnLocalisationPageSelonType(&doc, between, -1, &l, 4));
        EXPECT_EQ(0, l.entree.indexPortee);
        EXPECT_EQ(systems[1]->premiereMesure,
                  GetSysteme(GetPageTable(score, l.page), l.systeme)->premiereMesure);
        EXPECT_EQ(0, CvtPointEcranEnLocalisationPageSelonType(&doc, between, -1, &l, 3));
    }
}
