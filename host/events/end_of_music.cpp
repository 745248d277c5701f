// The end of the music at idle time: the playing instance stops and shows its first page again,
// then its play list chooses what comes next by its mode, and, when nothing plays again, the
// music goes on in the next instance of the page that asks for it (NEXT).
#include "host/events/events.h"

#include "host/commands/play.h"
#include "host/commands/transport.h"
#include "host/drawing/area.h"
#include "host/drawing/page_pictures.h"
#include "host/instances/instance.h"
#include "host/loading/document_loading.h"
#include "host/mixer/mixer.h"
#include "host/playlist/play_list.h"
#include "playback/sequencer/clock_control.h"

int16_t PlugEntreeSuivante(int16_t mode, int16_t index, int16_t count, bool* plays)
{
    *plays = false;
    if (count <= 0) return -1;
    switch (mode) {
    case 1: *plays = true; return index;
    case 2:
        if (index >= count - 1) return -1;
        *plays = true;
        return int16_t(index + 1);
    case 3: *plays = true; return index >= count - 1 ? 0 : int16_t(index + 1);
    case 5: return index >= count - 1 ? -1 : int16_t(index + 1);
    default: return -1;
    }
}

namespace {
// The play list's step: true when it played an entry again (NEXT is then not asked).
bool NextEntry(PlugInInstance* p)
{
    PlayList* list = p->playList;
    p->transpOffset = 0;
    p->tempo = 0;
    if (list->mode != 1) PlugDisposeMixer(p);
    PlugInDeletePicture(p);
    bool plays = list->mode == 4;
    const int16_t entry = list->mode == 4 ? CalculeNumFichierAleatoire(list)
                                          : PlugEntreeSuivante(list->mode, list->current, list->count, &plays);
    if (entry < 0) return false;
    PlugDrawSave save;
    const bool drawn = StartDraw(p, &save);
    SetCurElement(p, list, entry);
    if (plays && drawn) {
        PlugInDisposeDoc(p);
        PlugInJoueMusique(p);
    }
    if (drawn) EndDraw(p, &save);
    redrawInstance = p;
    return plays;
}

// NEXT: the first instance after `p` in the page's order (around to the first) that has NEXT
// on, `p` itself when no other has it, plays.
void ChainNext(PlugInInstance* p)
{
    PlugInInstance* other = p;
    do {
        other = other->next_ != nullptr ? other->next_ : PremiereInstance;
    } while (other != nullptr && other != p && !other->next);
    if (other == nullptr) return;
    PlugDrawSave save;
    if (StartDraw(other, &save)) {
        PlugInJoueMusique(other);
        EndDraw(other, &save);
    }
    PlugInRedrawInstance(other);
}
}  // namespace

void PlugChoisitEntreeAleatoire(PlugInInstance* instance)
{
    PlayList* list = instance->playList;
    if (list == nullptr || list->mode != 4) return;
    const int16_t before = list->current;
    const int16_t entry = CalculeNumFichierAleatoire(list);
    if (entry < 0) return;
    // The entry starts from its own tempo and key, as one taken in the list or at the end of
    // another: the last entry's tempo played it at the wrong speed.
    instance->transpOffset = 0;
    instance->tempo = 0;
    SetCurElement(instance, list, entry);
    // A document kept loaded is the last entry's: the chosen one is read in its place.
    if (entry != before && plugInInstancePlay != instance && instance->document != nullptr) {
        PlugInDisposeDoc(instance);
        PlugInDeletePicture(instance);
    }
}

void PlugInIdleFinMusique()
{
    PlugInInstance* p = plugInInstancePlay;
    if (p == nullptr || !IsFinDeMusiqueEntendue()) return;
    PlugInFinMusique(p);
    PlugDrawSave save;
    if (StartDraw(p, &save)) {
        PlugInFixePage(p, 1);
        PlugInDeletePicture(p);
        PlugInDoDraw(p, 1);
        EndDraw(p, &save);
    }
    bool replayed = p->playList != nullptr && NextEntry(p);
    if (!replayed && p->next && (p->playList == nullptr || p->playList->mode != 5)) ChainNext(p);
}
