/*
 * Turns a measurement's value, limits and nominal value into short texts. Each number is formatted
 * first and gets its unit last, so a range such as "4.95 … 5.05 V" carries the unit once. The
 * Decimal argument picks both the decimal mark and the kind of space before the unit.
 * measurementLine joins the pieces into one line and always uses the point.
 */
#include "report/Lines.h"
#include "report/Text.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace report
{

namespace
{

// Six significant digits show a 16-bit converter's volts in full and keep float noise out.
constexpr int kSignificantDigits = 6;

std::string plainNumber(double v, Decimal decimal)
{
    return decimal == Decimal::Comma ? czechNumber(v, kSignificantDigits)
                                     : numberText(v, kSignificantDigits);
}

// Judged by the measured text and not by the unit, so limits switch to hexadecimal only when the
// value itself is shown that way.
bool isBitPattern(const autotest::Measurement& m)
{
    return m.text.starts_with("0x") || m.text.starts_with("0X");
}

std::string limitNumber(double v, const autotest::Measurement& m, Decimal decimal)
{
    // Only whole numbers from 0 to 0xFFFF pass, so the cast to int is exact. A limit of 90 becomes
    // "0x5A" and 5 becomes "0x05", while 4.5 or -1 falls through to the plain form.
    if (isBitPattern(m) && std::isfinite(v) && v >= 0 && v <= 0xFFFF && v == std::floor(v))
    {
        std::array<char, 16> buffer{};
        const int n = std::snprintf(buffer.data(), buffer.size(), "0x%02X", static_cast<int>(v));
        return {buffer.data(), static_cast<std::size_t>(n)};
    }
    return plainNumber(v, decimal);
}

// The record's units "bitmask", "bit", "code" and "text" say what kind of value it is; only a
// physical unit is printed after the number.
bool isPrinted(std::string_view unit)
{
    return !unit.empty() && unit != "bitmask" && unit != "bit" && unit != "code" && unit != "text";
}

// On the page the unit stays on the number's line (a no-break space); plain text takes a blank.
std::string withUnit(std::string number, const std::string& unit, Decimal decimal)
{
    if (isPrinted(unit))
    {
        number += decimal == Decimal::Comma ? "\u00A0" : " ";
        number += unit;
    }
    return number;
}

} // namespace

std::string measuredText(const autotest::Measurement& m, Decimal decimal)
{
    // The engine's text wins over the number and is returned as it stands, with no unit added.
    if (!m.text.empty())
    {
        return m.text;
    }
    if (!m.value)
    {
        return "—";
    }
    return withUnit(plainNumber(*m.value, decimal), m.unit, decimal);
}

std::string limitsText(const autotest::Measurement& m, Decimal decimal)
{
    if (m.low && m.high)
    {
        // Equal limits allow a single value, so 5 and 5 read "= 5 V" and not as a range.
        if (*m.low == *m.high)
        {
            return withUnit("= " + limitNumber(*m.low, m, decimal), m.unit, decimal);
        }
        return withUnit(limitNumber(*m.low, m, decimal) + " … " + limitNumber(*m.high, m, decimal),
                        m.unit, decimal);
    }
    if (m.low)
    {
        return withUnit("≥ " + limitNumber(*m.low, m, decimal), m.unit, decimal);
    }
    if (m.high)
    {
        return withUnit("≤ " + limitNumber(*m.high, m, decimal), m.unit, decimal);
    }
    // Callers take the empty text as "no limits"; measurementLine then drops the whole bracket.
    return {};
}

std::string expectedText(const autotest::Measurement& m, Decimal decimal)
{
    return m.expected ? withUnit(limitNumber(*m.expected, m, decimal), m.unit, decimal)
                      : std::string{};
}

std::string measurementLine(const autotest::Measurement& m)
{
    std::string line = m.name;
    if (!m.id.empty())
    {
        line += " [" + m.id + "]";
    }
    line += ": " + measuredText(m, Decimal::Point);
    const std::string limits = limitsText(m, Decimal::Point);
    if (!limits.empty())
    {
        line += " (meze " + limits + ")";
    }
    line += ' ';
    line += autotest::verdictName(m.verdict);
    return line;
}

std::string secondsText(std::chrono::milliseconds d, Decimal decimal)
{
    const long long ms = d.count();
    const long long whole = ms / 1000;
    // The division above rounds toward zero, so the fraction is taken from the absolute value.
    // -1500 ms gives -1 and 500, printed "-1.500 s".
    const long long fraction = (ms < 0 ? -ms : ms) % 1000;
    std::array<char, 48> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), "%s%lld%c%03lld s",
                                ms < 0 && whole == 0 ? "-" : "", whole,
                                decimal == Decimal::Comma ? ',' : '.', fraction);
    return {buffer.data(), static_cast<std::size_t>(n)};
}

} // namespace report
