// Sign records and the effect records of notes in the native score file: the three historical
// flag forms, durations in the old time unit, the effect record before 1280 (marks, grace notes
// and ties of the sign itself), and the grouped effect record with its marks and hook after it.
#include "score/native/native_signs.h"

#include "score/mark_playback.h"
#include "score/native/native_primitives.h"
#include "score/staff.h"
#include "score/upcalls.h"

#include <cstring>
#include <initializer_list>

namespace {
// A stored 96 gives 96 * 420 = 40320, and 48 gives 20160. Even 32767 * 420 stays far inside 32
// bits.
constexpr int32_t kFacteurAncienneDuree = 420;  // 96 to the quarter note before 800

// Multiplies in 32 bits and then clamps, so a large value sticks at the limit instead of changing
// sign: 8000 gives 32000, 10000 gives 32767.
int16_t Fois4Plafonne(int16_t v)
{
    int32_t r = int32_t(v) * 4;
    if (r > 32767) r = 32767;
    if (r < -32768) r = -32768;
    return int16_t(r);
}

uint8_t Octet() { return uint8_t(ReadOctet() & 0xFF); }

// Marks, grace notes and ties of a sign before 1280: they are gathered in the sign's effect buffer
// (only when the sign belongs to a staff, as the staff's own operations would have stored them).
void ReadAncienEffet(PorteeHandle staff, Signe* signe, ParamEffet* effet)
{
    // Becomes true only once something has been stored in the buffer. With a null staff it stays
    // false, so the sign keeps the index -1 that ReadSigne gave it.
    bool avecRecord = false;
    int nbMarks = Octet();
    for (int k = 0; k < nbMarks; k++) {
        uint8_t code = Octet();
        uint8_t b = Octet();
        ReadGap(5);
        // The seven bytes of the mark are consumed before this test, so a dropped mark leaves the
        // reading position right for the next one.
        if (staff == nullptr || code == 0 || code > kMaxCodeMarkStocke) continue;
        Mark mark;
        std::memset(&mark, 0, sizeof mark);
        mark.code = code;
        // One byte holds both values: the low six bits are the offset (0 to 63) and the top two
        // stay in place as the placement. 0x85 gives dy 5 and placement 0x80.
        mark.dy = int8_t(b & 0x3F);
        mark.placement = uint8_t(b & 0xC0);
        mark.suitTige = 1;
        mark.joue = 1;
        if (AjouteMarkParamEffet(effet, &mark) >= 0) avecRecord = true;
    }
    int nbGraces = Octet();
    int libre = 0;
    for (int k = 0; k < nbGraces; k++) {
        uint8_t g = Octet();
        // Grace notes beyond the kNbGraceNotes slots are still read, then dropped. The slot
        // counter moves only when one is stored.
        if (staff == nullptr || libre >= kNbGraceNotes) continue;
        GraceNote& grace = effet->graceNotes[libre++];
        grace.utilisee = 1;
        grace.sorte = uint8_t(g >> 7);
        // The low six bits are the size and bit 6 the sign, with bit 7 already taken as the kind:
        // 0xC5 gives kind 1 and offset -5.
        int decalage = g & 0x3F;
        grace.decalage = int8_t((g & 0x40) != 0 ? -decalage : decalage);
        grace.alteration = 2;
        grace.octet6 = 255;
        avecRecord = true;
    }
    ReadOctet();
    signe->dureeDecoupe = ReadLong();
    int16_t source = ReadShort();
    // A zero source means the ten bytes of tie geometry are absent. When they are present they
    // must be read even without a staff, or the destination below would be taken from the wrong
    // place.
    if (source != 0) {
        uint8_t a = Octet();
        uint8_t b = Octet();
        int16_t c = ReadShort();
        int16_t d = ReadShort();
        uint8_t e = Octet();
        uint8_t f = Octet();
        uint8_t g = Octet();
        uint8_t h = Octet();
        if (staff != nullptr) {
            effet->liaison.idSource = source;
            effet->liaison.dxDebut = int8_t(a);
            effet->liaison.dyDebut = int8_t(b);
            effet->liaison.ratioX = c;
            effet->liaison.ratioY = d;
            effet->liaison.epaisseur = int8_t(e);
            effet->liaison.couleur = f;
            effet->liaison.dxFin = int8_t(g);
            effet->liaison.dyFin = int8_t(h);
            avecRecord = true;
        }
    }
    int16_t dest = ReadShort();
    if (staff != nullptr && dest != 0) {
        effet->liaison.idDest = dest;
        avecRecord = true;
    }
    if (avecRecord) {
        ReajusteParamEffet(effet);
        // Zero only says that a record exists; ReadSignePortee replaces it with the real slot
        // number in its table.
        signe->indexParamEffet = 0;
    }
}
}  // namespace

void ReadAccroche(Accroche* accroche)
{
    accroche->idSource = ReadLong();
    accroche->porteeDest = ReadShort();
    accroche->idDest = ReadLong();
    accroche->porteeSource = ReadShort();
    accroche->pourcentMilieu = ReadShort();
    accroche->nbBarresGauche = ReadShort();
    accroche->nbBarresDroite = ReadShort();
    accroche->epaisseurBarre = ReadShort();
    accroche->espaceBarre = ReadShort();
    accroche->retraitBarre = Octet();
    uint8_t b = Octet();
    accroche->decaleBarres = b & 1;
    accroche->coupeTuplet = (b >> 1) & 1;
    // Files before 2320 have no such field, so the value already in the structure is kept.
    if (VersionSolfege >= 2320) accroche->tremolo = uint8_t(ReadShort());
}

// Builds the list in a local, cleared effect record so that AjouteMarkParamEffet can do the
// storing, then hands the marks handle to the caller, who owns it. The handle is null when n is 0.
// A read error ends the loop early and the marks gathered so far are returned.
Handle ReadMarks(int32_t n)
{
    ParamEffet liste;
    std::memset(&liste, 0, sizeof liste);
    for (int32_t k = 0; k < n && !IsErreurLectureNative(); k++) {
        Mark mark;
        std::memset(&mark, 0, sizeof mark);
        mark.code = Octet();
        mark.placement = Octet();
        if (VersionSolfege >= 1298) mark.dx = int8_t(Octet());
        mark.dy = int8_t(Octet());
        mark.joue = Octet();
        mark.cache = Octet();
        // Before 1298 the stored placement is replaced by the standard one for the code; it is
        // kept when the upcall is not installed or answers -1.
        if (VersionSolfege < 1298 && gScoreUpcalls.getPosMarkStd != nullptr) {
            short classe = gScoreUpcalls.getPosMarkStd(mark.code);
            if (classe != -1) mark.placement = uint8_t(classe);
        }
        if (VersionSolfege >= 1936) {
            mark.fonte = ReadShort();
            // The font name follows only a nonzero font number, so reading it unconditionally
            // would eat the bytes of the size and style.
            if (mark.fonte != 0) {
                char nom[254];
                ReadString(nom, sizeof nom);
                mark.fonte = ResoudFonteStockee(mark.fonte, nom);
            }
            ReadOctet();
            mark.taille = Octet();
            ReadOctet();
            mark.style = Octet();
            mark.couleur = ReadShort();
            ReadUTFString(mark.texte, kTailleTexteMark);
        }
        if (VersionSolfege >= 2336) {
            mark.rotation = ReadShort();
            mark.suitTige = Octet();
        }
        // These two fields exist in the file only for an image mark, so the test depends on the
        // code exactly as it was read.
        if (VersionSolfege >= 2400 && mark.code == kMarkImage) {
            mark.idGraphique = ReadLong();
            mark.echelleImage = ReadFloat();
        }
        // The mark tables have one entry per code: a code past them is not a mark of this system.
        if (mark.code == 0 || mark.code > kMaxCodeMarkStocke) continue;
        AjouteMarkParamEffet(&liste, &mark);
    }
    return liste.marks;
}

// Starts from the defaults and overwrites them in file order, so a field the file's version lacks
// keeps its default or gets the fixed value set here. It returns 1 even on a negative mark count;
// that failure is reported only through SignaleErreurLectureNative.
short ReadParamEffet(PorteeHandle staff, ParamEffet* effet)
{
    InitDefaultParamEffet(staff, effet);
    bool avant2304 = VersionSolfege < 2304;
    // G4
    effet->effet1 = Octet();
    for (int k = 0; k < 5; k++) effet->paramEffet1[k] = ReadShort();
    // Only entries 0 and 2 are adjusted. A negative value becomes 32767, which the scaling of
    // files before 2304 leaves at 32767 because of the clamp; an ordinary 500 becomes 2000.
    for (int k : {0, 2}) {
        int16_t& v = effet->paramEffet1[k];
        if (v < 0) v = 32767;
        if (avant2304) v = Fois4Plafonne(v);
    }
    // G5
    effet->effet2 = Octet();
    for (int k = 0; k < 4; k++) effet->paramEffet2[k] = ReadShort();
    // G7
    effet->trille = Octet();
    int16_t code = ReadShort();
    // The top bit of the stored word is a separate parameter: 0x8003 gives code 3 and
    // paramTrille[0] = 1.
    effet->codeTrille = int16_t(code & 0x7FFF);
    effet->paramTrille[0] = int16_t((uint16_t(code) >> 15) & 1);
    effet->paramTrille[1] = ReadShort();
    if (avant2304) effet->paramTrille[1] = Fois4Plafonne(effet->paramTrille[1]);
    effet->paramTrille[2] = VersionSolfege >= 2128 ? ReadShort() : int16_t(100);
    // G8
    effet->gruppetto = Octet();
    effet->codeGruppetto = ReadShort();
    effet->paramGruppetto = ReadShort();
    if (avant2304) effet->paramGruppetto = Fois4Plafonne(effet->paramGruppetto);
    // G9
    effet->tremolo = Octet();
    effet->valeurTremolo = ReadShort();
    if (avant2304) effet->valeurTremolo = Fois4Plafonne(effet->valeurTremolo);
    // G10
    effet->effetLie = Octet();
    effet->effetDuree = Octet();
    effet->effetSoufflet = Octet();
    effet->souffletMontee = ReadShort();
    effet->souffletDescente = ReadShort();
    if (VersionSolfege >= 1552) {
        ReadShort();
        effet->valeur100 = ReadShort();
        ReadShort();
    }
    // G6
    effet->effet3 = Octet();
    for (int k = 0; k < 4; k++) effet->paramEffet3[k] = ReadShort();
    effet->etirement = VersionSolfege >= 1872 ? ReadShort() : int16_t(200);
    ReadGap(2);
    // G12
    int32_t nbMarks = VersionSolfege >= 1936 ? ReadShort() : 10;
    if (nbMarks < 0) {
        SignaleErreurLectureNative("negative mark count");
        return 1;
    }
    effet->marks = ReadMarks(nbMarks);
    // G14
    for (int k = 0; k < kNbGraceNotes; k++) {
        GraceNote& g = effet->graceNotes[k];
        g.utilisee = Octet();
        g.sorte = Octet();
        g.decalage = int8_t(Octet());
        g.alteration = Octet();
        if (VersionSolfege >= 1536) g.octet5 = Octet();
        g.octet6 = VersionSolfege >= 2324 ? Octet() : uint8_t(255);
        if (VersionSolfege >= 2368) g.octet7 = Octet();
        // An unused slot is wiped whole, including the 255 just given to octet6, so leftover bytes
        // from the file do not survive in it.
        if (g.utilisee == 0) std::memset(&g, 0, sizeof g);
    }
    // G13
    if (VersionSolfege < 2128) {
        // No clamp is needed here: the largest byte gives 255 * 4 = 1020.
        effet->valeur32 = int16_t(Octet() * 4);
    } else {
        effet->graceCachees = uint8_t(Octet() & 1);
        effet->valeur32 = ReadShort();
    }
    if (VersionSolfege >= 1536)
        for (int k = 0; k < 4; k++) effet->octets[k] = Octet();
    // G17
    int16_t indexPortee = staff != nullptr ? (*staff)->index : 0;
    // Before 2128 link identifiers are 16 bits and local to the staff, so the staff index goes
    // into the upper half: identifier 5 on staff 2 becomes 2 * 65536 + 5 = 131077. Zero and
    // negative values pass unchanged. Later files store the full 32 bits.
    auto lienId = [&]() -> int32_t {
        if (VersionSolfege >= 2128) return ReadLong();
        int32_t v = ReadShort();
        if (staff != nullptr && v > 0) v += int32_t(indexPortee) * 65536;
        return v;
    };
    LiaisonCoule& l = effet->liaison;
    l.idSource = lienId();
    l.dxDebut = int8_t(Octet());
    l.dyDebut = int8_t(Octet());
    l.ratioX = ReadShort();
    l.ratioY = ReadShort();
    l.epaisseur = int8_t(Octet());
    l.couleur = Octet();
    l.dxFin = int8_t(Octet());
    l.dyFin = int8_t(Octet());
    l.idDest = lienId();
    // Packed byte: bits 0 and 1 are the mode, bit 2 the trace flag (from 2368, otherwise 1), bits
    // 4 to 7 the parameter. 0x35 gives mode 1, trace 1, parameter 3.
    uint8_t sorte = Octet();
    l.mode = sorte & 3;
    l.trace = VersionSolfege >= 2368 ? uint8_t((sorte >> 2) & 1) : uint8_t(1);
    l.parametre = uint8_t(sorte >> 4);
    l.tension = ReadShort();
    if (VersionSolfege < 2128) l.tension = Fois4Plafonne(l.tension);
    if (VersionSolfege >= 2128) {
        l.porteeDest = ReadShort();
        l.porteeSource = ReadShort();
    }
    // The cast through uint16_t prevents sign extension: 0x8001 becomes 32769, not a value with
    // its upper 16 bits set.
    if (VersionSolfege >= 2400) l.forme = uint32_t(uint16_t(ReadShort()));
    if (VersionSolfege >= 2128) ReadAccroche(&effet->accroche);
    // G15 and G16
    if (VersionSolfege < 1904) {
        effet->microTon = 0;
        // Files before 1904 store no microtone, so it is derived from marks 77 to 82, which must
        // already have been read. If several are present, the last one wins.
        for (short j = 0; j < GetNbMarks(effet->marks); j++) {
            short c = reinterpret_cast<Mark*>(*effet->marks)[j].code;
            if (c >= 77 && c <= 82) effet->microTon = GetValCommaStd(c);
        }
    } else {
        effet->microTon = ReadShort();
        effet->arpegeDelai = ReadShort();
        effet->arpegePas = ReadShort();
        if (VersionSolfege < 2128) {
            effet->arpegePas = Fois4Plafonne(effet->arpegePas);
            effet->arpegeDelai = Fois4Plafonne(effet->arpegeDelai);
        }
        effet->arpegeSens = ReadShort();
    }
    if (VersionSolfege >= 2128) {
        effet->graceTigesEnBas = uint8_t(Octet() & 1);
        effet->graceDecalageX = ReadShort();
        ReadShort();
        ReadGap(11);
    }
    if (VersionSolfege >= 2336) {
        effet->arpegeFleche = ReadShort();
        effet->arpegeRangees = ReadShort();
        effet->longueurTrille = ReadShort();
    }
    // Comes after all the fields are filled in, as at the end of ReadAncienEffet.
    ReajusteParamEffet(effet);
    return 1;
}

// Reads one sign and, when it has one, its effect record into the caller's buffer. The buffer must
// arrive cleared, since the form before 1280 adds to it without setting defaults. On return
// indexParamEffet is -1 for no effect, -2 for a stored 2, 0 for a record from before 1280,
// otherwise the stored byte; it is not yet a table slot.
short ReadSigne(PorteeHandle staff, int32_t index, Signe* signe, ParamEffet* effet)
{
    (void)index;
    RazNote(signe, 0, 0);
    signe->indexParamEffet = -1;
    int8_t code = int8_t(Octet());
    // Before 2048 only -1 and -2 are kept as negative codes; a stored -5, for example, becomes -1.
    if (VersionSolfege < 2048 && code < -2) code = -1;
    signe->hauteur = code;
    signe->velocite = Octet();
    uint8_t octet = Octet();
    // The byte is present in older files too, so it is consumed either way and merely ignored
    // before 515.
    signe->affichage3 = VersionSolfege >= 515 ? octet : 0;
    if (VersionSolfege < 800) {
        // Oldest form: spelling in the upper four bits, flags in the lower four. 0x25 gives
        // spelling 2 with flags 0x8000 and 0x0080.
        uint8_t b = Octet();
        signe->orthographe = uint8_t(b >> 4);
        if (b & 1) signe->flags |= 0x8000;
        if (b & 2) signe->flags |= 0x4000;
        if (b & 4) signe->flags |= 0x0080;
        if (b & 8) signe->flags |= 0x2000;
    } else if (VersionSolfege < 2128) {
        // Middle form: one whole byte per flag, any nonzero value setting it. The 0x1000 flag of
        // these files comes later in the record.
        uint16_t bits[3] = {0x8000, 0x4000, 0x2000};
        for (uint16_t bit : bits)
            if (Octet() != 0) signe->flags |= bit;
        signe->orthographe = Octet();
    } else {
        uint8_t b = Octet();
        uint16_t bits[7] = {0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200};
        for (int k = 0; k < 7; k++)
            if (b & (1 << k)) signe->flags |= bits[k];
        signe->orthographe = Octet();
    }
    if (VersionSolfege < 800) {
        signe->duree = int32_t(ReadShort()) * kFacteurAncienneDuree;
    } else {
        signe->duree = ReadLong();
        signe->bitsAffichage = 0;
        // Two bytes each give four bits of the upper half: 3 then 5 make 0x3500.
        signe->bitsAffichage |= uint16_t((Octet() & 0x0F) << 12);
        signe->bitsAffichage |= uint16_t((Octet() & 0x0F) << 8);
        if (VersionSolfege < 2048) {
            signe->bitsAffichage |= 0x40;
        } else {
            uint8_t c = Octet();
            if (c & 1) signe->bitsAffichage |= 0x80;
            if (c & 2) signe->bitsAffichage |= 0x40;
            if (c & 4) signe->bitsAffichage |= 0x20;
            if (c & 8) signe->bitsAffichage |= 0x10;
            if (VersionSolfege >= 2368) {
                if (c & 16) signe->bitsAffichage |= 0x08;
                if (c & 32) signe->bitsAffichage |= 0x04;
            }
        }
        if (VersionSolfege < 2368)
            signe->miseEnPage2[2] = 5;
        else
            for (int k = 0; k < 4; k++) signe->miseEnPage2[k] = Octet();
    }
    signe->dureeJouee = ReadShort();
    if (VersionSolfege < 768) ReadGap(4);
    if (VersionSolfege >= 769) {
        signe->miseEnPage1[0] = Octet();
        signe->miseEnPage1[1] = Octet();
    }
    if (VersionSolfege >= 800) {
        // The version test must stay on the left: Octet() consumes a byte, and files from 2128 on
        // have none here.
        if (VersionSolfege < 2128 && Octet() != 0) signe->flags |= 0x1000;
        uint8_t* ordre = &signe->miseEnPage1[2];  // first, second, third
        // Negative codes store these bytes in reverse: 10, 20, 30 end up as 30, 20, 10. Before
        // 2336 the first is then cleared, but only after being read, to keep the position.
        if (signe->hauteur < 0) {
            ordre[2] = Octet();
            if (VersionSolfege >= 1536) ordre[1] = Octet();
            ordre[0] = Octet();
            if (VersionSolfege < 2336) ordre[0] = 0;
        } else {
            ordre[0] = Octet();
            if (VersionSolfege >= 1536) ordre[1] = Octet();
            ordre[2] = Octet();
        }
        signe->miseEnPage1[5] = Octet();
        signe->affichage1 = Octet();
        if (VersionSolfege < 1280) {
            ReadAncienEffet(staff, signe, effet);
        } else {
            signe->dureeDecoupe = ReadLong();
            int16_t delai = VersionSolfege >= 1904 ? ReadShort() : int16_t(Octet());
            // In the old unit 255 stands for the maximum, 32767; other values are scaled, so 50
            // becomes 200.
            if (VersionSolfege < 2128) delai = delai == 255 ? int16_t(32767) : Fois4Plafonne(delai);
            signe->decalageJeu = delai;
            uint8_t e = Octet();
            if (e != 0) signe->indexParamEffet = e == 2 ? int16_t(-2) : int16_t(e);
            // Only the value 1 is followed by a record in the file; reading one for another value
            // would misplace everything after it.
            if (e == 1) {
                ReadParamEffet(staff, effet);
                if (staff != nullptr) {
                    // A staff of -1 means the sign's own staff, so both ends of the tie get a real
                    // index.
                    if (effet->liaison.porteeDest == -1) effet->liaison.porteeDest = (*staff)->index;
                    if (effet->liaison.porteeSource == -1) effet->liaison.porteeSource = (*staff)->index;
                }
            }
        }
    }
    if (VersionSolfege >= 2048) signe->affichageLiaison = Octet();
    if (ConvertSplitNoteDuration != 0 && signe->dureeDecoupe > signe->duree) signe->dureeDecoupe = signe->duree;
    return 1;
}

// Reads a sign and moves its effect record into a slot of the staff's table, then points the sign
// at that slot. The local record's data ends up either owned by the slot or released before
// returning.
short ReadSignePortee(PorteeHandle staff, int32_t index, Signe* signe, Handle* table, int16_t* nb)
{
    ParamEffet effet;
    std::memset(&effet, 0, sizeof effet);
    ReadSigne(staff, index, signe, &effet);
    int16_t indexLu = signe->indexParamEffet;
    if (VersionSolfege < 1872 && indexLu >= 0) {
        // Before 1872 mark 49 forces a played duration of 100, while mark 50 does so only when the
        // stored value is exactly 400.
        if (IsMarkInParamEffet(&effet, 49, nullptr) != 0 ||
            (IsMarkInParamEffet(&effet, 50, nullptr) != 0 && signe->dureeJouee == 400))
            signe->dureeJouee = 100;
    }
    if (indexLu >= 0 && table != nullptr && nb != nullptr) {
        // A stored effect byte above 2 carries no record: its slot holds a cleared one.
        if (indexLu > 2) {
            DeleteDataParamEffetPtr(&effet);
            std::memset(&effet, 0, sizeof effet);
        }
        short k = NewParamEffetBrt(table, nb);
        if (k >= 0) {
            // The address is computed after NewParamEffetBrt, because adding a slot may move the
            // table's block.
            ParamEffet* slot = reinterpret_cast<ParamEffet*>(**table) + k;
            DeleteDataParamEffetPtr(slot);
            *slot = effet;
            // Must follow the structure copy, which would overwrite it. From here the slot owns
            // the marks handle, so the early return has to skip the release at the end.
            slot->libre = 0;
            signe->indexParamEffet = k;
            return 1;
        }
        // No slot could be had: the sign is marked as having no effect, and the record is released
        // below.
        signe->indexParamEffet = -1;
    }
    // Without a table the record has nowhere to go (a rule reads its own next).
    DeleteDataParamEffetPtr(&effet);
    return 1;
}
