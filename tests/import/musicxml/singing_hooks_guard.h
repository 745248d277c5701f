// The lyrics layer registered as the plug-in registers it, for the life of a test: the chord
// lines' cells and the lyrics are written and drawn through it. The tables it fills are given back
// as they were when the guard goes.
#pragma once

#include "notation/layout/staff_height.h"
#include "notation/staves/staff_pass.h"
#include "notation/staves/staff_texts.h"
#include "score/upcalls.h"
#include "singing/singing_hooks.h"

class SingingHooksRegistered {
public:
    SingingHooksRegistered()
        : lignes_(gLignesTexteHooks), textes_(gTextesPorteeHooks), developpe_(gDeveloppeTexteLibreDocument),
          upcalls_(gScoreUpcalls)
    {
        RegisterSingingHooks();
    }
    ~SingingHooksRegistered()
    {
        gLignesTexteHooks = lignes_;
        gTextesPorteeHooks = textes_;
        gDeveloppeTexteLibreDocument = developpe_;
        gScoreUpcalls = upcalls_;
    }
    SingingHooksRegistered(const SingingHooksRegistered&) = delete;
    SingingHooksRegistered& operator=(const SingingHooksRegistered&) = delete;

private:
    LignesTexteHooks lignes_;
    TextesPorteeHooks textes_;
    decltype(gDeveloppeTexteLibreDocument) developpe_;
    ScoreUpcalls upcalls_;
};
