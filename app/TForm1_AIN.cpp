// Analog-input panel: Start/Stop, the live grid and its painting.
#include "app/GuiProcedury.h"
#include "app/MereniAIN.h"
#include "app/TForm1.h"
#include "app/Unit1.h"
#include "platform/Cas.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace
{

constexpr std::uint32_t PAUZA_STOP_MS = 100;
constexpr int POCET_ZOBRAZENYCH = 4;

} // namespace

// The button's caption is the state that decides between starting and stopping, so Odpojit also
// sets it back to "Start".
void TForm1::Button100Click()
{
    if (Button100->text() == QStringLiteral("Start"))
    {
        // Range codes count from 1, so the first entry gives 1; PrubehNovy derives the trend's
        // full scale by the same + 1, and the two must stay in step.
        const auto rozsah = static_cast<std::uint8_t>(ComboBox100->currentIndex() + 1);
        const auto rozliseni = static_cast<std::uint8_t>(ComboBox101->currentIndex());
        for (std::size_t i = 0; i < POCET_KANALU_AIN; ++i)
        {
            NastaveniRozsahAIN[i] = i < POCET_ZOBRAZENYCH ? rozsah : 0;
            NastaveniRozliseniAIN[i] = i < POCET_ZOBRAZENYCH ? rozliseni : 0;
        }
        NastaveniDelickaAIN = DELICKA_AIN;
        // The general disable goes first; after PovolitAIN it would take away the Stop button as
        // well.
        ZakazatOvladani();
        PovolitAIN();
        MereniAIN = false;
        PrubehNovy();
        // Raised last, so that the settings and the emptied trend are in place before the request
        // can be seen.
        PozadavekStartAIN = true;
        Button100->setText(QStringLiteral("Stop"));
        return;
    }
    PovolitOvladani();
    // Both flags are cleared: a start may still be only requested, or already measuring.
    PozadavekStartAIN = false;
    MereniAIN = false;
    Cas_Uspat(PAUZA_STOP_MS);
    Status(QStringLiteral("OK"));
    Button100->setText(QStringLiteral("Start"));
}

void ZobrazAIN(const char*)
{
    const QLocale mistni;
    for (int k = 0; k < POCET_ZOBRAZENYCH; ++k)
    {
        // Four hex digits hold a 16-bit code and six a 24-bit one: code 255 shows as 00FF or
        // 0000FF.
        const bool bitu24 = NastaveniRozliseniAIN[k] != 0;
        const QString kod =
            QStringLiteral("%1").arg(KodAIN[k], bitu24 ? 6 : 4, 16, QLatin1Char('0')).toUpper();
        const QString napeti = mistni.toString(NapetiAIN[k], 'f', bitu24 ? 6 : 4);
        Form1->StringGrid100->item(1, k + 1)->setText(kod);
        Form1->StringGrid100->item(2, k + 1)->setText(napeti);
    }
    // The trend only takes the pass's samples here; it is painted later, from its timer.
    const TSadaAIN& sada = AIN_PosledniSada();
    Form1->PrubehAIN.Pridat(sada.Cas,
                            {sada.Napeti[0], sada.Napeti[1], sada.Napeti[2], sada.Napeti[3]});
    Form1->PrubehNoveVzorky();
}

// Takes the column first, while item() takes the row first. It has to run inside the viewport's
// paint event, as a QPainter on a widget works only there.
void TForm1::StringGrid100DrawCell(int sloupec, int radek, const QRect& obdelnik)
{
    QPainter p(StringGrid100->viewport());
    const bool pevna = sloupec == 0 || radek == 0;
    p.fillRect(obdelnik, palette().color(pevna ? QPalette::Button : QPalette::ToolTipBase));

    QFont pismo = StringGrid100->font();
    pismo.setPointSize(12);
    pismo.setBold(sloupec > 0 && radek > 0);
    p.setFont(pismo);
    p.setPen(Qt::black);
    p.setClipRect(obdelnik);

    const QString text = StringGrid100->item(radek, sloupec)->text();
    const int y = obdelnik.top() + 3;
    if (sloupec == 0)
    {
        p.drawText(QRect(obdelnik.left() + 5, y, obdelnik.width() - 5, obdelnik.height() - 3),
                   Qt::AlignLeft | Qt::AlignTop, text);
        return;
    }
    // The cell's right edge is exclusive here, as the centring rule counts it.
    const int stred = obdelnik.left() + obdelnik.width() / 2;
    // Centred by hand from the text's width: a cell at left 100, 81 wide, has its centre at 140,
    // and a text 31 wide starts at 140 - 15 = 125.
    const int sirka = p.fontMetrics().horizontalAdvance(text);
    p.drawText(QRect(stred - sirka / 2, y, sirka + 1, obdelnik.height() - 3),
               Qt::AlignLeft | Qt::AlignTop, text);
}

bool TForm1::eventFilter(QObject* objekt, QEvent* udalost)
{
    if (objekt == trendGroup && trendGroup != nullptr)
    {
        if (udalost->type() == QEvent::Show || udalost->type() == QEvent::Hide)
            PrubehViditelny(udalost->type() == QEvent::Show);
        // Only watched, not consumed: the group still handles its own show and hide.
        return false;
    }
    if (StringGrid100 != nullptr && objekt == StringGrid100->viewport() &&
        udalost->type() == QEvent::Paint)
    {
        // The whole grid is redrawn on each paint event, whatever part of it asked for it. Every
        // cell needs an item, since the drawing reads its text unchecked.
        for (int r = 0; r < StringGrid100->rowCount(); ++r)
            for (int c = 0; c < StringGrid100->columnCount(); ++c)
                StringGrid100DrawCell(c, r,
                                      StringGrid100->visualItemRect(StringGrid100->item(r, c)));
        // Grid lines between the cells, as the other grids draw them.
        QPainter p(StringGrid100->viewport());
        p.setPen(palette().color(QPalette::Mid));
        for (int r = 0; r < StringGrid100->rowCount(); ++r)
            for (int c = 0; c < StringGrid100->columnCount(); ++c)
            {
                // QRect's right and bottom are inclusive, so the lines lie on the cell's own last
                // pixels; the fills must come first or they would cover them.
                const QRect o = StringGrid100->visualItemRect(StringGrid100->item(r, c));
                p.drawLine(o.topRight(), o.bottomRight());
                p.drawLine(o.bottomLeft(), o.bottomRight());
            }
        // Consumed, so that the table's own painting does not run over this one.
        return true;
    }
    return QWidget::eventFilter(objekt, udalost);
}
