// The "$" codes of free texts: a table of codes and what replaces them; an unknown code dropped
// with its letter; every value inserted within the text's room.
#include "singing/lyrics/dollar_codes.h"

#include <gtest/gtest.h>
#include <string>

namespace {

ValeursDollar Valeurs()
{
    ValeursDollar v;
    v.premiereDate = "1/2/2001";
    v.secondeDate = "3/4/2005";
    v.aujourdhui = "today";
    v.heure = "12:30";
    v.nomDocument = "song.mus";
    v.duree = "02:05";
    v.titre = "Greensleeves";
    v.vue = "Piano";
    v.pages = 3;
    v.mesure = 12;
    return v;
}

TEST(DollarCodes, CodesAndTheirExpansions)
{
    struct Cas {
        const char* texte;
        const char* attendu;
    };
    const Cas cas[] = {
        {"Page of $N", "Page of 3"},     {"$t by me", "Greensleeves by me"}, {"m. $B", "m. 12"},
        {"$$B", "$B"},                   {"$A/$u", "1/2/2001/3/4/2005"},     {"$D $H", "today 12:30"},
        {"$F", "song.mus"},              {"$M", "02:05"},                    {"$V view", "Piano view"},
        {"a$Qb", "ab"},                  {"end$", "end"},                    {"$!A rehearsal", " rehearsal"},
        {"$(4 8 8) ok", "$(4 8 8) ok"},          {"plain", "plain"},
    };
    const ValeursDollar v = Valeurs();
    for (const Cas& c : cas) EXPECT_EQ(c.attendu, DeveloppeCodesDollar(c.texte, v).texte) << c.texte;
    const TexteDollar s = DeveloppeCodesDollar("$Sframed", v);
    EXPECT_TRUE(s.cadreSerre);
    EXPECT_FALSE(s.cadreAire);
    EXPECT_EQ("framed", s.texte);
    EXPECT_TRUE(DeveloppeCodesDollar("box$x", v).cadreAire);
    EXPECT_TRUE(DeveloppeCodesDollar("$(4)", v).rythme);
    EXPECT_EQ("a $(4 8", DeveloppeCodesDollar("a $(4 8", v).texte);  // unclosed: to the end
    EXPECT_FALSE(DeveloppeCodesDollar("$$(4)", v).rythme);
    ValeursDollar sans;
    EXPECT_EQ("m. ", DeveloppeCodesDollar("m. $B", sans).texte);  // no measure number
}

// Many view names of a long name stay within the text's room: the expansion stops inserting
// where the next one would pass it.
TEST(DollarCodes, EveryInsertionIsBounded)
{
    ValeursDollar v = Valeurs();
    v.vue = std::string(250, 'v');
    std::string texte;
    for (int k = 0; k < 200; k++) texte += "$V";
    const TexteDollar r = DeveloppeCodesDollar(texte.c_str(), v);
    EXPECT_LE(r.texte.size(), texte.size() + 4095);
    EXPECT_GE(r.texte.size(), texte.size() + 4095 - 250);
    v.titre = std::string(5000, 't');
    EXPECT_EQ("ab", DeveloppeCodesDollar("a$Tb", v).texte);  // a value longer than the room
}

}  // namespace
