// The style a MusicXML text element asks for: alignment, font, size, face and colour.
#include "import/musicxml/musicxml_internal.h"
#include "platform/graphics/fonts.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(MusicXmlTextStyle, ColoursWithAndWithoutAlpha)
{
    struct Cas {
        const char* texte;
        short lu;
        uint16_t r, g, b;
    } cas[] = {
        {"#FF8000", 1, 65535, 32896, 0},
        {"#40FF8000", 1, 65535, 32896, 0},   // the alpha pair is skipped
        {"#zz0001", 1, 0, 0, 257},          // a non-hexadecimal digit counts as 0
        {"red", 0, 1, 2, 3},                // names leave the colour as it was
        {"#FF80", 0, 1, 2, 3},
        {"", 0, 1, 2, 3},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.texte);
        RGBColor couleur = {1, 2, 3};
        EXPECT_EQ(XMLGetColor(c.texte, &couleur), c.lu);
        EXPECT_EQ(couleur.red, c.r);
        EXPECT_EQ(couleur.green, c.g);
        EXPECT_EQ(couleur.blue, c.b);
    }
}

TEST(MusicXmlTextStyle, AttributesGiveAlignmentFontSizeAndFace)
{
    struct Cas {
        const char* attributs;
        short justification, halign, valign, fonte, taille;
        uint8_t face;
    } cas[] = {
        {"", 0, 0, 0, 20, 8, 128},
        {"justify=\"right\" valign=\"bottom\" font-size=\"12.5\" font-weight=\"bold\"", -1, -1, 2, 20, 12, 129},
        {"justify=\"center\" halign=\"left\" valign=\"baseline\" font-style=\"italic\" font-size=\"large\"", 1, 0, 3, 20, 9, 130},
        {"valign=\"sideways\" halign=\"up\" justify=\"right\"", -1, -1, 2, 20, 8, 128},
        {"font-family=\"No Such Face, Nor This, sans-serif\"", 0, 0, 0, 21, 8, 128},
        {"font-family=\"\"", 0, 0, 0, 20, 8, 128},
        {"font-family=\"No Such Face,,sans-serif\"", 0, 0, 0, 20, 8, 128},   // an empty name ends the search
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.attributs);
        std::string xml = std::string("<words ") + c.attributs + " color=\"#000080\">x</words>";
        char erreur[128] = "";
        XMLDocument* doc = BrowseXMLBytes(xml.data(), xml.size(), erreur, sizeof erreur, 1);
        ASSERT_NE(doc, nullptr) << erreur;
        short j = 9, h = 9, v = 9, f = 9, t = 9;
        uint8_t face = 0;
        RGBColor couleur = {1, 1, 1};
        XMLGetTextStyle(doc->root.children[0], &j, &h, &v, &f, &t, &face, &couleur);
        EXPECT_EQ(j, c.justification);
        EXPECT_EQ(h, c.halign);
        EXPECT_EQ(v, c.valign);
        EXPECT_EQ(f, c.fonte);
        EXPECT_EQ(t, c.taille);
        EXPECT_EQ(face, c.face);
        EXPECT_EQ(couleur.blue, 128 * 257);
        XMLBrowserDispose(doc);
    }
}

}  // namespace
