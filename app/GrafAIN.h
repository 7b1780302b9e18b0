// The live AIN trend drawn by hand: the four channels' volts over the last 10 s, one colour per
// channel with a legend, the range's full scale on the vertical axis. It paints from the trend
// record and owns nothing of it; the window decides when it is repainted.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>

class TPrubehAIN;

class TGrafAIN : public QWidget
{
public:
    TGrafAIN(const TPrubehAIN& prubeh, QWidget* rodic);

    // The colours of AIN0 .. AIN3, as the legend and the statistics' titles show them.
    static const std::array<QColor, 4>& Barvy();
    // Paints so far; the benchmark and the tests read it.
    int Prekresleno() const { return prekresleno_; }

protected:
    void paintEvent(QPaintEvent* udalost) override;

private:
    // The grid, the axis texts and the frame change only with the range or the size: drawn once
    // into a picture, so that a repaint is that picture, four lines and the legend.
    void KreslitPozadi(const QRectF& plocha, double rozsah);

    const TPrubehAIN& prubeh_;
    int prekresleno_ = 0;
    QPixmap pozadi_;
    double pozadiRozsah_ = 0.0;
};
