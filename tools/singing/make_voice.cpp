// zv-make-voice TABLE OUT: writes the singer's voice file (OUT, the singer Data folder's
// "VoiceFragments.ktv") from the project's text table of formant fragments (TABLE; its format is
// described at its top). Each fragment gets its 22 tracks: the table's steady values, and ramps of
// the fragment's transition unit toward the middle of each neighbour. The numbers are written
// without exponents (the voice-file reader splits a word at '-'). The file written is read back
// through the voice-file reader and must give every fragment with its values; any fault of the
// table (a short line, a number that is not one, a repeated or too long ID, no silence "Q") fails
// the build rather than installing a damaged voice.
#include "singing/singer/voice_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The columns of a table line after the ID: kind, weight, duration, AV, ASP, AF, F1-F6, B1-B6,
// A1-A6, ramp.
constexpr int kNbColonnes = 25;

struct Ligne {
    std::string id;
    double colonnes[kNbColonnes];
    std::string nom;
};

bool Echoue(int numero, const std::string& texte)
{
    std::fprintf(stderr, "zv-make-voice: line %d: %s\n", numero, texte.c_str());
    return false;
}

// The words of a line, the quoted name apart.
bool Decoupe(const std::string& ligne, std::vector<std::string>* mots, std::string* nom)
{
    const size_t guillemet = ligne.find('"');
    std::istringstream flux(ligne.substr(0, guillemet));
    std::string mot;
    while (flux >> mot) mots->push_back(mot);
    if (guillemet == std::string::npos) return false;
    const size_t fin = ligne.find('"', guillemet + 1);
    if (fin == std::string::npos) return false;
    *nom = ligne.substr(guillemet + 1, fin - guillemet - 1);
    return true;
}

bool LitTable(const char* chemin, std::vector<Ligne>* lignes)
{
    std::ifstream fichier(chemin);
    if (!fichier) {
        std::fprintf(stderr, "zv-make-voice: cannot read %s\n", chemin);
        return false;
    }
    double defaut[kNbColonnes];
    bool aDefaut = false;
    std::map<std::string, int> vus;
    std::string texte;
    int numero = 0;
    while (std::getline(fichier, texte)) {
        numero++;
        const size_t debut = texte.find_first_not_of(" \t\r");
        if (debut == std::string::npos || texte[debut] == '#') continue;
        std::vector<std::string> mots;
        Ligne l;
        if (!Decoupe(texte, &mots, &l.nom)) return Echoue(numero, "no quoted name");
        const bool estDefaut = !mots.empty() && mots[0] == "defaut";
        if (mots.size() != size_t(kNbColonnes) + 1) return Echoue(numero, "expected an ID and 25 columns");
        for (int c = 0; c < kNbColonnes; c++) {
            const std::string& m = mots[size_t(c) + 1];
            if (m == ".") {
                if (!aDefaut || estDefaut) return Echoue(numero, "'.' without a defaut line");
                l.colonnes[c] = defaut[c];
                continue;
            }
            char* fin = nullptr;
            l.colonnes[c] = std::strtod(m.c_str(), &fin);
            if (fin == m.c_str() || *fin != 0 || !std::isfinite(l.colonnes[c]))
                return Echoue(numero, "not a number: " + m);
        }
        if (estDefaut) {
            std::memcpy(defaut, l.colonnes, sizeof defaut);
            aDefaut = true;
            continue;
        }
        l.id = mots[0];
        if (l.id.size() > 9 || l.id.find_first_of("\"") != std::string::npos) return Echoue(numero, "bad ID " + l.id);
        if (vus.count(l.id) != 0) return Echoue(numero, "ID given twice: " + l.id);
        vus[l.id] = numero;
        if (l.nom.size() > 63) return Echoue(numero, "name longer than 63 bytes");
        lignes->push_back(l);
    }
    if (vus.count("Q") == 0) {
        std::fprintf(stderr, "zv-make-voice: no silence fragment \"Q\"\n");
        return false;
    }
    return true;
}

// A number in plain decimal notation, at most three decimals, no trailing zeros.
std::string Nombre(double x)
{
    char texte[64];
    std::snprintf(texte, sizeof texte, "%.3f", x);
    std::string s = texte;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// The steady value of each of the 22 tracks, from the table's columns.
void Valeurs(const Ligne& l, double valeurs[kNbPistesFragment])
{
    for (int k = 0; k < 6; k++) {
        valeurs[PRM_F1 + k] = l.colonnes[6 + k];
        valeurs[PRM_B1 + k] = l.colonnes[12 + k];
        valeurs[PRM_A1 + k] = l.colonnes[18 + k];
    }
    valeurs[PRM_AV] = l.colonnes[3];
    valeurs[PRM_RL] = 0;
    valeurs[PRM_ASP] = l.colonnes[4];
    valeurs[PRM_AF] = l.colonnes[5];
}

// Each track meets its neighbour half way at both ends, over the fragment's ramp unit.
void PisteDe(double val, double rampe, double piste[kNbValeursPiste])
{
    const double p[kNbValeursPiste] = {val, 50, 0, rampe, rampe, 50, 0, rampe, rampe};
    std::memcpy(piste, p, sizeof p);
}

std::string Ecrit(const std::vector<Ligne>& lignes)
{
    std::string s = "# The singer's voice, written by zv-make-voice from resources/singing/Data/voice_fragments.txt.\n"
                    "DebutFichierVoix\nDebutEnteteVoix\nVersion 1\nFinEnteteVoix\nDebutFichierFragment\n";
    for (const Ligne& l : lignes) {
        s += "DebutFragment\nID \"" + l.id + "\"\nNom \"" + l.nom + "\"\nPoids " + Nombre(std::trunc(l.colonnes[1])) +
             "\nDuree " + Nombre(l.colonnes[2]) + "\nTypeFrag " + Nombre(std::trunc(l.colonnes[0])) + "\n";
        double valeurs[kNbPistesFragment];
        Valeurs(l, valeurs);
        for (int k = 0; k < kNbPistesFragment; k++) {
            double piste[kNbValeursPiste];
            PisteDe(valeurs[k], l.colonnes[24], piste);
            s += kNomsPistesFragment[k];
            for (int v = 0; v < kNbValeursPiste; v++) s += std::string(" ") + kNomsValeursPiste[v] + " " + Nombre(piste[v]);
            s += " FinPrm\n";
        }
        s += "FinFragment\n";
    }
    s += "FinFichierFragment\nFinFichierVoix\n";
    return s;
}

// The file as the singer reads it: every fragment, in the table's order, with its values.
bool Verifie(const std::string& texte, const std::vector<Ligne>& lignes)
{
    VoixChanteur voix;
    InitVoixChanteur(&voix);
    bool ok = ChargeVoixChanteurTexte(&voix, nullptr, texte.data(), uint32_t(texte.size())) &&
              voix.nbFragments == int16_t(lignes.size());
    for (int16_t i = 0; ok && i < voix.nbFragments; i++) {
        const Fragment& f = voix.fragments[i];
        const Ligne& l = lignes[size_t(i)];
        double valeurs[kNbPistesFragment];
        Valeurs(l, valeurs);
        ok = l.id == f.ID && f.FragFormant == 1 && f.TypeFrag == int32_t(l.colonnes[0]) &&
             std::fabs(f.Duree - l.colonnes[2]) < 1e-3;
        for (int k = 0; ok && k < kNbPistesFragment; k++) ok = std::fabs(f.piste[k].Val - valeurs[k]) < 1e-3;
        if (!ok) std::fprintf(stderr, "zv-make-voice: fragment %s does not read back\n", l.id.c_str());
    }
    DisposeVoixChanteur(&voix);
    return ok;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zv-make-voice TABLE OUT_FILE\n");
        return 2;
    }
    std::vector<Ligne> lignes;
    if (!LitTable(argv[1], &lignes)) return 1;
    const std::string texte = Ecrit(lignes);
    if (!Verifie(texte, lignes)) return 1;
    FILE* sortie = std::fopen(argv[2], "wb");
    if (sortie == nullptr || std::fwrite(texte.data(), 1, texte.size(), sortie) != texte.size() || std::fclose(sortie) != 0) {
        std::fprintf(stderr, "zv-make-voice: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("zv-make-voice: %zu fragments\n", lignes.size());
    return 0;
}
