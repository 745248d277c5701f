// The sound base: where its files are found.
#pragma once

// Chooses the user sound folder (`volumeDigit`, `PathDigit`): the folder named in the
// preferences folder's "PathBase.cfg", else ":GMDigit:" inside the preferences folder.
void InitCheminDigitUser();
