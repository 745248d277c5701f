// The temporary work port.
#include "platform/graphics/work_port.h"

#include "platform/graphics/offscreens.h"
#include "toolbox/graphics/ports.h"

// Keeps one port for the whole run and makes it current on request, replacing it once IsValidPort
// no longer accepts it.
CGrafPtr portTravail = nullptr;

CGrafPtr SetPortTemporaire()
{
    CGrafPtr previous = QorbGetPortOffscreen();
    if (portTravail == nullptr || !IsValidPort(portTravail)) portTravail = CreateNewPort();
    if (portTravail == nullptr) return nullptr;
    QorbSetPortOffscreen(portTravail);
    return previous;
}
