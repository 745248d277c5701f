// A scratch folder that stands for the singer Data folder while it lives (the folder the voice
// file and the other singer data are opened from), the installation's folder restored after.
#pragma once

#include "platform/files/paths.h"
#include "tests/support/scratch.h"
#include "toolbox/files.h"

class DossierDataChanteur {
public:
    DossierDataChanteur() : volumeAvant_(volumeCantoril), dataAvant_(PathCantorilData)
    {
        short volume = 0;
        long dirID = 0;
        pret_ = ToolboxFolderReference(dossier.path().c_str(), &volume, &dirID);
        if (!pret_) return;
        volumeCantoril = volume;
        PathCantorilData = dirID;
    }
    ~DossierDataChanteur()
    {
        volumeCantoril = volumeAvant_;
        PathCantorilData = dataAvant_;
    }
    DossierDataChanteur(const DossierDataChanteur&) = delete;
    DossierDataChanteur& operator=(const DossierDataChanteur&) = delete;
    bool Pret() const { return pret_; }
    ScratchFolder dossier;

private:
    short volumeAvant_;
    long dataAvant_;
    bool pret_ = false;
};
