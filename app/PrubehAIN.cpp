/*
 * Keeps the samples in a ring of fixed size: prvni_ marks the oldest, pocet_ counts the kept ones,
 * and indexes wrap modulo the ring's size. Vymazat empties it and sets the scale, Pridat appends
 * and drops what is too old, and Statistika and Csv read through Vzorek, oldest first.
 */
#include "app/PrubehAIN.h"

#include "platform/Csv.h"

#include <charconv>

TPrubehAIN::TPrubehAIN() : kruh_(PRUBEH_KAPACITA) {}

void TPrubehAIN::Vymazat(double plnyRozsahV, int bitu)
{
    prvni_ = 0;
    pocet_ = 0;
    zacatekZnam_ = false;
    zacatek_ = 0;
    plnyRozsah_ = plnyRozsahV;
    bitu_ = bitu;
    ++verze_;
}

void TPrubehAIN::Pridat(std::uint32_t casMs, const std::array<double, PRUBEH_KANALU>& napeti)
{
    // Kept apart from the ring, because the first sample itself falls out after 10 s while the CSV
    // times still count from it.
    if (!zacatekZnam_)
    {
        zacatekZnam_ = true;
        zacatek_ = casMs;
    }
    // Full: the oldest gives way and its slot is reused. With prvni_ 0 and 2048 kept, prvni_
    // becomes 1, pocet_ 2047, and the write goes to (1 + 2047) % 2048 = 0.
    if (pocet_ == kruh_.size())
    {
        prvni_ = (prvni_ + 1) % kruh_.size();
        --pocet_;
    }
    kruh_[(prvni_ + pocet_) % kruh_.size()] = TVzorekPrubehu{casMs, napeti};
    ++pocet_;
    // Unsigned differences: right across the wrap of the tick counter.
    while (pocet_ > 1 && casMs - kruh_[prvni_].Cas > PRUBEH_OKNO_MS)
    {
        prvni_ = (prvni_ + 1) % kruh_.size();
        --pocet_;
    }
    ++verze_;
}

// Needs i below Pocet(): the modulo keeps an index inside the ring, not inside the kept samples.
const TVzorekPrubehu& TPrubehAIN::Vzorek(std::size_t i) const
{
    return kruh_[(prvni_ + i) % kruh_.size()];
}

TStatistikaPrubehu TPrubehAIN::Statistika(std::size_t kanal) const
{
    TStatistikaPrubehu s;
    // Pocet stays 0 here, which the statistics grid shows as blank cells.
    if (kanal >= PRUBEH_KANALU || pocet_ == 0)
        return s;
    std::vector<double> hodnoty;
    hodnoty.reserve(pocet_);
    for (std::size_t i = 0; i < pocet_; ++i)
        hodnoty.push_back(Vzorek(i).Napeti[kanal]);
    s.Pocet = pocet_;
    s.Hodnoty = modul::sampleStats(hodnoty);
    s.SpickaSpicka = s.Hodnoty.peakToPeak();
    s.BituBezSumu = modul::noiseFreeBits(s.SpickaSpicka, plnyRozsah_, bitu_);
    return s;
}

namespace
{

std::string Cislo(double x, int mist)
{
    // Not the user's locale: a CSV file's numbers carry a decimal point everywhere.
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, x, std::chars_format::fixed, mist);
    return {b, r.ptr};
}

} // namespace

std::string TPrubehAIN::Csv() const
{
    std::vector<std::string> bunky = {"cas_s"};
    for (std::size_t k = 0; k < PRUBEH_KANALU; ++k)
        bunky.push_back("AIN" + std::to_string(k) + "_V");
    std::string t = csv::line(bunky);
    for (std::size_t i = 0; i < pocet_; ++i)
    {
        const TVzorekPrubehu& v = Vzorek(i);
        bunky.assign(1, Cislo(static_cast<double>(v.Cas - zacatek_) / 1000.0, 3));
        // A 24-bit step on the smallest range is about 19 nV.
        for (const double u : v.Napeti)
            bunky.push_back(Cislo(u, 9));
        t += csv::line(bunky);
    }
    return t;
}
