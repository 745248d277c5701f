// zv-make-chord-library: the chord-diagram library file ("Chords.dat", format 512, letter names)
// from the project's source table (resources/chord_diagrams.txt, which describes its lines).
//
//     zv-make-chord-library SOURCE OUTPUT
//
// Every chord name is read by the chord model, the name stored is the one the model gives back, and
// every diagram is checked: the pitch classes its strings sound must be the chord's, or the tool
// fails (and with it the build). The file written is read back by the library loader and compared.
#include "platform/files/preferences.h"
#include "score/native/native_subsystem_records.h"
#include "tablature_chords/chords/chord_model.h"
#include "tablature_chords/diagrams/chord_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
// The standard spelling of a root pitch class, as the chord lines write it.
const char* const kRacines[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
// Given to each string of every neck read, as neck lines have no word to set it.
constexpr int kCaseHaute = 22;

// Carries the file name and current line for messages. The error flag is never cleared, so reading
// can go on past a bad line and report later ones, while the run still fails at the end.
struct Source {
    std::string fichier;
    int ligne = 0;
    bool erreur = false;
    void Erreur(const std::string& message)
    {
        std::fprintf(stderr, "%s:%d: %s\n", fichier.c_str(), ligne, message.c_str());
        erreur = true;
    }
};

// A shape as the source writes it, before FaitDiagramme encodes it. The barre covers strings
// barreDe to barreA, both included and counted as in frettes; a barreFrette of -1 means no barre.
// In a movable shape the frets are relative until LitSource adds the position.
struct Forme {
    std::vector<int> frettes;  // chart order (lowest string first), -1 muted
    int barreFrette = -1;
    int barreDe = 0;
    int barreA = 0;
};

// "x32010" into frets; false for a character that is neither 'x' nor a digit.
bool LitFrettes(const std::string& texte, std::vector<int>* frettes)
{
    // Each string takes one character, so 9 is the highest fret that can be written: "x32010"
    // gives -1, 3, 2, 0, 1, 0.
    frettes->clear();
    for (char c : texte) {
        if (c == 'x' || c == 'X')
            frettes->push_back(-1);
        else if (c >= '0' && c <= '9')
            frettes->push_back(c - '0');
        else
            return false;
    }
    return !frettes->empty();
}

// Reads a range such as "0-5". The ends must rise, so a barre spans at least two strings; the
// upper end is held against the string count later, in FaitDiagramme.
bool LitPlage(const std::string& texte, int* de, int* a)
{
    return std::sscanf(texte.c_str(), "%d-%d", de, a) == 2 && *de >= 0 && *de < *a;
}

// The diagram of a chord shape whose grid starts at premiere (frets are absolute here, 0 open).
bool FaitDiagramme(Source* src, const std::string& nom, int32_t neck, const Forme& f, int premiere,
                   uint8_t prefere, uint8_t mobile, DiagrammeAccord* d)
{
    // Entries that no string or finger fills must hold a known value, since main compares the
    // whole frettes and barres arrays after reading the file back.
    std::memset(d, 0, sizeof *d);
    const int n = GetNbCordesNeck(neck);
    if (n < 1 || n > kMarquesDiagramme || int(f.frettes.size()) != n) {
        src->Erreur("shape of " + nom + ": one fret a string of neck " + std::to_string(neck) + " wanted");
        return false;
    }
    if (CvtChaineEnAccord(nom.c_str(), &d->accord) != 1) {
        src->Erreur("the chord model does not read \"" + nom + "\"");
        return false;
    }
    d->accord.neck = neck;
    d->accord.octave = 4;
    CreeNomAccord(&d->accord, d->accord.texte);
    DefAccord relu;
    // The generated name replaces the source's spelling in the library, so it must lead back to
    // the same chord, component by component.
    if (CvtChaineEnAccord(d->accord.texte, &relu) != 1 || relu.pas != d->accord.pas ||
        relu.alteration != d->accord.alteration || relu.tierce != d->accord.tierce ||
        relu.quinte != d->accord.quinte || relu.septieme != d->accord.septieme ||
        relu.neuvieme != d->accord.neuvieme) {
        src->Erreur("the name \"" + std::string(d->accord.texte) + "\" of " + nom + " does not read back");
        return false;
    }
    d->prefere = prefere;
    d->mobile = mobile;
    d->premiereFrette = uint8_t(premiere);
    int items = 0;
    // Adds one finger or barre as three bytes: fret offset within the grid, first string, last
    // string. With premiere 5, a finger at fret 7 on string 2 becomes 2, 2, 2. The grid holds
    // offsets 0 to 4, and a barre uses up an item like a finger.
    auto ajoute = [&](int frette, int de, int a) {
        if (items >= kItemsDiagramme) return false;
        if (frette < premiere || frette - premiere > 4) return false;
        d->barres[items].octets[0] = uint8_t(frette - premiere);
        d->barres[items].octets[1] = uint8_t(de);
        d->barres[items].octets[2] = uint8_t(a);
        items++;
        return true;
    };
    bool ok = true;
    if (f.barreFrette >= 0) ok = ajoute(f.barreFrette, f.barreDe, f.barreA) && f.barreA < n;
    for (int s = 0; s < n && ok; s++) {
        const int fr = f.frettes[size_t(s)];
        // A fretted string gets no mark here; its fret comes from the items alone.
        d->frettes[s] = fr < 0 ? 'x' : fr == 0 ? 'o' : 0;
        const bool sousBarre = f.barreFrette >= 0 && s >= f.barreDe && s <= f.barreA;
        // A string stopped by the barre at its own fret needs no finger. For "133211" with a barre
        // at fret 1 over 0-5, the items are the barre, two fingers at fret 3 and one at fret 2:
        // four in all.
        if (fr > 0 && !(sousBarre && fr == f.barreFrette)) ok = ajoute(fr, s, s);
        if (fr == 0 && sousBarre) ok = false;
    }
    d->nbBarres = int8_t(items);
    if (!ok) {
        src->Erreur("shape of " + nom + ": more than five fingers, a fret off the grid or an open string under the barre");
        return false;
    }
    // The fingers must sound the chart's frets.
    for (int s = 0; s < n; s++) {
        // Asks the diagram code which fret each string sounds, so a barre and fingers that
        // contradict the written frets are refused before any pitch is compared.
        const int sonne = RecherchePremiereCaseDiagramme(d->frettes, d->premiereFrette, d->nbBarres, d->barres, short(s));
        if (sonne != f.frettes[size_t(s)]) {
            src->Erreur("shape of " + nom + ": string " + std::to_string(s) + " sounds fret " + std::to_string(sonne));
            return false;
        }
    }
    return true;
}

// The pitch classes a diagram sounds: diagram string s plays neck string n - 1 - s.
std::set<int> ClassesJouees(const DiagrammeAccord& d)
{
    std::set<int> classes;
    // The neck must already be registered; LitSource gets here only after FaitDiagramme has
    // accepted the diagram for that neck.
    const Neck* neck = GetNeck(RechercheIndexNeck(d.accord.neck));
    const int n = neck->nbCordes;
    for (int s = 0; s < n; s++) {
        const int f = RecherchePremiereCaseDiagramme(d.frettes, d.premiereFrette, d.nbBarres, d.barres, short(s));
        // An open pitch of 40 with fret 3 gives 43, class 7, which is G. A muted string gives a
        // negative fret and adds nothing.
        if (f >= 0) classes.insert((neck->cordes[n - 1 - s].hauteurVide + f) % 12);
    }
    return classes;
}

// The pitch classes the chord model wants for the chord. The note list ends at its first negative
// entry or when the array is full; octaves and doubled notes vanish in the set.
std::set<int> ClassesAccord(const DefAccord& a)
{
    int16_t liste[kTailleListeNotes];
    CvtDefAccordEnListeNotes(&a, liste);
    std::set<int> classes;
    for (int k = 0; k < kTailleListeNotes && liste[k] >= 0; k++) classes.insert(liste[k] % 12);
    return classes;
}

// Spells a set for error messages, upwards from C: 0, 4 and 7 give "C E G".
std::string Classes(const std::set<int>& c)
{
    std::string s;
    for (int k : c) s += std::string(s.empty() ? "" : " ") + kRacines[k];
    return s;
}

// Fills the list from the source table, one line at a time. Neck lines register their neck at
// once, so a neck must stand above the chords that use it. Errors are reported and reading
// continues; on a false result the list may be partly filled and is not to be used.
bool LitSource(const char* chemin, std::vector<DiagrammeAccord>* diagrammes)
{
    Source src;
    src.fichier = chemin;
    std::ifstream in(chemin);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", chemin);
        return false;
    }
    std::string ligne;
    // Still true at the end of the file when no neck line was met, which is an error too.
    bool premierNeck = true;
    while (std::getline(in, ligne)) {
        src.ligne++;
        const size_t diese = ligne.find('#');
        // A '#' after a name ("C#") is the name's; a comment starts a line or follows a blank.
        if (diese != std::string::npos && (diese == 0 || ligne[diese - 1] == ' ')) ligne.resize(diese);
        std::istringstream mots(ligne);
        std::string genre;
        if (!(mots >> genre)) continue;
        if (genre == "neck") {
            Neck neck;
            std::memset(&neck, 0, sizeof neck);
            neck.defini = 1;
            std::string nom;
            mots >> neck.id >> std::ws;
            // The first call drops everything up to the opening quote and the second takes the
            // text up to the closing one, so a neck name may contain blanks.
            std::getline(mots, nom, '"');
            std::getline(mots, nom, '"');
            std::snprintf(neck.nom1, sizeof neck.nom1, "%s", nom.c_str());
            std::snprintf(neck.nom2, sizeof neck.nom2, "%s", nom.c_str());
            std::string mot;
            // The loop leaves its last word in mot, which is how "short" is recognised just below.
            while (mots >> mot && mot != "short" && neck.nbCordes < kMaxCordesNeck) {
                neck.cordes[neck.nbCordes].hauteurVide = int16_t(std::atoi(mot.c_str()));
                neck.cordes[neck.nbCordes].caseHaute = kCaseHaute;
                neck.nbCordes++;
            }
            if (mot == "short") {
                // Starting at -1 makes a line that ends right after "short" fail the range check.
                int corde = -1, frette = 0;
                mots >> corde >> frette;
                if (corde < 0 || corde >= neck.nbCordes) src.Erreur("short string out of range");
                else neck.cordes[corde].premiereCase = int16_t(frette);
            }
            if (premierNeck && neck.id != 0) src.Erreur("the first neck must be neck 0");
            if (neck.nbCordes < 1 || neck.nbCordes > kMarquesDiagramme) src.Erreur("a neck of 1 to 6 strings wanted");
            if (RechercheIndexNeck(neck.id) >= 0) src.Erreur("neck defined twice");
            // Registered even after an error above; that error has already failed the run, and
            // later chord lines can still look the neck up.
            AjouteNeck(neck);
            premierNeck = false;
            continue;
        }
        if (genre != "chord" && genre != "movable") {
            src.Erreur("unknown line \"" + genre + "\"");
            continue;
        }
        std::string nom, frettes, mot;
        int32_t neck = -1;
        mots >> nom >> neck >> frettes;
        Forme forme;
        if (!LitFrettes(frettes, &forme.frettes)) {
            src.Erreur("bad frets \"" + frettes + "\"");
            continue;
        }
        // The string, in chart order, that sounds the root; only movable shapes use it, to work
        // out their chord names.
        int racine = -1;
        uint8_t prefere = 0;
        std::vector<int> positions;
        while (mots >> mot) {
            if (mot == "preferred") {
                prefere = 1;
            } else if (mot == "root") {
                mots >> racine;
            } else if (mot == "barre") {
                std::string plage;
                mots >> forme.barreFrette >> plage;
                if (!LitPlage(plage, &forme.barreDe, &forme.barreA)) src.Erreur("bad barre range \"" + plage + "\"");
            } else if (mot == "at") {
                // Reading numbers until one fails leaves the stream failed, which also ends the
                // loop over words. So "at" must be the last word of its line.
                int p;
                while (mots >> p) positions.push_back(p);
            } else {
                src.Erreur("unknown word \"" + mot + "\"");
            }
        }
        std::vector<std::pair<std::string, Forme>> formes;
        std::vector<int> premieres;
        if (genre == "chord") {
            formes.push_back({nom, forme});
            // A plain chord is drawn on a grid starting at fret 1, so its fretted notes must lie
            // on frets 1 to 5.
            premieres.push_back(1);
        } else {
            const Neck* n = GetNeck(RechercheIndexNeck(neck));
            if (n == nullptr || racine < 0 || racine >= n->nbCordes || forme.frettes[size_t(racine)] < 0 ||
                positions.empty()) {
                src.Erreur("a movable shape needs a known neck, a sounding root string and positions");
                continue;
            }
            // Each position yields one diagram with its own root name; a position below 2 is
            // reported and only that one is skipped.
            for (int p : positions) {
                if (p < 2) {
                    src.Erreur("a movable shape starts at fret 2 or above");
                    continue;
                }
                // Works on a copy, as the next position starts again from the relative frets. A 0
                // here means the position's first fret, not an open string, and muted strings stay
                // -1.
                Forme placee = forme;
                for (int& f : placee.frettes)
                    if (f >= 0) f += p;
                if (placee.barreFrette >= 0) placee.barreFrette += p;
                // Neck strings run opposite to chart strings, hence the reversed index. An open
                // pitch of 45 with relative fret 0 at position 5 gives 50, class 2: "D". The
                // suffix "m7" then makes "Dm7", and "." stands for no suffix.
                const int classe = (n->cordes[n->nbCordes - 1 - racine].hauteurVide + placee.frettes[size_t(racine)]) % 12;
                formes.push_back({std::string(kRacines[classe]) + (nom == "." ? "" : nom), placee});
                premieres.push_back(p);
            }
        }
        for (size_t k = 0; k < formes.size(); k++) {
            DiagrammeAccord d;
            if (!FaitDiagramme(&src, formes[k].first, neck, formes[k].second, premieres[k], prefere,
                               genre == "movable" ? 1 : 0, &d))
                continue;
            const std::set<int> jouees = ClassesJouees(d), voulues = ClassesAccord(d.accord);
            // The sets must be equal, so a chord tone left out is refused just like a foreign one.
            // Which octave or string sounds a tone does not matter.
            if (jouees != voulues) {
                src.Erreur(std::string(d.accord.texte) + " sounds " + Classes(jouees) + " where the chord is " +
                           Classes(voulues));
                continue;
            }
            // Source order is kept, and main relies on it when it compares the loaded diagrams by
            // index.
            diagrammes->push_back(d);
        }
    }
    if (premierNeck) src.Erreur("no neck");
    return !src.erreur;
}

// Writes beside the output and renames at the end, so a failed write does not leave a partial file
// under the final name.
bool Ecrit(const char* chemin, const std::vector<uint8_t>& octets)
{
    const std::string partiel = std::string(chemin) + ".part";
    FILE* f = std::fopen(partiel.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(octets.data(), 1, octets.size(), f) == octets.size();
    // fclose stands first so that it runs even after a short write, and because buffered bytes may
    // fail only there. The rename is reached only when both succeeded.
    if (std::fclose(f) != 0 || !ok || std::rename(partiel.c_str(), chemin) != 0) {
        std::remove(partiel.c_str());
        return false;
    }
    return true;
}
}  // namespace

// Reads and checks the source, writes the library, then loads it again and compares. Exits with 2
// for wrong usage, 1 for any failure, which stops the build, and 0 when the file reads back as
// written.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zv-make-chord-library SOURCE OUTPUT\n");
        return 2;
    }
    // Names are made and read in letter names, as the file says.
    pref.notationAnglaise = 1;
    std::vector<DiagrammeAccord> diagrammes;
    if (!LitSource(argv[1], &diagrammes)) return 1;
    // Diagrams are counted and indexed with 16-bit signed numbers below, whose largest value is
    // 32767.
    if (diagrammes.size() > 32767) {
        std::fprintf(stderr, "%s: too many diagrams\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> octets = EcritBibliothequeAccords(diagrammes.data(), int(diagrammes.size()), 1);
    if (!Ecrit(argv[2], octets)) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    // Read back as the plug-in reads it.
    if (ChargeDiagrammesAccordGeneral(argv[2]) != 1 || _GlobalNbAccords != int16_t(diagrammes.size())) {
        std::fprintf(stderr, "%s: the library loader does not read the file back\n", argv[2]);
        return 1;
    }
    for (size_t k = 0; k < diagrammes.size(); k++) {
        const DiagrammeAccord* lu = GetDiagrammeAccord(short(k));
        const DiagrammeAccord& d = diagrammes[k];
        // Pitch classes are worked out again from the loaded record, so its shape must still sound
        // its own chord as well as match what was written.
        if (std::strcmp(lu->accord.texte, d.accord.texte) != 0 || lu->accord.neck != d.accord.neck ||
            std::memcmp(lu->frettes, d.frettes, sizeof d.frettes) != 0 || lu->nbBarres != d.nbBarres ||
            std::memcmp(lu->barres, d.barres, sizeof d.barres) != 0 || ClassesJouees(*lu) != ClassesAccord(lu->accord)) {
            std::fprintf(stderr, "%s: diagram %zu (%s) reads back otherwise\n", argv[2], k, d.accord.texte);
            return 1;
        }
    }
    DisposeAccords();
    return 0;
}
