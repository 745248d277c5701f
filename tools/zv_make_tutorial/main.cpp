// zv-make-tutorial DESCRIPTION OUT.zvt: writes a tutorial from its text description.
#include "tools/zv_make_tutorial/tutorial_maker.h"

#include "registration/layer_hooks.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zv-make-tutorial DESCRIPTION OUT.zvt\n");
        return 2;
    }
    RegisterLayerHooks();
    std::string error;
    if (!ZvtMakeTutorial(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "zv-make-tutorial: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
