/*
 * Supplies the bench's clock, a wait that keeps the event loop running, and the statistics of the
 * measured durations.
 */
#include "worker/Measure.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace merit
{

namespace
{

using Hodiny = std::chrono::steady_clock;
// A steady clock, so setting the system time cannot bend a duration.
const Hodiny::time_point Pocatek = Hodiny::now();

} // namespace

double Ted()
{
    return std::chrono::duration<double, std::milli>(Hodiny::now() - Pocatek).count();
}

void Bezet(double ms)
{
    QEventLoop smycka;
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &smycka, &QEventLoop::quit);
    smycka.exec();
}

Rozdeleni Spocitat(std::vector<double> v)
{
    Rozdeleni r;
    r.n = v.size();
    // No samples: n is 0 and the rest stays NAN.
    if (v.empty())
        return r;
    std::sort(v.begin(), v.end());
    auto poradi = [&v](double q)
    {
        // Nearest rank: the smallest value with at least q of the samples at or below it.
        const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
        // Ranks count from 1: with 50 samples p99 is rank ceil(49.5) = 50, the largest.
        return v[std::clamp<std::size_t>(k, 1, v.size()) - 1];
    };
    r.min = v.front();
    r.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    r.p99 = poradi(0.99);
    r.max = v.back();
    return r;
}

// Fewer than two times give an empty list.
std::vector<double> Intervaly(const std::vector<double>& t)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < t.size(); ++i)
        d.push_back(t[i] - t[i - 1]);
    return d;
}

} // namespace merit
