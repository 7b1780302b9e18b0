// The ten calls of the D2XX table served by libftdi1 over libusb, for Linux users without the
// proprietary library. Devices, channels, serial numbers and descriptions appear as the D2XX
// library reports them; what libusb cannot do (no permission, a device held elsewhere, a device
// gone) is kept as a text for the user.
#pragma once

#include "link/D2XX.h"

#include <string>

// Installs the libftdi table as ::D2XX. False (and D2XX_Nedostupna stays) only when libusb
// cannot start at all.
bool D2XX_NactiFtdi();

// Puts D2XX_Nedostupna back; handles still open are closed.
void D2XX_UvolnitFtdi();

// The table itself, for hosts that install it on their own.
const TD2XX& D2XX_Ftdi();

// The last failure of libusb seen by a search or an open, in the user's words (what to do about
// missing permission, a device in use, a device gone); empty when the last search or open had
// none.
std::string D2XX_FtdiPosledniChyba();

// USB time-outs of one bulk transfer in ms (reading 250, writing 1000 by default); the link's
// own reply wait stays above them.
void D2XX_FtdiNastavitCekani(int cteniMs, int zapisMs);
