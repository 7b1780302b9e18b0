#include "app/AOUT.h"

#include <QLocale>

#include <cmath>

int AOUT_Prevod(const QString& text, int vystup, std::uint16_t& kod)
{
    QLocale mistni;
    // A thousands separator would let "1 000" pass as a number; only plain decimals are valid.
    mistni.setNumberOptions(QLocale::RejectGroupSeparator);
    QString t = text;
    const QString oddelovac = mistni.decimalPoint();
    t.replace(QLatin1Char('.'), oddelovac).replace(QLatin1Char(','), oddelovac);

    bool ok = false;
    const double v = mistni.toDouble(t, &ok);
    if (!ok || std::isnan(v))
        return AOUT_NEPREVEDENO;
    if (!(v >= -10.0 && v <= 10.0))
        return AOUT_MIMO_ROZSAH;

    const double meritko = vystup == 0 ? 65536.0 : 65535.0;
    const double k = std::trunc((v + 10.0) / 20.0 * meritko);
    kod = static_cast<std::uint16_t>(k > 65535.0 ? 65535.0 : k);
    return AOUT_OK;
}
