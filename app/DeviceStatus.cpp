#include "app/DeviceStatus.h"

#include "link/VORN_LKX.h"

namespace
{

// A character as one hexadecimal digit; -1 if it is missing or not a digit.
int Hex(const QString& s, int pozice)
{
    if (pozice >= s.size())
        return -1;
    const QChar c = s.at(pozice);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    return -1;
}

QString Bit(int hodnota, int bit, const char* jedna, const char* nula)
{
    if (hodnota < 0)
        return QStringLiteral("???");
    return QString::fromUtf8((hodnota >> bit) & 1 ? jedna : nula);
}

} // namespace

std::array<QString, 9> DeviceStatus_Radky(const QString& status)
{
    std::array<QString, 9> r;
    r[0] = QString::fromStdString(VORNLKX_RamText(status.left(2).toStdString()));

    const int status1 = Hex(status, 2);
    r[1] = Bit(status1, 0, "1 (RUN)", "0 (IDLE)");
    r[2] = Bit(status1, 1, "1 (v pořádku)", "0 (chyba)");

    const QString znak4 = status.mid(3, 1);
    static const char* const inicializace[] = {
        "bez chyby",
        "chyba boot FPGA",
        "InitFPGA - chyba checksum",
        "InitFPGA - chyba verifikace dat I/O desky",
    };
    const char* text = "???";
    if (znak4.size() == 1 && znak4[0] >= QLatin1Char('0') && znak4[0] <= QLatin1Char('3'))
        text = inicializace[znak4[0].unicode() - '0'];
    r[3] = znak4 + QStringLiteral(" (") + QString::fromUtf8(text) + QStringLiteral(")");

    const int flagsNizke = Hex(status, 5);
    r[4] = Bit(flagsNizke, 0, "1 (OK)", "0 (chyba)");
    r[5] = Bit(flagsNizke, 1, "1 (aktivováno)", "0 (deaktivováno)");
    r[6] = Bit(flagsNizke, 2, "1 (H)", "0 (L)");
    r[7] = Bit(flagsNizke, 3, "1 (H)", "0 (L)");
    r[8] = Bit(Hex(status, 4), 0, "1 (ON)", "0 (OFF)");
    return r;
}
