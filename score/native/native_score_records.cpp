// Readers of the score-level records of the native score file (instruments and their chunks,
// output effects, rhythms, matrices, the per-measure table, chords and diagrams), and the release
// of what those records own.
#include "score/native/native_score_records.h"

#include "platform/files/current_file.h"
#include "platform/core/errors.h"
#include "platform/core/notation_hooks.h"
#include "score/effect_records.h"
#include "score/measure_table.h"
#include "score/native/native_primitives.h"
#include "score/native/native_signs.h"
#include "score/conversions/time_conversions.h"
#include "score/upcalls.h"
#include "text/charsets/charsets.h"

#include <cstring>

namespace {
// Turns the score-level records of a file into blocks held by handles, and frees those blocks
// again. An instrument is a fixed part followed by a list of tagged chunks, which ReadInstrument
// hands to ReadMidi and ReadDigit; rhythms, matrices, measures and chords have readers of their
// own. VersionSolfege, set before the read, decides which fields are present, so a field read or
// skipped wrongly shifts whatever follows. Some readers report success after marking the input
// refused, so their callers must also test the shared error mark. Blocks nest, and the release
// functions free the inner ones before the block that holds them.
constexpr uint32_t kTagInstruments = FourCC('i', 'n', 's', 't');
constexpr uint32_t kTagEchantillon = FourCC('d', 'g', 'i', 't');
constexpr uint32_t kTagDigit = FourCC('d', 'g', 'i', 's');
constexpr uint32_t kTagRythmes = FourCC('r', 'y', 't', 'h');
constexpr uint32_t kTagPistes = FourCC('r', 'y', 't', 'p');
constexpr uint32_t kTagSignesRythme = FourCC('r', 'y', 's', 'g');
constexpr uint32_t kTagMatrice = FourCC('m', 'a', 't', 'r');
constexpr uint32_t kTagRanges = FourCC('m', 'a', 't', 'g');
constexpr uint32_t kTagFXs = FourCC('m', 'a', 't', 'f');
constexpr OSType kChunkMidi = FourCC('M', 'I', 'D', 'I');
constexpr OSType kChunkDigit = FourCC('D', 'G', 'I', 'T');
constexpr OSType kChunkOnde = FourCC('O', 'N', 'D', 'E');
constexpr OSType kChunkAali = FourCC('A', 'A', 'L', 'I');
constexpr OSType kChunkHP = FourCC('H', 'P', 0, 0);
// A chunk list longer than this is not an instrument of this system.
constexpr int kMaxChunks = 4096;

// The end of the input comes out as 255 here, so a loop or count based on this value needs a
// separate test of the end mark.
uint8_t Octet() { return uint8_t(ReadOctet() & 0xFF); }
uint32_t DeuxShorts()
{
    // The high half comes first. The cast to uint16_t keeps a half of 0x8000 or more from being
    // sign-extended over the other one.
    uint32_t hi = uint16_t(ReadShort());
    return (hi << 16) | uint16_t(ReadShort());
}
// Exchanges the two 7-bit halves of a 14-bit number: 130, which is 1 * 128 + 2, becomes 2 * 128 +
// 1 = 257.
int16_t EchangeMoities(int32_t banque) { return int16_t(((banque << 7) & 0x3F80) + ((banque >> 7) & 0x7F)); }

void VersionInconnue()
{
    Avertissement(0, 0, "Version de fichier non reconnue");
    // The mark is what stops the read: ReadMidi still returns 1 after this, and the chunk loop of
    // ReadInstrument sees the mark on its next pass.
    SignaleErreurLectureNative("unknown chunk version");
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Instruments

short ReadMidi(Instrument* ins)
{
    int16_t version = ReadShort();
    if (version == 0x101) {
        ins->transposition = ReadShort();
        ins->valeurs[0] = ReadShort();
        ins->valeurs[1] = ReadShort();
        ins->organe = ReadShort() + 9;
        ins->valeurs[2] = ReadShort();
        ReadOctet();
        ins->programme = ReadShort();
        ins->bitBanque = Octet();
        ins->batterie = Octet();
        // This version stores a single byte, which becomes the upper half of the bank: 5 gives
        // 640.
        ins->banque = EchangeMoities(Octet());
        uint8_t inverses = Octet();
        // The four flags are bits 0, 1, 2 and 4, bit 3 being passed over, and a set bit means
        // inactive. With 0x12, pairs 1 and 3 are off and pairs 0 and 2 are on.
        const int bits[4] = {0, 1, 2, 4};
        for (int k = 0; k < 4; k++) ins->paires[k].actif = (inverses & (1 << bits[k])) == 0 ? 1 : 0;
        ins->paires[0].valeur = ReadShort();
        ins->paires[1].valeur = ReadShort();
        ReadGap(2);
        ins->paires[2].valeur = ReadShort();
        ReadGap(2);
        ins->paires[3].valeur = ReadShort();
        // stub: the sound-base identifier of the program, looked up by the sound base
    } else if (version == 0x102) {
        ins->programme = ReadShort();
        uint8_t hi = Octet();
        uint8_t lo = Octet();
        ins->bitBanque = hi & 1;
        // Bit 0 of the high byte is a flag; the seven others are the upper half of the bank, and
        // times 64 with that bit cleared equals the half times 128. With hi = 3 and lo = 5 the
        // flag is 1 and the bank 2 * 64 + 5 = 133.
        int32_t banque = int32_t(hi & ~1) * 64 + lo;
        // Before version 2064 the two halves are stored the other way round.
        ins->banque = VersionSolfege < 2064 ? EchangeMoities(banque) : int16_t(banque);
        ins->valeurMidi = Octet();
    } else {
        VersionInconnue();
    }
    return 1;
}

namespace {
// The bytes of one sample, plain even inside an LZW-coded stretch from 2048.
short ReadEchantillon(DigitInstrument* d, int zone)
{
    uint32_t longueur = DeuxShorts();
    // A zone without a sample is stored as a length of 0 with no header after it; its handle is
    // left as it was.
    if (longueur == 0) return 1;
    if (!CheckCompteLectureNative(longueur, 1, "sample longer than the input")) return 0;
    // One block holds the header and the sample bytes right behind it, so a single release frees
    // both.
    Handle h = NewHandleMemClear(longueur + sizeof(EnteteEchantillon), kTagEchantillon);
    if (h == nullptr) {
        Collapse("Pas assez de place memoire pour charger l'echantillon numerique");
        return 0;
    }
    EnteteEchantillon e;
    std::memset(&e, 0, sizeof e);
    e.drapeaux = uint16_t(ReadShort());
    e.valeur = ReadShort();
    e.valeur32 = DeuxShorts();
    // These two are stored as 16-bit values, of which the low byte is kept.
    e.octets[0] = uint8_t(ReadShort());
    e.octets[1] = uint8_t(ReadShort());
    for (uint32_t& v : e.valeurs) v = DeuxShorts();
    ReadGap(16);
    // The mode returned here is put back after the bytes are read. Without that, the records after
    // the sample would be read with the coding off.
    short lzw = VersionSolfege >= 2048 ? SetLZWMode(0) : 0;
    ReadBlock(*h + sizeof e, int32_t(longueur));
    if (VersionSolfege >= 2048 && lzw != 0) SetLZWMode(lzw);
    // An unfinished sample is freed before it is attached to its zone, so a zone never holds one
    // that is partly filled.
    if (IsFinLectureNative()) {
        DisposeHandleMem(h);
        return 0;
    }
    // Packed samples (flag bit 3) stay packed in the score: the sampler decodes them when it
    // loads the instrument.
    if ((e.drapeaux & 0x08) == 0 && e.drapeaux == 0) e.drapeaux = 0x4000;
    std::memcpy(*h, &e, sizeof e);
    // From here the zone owns the block, and LibereInstrument frees it with the set.
    d->echantillons[zone] = h;
    return 1;
}
}  // namespace

short ReadDigit(DigitInstrument* d)
{
    int16_t format = ReadShort();
    // The two older formats store three values per zone, in the order fourth, second, third. The
    // first is not in the file and is set to 9999, and the remaining fields are cleared.
    auto zoneStd = [](ZoneDigit& z, int16_t quatre, int16_t deux, int16_t trois) {
        z.valeurs[0] = 9999;
        z.valeurs[1] = deux;
        z.valeurs[2] = trois;
        z.valeurs[3] = quatre;
        z.valeur32 = 0;
        std::memset(z.octets, 0, sizeof z.octets);
    };
    if (format == 0x101) {
        d->nbZones = 6;
        d->avecEchantillons = uint8_t(ReadShort());
        d->valeursBase[0] = ReadShort();
        int16_t quatre = ReadShort();
        int16_t deux = ReadShort();
        int16_t trois = ReadShort();
        // This format has one triple for the whole set: it is copied to the full table, although
        // six zones are counted.
        for (ZoneDigit& z : d->zones) zoneStd(z, quatre, deux, trois);
        ReadGap(32);
    } else if (format == 0x200) {
        d->avecEchantillons = uint8_t(ReadShort());
        d->valeursBase[0] = ReadShort();
        d->nbZones = 12;
        for (int k = 0; k < 12; k++) {
            int16_t quatre = ReadShort();
            int16_t deux = ReadShort();
            int16_t trois = ReadShort();
            zoneStd(d->zones[k], quatre, deux, trois);
        }
        std::memset(d->options, 0, sizeof d->options);
    } else if (format == 0x300 || format == 0x400) {
        d->avecEchantillons = uint8_t(ReadShort());
        for (int16_t& v : d->valeursBase) v = ReadShort();
        d->octetsBase[0] = Octet();
        d->octetsBase[1] = Octet();
        for (int g = 0; g < 4; g++) {
            for (uint32_t& v : d->enveloppes[g]) v = DeuxShorts();
            // There are four envelopes but three of these bytes: the last envelope has none after
            // it.
            if (g < 3) d->octetsEnveloppes[g] = Octet();
        }
        if (format == 0x400)
            ReadBlock(d->options, sizeof d->options);
        else
            std::memset(d->options, 0, sizeof d->options);
        int16_t n = ReadShort();
        // The count must be checked before the loop, which writes into a table of fixed size.
        if (n < 0 || n > kMaxZonesDigit) {
            SignaleErreurLectureNative("sample zone count out of range");
            return 0;
        }
        d->nbZones = n;
        for (int k = 0; k < n; k++) {
            ZoneDigit& z = d->zones[k];
            for (int16_t& v : z.valeurs) v = ReadShort();
            z.valeur32 = ReadShort();
            std::memset(z.octets, 0, sizeof z.octets);
            if (format == 0x400) {
                ReadBlock(z.octets, 3);
                // Each zone of format 0x400 ends with a length byte and that many bytes to pass
                // over. At the end of the input the length reads as 255, but ReadGap stops at
                // once.
                ReadGap(Octet());
            }
        }
    } else {
        SignaleErreurLectureNative("unknown sample format");
        return 0;
    }
    if (d->avecEchantillons != 0) {
        // The samples come after the descriptions of the zones, in zone order. The limit matters
        // for the two older formats, whose zone count is a constant that was not compared with the
        // table.
        int n = d->nbZones < kMaxZonesDigit ? d->nbZones : kMaxZonesDigit;
        for (int k = 0; k < n; k++)
            if (ReadEchantillon(d, k) == 0) return 0;
    }
    return 1;
}

short ReadInstrument(Instrument* ins)
{
    // Files before version 512 store a name alone ahead of the chunk list; the other fields get
    // fixed values or keep what the caller put there.
    if (VersionSolfege < 512) {
        ReadString(ins->nom, sizeof ins->nom);
        ins->organe = 9;
        ins->utilise = 1;
        ins->option = 1;
    } else {
        // A zero here marks an unused slot. Nothing follows it, not even the terminating tag of a
        // chunk list, so the return comes before the loop. The defaults set by
        // CreeTableauInstrumentNatif stay in place.
        if (ReadShort() == 0) {
            ins->utilise = 0;
            return 1;
        }
        ins->utilise = 1;
        ReadString(ins->nom, sizeof ins->nom);
        ins->option = Octet();
        ins->batterie = Octet();
        ins->idBase = uint32_t(ReadLong());
        int16_t organe = ReadShort();
        // Stored values 2 to 4 are moved to 9 to 11, the range ReadMidi also reaches with its
        // offset of 9.
        if (organe >= 2 && organe <= 4) organe = int16_t(organe + 7);
        short interface = OrganeMidiToInterface(organe);
        // Larger interface numbers are folded onto the same three values: 5 gives 5 % 3 + 9 = 11.
        if (interface > 2) organe = int16_t(interface % 3 + 9);
        ins->organe = organe;
        // The private data is skipped, but its length is checked first, since it comes straight
        // from the file.
        if (Octet() == 1) {
            uint32_t longueur = uint32_t(ReadLong());
            if (!CheckCompteLectureNative(longueur, 1, "instrument private data longer than the input")) return 0;
            ReadGap(longueur);
        }
        ins->transposition = int8_t(Octet());
        for (int16_t& v : ins->valeurs) v = ReadShort();
        for (PaireInstrument& p : ins->paires) {
            p.actif = Octet() != 0 ? 1 : 0;
            p.valeur = ReadShort();
        }
        if (VersionSolfege >= 1280)
            for (int g = 0; g < 2; g++) {
                ins->groupesActifs[g] = Octet();
                // The values of a group are in the file only when its flag is set; reading them
                // regardless would take bytes of the next field.
                if (ins->groupesActifs[g] != 0)
                    for (int16_t& v : ins->groupes[g]) v = ReadShort();
            }
        if (VersionSolfege >= 1808) {
            ins->avecEffets = Octet();
            if (ins->avecEffets != 0) ReadFXParam(&ins->effets);
        }
    }
    for (int k = 0; k < kMaxChunks; k++) {
        // Tested on each pass because a chunk reader can refuse its data and still return 1.
        if (IsErreurLectureNative()) return 0;
        OSType tag = OSType(ReadLong());
        // A zero tag closes the list. The end of the input cannot pass for it: ReadLong then gives
        // -1, which matches no chunk, and the test at the top of the next pass ends the read.
        if (tag == 0) return 1;
        // Chunks carry no length of their own, so each branch has to consume exactly the bytes of
        // its chunk for the next tag to be found.
        if (tag == kChunkMidi) {
            if (ReadMidi(ins) == 0) return 0;
        } else if (tag == kChunkDigit) {
            // A second chunk of this kind reuses the block already there instead of leaking it.
            if (ins->digit == nullptr) ins->digit = NewHandleMemClear(sizeof(DigitInstrument), kTagDigit);
            if (ins->digit == nullptr) {
                Collapse("Pas assez de place memoire pour charger l'echantillon numerique");
                return 0;
            }
            const DigitInstrument* d = reinterpret_cast<DigitInstrument*>(*ins->digit);
            if (ReadDigit(reinterpret_cast<DigitInstrument*>(*ins->digit)) == 0) return 0;
            // A set that carries samples is the instrument's own sound: the sampler plays it
            // instead of the sound base's.
            ins->tmplEmbarque = 0;
            // The flag of the set is not enough: it may announce samples whose lengths are all 0,
            // so at least one attached sample is required.
            for (int z = 0; z < kMaxZonesDigit && d->avecEchantillons != 0; z++)
                if (d->echantillons[z] != nullptr) ins->tmplEmbarque = 1;
        } else if (tag == kChunkOnde) {
            int16_t v = ReadShort();
            if (v == 0x101)
                ReadBlock(ins->onde, sizeof ins->onde);
            else if (v != 0)
                VersionInconnue();
        } else if (tag == kChunkAali) {
            int16_t v = ReadShort();
            // The content is not kept; the sizes, 22 or 12 bytes by version, are there to reach
            // the next tag.
            if (v == 0x101)
                ReadGap(22);
            else if (v == 0x102)
                ReadGap(12);
            else
                VersionInconnue();
        } else if (tag == kChunkHP) {
            if (ReadShort() == 0x101)
                ins->valeurHP = ReadShort();
            else
                VersionInconnue();
        }
    }
    SignaleErreurLectureNative("instrument chunk list without an end");
    return 0;
}

namespace {
void LibereInstrument(Instrument* ins)
{
    if (ins->digit != nullptr)
        for (Handle& h : reinterpret_cast<DigitInstrument*>(*ins->digit)->echantillons) LibereHandle(&h);
    LibereHandle(&ins->digit);
}
}  // namespace

void DisposeInstrumentsNatifs(PartitionHandle score)
{
    if (score == nullptr) return;
    Handle h = (*score)->instruments;
    if (h != nullptr) {
        // The number of entries comes from the size of the block rather than from nbInstruments,
        // so the release covers the whole allocation whatever the field says.
        int32_t n = int32_t(GetTailleHandle(h) / sizeof(Instrument));
        for (int32_t k = 0; k < n; k++) LibereInstrument(&reinterpret_cast<Instrument*>(*h)[k]);
    }
    LibereHandle(&(*score)->instruments);
    (*score)->nbInstruments = 0;
    // The score's other block of the reader goes with it: the instruments are always released.
    LibereHandle(&(*score)->fichier.collection);
}

short CreeTableauInstrumentNatif(PartitionHandle score, int16_t nombre)
{
    // The previous table is released first, whatever follows. A count of zero or less then leaves
    // the score without instruments and counts as success, while a failed allocation returns 0
    // with the old table already gone.
    DisposeInstrumentsNatifs(score);
    if (nombre <= 0) return 1;
    Handle h = NewHandleMemClear(uint32_t(nombre) * sizeof(Instrument), kTagInstruments);
    if (h == nullptr) return 0;
    // The block comes cleared, so only the defaults that are not zero are written.
    for (int k = 0; k < nombre; k++) {
        Instrument& ins = reinterpret_cast<Instrument*>(*h)[k];
        std::strcpy(ins.nom, "NON SPECIFIE");
        ins.organe = 9;
        ins.paires[0].valeur = 127;
        ins.paires[1].valeur = 64;
        ins.index = int16_t(k);
        ins.echelleVelocite = 127;
        ins.melodique = 1;
    }
    (*score)->instruments = h;
    (*score)->nbInstruments = nombre;
    return 1;
}

// ---------------------------------------------------------------------------------------------

short ReadConfigDigit(ConfigDigit* c)
{
    // Older records hold 9 more bytes before the level and 8 after it, which are passed over.
    if (VersionSolfege < 1584) {
        ReadGap(9);
        c->niveau = ReadShort();
        ReadGap(8);
    } else {
        c->niveau = ReadShort();
    }
    c->echo = Octet();
    c->echoDelai = ReadShort();
    c->echoNiveau = ReadShort();
    c->surround = Octet();
    c->surroundDelai = ReadShort();
    c->surroundNiveau = ReadShort();
    c->reduction = Octet();
    c->reductionNiveau = ReadShort();
    c->basses = Octet();
    c->bassesTaux = ReadShort();
    c->bassesNiveau = ReadShort();
    c->gain = Octet();
    c->gainTemps = ReadShort();
    // With this tail the record takes 55 bytes from version 1584 and 88 before it; the next record
    // starts right after.
    ReadGap(VersionSolfege < 1584 ? 48 : 32);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Rhythms

namespace {
void LiberePistesRythme(Rythme* r)
{
    if (r->pistes != nullptr) {
        // The size of the block gives the number of tracks; each owns its signs and its effect
        // parameters, which go before the block itself.
        int32_t n = int32_t(GetTailleHandle(r->pistes) / sizeof(PisteRythme));
        for (int32_t k = 0; k < n; k++) {
            PisteRythme& p = reinterpret_cast<PisteRythme*>(*r->pistes)[k];
            LibereHandle(&p.signes);
            DisposeParamEffetsHandle(p.paramEffets, p.nbParamEffets);
            // The handle was passed by value, so the field is cleared here to leave no pointer to
            // freed memory.
            p.paramEffets = nullptr;
        }
    }
    LibereHandle(&r->pistes);
    r->nbPistes = 0;
}
}  // namespace

void DisposeBanqueRythmesNative(PartitionHandle score)
{
    if (score == nullptr) return;
    Handle h = (*score)->banqueRythmes;
    if (h != nullptr) {
        // Each rhythm's tracks are freed before the bank, which holds the only handles to them.
        int32_t n = int32_t(GetTailleHandle(h) / sizeof(Rythme));
        for (int32_t k = 0; k < n; k++) LiberePistesRythme(&reinterpret_cast<Rythme*>(*h)[k]);
    }
    LibereHandle(&(*score)->banqueRythmes);
}

short AjouteRythmeNatif(PartitionHandle score)
{
    Handle h = (*score)->banqueRythmes;
    int32_t n = h != nullptr ? int32_t(GetTailleHandle(h) / sizeof(Rythme)) : 0;
    // The new index is returned as a short, with -1 kept for failure, so the bank stops at 32767
    // rhythms.
    if (n >= INT16_MAX) return -1;
    if (h == nullptr) {
        h = NewHandleMemClear(sizeof(Rythme), kTagRythmes);
        if (h == nullptr) return -1;
        (*score)->banqueRythmes = h;
    } else {
        if (RetailleHandle(h, int32_t(sizeof(Rythme)) * (n + 1)) == 0) return -1;
        // The added entry is cleared to match the first allocation: a null track handle means
        // there is nothing to release when ReadDefRythme later replaces the entry.
        std::memset(reinterpret_cast<Rythme*>(*h) + n, 0, sizeof(Rythme));
    }
    return short(n);
}

short ReadDefRythme(Handle banque, short index)
{
    // The rhythm is built in a local record and stored at the end, so the record is consumed from
    // the file even when the index has no place in the bank.
    Rythme r;
    std::memset(&r, 0, sizeof r);
    if (VersionSolfege >= 2128) r.option = Octet();
    ReadString(r.nom, sizeof r.nom);
    if (VersionSolfege < 2336) MacRomanToUTF(r.nom, sizeof r.nom);
    r.valeur = ReadShort();
    r.numerateur = ReadShort();
    r.denominateur = ReadShort();
    // A zero in either half of the time signature is replaced by 4, so 0/0 becomes 4/4.
    if (r.numerateur == 0) r.numerateur = 4;
    if (r.denominateur == 0) r.denominateur = 4;
    int16_t nbPistes = ReadShort();
    short resultat = 1;
    if (!CheckCompteLectureNative(nbPistes, 8, "rhythm track count out of range")) nbPistes = 0;
    if (nbPistes > 0) {
        r.pistes = NewHandleMemClear(uint32_t(nbPistes) * sizeof(PisteRythme), kTagPistes);
        if (r.pistes == nullptr) {
            SignaleErreurLectureNative("no memory for rhythm tracks");
            resultat = 0;
        } else {
            // Set only once the block exists, so the loop below does not run without a place for
            // its tracks.
            r.nbPistes = nbPistes;
        }
    }
    for (int16_t t = 0; t < r.nbPistes && !IsErreurLectureNative(); t++) {
        PisteRythme p;
        std::memset(&p, 0, sizeof p);
        ReadString(p.nom, sizeof p.nom);
        p.valeur = ReadShort();
        ReadGap(2);
        int16_t n = ReadShort();
        // Leaving here leaks nothing, since the track owns no block yet; the tracks already stored
        // remain with r.
        if (!CheckCompteLectureNative(n, 10, "rhythm sign count out of range")) break;
        if (n > 0) {
            p.signes = NewHandleMemClear(uint32_t(n) * sizeof(Signe), kTagSignesRythme);
            if (p.signes == nullptr) {
                SignaleErreurLectureNative("no memory for rhythm signs");
                resultat = 0;
                break;
            }
            p.nbSignes = n;
        }
        for (int32_t k = 0; k < n; k++) {
            Signe s;
            // Signs carry effect parameters from version 2128. They gather in the track's own
            // array across the loop, which is why the track's handle and count are passed by
            // address.
            if (VersionSolfege >= 2128)
                ReadSignePortee(nullptr, k, &s, &p.paramEffets, &p.nbParamEffets);
            else
                ReadSignePortee(nullptr, k, &s, nullptr, nullptr);
            reinterpret_cast<Signe*>(*p.signes)[k] = s;
        }
        // The track's blocks now belong to r.pistes and are freed through it.
        reinterpret_cast<PisteRythme*>(*r.pistes)[t] = p;
    }
    int32_t n = banque != nullptr ? int32_t(GetTailleHandle(banque) / sizeof(Rythme)) : 0;
    if (index >= 0 && index < n) {
        Rythme* cible = reinterpret_cast<Rythme*>(*banque) + index;
        // The entry being replaced may already own tracks, which would be lost if it were simply
        // overwritten.
        LiberePistesRythme(cible);
        *cible = r;
    } else {
        // Without a place in the bank nothing would own the tracks just read, so they are freed
        // here.
        LiberePistesRythme(&r);
    }
    return resultat;
}

// ---------------------------------------------------------------------------------------------
// Matrices

void DisposeMatriceNative(void* matrice)
{
    Handle h = static_cast<Handle>(matrice);
    if (h == nullptr) return;
    Matrice* m = reinterpret_cast<Matrice*>(*h);
    // The two inner handles are read through the matrix block, so they go before it.
    LibereHandle(&m->effets);
    LibereHandle(&m->ranges);
    DisposeHandleMem(h);
}

Handle ReadMatrice(short sorte)
{
    Matrice m;
    std::memset(&m, 0, sizeof m);
    m.sorte = sorte;
    m.valeurs1[0] = ReadShort();
    m.valeurs1[1] = ReadShort();
    m.octet = Octet();
    ReadBlock(m.rangees, sizeof m.rangees);
    for (int16_t& v : m.valeurs2) v = ReadShort();
    int16_t n = ReadShort();
    // A range is seven 16-bit values, 14 bytes: with 140 bytes left, 10 ranges pass and 11 are
    // refused.
    if (!CheckCompteLectureNative(n, 14, "matrix range count out of range")) return nullptr;
    // If this allocation fails, the ranges are still read and dropped, to stay in step with the
    // file; nbRanges then remains 0.
    if (n > 0) m.ranges = NewHandleMemClear(uint32_t(n) * sizeof(RangeMatrice), kTagRanges);
    for (int16_t k = 0; k < n; k++) {
        RangeMatrice r;
        // The file stores the fourth and fifth values in the opposite order: the fourth one read
        // goes to index 4 and the fifth to index 3.
        const int ordre[7] = {0, 1, 2, 4, 3, 5, 6};
        for (int j = 0; j < 7; j++) r.valeurs[ordre[j]] = ReadShort();
        if (m.ranges != nullptr) reinterpret_cast<RangeMatrice*>(*m.ranges)[k] = r;
    }
    if (m.ranges != nullptr) m.nbRanges = n;
    if (VersionSolfege >= 1584) {
        int16_t ne = ReadShort();
        if (!CheckCompteLectureNative(ne, 2000, "matrix effect count out of range")) {
            // The ranges were allocated above and have no other owner yet.
            LibereHandle(&m.ranges);
            return nullptr;
        }
        if (ne > 0) m.effets = NewHandleMemClear(uint32_t(ne) * sizeof(FX), kTagFXs);
        for (int16_t k = 0; k < ne; k++) {
            FX fx;
            ReadFX(&fx);
            if (m.effets != nullptr) reinterpret_cast<FX*>(*m.effets)[k] = fx;
        }
        if (m.effets != nullptr) m.nbEffets = ne;
    }
    Handle h = NewHandleMem(sizeof(Matrice), kTagMatrice);
    // Null can therefore mean a refused count or a lack of memory; the error mark is set here for
    // the first alone, and in both cases the inner blocks are freed.
    if (h == nullptr) {
        LibereHandle(&m.ranges);
        LibereHandle(&m.effets);
        return nullptr;
    }
    std::memcpy(*h, &m, sizeof m);
    return h;
}

// ---------------------------------------------------------------------------------------------
// Per-measure table

short ReadDivisionTemporelle(DivisionTemporelle* d)
{
    d->numerateur = ReadShort();
    d->numerateurAjoute = Octet();
    d->numerateurAffiche = Octet();
    d->denominateur = ReadShort();
    d->denominateurAffiche = ReadShort();
    d->symbole = Octet();
    // Files before 1936 store neither the flags nor the beam mask, so both flags are set and the
    // mask is derived from the numerator.
    if (VersionSolfege < 1936) {
        d->flag1 = 1;
        d->groupeParQuatre = 1;
        GetDefautMasqueAccroche(d->numerateur, d->masqueAccroche);
    } else {
        uint8_t b = Octet();
        d->flag1 = b & 1;
        d->groupeParQuatre = (b >> 1) & 1;
        // Up to version 2336 a single mask is stored and copied to each entry; from 2336 each
        // entry has its own, followed by 18 bytes that are passed over.
        if (VersionSolfege < 2336) {
            uint16_t mot = uint16_t(ReadShort());
            for (uint16_t& m : d->masqueAccroche) m = mot;
        } else {
            for (uint16_t& m : d->masqueAccroche) m = uint16_t(ReadShort());
            ReadGap(18);
        }
    }
    // Without the hook, a positive even numerator is taken as groupable: 4 keeps the stored flag
    // and 3 clears it. The test can clear the flag but does not set it.
    short groupable = gScoreUpcalls.canDivisionTemporelleGroupBy4 != nullptr
                          ? gScoreUpcalls.canDivisionTemporelleGroupBy4(d)
                          : short(d->numerateur > 0 && d->numerateur % 2 == 0);
    if (groupable == 0) d->groupeParQuatre = 0;
    return 1;
}

void ReadTabEltMesure(EltMesureHandle table, int16_t nombre)
{
    // Entries beyond what the table holds, or the whole list when the table is null, are read and
    // dropped so that the input stays in step.
    int32_t tenues = table != nullptr ? int32_t(GetTailleHandle(reinterpret_cast<Handle>(table)) / sizeof(EltMesure)) : 0;
    uint32_t debut = 0;
    for (int16_t k = 0; k < nombre && !IsErreurLectureNative(); k++) {
        EltMesure e;
        if (k < tenues)
            e = (*table)[k];
        else
            std::memset(&e, 0, sizeof e);
        e.echelleOrig = ReadShort();
        e.divisionAffichee = Octet();
        // Start times are not in the file: each is the sum of the durations before it. With
        // measures lasting 100, 100 and 75 units, the starts are 0, 100 and 200.
        e.tempsDebut = debut;
        ReadDivisionTemporelle(&e.division);
        // A measure that lasts no time leaves the time conversions nothing to divide by.
        if (e.division.numerateur < 1 || e.division.denominateur < 1) {
            // The faulty measure and those after it are not written to the table, and the mark
            // makes the whole read fail.
            SignaleErreurLectureNative("measure of no length");
            return;
        }
        debut += uint32_t(GetDureeMesureElt(&e));
        uint8_t f = Octet();
        // The low four bits are independent flags: 5 sets finSysteme and finSystemeAjuste and
        // clears the two others.
        e.finSysteme = f & 1;
        e.quatriemeCoupure = (f >> 1) & 1;
        e.finSystemeAjuste = (f >> 2) & 1;
        e.pasFinSysteme = (f >> 3) & 1;
        if (VersionSolfege < 1856) {
            e.margeGauche = 16;
            e.margeDroite = 0;
        } else {
            e.margeGauche = ReadShort();
            e.margeDroite = ReadShort();
        }
        if (VersionSolfege >= 2048) {
            uint8_t b = Octet();
            e.nonCompte = b & 1;
            e.numeroteQuandMeme = (b >> 1) & 1;
            e.numeroCache = (b >> 2) & 1;
            e.decoupe = Octet();
            e.numeroRedemarre = ReadShort();
        }
        if (k < tenues) (*table)[k] = e;
    }
}

// ---------------------------------------------------------------------------------------------
// Chords

short ReadDefAccord(DefAccord* a)
{
    if (VersionSolfege < 1297)
        a->neck = 0;
    else if (VersionSolfege < 2336)
        a->neck = uint16_t(ReadShort());
    else
        a->neck = ReadNeck();
    a->pas = int8_t(Octet());
    a->alteration = Octet();
    // The stored order of the codes is third, fifth, seventh, ninth.
    a->tierce = int8_t(Octet());
    a->quinte = int8_t(Octet());
    a->septieme = int8_t(Octet());
    a->neuvieme = int8_t(Octet());
    uint8_t b = Octet();
    // Bit 0 is the literal flag and the seven others the inversion: 5 gives litteral 1 and
    // renversement 2.
    a->litteral = b & 1;
    a->renversement = int16_t(b >> 1);
    a->octave = int8_t(Octet());
    // The byte is signed, so stored values from 128 up are negative and also become 4.
    if (a->octave < 1) a->octave = 4;
    return ReadString(a->texte, sizeof a->texte);
}

namespace {
void ReadBarres(int32_t n, Barre* barres)
{
    // The full count is consumed from the file, but the table has five places, so further bars are
    // read and dropped.
    for (int32_t k = 0; k < n && !IsFinLectureNative(); k++) {
        Barre b;
        ReadBlock(b.octets, 3);
        if (k < 5) barres[k] = b;
    }
}
}  // namespace

short ReadDiagramme(DiagrammeAccord* d)
{
    short ok = ReadDefAccord(&d->accord);
    for (int8_t& f : d->frettes) f = int8_t(Octet());
    d->premiereFrette = Octet();
    d->prefere = Octet();
    d->mobile = Octet();
    uint8_t n = Octet();
    // A count of 64 or more is refused before any bar is read; the 255 that comes at the end of
    // the input falls here too. No error mark is set, so the caller has to test the result.
    if (n >= 64) {
        d->nbBarres = 0;
        return 0;
    }
    d->nbBarres = n > 5 ? 5 : n;
    ReadBarres(n, d->barres);
    return ok;
}

short ReadDiagrammeAccord(Diagramme* d)
{
    // The early returns below leave the fields absent from older files at zero, and gardeTemps
    // must be 0 for versions before 515, where it is not stored.
    std::memset(d, 0, sizeof *d);
    ReadDefAccord(&d->accord);
    d->temps1 = ReadLong();
    d->valeur1 = uint32_t(ReadLong());
    d->temps2 = ReadLong();
    d->valeur2 = uint32_t(ReadLong());
    if (VersionSolfege >= 2048) {
        d->valeurs2048[0] = ReadShort();
        d->valeurs2048[1] = ReadShort();
    }
    d->valeur = ReadShort();
    d->octet = Octet();
    if (VersionSolfege >= 515) {
        for (int16_t& v : d->valeurs515) v = Octet();
        d->gardeTemps = Octet();
    }
    // Times in old units are multiplied by 420, unless gardeTemps says otherwise. In version 700 a
    // time of 10 becomes 4200 with the flag at 0; with the flag set it skips this and takes the
    // factor 32 below, giving 320.
    if (VersionSolfege < 800 && d->gardeTemps == 0) {
        d->temps1 = MultiplieSature(d->temps1, 420);
        d->temps2 = MultiplieSature(d->temps2, 420);
    }
    // The library index is found once the staff is read (the chord code links the placements).
    if (VersionSolfege < 1297) {
        // Both outcomes have consumed the same bytes, since versions before 1297 store nothing
        // further in this record.
        if (d->gardeTemps == 0) {
            d->indexBibliotheque = -1;
            return 1;
        }
        d->temps1 = MultiplieSature(d->temps1, 32);
        d->temps2 = MultiplieSature(d->temps2, 32);
    }
    if (VersionSolfege >= 1872) d->sceau = uint32_t(ReadLong());
    if (VersionSolfege < 2336) {
        d->indexBibliotheque = -1;
        return 1;
    }
    for (int8_t& f : d->frettes) f = int8_t(Octet());
    d->premiereFrette = Octet();
    // Read as signed, so a byte of 128 or more counts as no bars, unlike in ReadDiagramme, where
    // it is refused.
    int8_t n = int8_t(Octet());
    if (n < 1) return 1;
    d->nbBarres = n > 5 ? 5 : n;
    ReadBarres(n, d->barres);
    return 1;
}

// ---------------------------------------------------------------------------------------------

void InstalleDisposeursPartitionNatifs()
{
    ScoreUpcalls& u = gScoreUpcalls;
    // A hook already set is left alone, so another release function installed earlier stays in
    // force and a second call changes nothing.
    if (u.disposeInstruments == nullptr) u.disposeInstruments = DisposeInstrumentsNatifs;
    if (u.disposeMatrice == nullptr) u.disposeMatrice = DisposeMatriceNative;
    if (u.disposeBanqueRythmesPartition == nullptr) u.disposeBanqueRythmesPartition = DisposeBanqueRythmesNative;
}
