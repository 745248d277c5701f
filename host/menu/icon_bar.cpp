// The icon bar.
#include "host/menu/icon_bar.h"

#include "host/drawing/area.h"
#include "host/instances/instance.h"

// stub: the rules that choose the shown icons are missing; the bar shows none
int16_t PlugInAdjustMenu(PlugInInstance* instance)
{
    for (IconeBarre& icon : instance->icons) icon.shown = 0;
    PlugCalculeGeometrieIcones(instance, 0);
    return 0;
}

// stub: the icons are not drawn yet
void PlugInDrawMenu(PlugInInstance*) {}
