// The native score file from its magic number to its closing marker: header, document part,
// score sections, trailer and the steps that end the read; and the document values kept beside
// the document.
#include "score/native/native_document.h"

#include "platform/files/current_file.h"
#include "platform/core/errors.h"
#include "platform/core/notation_hooks.h"
#include "score/native/native_primitives.h"
#include "score/native/native_score_section.h"
#include "score/native/native_subsystem_records.h"
#include "score/partition.h"
#include "score/upcalls.h"
#include "score/views.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {
constexpr uint32_t kTagDocumentNatif = FourCC('d', 'o', 'c', 'n');
constexpr uint32_t kTagBloc = FourCC('d', 'o', 'c', 'b');
constexpr OSType kMagicVuro = FourCC('V', 'U', 'R', 'O');
constexpr OSType kMagicExpo = FourCC('E', 'X', 'P', 'O');
// The ten bytes that must follow the version number in files of version 803 and later; any
// difference ends the read with error 331.
constexpr uint8_t kMagicErreurCvt[10] = {0x0A, 0x56, 0x0D, 0x55, 0x0A, 0x0D, 0x52, 0xFF, 0x4F, 0x82};
// 66 years with 17 leap days are 24107 days, and 24107 * 86400 = 2082844800.
constexpr uint32_t kSecondes1904 = 2082844800u;  // from 1904 to 1970

// Keeps the low eight bits. A field that can be negative is cast again by its reader: 0xFF read as
// int8_t gives -1.
uint8_t Octet() { return uint8_t(ReadOctet() & 0xFF); }

// Frees the record of an earlier read first, so a document owns one at most. The new one comes
// zeroed, which later code relies on for fields the file's version doesn't store. When memory
// fails, the document is left with a null record and the caller must stop. The document itself
// must not be null.
DocumentNatif* NouveauDocumentNatif(DialogPartition* document)
{
    DisposeDocumentNatif(document);
    auto* v = reinterpret_cast<DocumentNatif*>(NewPtrMemClear(sizeof(DocumentNatif), kTagDocumentNatif));
    document->valeursFichier = v;
    return v;
}

// Sets only the defaults that differ from zero, so it needs a freshly cleared record. It must run
// before any field is read, because the version tests skip fields that older files lack and these
// values then stand.
void DefautsDocument(DocumentNatif* d)
{
    d->valeurHote = -1;
    // These justifications survive only in files below version 1856 that lack the 5474 mark;
    // DocumentPart overwrites them otherwise.
    d->titres[0].justification = 1;
    d->titres[1].justification = -1;
    d->titres[2].justification = 0;
    // Every layout gets a full standard, since a file below version 1297 stores values for the
    // first one only.
    for (int k = 0; k < kNbMisesEnPage; k++) FixeMiseEnPageStandardNative(&d->misesEnPage[k], kSortesMiseEnPage[k]);
    d->indexVueCourante = -1;
    d->indexVueGardee = -1;
    d->configDigit.niveau = 64;  // the playback volume of a file that stores none
}

uint32_t Maintenant() { return uint32_t(std::time(nullptr)) + kSecondes1904; }
}  // namespace

DocumentNatif* GetDocumentNatif(DialogPartition* document)
{
    return document != nullptr ? document->valeursFichier : nullptr;
}

// The block goes before the record that holds its handle. Clearing the document's pointer makes a
// second call do nothing.
void DisposeDocumentNatif(DialogPartition* document)
{
    if (document == nullptr || document->valeursFichier == nullptr) return;
    LibereHandle(&document->valeursFichier->bloc);
    DisposePtrMem(document->valeursFichier);
    document->valeursFichier = nullptr;
}

// Clears the whole record first, so any setting not named here is 0. Kind 2 is laid out at full
// scale, the other kinds at 0.7.
void FixeMiseEnPageStandardNative(MiseEnPage* m, uint32_t sorte)
{
    std::memset(m, 0, sizeof *m);
    m->sorte = sorte;
    m->echelle = sorte == 2 ? 1.0f : 0.7f;
    m->marges[0] = 100;
    m->retraitPremierSysteme = 100;
    m->premiereMesure = 1;
    m->derniereMesure = 9999;
    m->blocTitre = 1;
    m->systemesEntiers = 1;
    m->justifie = 1;
    m->groupeMinimum = 2;
    m->reespace = 1;
    m->etaleSystemes = 1;
}

// The order of the reads is the file's layout and can't be changed. The result is 1 even after a
// failed read; the callers test IsErreurLectureNative later.
short ReadEntetePiedPage(EntetePiedPage* e)
{
    ReadUTFString(e->texteGauche, sizeof e->texteGauche);
    ReadUTFString(e->texteCentre, sizeof e->texteCentre);
    ReadUTFString(e->texteDroite, sizeof e->texteDroite);
    ReadTextStyle(&e->styleGauche);
    ReadTextStyle(&e->styleCentre);
    ReadTextStyle(&e->styleDroite);
    e->miroirPagesPaires = Octet();
    e->filetDessus = Octet();
    // One byte carries two flags: 2 sets pasPremierePage alone, 3 sets both.
    uint8_t b = Octet();
    e->filetDessous = b & 1;
    e->pasPremierePage = (b >> 1) & 1;
    e->distanceGauche = ReadShort();
    e->distanceDroite = ReadShort();
    e->distanceBord = ReadShort();
    return 1;
}

// Overwrites a layout that already holds its standard values: a field the file's version lacks
// keeps what was there. Each version test must match what the file stores, since one byte too many
// or too few shifts everything read after it.
short ReadMiseEnPage(MiseEnPage* m)
{
    // Older files store the scale as whole hundredths, so 70 becomes 0.70.
    if (VersionSolfege < 2048)
        m->echelle = float(ReadShort()) * 0.01f;
    else
        m->echelle = ReadFloat();
    // A scale that is no number, or none above zero, is no scale: the page is laid out at 100 %.
    if (!std::isfinite(m->echelle) || m->echelle <= 0.0f) m->echelle = 1.0f;
    for (int16_t& v : m->marges) v = ReadShort();
    m->premiereMesure = ReadShort();
    m->derniereMesure = ReadShort();
    m->blocTitre = Octet();
    m->pagesParoles = Octet();
    m->reserve1 = Octet();
    m->bandeRegle = Octet();
    for (uint8_t& r : m->reserves) r = Octet();
    m->systemesEntiers = Octet();
    m->justifie = Octet();
    if (VersionSolfege >= 1808) m->groupeBarres = Octet();
    if (VersionSolfege >= 1856) {
        m->dessin = Octet();
        uint8_t b = Octet();
        m->reespace = b & 1;
        m->changementsCourtoisie = (b >> 1) & 1;
        b = Octet();
        m->cacheVides = b & 1;
        m->garderJusquPlace = (b >> 1) & 1;
        b = Octet();
        m->etaleSystemes = b & 1;
        m->saufDernierePage = (b >> 1) & 1;
        b = Octet();
        m->videSeulementReprises = b & 1;
        m->justifieDerniere = (b >> 1) & 1;
        m->margesMiroir = (b >> 2) & 1;
        m->pagesBlanches = Octet();
        // The byte exists in these files too, so it is read to keep the position, then its value
        // is dropped.
        if (VersionSolfege < 2336) m->pagesBlanches = 0;
        m->groupeMinimum = Octet();
        m->espacementSystemes = ReadShort();
    }
    ReadEntetePiedPage(&m->pied);
    ReadEntetePiedPage(&m->entete);
    if (VersionSolfege >= 1299) {
        int16_t retrait = ReadShort();
        // A negative indent counts as none. Files below version 1299 have no indent and keep the
        // standard 100.
        m->retraitPremierSysteme = retrait < 0 ? int16_t(0) : retrait;
    }
    if (VersionSolfege >= 2369) {
        m->reserve = ReadShort();
        ReadGap(16);
    }
    // In these files the header's distance is 92 larger than the value used here: a stored 100
    // becomes 8. The correction has to follow the read of the header above.
    if (VersionSolfege < 1872) m->entete.distanceBord = int16_t(m->entete.distanceBord - 92);
    return 1;
}

// The result reports the text read alone; the fields after it are read whatever it was. Below
// version 2336 the rotation stays as the caller left it.
short ReadStrTitre(TitreDocument* t)
{
    short ok = ReadUTFString(t->texte, sizeof t->texte);
    ReadTextStyle(&t->style);
    t->justification = int8_t(Octet());
    for (int16_t& v : t->decalages) v = ReadShort();
    if (VersionSolfege >= 2336) t->rotation = ReadShort();
    return ok;
}

namespace {
// The steps that follow every read past the header, whatever became of it.
void FinLecture(DialogPartition* document, DocumentNatif* d, Handle vuesGardees)
{
    // The table set aside before the scores were read replaces the one the document holds by now,
    // which is freed first. With nothing set aside, the document's table stays. The view checks
    // come after this, so they work on the restored table.
    if (vuesGardees != nullptr) {
        LibereHandle(&document->vues);
        document->vues = vuesGardees;
    }
    (void)d;
    CheckCoherenceIDVues(document);
    // stub: the layout events' load clean-up of the last score waits for the layout code
    CleanVues(document);
}

// Reads everything between the header and the first score, steered by VersionSolfege. It hands
// back the section format, the number of scores and the index of the current one, which on success
// lies in 0 .. count-1. A 0 means the file can't be read further.
short DocumentPart(DialogPartition* document, DocumentNatif* d, short* format, int16_t* nbPartitions,
                   int16_t* courante)
{
    if (VersionSolfege < 1856) {
        for (int k = 0; k < 3; k++) {
            if (ReadUTFString(d->titres[k].texte, kTailleTexteTitre) == 0) return 0;
            ReadTextStyle(&d->titres[k].style);
        }
    } else {
        for (int k = 0; k < 3; k++)
            if (ReadStrTitre(&d->titres[k]) == 0) return 0;
    }
    ReadVues(document);
    if (IsErreurLectureNative()) return 0;
    if (VersionSolfege < 1297) {
        // A byte other than 0 announces a four-byte value, which is read only to get past it.
        if (Octet() != 0) ReadLong();
    } else {
        ReadGap(15);
    }
    if (VersionSolfege < 1856) {
        // 5474 marks that the three justifications follow, stored in the order first, third,
        // second title. Any other value is consumed and the defaults stay.
        if (ReadShort() == 5474) {
            ReadGap(2);
            d->titres[0].justification = int8_t(Octet());
            d->titres[2].justification = int8_t(Octet());
            d->titres[1].justification = int8_t(Octet());
        }
        if (VersionSolfege < 768) ReadGap(6);
    }
    if (VersionSolfege >= 2048) {
        for (int32_t& v : d->valeurs2048) v = ReadLong();
        ReadString(d->commentaire, sizeof d->commentaire);
        ReadString(d->email, sizeof d->email);
    }
    ReadBlock(d->options, 4);
    if (VersionSolfege >= 1297) {
        for (MiseEnPage& m : d->misesEnPage) ReadMiseEnPage(&m);
        if (VersionSolfege >= 1872) {
            d->optionHote = Octet();
            d->montreCachesEnPage = Octet();
            d->papierPerso = Octet();
            ReadRect(&d->papier);
            ReadRect(&d->page);
            d->orientation[0] = Octet();
            d->orientation[1] = Octet();
        }
    } else {
        MiseEnPage& m = d->misesEnPage[0];
        m.justifie = Octet() & 1;
        m.pagesParoles = Octet();
        // Eight flags' worth of bits, of which 5 and 6 are ignored. For 0x86, reserve1 is 0,
        // bandeRegle is 1, reserves is 1, 0, 0 and systemesEntiers is 1.
        uint8_t b = Octet();
        m.reserve1 = b & 1;
        m.bandeRegle = (b >> 1) & 1;
        for (int k = 0; k < 3; k++) m.reserves[k] = (b >> (2 + k)) & 1;
        m.systemesEntiers = (b >> 7) & 1;
        if (VersionSolfege >= 515) ReadGap(8);
        if (VersionSolfege >= 1281) {
            m.echelle = float(ReadShort()) * 0.01f;
            ReadGap(16);
        }
    }
    ReadGap(8);
    // Conversion is the default, and is switched off below only for writer kind 1 from build 760
    // or kind 2 from build 960. The writer kind is stored from version 1936 on; before that it is
    // 0, so the conversion stays on.
    ConvertSplitNoteDuration = 1;
    if (VersionSolfege >= 1920) {
        d->optionObjetsLibres = Octet();
        d->valeur1920 = Octet();
        uint8_t premier = Octet();
        int16_t second = ReadShort();
        // A first value of 0 means the pair isn't set, and 3 with -1 replaces it. The second value
        // has already been read, which keeps the position right.
        if (premier == 0) {
            premier = 3;
            second = -1;
        }
        d->paire1920[0] = premier;
        d->paire1920[1] = second;
        d->buildEcrivain = uint16_t(ReadShort());
        ReadGap(11);
        if ((d->sorteEcrivain == 1 && d->buildEcrivain > 759) || (d->sorteEcrivain == 2 && d->buildEcrivain > 959))
            ConvertSplitNoteDuration = 0;
    }
    *format = VersionSolfege <= 513 ? 0 : 1;
    // Must come after the format is chosen: a 513 file gets format 0, but from here on it is read
    // as 514 and so takes its score count from the file.
    if (VersionSolfege == 513) VersionSolfege = 514;
    if (VersionSolfege < 514) {
        *nbPartitions = 1;
        *courante = 0;
    } else {
        *nbPartitions = ReadShort();
        *courante = ReadShort();
        // Tested before the document's present scores are removed, so a bad count or index leaves
        // them in place.
        if (*nbPartitions < 1 || *courante < 0 || *courante > *nbPartitions) return 0;
        // A current score equal to the count names no score: the last one is taken.
        if (*courante == *nbPartitions) *courante = int16_t(*nbPartitions - 1);
        if (VersionSolfege < 768) ReadGap(32);
    }
    while (document->nbPartitions > 0) SupprimePartition(document, document->partitions[0]);
    // Most reads above don't report a failure themselves; this test answers for them.
    return IsErreurLectureNative() ? 0 : 1;
}

// Reads what follows the last score. It succeeds only when the closing marker is found and no read
// failed; the marker is VURO even for a file that opened with EXPO. The index given must already
// be within the scores read, since it selects the edited one.
short Trailer(DialogPartition* document, DocumentNatif* d, int16_t courante)
{
    d->optionFin = Octet();
    if (VersionSolfege < 1297) {
        d->premierePage = ReadShort();
        d->dernierePage = ReadShort();
        // A stored range of 0 to 0 becomes 1 to 9999.
        if (d->premierePage == 0) d->premierePage = 1;
        if (d->dernierePage < d->premierePage) d->dernierePage = 9999;
    }
    d->dateChargement = Maintenant();
    if (Octet() == 1) {
        d->dateCreation = uint32_t(ReadLong());
        d->deuxiemeDate = uint32_t(ReadLong());
        d->dateModification = uint32_t(ReadLong());
        // The count goes up by one at load: a stored 4 becomes 5. A file without dates starts at
        // 1, with the load time as its creation date.
        d->nbSauvegardes = int16_t(ReadShort() + 1);
    } else {
        d->nbSauvegardes = 1;
        d->dateCreation = d->dateChargement;
        d->deuxiemeDate = 0;
    }
    if (VersionSolfege >= 1793) {
        d->sorteBloc = ReadShort();
        uint32_t longueur = uint32_t(ReadLong());
        LibereHandle(&d->bloc);
        d->bloc = ReadHandleNative(longueur, kTagBloc, nullptr);
    }
    FixePartitionEdite(document, courante);
    int16_t n = ReadShort();
    OSType tag = OSType(ReadLong());
    // The count and tag are consumed in every case; the block is skipped only when the tag
    // matches. The count is checked first, and the product is taken in 64 bits so that it can't
    // overflow.
    if (tag == kTagBlocTrailer && n != 0) {
        if (!CheckCompteLectureNative(n, 4, "trailer block count out of range")) return 0;
        ReadGap(int64_t(n) * 4);
    }
    ReadLong();
    if (VersionSolfege >= 801) ReadConfigDigit(&d->configDigit);
    if (VersionSolfege < 768) ReadGap(56);
    OSType fin = OSType(ReadLong());
    return fin == kMagicVuro && !IsErreurLectureNative() ? 1 : 0;
}
}  // namespace

// Returns 1 for a file read through to its closing marker, 0 otherwise. The order is fixed: the
// version decides which header bytes exist, the header's writer kind is needed by DocumentPart,
// and the trailer needs the scores to be in the document. Failures up to DocumentPart return
// directly; once the view table is set aside, each exit goes through FinLecture to put it back.
short ChargeMusiqueStandard(DialogPartition* document)
{
    if (document == nullptr) return 0;
    DebutLectureNative();
    InstalleDisposeursNatifs();
    if (gScoreUpcalls.clrListeFontInconnue != nullptr) gScoreUpcalls.clrListeFontInconnue();
    FixeProgressionLectureNative(IsOpenDialogueProgression() == 0 ? 1 : 0);

    OSType magic = OSType(ReadLong());
    if (magic != kMagicVuro && magic != kMagicExpo) {
        ErreurGraveVrac(443);
        return 0;
    }
    uint16_t version = uint16_t(ReadShort());
    // Mapped before the limit test, so that a file carrying this value is judged, and read, as
    // version 2368.
    if (version == 0x9400) version = 2368;
    if (version > kVersionSolfegeMax) {
        AvertissementVrac(261);
        return 0;
    }
    // The oldest files this reader knows are of version 513.
    if (version < 513 || IsFinLectureNative()) return 0;
    // The reading functions take their version tests from this global, so it is set before the
    // first field that depends on it.
    VersionSolfege = version;
    if (VersionSolfege >= 803) {
        uint8_t controle[10];
        ReadBlock(controle, sizeof controle);
        if (std::memcmp(controle, kMagicErreurCvt, sizeof controle) != 0) {
            ErreurGraveVrac(331);
            return 0;
        }
    }
    // The byte exists only from version 801, and the order of the two conditions keeps older files
    // from losing a byte here.
    if (VersionSolfege >= 801 && Octet() != 0) SetLZWMode(1);
    DocumentNatif* d = NouveauDocumentNatif(document);
    if (d == nullptr) return 0;
    DefautsDocument(d);
    d->version = version;
    if (VersionSolfege >= 1936) {
        d->familleEcrivain = Octet();
        d->sorteEcrivain = Octet();
    }
    if (VersionSolfege >= 2065) d->valeurHote = ReadShort();
    if (IsErreurLectureNative()) return 0;

    short format = 1;
    int16_t nbPartitions = 0;
    int16_t courante = 0;
    if (DocumentPart(document, d, &format, &nbPartitions, &courante) == 0) return 0;
    // The view table waits aside while the scores are read.
    Handle vuesGardees = document->vues;
    document->vues = nullptr;
    // The score sections receive both view indexes through this copy and may change them; the
    // document's current index is -1 meanwhile and stays so if a score fails.
    IndexVuesLecture vues = {d->indexVueCourante, d->indexVueGardee};
    d->indexVueCourante = -1;

    for (int16_t k = 0; k < nbPartitions; k++) {
        PartitionHandle score = NewPartition(document);
        if (score == nullptr) {
            Collapse("Plus de place memoire");
            FinLecture(document, d, vuesGardees);
            return 0;
        }
        if (ReadSectionPartition(document, score, format, &vues) == 0) {
            FinLecture(document, d, vuesGardees);
            return 0;
        }
    }
    // The result is kept rather than tested, so the closing steps below run even when the trailer
    // is bad.
    short resultat = Trailer(document, d, courante);
    if (document->nbPartitions > 0 && gScoreUpcalls.convertitPartitionAncienneVersion != nullptr)
        gScoreUpcalls.convertitPartitionAncienneVersion(document->partitions[document->nbPartitions - 1], VersionSolfege);
    FinLecture(document, d, vuesGardees);
    // Written back once the view table is in place again, with the values the score sections left.
    d->indexVueCourante = vues.courante;
    d->indexVueGardee = vues.gardee;
    return resultat;
}
