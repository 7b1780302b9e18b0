// What the program watches from the outside: every request frame written through the D2XX call
// table, time-stamped with its command and address, the worker's queue polls, and each
// hand-over to the GUI thread with its duration.
#pragma once

#include "app/GuiProcedury.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace merit
{

// One request frame as it left the host: FF F8 seq cmd addrLo addrHi [dataLo dataHi] ...
struct Pozadavek
{
    double ms = 0;
    std::uint8_t prikaz = 0;
    std::uint8_t adresa = 0;
    std::uint8_t data = 0; // first data byte of a write
};

// Puts the recording call table in front of the simulator's (installed already) and the timed
// hand-over in front of the real one.
void Zaznamenavat();

std::vector<Pozadavek> Kopie();
std::size_t PocetPozadavku();
std::uint64_t DotazuNaFrontu();

// Durations of the hand-overs of `procedura` that began within [od, po).
std::vector<double> TrvaniPredani(TGuiProcedura procedura, double od, double po);

// Times of the requests of one kind within [od, po).
std::vector<double> Casy(const std::vector<Pozadavek>& z, double od, double po,
                         const std::function<bool(const Pozadavek&)>& druh);
// Times of the walking-bit steps: DOUT writes that carry a new pattern.
std::vector<double> Kroky(const std::vector<Pozadavek>& z, double od, double po);

bool JeZachyceni(const Pozadavek& p);
bool JeXDIN(const Pozadavek& p);
bool JeDIN(const Pozadavek& p);
bool JeDOUT(const Pozadavek& p);
bool JeAOUT0(const Pozadavek& p);

} // namespace merit
