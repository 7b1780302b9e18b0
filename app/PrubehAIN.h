// The live trend of the analog inputs: the newest sample of the four shown channels from every
// measuring pass, in volts, kept for the last 10 seconds, with their statistics over that span.
// No toolkit: the window appends in the hand-over of ZobrazAIN and paints from it by a timer.
#pragma once

#include "module/Analog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t PRUBEH_KANALU = 4;
// The trend shows and keeps this much of the measurement.
inline constexpr std::uint32_t PRUBEH_OKNO_MS = 10000;
// Samples kept at most: a pass every 20 ms fills 500 in the window; the rest is headroom for
// passes that come closer together. Fixed, so that an append never allocates.
inline constexpr std::size_t PRUBEH_KAPACITA = 2048;

struct TVzorekPrubehu
{
    std::uint32_t Cas = 0; // tick of the pass, ms
    std::array<double, PRUBEH_KANALU> Napeti{};
};

// One channel over the window.
struct TStatistikaPrubehu
{
    std::size_t Pocet = 0;
    modul::SampleStats Hodnoty; // mean, sigma, min, max
    double SpickaSpicka = 0.0;
    double BituBezSumu = 0.0;
};

class TPrubehAIN
{
public:
    TPrubehAIN();

    // A new measurement (AIN Start): nothing kept, the range's full scale in volts and the
    // converter's resolution in bits for the axis and the noise-free bits.
    void Vymazat(double plnyRozsahV, int bitu);
    // One pass's samples. Constant time; samples older than the window fall out.
    void Pridat(std::uint32_t casMs, const std::array<double, PRUBEH_KANALU>& napeti);

    std::size_t Pocet() const { return pocet_; }
    // The i-th kept sample, oldest first.
    const TVzorekPrubehu& Vzorek(std::size_t i) const;
    double PlnyRozsah() const { return plnyRozsah_; }
    int Bitu() const { return bitu_; }
    // Grows with every change, so that a painter can tell whether there is anything new.
    std::uint64_t Verze() const { return verze_; }

    TStatistikaPrubehu Statistika(std::size_t kanal) const;

    // The kept samples as CSV: a header, then one row per pass with its time in seconds since
    // the first sample of the measurement and the four volts; decimal points, CRLF line ends.
    std::string Csv() const;

private:
    std::vector<TVzorekPrubehu> kruh_; // PRUBEH_KAPACITA entries
    std::size_t prvni_ = 0;            // index of the oldest kept sample
    std::size_t pocet_ = 0;
    bool zacatekZnam_ = false;
    std::uint32_t zacatek_ = 0; // tick of the measurement's first sample
    double plnyRozsah_ = 10.0;
    int bitu_ = 16;
    std::uint64_t verze_ = 0;
};
