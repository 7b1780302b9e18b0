#include "app/GrafAIN.h"

#include "app/PrubehAIN.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <vector>

namespace
{

// Room for the axis texts left and below, and a margin elsewhere.
constexpr int OKRAJ_VLEVO = 62;
constexpr int OKRAJ_DOLE = 20;
constexpr int OKRAJ = 8;
// Vertical divisions: full scale, half, zero, and their negatives.
constexpr int DILKU_Y = 4;
constexpr int DILKU_X = 10; // one per second

QString Volty(double v)
{
    // The axis keeps the range's own texts: 0.15625 V is shown, not rounded to "156 mV".
    return QLocale().toString(v, 'g', 6) + QStringLiteral(" V");
}

} // namespace

TGrafAIN::TGrafAIN(const TPrubehAIN& prubeh, QWidget* rodic) : QWidget(rodic), prubeh_(prubeh)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const std::array<QColor, 4>& TGrafAIN::Barvy()
{
    static const std::array<QColor, 4> barvy = {QColor(0x1F, 0x5F, 0xBF), QColor(0xC8, 0x28, 0x28),
                                                QColor(0x1E, 0x8C, 0x2E), QColor(0xD9, 0x7A, 0x00)};
    return barvy;
}

void TGrafAIN::KreslitPozadi(const QRectF& plocha, double rozsah)
{
    const qreal dpr = devicePixelRatioF();
    pozadi_ = QPixmap(size() * dpr);
    pozadi_.setDevicePixelRatio(dpr);
    pozadiRozsah_ = rozsah;
    QPainter p(&pozadi_);
    p.fillRect(rect(), Qt::white);

    // Grid and axis texts: -full scale .. +full scale, and -10 s .. 0 s.
    p.setFont(font());
    const QColor mrizka(0xDD, 0xDD, 0xDD);
    for (int i = 0; i <= DILKU_Y; ++i)
    {
        const double y = plocha.top() + plocha.height() * i / DILKU_Y;
        p.setPen(i == DILKU_Y / 2 ? QColor(0xA0, 0xA0, 0xA0) : mrizka);
        p.drawLine(QPointF(plocha.left(), y), QPointF(plocha.right(), y));
        p.setPen(Qt::black);
        const double v = rozsah * (1.0 - 2.0 * i / DILKU_Y);
        p.drawText(QRectF(0, y - 9, OKRAJ_VLEVO - 6, 18), Qt::AlignRight | Qt::AlignVCenter,
                   Volty(v));
    }
    for (int i = 0; i <= DILKU_X; ++i)
    {
        const double x = plocha.left() + plocha.width() * i / DILKU_X;
        p.setPen(mrizka);
        p.drawLine(QPointF(x, plocha.top()), QPointF(x, plocha.bottom()));
        p.setPen(Qt::black);
        p.drawText(QRectF(x - 30, plocha.bottom() + 2, 60, OKRAJ_DOLE - 2), Qt::AlignCenter,
                   QStringLiteral("%1 s").arg(i - DILKU_X));
    }
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(plocha);
}

void TGrafAIN::paintEvent(QPaintEvent*)
{
    ++prekresleno_;
    const QRectF plocha(OKRAJ_VLEVO, OKRAJ, width() - OKRAJ_VLEVO - OKRAJ,
                        height() - OKRAJ - OKRAJ_DOLE);
    const double rozsah = prubeh_.PlnyRozsah() > 0.0 ? prubeh_.PlnyRozsah() : 1.0;
    if (pozadi_.isNull() || pozadi_.deviceIndependentSize() != QSizeF(size()) ||
        pozadiRozsah_ != rozsah)
        KreslitPozadi(plocha, rozsah);
    QPainter p(this);
    p.drawPixmap(0, 0, pozadi_);

    // The curves, the newest sample at the right edge. Samples beyond the range are drawn at
    // its edge.
    const std::size_t n = prubeh_.Pocet();
    if (n > 0)
    {
        const std::uint32_t posledni = prubeh_.Vzorek(n - 1).Cas;
        // Plain one-pixel lines: a sample per 20 ms is closer than two pixels apart, where
        // smoothing shows nothing and costs most of the paint.
        p.setClipRect(plocha);
        QPolygonF cara;
        cara.reserve(static_cast<qsizetype>(n));
        for (std::size_t k = 0; k < PRUBEH_KANALU; ++k)
        {
            cara.clear();
            for (std::size_t i = 0; i < n; ++i)
            {
                const TVzorekPrubehu& v = prubeh_.Vzorek(i);
                const double stari = static_cast<double>(posledni - v.Cas);
                const double x = plocha.right() - plocha.width() * stari / PRUBEH_OKNO_MS;
                const double u = std::clamp(v.Napeti[k] / rozsah, -1.0, 1.0);
                cara.append(QPointF(x, plocha.center().y() - u * plocha.height() / 2.0));
            }
            p.setPen(QPen(Barvy()[k], 0));
            p.drawPolyline(cara);
        }
        p.setClipping(false);
    }

    // Legend, top right inside the plot.
    const int radek = fontMetrics().height();
    const QRectF legenda(plocha.right() - 84, plocha.top() + 6, 78, radek * 4 + 8);
    p.setPen(QColor(0xA0, 0xA0, 0xA0));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRect(legenda);
    for (int k = 0; k < 4; ++k)
    {
        const double y = legenda.top() + 4 + radek * (k + 0.5);
        p.setPen(QPen(Barvy()[static_cast<std::size_t>(k)], 3));
        p.drawLine(QPointF(legenda.left() + 6, y), QPointF(legenda.left() + 26, y));
        p.setPen(Qt::black);
        p.drawText(QRectF(legenda.left() + 32, y - radek / 2.0, 44, radek),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("AIN%1").arg(k));
    }
}
