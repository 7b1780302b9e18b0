#include "app/AOUT.h"

#include "module/Analog.h"

#include <QByteArray>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <system_error>

namespace
{

// The locale's parser fails a number too small for a double just as it fails text that is no
// number; the same text in plain C notation tells the two apart.
bool PrilisMale(QString text, const QLocale& mistni)
{
    if (text.startsWith(mistni.positiveSign()))
        text.remove(0, mistni.positiveSign().size());
    text.replace(mistni.decimalPoint(), QStringLiteral("."))
        .replace(mistni.negativeSign(), QStringLiteral("-"))
        .replace(mistni.exponential(), QStringLiteral("e"), Qt::CaseInsensitive);
    const QByteArray c = text.toLatin1();
    double v = 0.0;
    const auto [konec, chyba] = std::from_chars(c.data(), c.data() + c.size(), v);
    return konec == c.data() + c.size() && chyba == std::errc::result_out_of_range;
}

} // namespace

int AOUT_Prevod(const QString& text, int vystup, std::uint16_t& kod)
{
    QLocale mistni;
    // A thousands separator would let "1 000" pass as a number; only plain decimals are valid.
    mistni.setNumberOptions(QLocale::RejectGroupSeparator);
    QString t = text;
    const QString oddelovac = mistni.decimalPoint();
    t.replace(QLatin1Char('.'), oddelovac).replace(QLatin1Char(','), oddelovac);

    bool ok = false;
    double v = mistni.toDouble(t, &ok);
    if (!ok)
    {
        // Too large for a double comes back infinite: out of range, as any infinite value.
        // Too small to tell from zero is 0 V.
        if (std::isinf(v))
            return AOUT_MIMO_ROZSAH;
        if (!PrilisMale(t, mistni))
            return AOUT_NEPREVEDENO;
        v = 0.0;
    }
    if (std::isnan(v))
        return AOUT_NEPREVEDENO;
    if (!(v >= -10.0 && v <= 10.0))
        return AOUT_MIMO_ROZSAH;

    kod = modul::windowAoutCode(vystup, v);
    return AOUT_OK;
}
