/*
 * Turns the simulator's records and fault settings into short Czech texts. For the traffic view,
 * trafficRow() fills one cell per column with the help of commandText(), dataText() and
 * resultText(); the command byte is decoded only if the frame is well formed. For the list of
 * armed faults, armingText() joins the phrases of faultText() and commandKindText(), so a fault
 * reads the same in both places.
 */
#include "simwindow/TrafficText.h"

#include <QStringList>

#include <algorithm>

namespace simwindow
{

namespace
{

// Command bytes of the module's protocol; the low nibble of the three block commands is the
// byte count minus one.
constexpr std::uint8_t kFifoRead = 0x20;
constexpr std::uint8_t kRegisterRead = 0x30;
constexpr std::uint8_t kRegisterWrite = 0x50;

bool isBlockCommand(std::uint8_t c)
{
    // The mask drops the length nibble, so 0x20 to 0x2F all count as FIFO reads and 0x35 as a
    // register read.
    const unsigned family = c & 0xF0u;
    return family == kFifoRead || family == kRegisterRead || family == kRegisterWrite;
}

QString hexByte(std::uint8_t b)
{
    // Widened to unsigned so that arg() takes the byte as a number. The width of 2 and the zero
    // fill make 0x0A come out as "0a", which is then put in capitals.
    return QStringLiteral("%1").arg(unsigned{b}, 2, 16, QLatin1Char('0')).toUpper();
}

QString commandText(const sim::TrafficRecord& r)
{
    // Comes first, because the command byte of a badly formed frame is not to be decoded.
    if (!r.wellFormed)
        return QStringLiteral("chybný rámec");
    // Command 0x37 gives 7 + 1 = 8 bytes, so the range is 1 to 16. The count has a meaning only
    // for the block commands in the switch below.
    const unsigned count = (r.command & 0x0Fu) + 1u;
    switch (r.command & 0xF0u)
    {
    case kFifoRead:
        return QStringLiteral("FIFO %1 B").arg(count);
    case kRegisterRead:
        return QStringLiteral("čtení %1 B").arg(count);
    case kRegisterWrite:
        return QStringLiteral("zápis %1 B").arg(count);
    default:
        break;
    }
    // These commands share the high nibble 0xE, so the whole byte is matched. A command not listed
    // is shown as its hex value.
    switch (r.command)
    {
    case 0xE0:
        return QStringLiteral("implementace");
    case 0xE1:
        return QStringLiteral("identifikace");
    case 0xEB:
        return QStringLiteral("hello");
    case 0xEF:
        return QStringLiteral("restart");
    default:
        return QStringLiteral("0x") + hexByte(r.command);
    }
}

QString dataText(const sim::TrafficRecord& r)
{
    QStringList bytes;
    // The record's array may hold fewer bytes than dataBytes tells, so the smaller number bounds
    // the loop.
    const std::size_t shown = std::min<std::size_t>(r.dataBytes, r.data.size());
    for (std::size_t i = 0; i < shown; ++i)
        bytes << hexByte(r.data[i]);
    QString t = bytes.join(QLatin1Char(' '));
    // The full count is added when bytes were left out, so that a cut text is not taken for the
    // whole.
    if (r.dataBytes > shown)
        t += QStringLiteral(" … (%1 B)").arg(r.dataBytes);
    return t;
}

QString resultText(const sim::TrafficRecord& r)
{
    QStringList faults;
    // Bit k of the mask is the fault with the enum value k. Several faults of one exchange are
    // listed in that order: a mask of 5 names the kinds 0 and 2.
    for (int k = 0; k < sim::kFaultKinds; ++k)
        if ((r.faults >> k & 1u) != 0)
            faults << faultText(static_cast<sim::Fault>(k));
    // Holds only when no fault was injected; otherwise the fault names are the result, even for a
    // badly formed frame.
    if (!r.wellFormed && r.faults == 0)
        return QStringLiteral("odpověď: značka chyby");
    return faults.isEmpty() ? QStringLiteral("OK") : faults.join(QStringLiteral(", "));
}

} // namespace

QString faultText(sim::Fault f)
{
    using sim::Fault;
    // There is no default label, so a compiler that warns about unhandled enumerators points at a
    // kind added without a text. The question mark at the end serves values outside the listed
    // ones.
    switch (f)
    {
    case Fault::NoReply:
        return QStringLiteral("Bez odpovědi");
    case Fault::PartialReply:
        return QStringLiteral("Neúplná odpověď");
    case Fault::BadChecksum:
        return QStringLiteral("Chybný kontrolní součet");
    case Fault::WrongSequence:
        return QStringLiteral("Cizí sekvenční bajt");
    case Fault::ErrorMark:
        return QStringLiteral("Značka chyby v datech");
    case Fault::FewerData:
        return QStringLiteral("O bajt dat méně");
    case Fault::MoreData:
        return QStringLiteral("O bajt dat více");
    case Fault::TrailingBytes:
        return QStringLiteral("Bajty navíc za odpovědí");
    case Fault::LateReply:
        return QStringLiteral("Pozdní odpověď (1500 ms)");
    case Fault::WriteFails:
        return QStringLiteral("Selhání FT_Write");
    case Fault::WriteShort:
        return QStringLiteral("FT_Write zapíše o bajt méně");
    case Fault::QueueStatusFails:
        return QStringLiteral("Selhání FT_GetQueueStatus");
    case Fault::ReadFails:
        return QStringLiteral("Selhání FT_Read");
    case Fault::ReadShort:
        return QStringLiteral("FT_Read přečte o bajt méně");
    case Fault::Unplug:
        return QStringLiteral("Odpojení modulu");
    case Fault::LibraryVersionFails:
        return QStringLiteral("Selhání FT_GetLibraryVersion");
    case Fault::DeviceListFails:
        return QStringLiteral("Selhání FT_CreateDeviceInfoList");
    case Fault::DeviceDetailFails:
        return QStringLiteral("Selhání FT_GetDeviceInfoDetail");
    case Fault::OpenFails:
        return QStringLiteral("Selhání FT_Open");
    case Fault::DriverVersionFails:
        return QStringLiteral("Selhání FT_GetDriverVersion");
    case Fault::FlowControlFails:
        return QStringLiteral("Selhání FT_SetFlowControl");
    }
    return QStringLiteral("?");
}

QString commandKindText(sim::CommandKind k)
{
    using sim::CommandKind;
    // The bytes in brackets are the ones that commandText() matches for the same words.
    switch (k)
    {
    case CommandKind::Any:
        return QStringLiteral("libovolný");
    case CommandKind::RegisterRead:
        return QStringLiteral("čtení registrů");
    case CommandKind::RegisterWrite:
        return QStringLiteral("zápis registrů");
    case CommandKind::FifoRead:
        return QStringLiteral("čtení FIFO");
    case CommandKind::Implementation:
        return QStringLiteral("implementace (E0)");
    case CommandKind::Identification:
        return QStringLiteral("identifikace (E1)");
    case CommandKind::Hello:
        return QStringLiteral("hello (EB)");
    case CommandKind::Restart:
        return QStringLiteral("restart (EF)");
    }
    return QStringLiteral("?");
}

QString armingText(const sim::FaultArming& a)
{
    // The first phrase that fits is taken: until cleared, then waiting for a command, else once.
    QString t = faultText(a.fault) + QStringLiteral(" – ");
    if (a.untilCleared)
        t += QStringLiteral("až do zrušení");
    else if (a.command != sim::CommandKind::Any)
        t += QStringLiteral("při příkazu: ") + commandKindText(a.command);
    else
        t += QStringLiteral("jednou");
    // An arming that lasts until cleared took the first branch above, which leaves the command
    // out, so it is added here and never printed twice. NoReply for Hello until cleared reads "Bez
    // odpovědi – až do zrušení, při příkazu: hello (EB)".
    if (a.untilCleared && a.command != sim::CommandKind::Any)
        t += QStringLiteral(", při příkazu: ") + commandKindText(a.command);
    if (a.skip > 0)
        t += QStringLiteral(", po %1 příležitostech").arg(a.skip);
    return t;
}

TrafficRow trafficRow(const sim::TrafficRecord& r)
{
    TrafficRow row;
    // 12345 ms is shown as 12.345.
    row[kColumnTime] = QString::number(r.ms / 1000.0, 'f', 3);
    row[kColumnCommand] = commandText(r);
    // Zero is an address like any other for a block command, so the remaining commands get an
    // empty cell and not a 0.
    row[kColumnAddress] =
        r.wellFormed && isBlockCommand(r.command) ? QString::number(r.address) : QString();
    row[kColumnData] = dataText(r);
    row[kColumnResult] = resultText(r);
    // A negative time means that there is none to show; 0 is a real time and reads "0 ms".
    row[kColumnReply] =
        r.replyMs >= 0 ? QStringLiteral("%1 ms").arg(r.replyMs) : QStringLiteral("—");
    return row;
}

} // namespace simwindow
