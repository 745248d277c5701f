// Credits as page texts and document titles, direction words as staff texts and tempo marks, and
// the pictures, lines and frames a MusicXML document places: read into the fixture's document
// and checked on the score's objects, the first page drawn for a look.
#include "import/musicxml/musicxml_internal.h"
#include "notation/pages/free_objects.h"
#include "platform/graphics/offscreens.h"
#include "platform/images/platform_images.h"
#include "score/native/native_staff_records.h"
#include "tests/import/musicxml/musicxml_page_fixture.h"
#include "tests/support/sign_boxes.h"
#include "text/styled/styled_strings.h"

#include <string>
#include <vector>

namespace {

class MusicXmlCreditsTest : public MusicXmlPageTest {
protected:
    // A document with private elements right under its root.
    void ImportPrivate(const std::string& header, const std::string& instructions)
    {
        std::string xml = Score(header);
        xml.insert(xml.find("<part-list>"), instructions);
        Import(xml);
    }
    static std::string Score(const std::string& header, const std::string& firstMeasure = "")
    {
        return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\">" + header +
               "<part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part></part-list>"
               "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions><time><beats>4</beats>"
               "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" +
               firstMeasure +
               "<note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note>"
               "</measure></part></score-partwise>";
    }
    static constexpr const char* kDefaults =
        "<defaults><scaling><millimeters>7</millimeters><tenths>40</tenths></scaling><page-layout>"
        "<page-height>1697</page-height><page-width>1200</page-width><page-margins type=\"both\"><left-margin>"
        "100</left-margin><right-margin>100</right-margin><top-margin>100</top-margin><bottom-margin>100"
        "</bottom-margin></page-margins></page-layout></defaults>";

    std::vector<const ObjetLibre*> Objects(uint8_t kind) const
    {
        std::vector<const ObjetLibre*> r;
        for (int32_t k = 0; k < NbObjetsLibres(score); k++)
            if (GetObjetLibre(score, k)->sorte == kind) r.push_back(GetObjetLibre(score, k));
        return r;
    }
    static std::string Text(const ObjetLibre* o)
    {
        return o->donnees != nullptr ? std::string(*o->donnees, strnlen(*o->donnees, GetTailleHandle(o->donnees))) : "";
    }
};

// The credit repeating the work title becomes the document's title with its style and place; the
// composer's likewise; a credit of two words stays a page text with two style runs.
TEST_F(MusicXmlCreditsTest, CreditsBecomeTitlesAndPageTexts)
{
    std::string header = std::string("<work><work-title>Sonata</work-title></work><identification><creator type=\"composer\">"
                                     "A. Writer</creator></identification>") +
                         kDefaults +
                         "<credit page=\"1\"><credit-words default-x=\"600\" default-y=\"1550\" justify=\"center\" "
                         "valign=\"top\" font-size=\"24\" font-weight=\"bold\">Sonata</credit-words></credit>"
                         "<credit page=\"1\"><credit-words default-x=\"1100\" default-y=\"1450\" justify=\"right\" "
                         "valign=\"bottom\" font-size=\"12\">A. Writer</credit-words></credit>"
                         "<credit page=\"1\"><credit-words default-x=\"100\" default-y=\"1450\" font-size=\"10\" "
                         "font-style=\"italic\" color=\"#FF8000\">Allegro </credit-words><credit-words font-size=\"14\">"
                         "con brio</credit-words></credit>";
    Import(Score(header));
    const DocumentNatif* natif = GetDocumentNatif(&doc);
    ASSERT_NE(nullptr, natif);
    EXPECT_STREQ("Sonata", natif->titres[0].texte);
    EXPECT_EQ(1, natif->titres[0].justification);
    // 24 points printed at the layout's scale of 0.6: 40 points in the layout, bold.
    EXPECT_EQ(40, natif->titres[0].style.tsSize);
    EXPECT_EQ(0x81, natif->titres[0].style.tsFace);
    EXPECT_STREQ("A. Writer", natif->titres[1].texte);
    EXPECT_EQ(-1, natif->titres[1].justification);
    // Both texts lie within the page: the title's top below the top margin, near it.
    EXPECT_GT(natif->titres[0].decalages[1], 0);
    EXPECT_LT(natif->titres[0].decalages[1], 300);
    EXPECT_EQ(natif->titres[0].decalages[0], natif->titres[0].decalages[2]);
    EXPECT_EQ(1, natif->misesEnPage[0].blocTitre) << "the credits' titles are drawn as the titles";

    std::vector<const ObjetLibre*> texts = Objects(0);
    ASSERT_EQ(1u, texts.size());
    const ObjetLibre* o = texts[0];
    std::string t = Text(o);
    EXPECT_TRUE(IsStyledString(t.c_str()));
    EXPECT_STREQ("Allegro con brio", GetTexteBrutTexteStyle(t.c_str()));
    TextStyle first{}, second{};
    ExtraitStyleChaine(t.c_str(), 0, &first);
    ExtraitStyleChaine(t.c_str(), 10, &second);
    EXPECT_EQ(16, first.tsSize);
    EXPECT_EQ(23, second.tsSize);
    EXPECT_EQ(65535, first.tsColor.red);
    EXPECT_EQ(32896, first.tsColor.green);
    EXPECT_EQ(0, o->page);
    // 100 tenths of 0.175 mm from the page's left edge are 17.5 mm; the margin is 17.5 mm.
    EXPECT_NEAR(0, o->aire.left, 1);
    EXPECT_GT(o->aire.right, o->aire.left);
    EXPECT_GT(o->aire.bottom, o->aire.top);
    LayOut();
    Draw(1, "musicxml_credits_page1.png");
}

// A first page whose credits repeat none of the header's texts shows its credits alone: the work
// title (here the file's name) and the composer stay the document's, but are not drawn over the
// credit that stands where the title would.
TEST_F(MusicXmlCreditsTest, CreditsSayingNoHeaderTextReplaceTheTitles)
{
    Import(Score(std::string("<work><work-title>bwv1.mxl</work-title></work><identification><creator type=\"composer\">"
                             "J. Writer</creator></identification>") +
                 kDefaults +
                 "<credit page=\"1\"><credit-words default-x=\"600\" default-y=\"1550\" justify=\"center\" "
                 "valign=\"top\" font-size=\"12\">BWV 1</credit-words></credit>"));
    const DocumentNatif* natif = GetDocumentNatif(&doc);
    ASSERT_NE(nullptr, natif);
    EXPECT_STREQ("bwv1.mxl", natif->titres[0].texte);
    EXPECT_STREQ("J. Writer", natif->titres[1].texte);
    LayOut();
    std::vector<QDOpRecord> ops;
    drawnOps = &ops;
    Draw(1, "musicxml_credits_no_title.png");
    drawnOps = nullptr;
    std::string drawn;
    for (const DrawnSign& sign : SignsDrawn(ops))
        if (sign.kind == "text") drawn += sign.text + "|";
    EXPECT_NE(std::string::npos, drawn.find("BWV")) << drawn;
    EXPECT_EQ(std::string::npos, drawn.find("bwv1")) << drawn;
    EXPECT_EQ(std::string::npos, drawn.find("Writer")) << drawn;
}

// The first system of such a page stands at the file's distance from the top margin, as the page
// of a file without header texts does: the room of the title block that is not drawn was taken
// off that distance, and the music rose over the credits (a chorale's copyright line across its
// first staff, its title on the fermatas).
TEST_F(MusicXmlCreditsTest, CreditsAloneKeepTheFirstSystemAtTheFileDistance)
{
    const std::string credit = "<credit page=\"1\"><credit-words default-x=\"600\" default-y=\"1550\" "
                               "justify=\"center\" valign=\"top\" font-size=\"12\">BWV 1</credit-words></credit>";
    const std::string print = "<print><system-layout><top-system-distance>300</top-system-distance></system-layout>"
                              "</print>";
    auto headTop = [&](const std::string& header) {
        ClearDocument();
        EXPECT_NE(nullptr, GetMisesEnPageDocument(&doc));
        Import(Score(header + kDefaults + credit, print));
        if (score == nullptr) return -1;
        LayOut();
        std::vector<QDOpRecord> ops;
        drawnOps = &ops;
        Draw(1, "musicxml_credits_alone_distance.png");
        drawnOps = nullptr;
        for (const DrawnSign& sign : SignsDrawn(ops))
            if (sign.kind == "noteheads") return int(sign.box.top);
        return -1;
    };
    const int bare = headTop("");
    ASSERT_GT(bare, 0);
    EXPECT_EQ(bare, headTop("<work><work-title>bwv1.mxl</work-title></work><identification><creator "
                            "type=\"composer\">J. Writer</creator></identification>"));
}

// Some writers measure their credits' heights from the paper's top: a title at 155 tenths and a
// composer at 84 then stood at the foot of the first page, under the music, which the title block
// pushed onto the next page. Read from the bottom every first-page credit stands among the music,
// read from the top over its first system: such credits are read from the top. A credit the
// format's way up, or a footer in the bottom margin, keeps its place.
TEST_F(MusicXmlCreditsTest, CreditsMeasuredFromTheTopStandAboveTheMusic)
{
    const std::string print = "<print new-page=\"yes\"><system-layout><top-system-distance>300</top-system-distance>"
                              "</system-layout></print>";
    auto credit = [](int y, const char* text) {
        return "<credit page=\"1\"><credit-words default-x=\"600\" default-y=\"" + std::to_string(y) +
               "\" justify=\"center\" valign=\"middle\" font-size=\"12\">" + text + "</credit-words></credit>";
    };
    struct Case {
        std::string credits;
        int top;  // the title's top in tenths of a millimetre from the top margin, about
    };
    // 1697 tenths of 0.175 mm make a 297 mm page with a 17.5 mm margin: 155 tenths from the top
    // are 27 mm, 9.6 mm under the margin (less half the text's height); from the bottom 253 mm.
    const Case cases[] = {
        {credit(155, "Lindenbaum") + credit(84, "F. Writer"), 75},
        {credit(1697 - 155, "Lindenbaum") + credit(1697 - 84, "F. Writer"), 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.credits);
        ClearDocument();
        Import(Score("<work><work-title>Lindenbaum</work-title></work>" + std::string(kDefaults) + c.credits, print));
        const DocumentNatif* natif = GetDocumentNatif(&doc);
        ASSERT_NE(nullptr, natif);
        EXPECT_STREQ("Lindenbaum", natif->titres[0].texte);
        EXPECT_NEAR(c.top, natif->titres[0].decalages[1], 40);
        LayOut();
        EXPECT_EQ(1, Pages()) << "the music stays on the first page";
    }
    // A footer alone in the bottom margin is no sign of credits measured from the top.
    ClearDocument();
    Import(Score(std::string(kDefaults) + credit(50, "(c) 2020"), print));
    const std::vector<const ObjetLibre*> texts = Objects(0);
    ASSERT_EQ(1u, texts.size());
    EXPECT_GT(texts[0]->aire.top, 2500);
}

// Words under a direction with a sound tempo become a tempo mark; other words a staff text.
TEST_F(MusicXmlCreditsTest, DirectionWordsBecomeTempoMarksOrStaffTexts)
{
    Import(Score("", "<direction placement=\"above\"><direction-type><words font-weight=\"bold\">Allegro</words>"
                     "</direction-type><sound tempo=\"132\"/></direction>"
                     "<direction placement=\"below\"><direction-type><words font-style=\"italic\">dolce</words>"
                     "</direction-type></direction>"));
    PorteeHandle staff = (*score)->portees[0];
    bool tempo = false;
    for (int32_t k = 0; k < (*staff)->nbDynamiques; k++) {
        const Dynamique& d = reinterpret_cast<Dynamique*>(*(*staff)->dynamiques)[k];
        if (d.sorte == 22 && std::strcmp(d.texte, "Allegro") == 0) {
            tempo = true;
            EXPECT_EQ(132, d.valeurs[1]);
            EXPECT_EQ(kDureeNoire, d.tempsFin - d.tempsDebut);
        }
    }
    EXPECT_TRUE(tempo);
    ASSERT_EQ(1, (*staff)->nbTextes);
    const EnregTexte& e = reinterpret_cast<EnregTexte*>(*(*staff)->textes)[0];
    ASSERT_NE(nullptr, e.chaine);
    EXPECT_STREQ("dolce", *e.chaine);
    EXPECT_EQ(0, e.texte.ligne);
    EXPECT_EQ(0x82, e.texte.style.tsFace);
    EXPECT_EQ(0, e.texte.tempsDebut);
    EXPECT_GT(e.texte.tempsFin, e.texte.tempsDebut);
}

// The private bitmaps: 1-bit, grey and colour pictures decoded, packed or not, made into PNG
// pictures on the page; sizes past the bound and unknown depths give nothing.
TEST_F(MusicXmlCreditsTest, PrivateBitmapsBecomePagePictures)
{
    // 16 x 2 one-bit pixels: "//8AAA==" is FF FF 00 00, the first row black, the second white.
    // Each private instruction holds one element; an image below another element is not the
    // document's.
    std::string pi = "<?Zelvane <image source-width=\"16\" source-height=\"2\" colorbits=\"bitmap\" x-size=\"160\" "
                     "y-size=\"20\" default-x=\"100\" default-y=\"1500\">//8A\nAA==</image>?>"
                     "<?Zelvane <image source-width=\"100000\" source-height=\"100000\" colorbits=\"24bitcolor\">AAAA"
                     "</image>?><?Zelvane <image source-width=\"4\" source-height=\"4\" colorbits=\"16bit\">AAAA</image>?>"
                     "<?Zelvane <wrapper><image source-width=\"1\" source-height=\"1\" colorbits=\"bitmap\">AA==</image>"
                     "</wrapper>?>"
                     "<?Zelvane <picture source-width=\"3\" source-height=\"1\" colorbits=\"24bitcolor\" packedsize=\"7\" "
                     "packing=\"rle1\" x-size=\"30\" y-size=\"10\">/0H/AwD/AA==</picture>?>";
    ImportPrivate(kDefaults, pi);
    std::vector<const ObjetLibre*> pictures = Objects(1);
    ASSERT_EQ(2u, pictures.size());
    for (const ObjetLibre* o : pictures) {
        EXPECT_EQ(3, o->formatImage);
        ASSERT_NE(nullptr, o->donnees);
        ASSERT_GT(GetTailleHandle(o->donnees), 8u);
        EXPECT_EQ(0, std::memcmp(*o->donnees, "\x89PNG", 4));
        GWorldPtr image = SystemDependantConvertImageToOffscreen(o->donnees);
        ASSERT_NE(nullptr, image);
        Rect bounds{};
        long rowBytes = 0;
        Ptr base = QorbGetInfoOffscreen(image, &bounds, &rowBytes, nullptr);
        auto px = [&](int x, int y) { return reinterpret_cast<uint32_t*>(base + y * rowBytes)[x] & 0xFFFFFF; };
        if (bounds.right == 16) {
            EXPECT_EQ(2, bounds.bottom);
            EXPECT_EQ(0x000000u, px(0, 0));
            EXPECT_EQ(0x000000u, px(15, 0));
            EXPECT_EQ(0xFFFFFFu, px(0, 1));
            // 160 tenths of 0.175 mm wide.
            EXPECT_NEAR(280, o->aire.right - o->aire.left, 1);
        } else {
            // The packed bytes 41 00 00 00 FF 00 (the rest zero): two pixels.
            EXPECT_EQ(3, bounds.right);
            EXPECT_EQ(0x410000u, px(0, 0));
            EXPECT_EQ(0x00FF00u, px(1, 0));
        }
        QorbClosePortOffscreen(image);
    }
}

TEST(MusicXmlBitmapCoding, Rle1AndBase64)
{
    struct Case {
        std::vector<uint8_t> packed;
        int32_t room;   // the bitmap's byte count
        std::vector<uint8_t> unpacked;
    } cases[] = {
        {{0xFF, 0x41, 0xFF, 0x03, 0x00, 0xFF, 0x00}, 16, {0x41, 0x00, 0x00, 0x00, 0xFF}},
        {{0x80, 0x80}, 16, {0x80}},                          // a marker that is the last byte stands for itself
        {{0x80, 0x01, 0x80, 0x02}, 16, {0x01, 0x80, 0x80}},  // marker and count at the very end
        {{0x80, 0x80, 0xFF, 0x07}, 6, {0x07, 0x07, 0x07, 0x07, 0x07, 0x07}},   // bounded by the bitmap
        {{0x80}, 16, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(17, 0xEE);
        int32_t n = XMLDecompacteRle1(c.packed.data(), int32_t(c.packed.size()), out.data(), c.room);
        ASSERT_EQ(int32_t(c.unpacked.size()), n);
        EXPECT_EQ(c.unpacked, std::vector<uint8_t>(out.begin(), out.begin() + n));
        EXPECT_EQ(0xEE, out[size_t(c.room)]);
    }
    uint8_t a[8] = {}, b[8] = {};
    EXPECT_EQ(5, XMLDecodeBase64("SGVsbG8=", a, 8));
    EXPECT_EQ(5, XMLDecodeBase64("SG\r\nVs bG\n8=", b, 8));
    EXPECT_EQ(0, std::memcmp(a, "Hello", 5));
    EXPECT_EQ(0, std::memcmp(b, "Hello", 5));
    EXPECT_EQ(2, XMLDecodeBase64("SGVsbG8=", a, 2));
}

// Private lines and frames: their kinds from their ends and mode, on the page they name.
TEST_F(MusicXmlCreditsTest, GraphicLinesAndFrames)
{
    std::string pi = "<?Zelvane <graphic-line x-start=\"100\" y-start=\"200\" x-end=\"300\" y-end=\"200\" width=\"4\"/>?>"
                     "<?Zelvane <graphic-line x-start=\"100\" y-start=\"200\" x-end=\"100\" y-end=\"400\" color=\"#FF0000\"/>?>"
                     "<?Zelvane <graphic-line x-start=\"100\" y-start=\"200\" x-end=\"300\" y-end=\"400\" page=\"2\"/>?>"
                     "<?Zelvane <graphic-frame x-start=\"100\" y-start=\"900\" x-end=\"500\" y-end=\"600\"/>?>"
                     "<?Zelvane <graphic-frame x-start=\"100\" y-start=\"900\" x-end=\"500\" y-end=\"600\" mode=\"FILL\"/>?>";
    ImportPrivate(kDefaults, pi);
    std::vector<int> kinds;
    for (int32_t k = 0; k < NbObjetsLibres(score); k++) kinds.push_back(GetObjetLibre(score, k)->sorte);
    EXPECT_EQ((std::vector<int>{9, 10, 11, 3, 4}), kinds);
    const ObjetLibre* h = GetObjetLibre(score, 0);
    // From 17.5 mm to 52.5 mm across, 4 tenths of 0.175 mm thick in sixteenths: 11.
    EXPECT_EQ(11, h->epaisseur);
    EXPECT_NEAR(350, h->aire.right - h->aire.left, 1);
    EXPECT_EQ(h->aire.top, h->aire.bottom);
    EXPECT_EQ(1, GetObjetLibre(score, 2)->page);
    LayOut();
    Draw(1, "musicxml_graphics_page1.png");
}

// A credit image and a direction image from the archive's entries; a source the archive lacks
// makes nothing.
TEST_F(MusicXmlCreditsTest, ImagesFromTheArchive)
{
    // A 20 x 10 PNG made by the system's own writer.
    GWorldPtr g = CreeOffscreen(20, 10, 24);
    ASSERT_NE(nullptr, g);
    std::string png;
    {
        FILE* f = std::tmpfile();
        ASSERT_NE(nullptr, f);
        ASSERT_TRUE(SystemDependantCvtOffscreenToImage("png", g, 72, f, 0));
        long n = std::ftell(f);
        std::rewind(f);
        png.resize(size_t(n));
        ASSERT_EQ(size_t(n), std::fread(png.data(), 1, size_t(n), f));
        std::fclose(f);
    }
    QorbClosePortOffscreen(g);
    std::string header = std::string(kDefaults) +
                         "<credit page=\"1\"><credit-image source=\"pics/logo.png\" type=\"image/png\" default-x=\"100\" "
                         "default-y=\"1600\"/></credit><credit page=\"1\"><credit-image source=\"missing.png\" "
                         "type=\"image/png\"/></credit>";
    std::string xml = Score(header, "<direction><direction-type><image source=\"pics/logo.png\" type=\"image/png\"/>"
                                    "</direction-type></direction>");
    std::string path = scratch_.file("pictures.mxl");
    ASSERT_TRUE(WriteZipFile(path, {{"META-INF/container.xml",
                                 "<container><rootfiles><rootfile full-path=\"score.xml\"/></rootfiles></container>"},
                                {"score.xml", xml},
                                {"pics/logo.png", png}}));
    ImportArchive(path);
    std::vector<const ObjetLibre*> pictures = Objects(1);
    ASSERT_EQ(1u, pictures.size());
    EXPECT_EQ(3, pictures[0]->formatImage);
    EXPECT_EQ(png.size(), GetTailleHandle(pictures[0]->donnees));
    EXPECT_GT(pictures[0]->aire.right, pictures[0]->aire.left);
    PorteeHandle staff = (*score)->portees[0];
    ASSERT_EQ(1, (*staff)->nbGraphiques);
    const Graphique& s = reinterpret_cast<Graphique*>(*(*staff)->graphiques)[0];
    EXPECT_EQ(3, s.sorte);
    EXPECT_EQ(20 * 212, s.droite - s.gauche);
}

}  // namespace
