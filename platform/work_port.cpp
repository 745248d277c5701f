// The temporary work port.
#include "platform/work_port.h"

#include "platform/offscreens.h"
#include "toolbox/ports.h"

CGrafPtr portTravail = nullptr;

CGrafPtr SetPortTemporaire()
{
    CGrafPtr previous = QorbGetPortOffscreen();
    if (portTravail == nullptr || !IsValidPort(portTravail)) portTravail = CreateNewPort();
    if (portTravail == nullptr) return nullptr;
    QorbSetPortOffscreen(portTravail);
    return previous;
}
