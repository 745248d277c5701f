// zv-make-bayes-language LYRICS OUT: counts the sample lyrics of every language folder under
// LYRICS ("<code>/*.txt") into the language-detection statistics and writes them, LZW-coded, to
// OUT (the singer Data folder's "BayesLanguage.txt"). Fails when no sample file was read or the
// file cannot be written, so that the build never installs empty statistics.
#include "singing/language/language_detection.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zv-make-bayes-language LYRICS_FOLDER OUT_FILE\n");
        return 2;
    }
    int fichiers = ConstruitBayesLanguage(argv[1]);
    if (fichiers == 0 || NbSyllabesBayes() == 0) {
        std::fprintf(stderr, "zv-make-bayes-language: no sample lyrics under %s\n", argv[1]);
        return 1;
    }
    if (EcritFichierBayesLanguage(argv[2]) != 0) {
        std::fprintf(stderr, "zv-make-bayes-language: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("zv-make-bayes-language: %d files, %zu syllables\n", fichiers, NbSyllabesBayes());
    return 0;
}
