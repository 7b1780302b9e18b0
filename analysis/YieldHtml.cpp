// The report as one page: tables and inline SVG charts, its style in the page, a policy that
// lets nothing load or run, Czech texts. Every text from the history is escaped.
#include "analysis/Yield.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace analysis
{

namespace
{

// The class names must match those the functions below put into the markup: SVG shapes get their
// colours and strokes here, so a renamed class falls back to SVG defaults. print-color-adjust
// keeps bars and header shading on paper, and break-inside holds a measurement's heading and
// charts together. Class t lets a cell wrap, which the ids in table.cap switch off again.
constexpr std::string_view kStyle = R"(
* { box-sizing: border-box; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 10pt;
  color: #1a1a1a; margin: 1em auto; max-width: 80em; padding: 0 1em; }
h1 { font-size: 15pt; margin: 0 0 .4em; }
h2 { font-size: 12pt; margin: 1.3em 0 .4em; border-bottom: 1px solid #999; }
h3 { font-size: 10.5pt; margin: 1em 0 .2em; }
table { border-collapse: collapse; margin: .2em 0; }
th, td { padding: .2em .5em; text-align: right; white-space: nowrap; }
th { background: #e8e8e8; border-bottom: 2px solid #888; }
td.t, th.t { text-align: left; white-space: normal; overflow-wrap: anywhere; }
table.cap { font-size: 8.5pt; }
table.cap td.id { white-space: nowrap; overflow-wrap: normal; }
tr + tr td { border-top: 1px solid #ddd; }
table.info th { background: none; border: none; font-weight: normal; color: #444; text-align: left; }
table.info td { text-align: left; }
.warn { color: #a4231a; font-weight: bold; }
.note { font-weight: bold; }
.bar { display: inline-block; height: .8em; background: #7a8fb8; vertical-align: middle; }
.charts { display: flex; flex-wrap: wrap; gap: 1em; }
.charts figure { flex: 1 1 26em; margin: 0; }
figcaption { font-size: 8.5pt; color: #555; }
svg { width: 100%; height: auto; font-size: 10px; }
svg .sloupec { fill: #7a8fb8; }
svg .mez { stroke: #a4231a; stroke-width: 1.5; stroke-dasharray: 4 2; }
svg .osa { stroke: #444; stroke-width: 1; }
svg .prubeh { fill: none; stroke: #7a8fb8; stroke-width: 1; }
svg .bod { fill: #1c3f7a; }
svg .bod.mimo { fill: #a4231a; }
svg .stred { stroke: #17692f; stroke-width: 1; }
svg .regulace { stroke: #c77a00; stroke-width: 1; stroke-dasharray: 3 3; }
section.m { break-inside: avoid; }
footer { margin-top: 2em; color: #666; font-size: 8.5pt; }
@page { size: A4 landscape; margin: 12mm; }
@media print { body { margin: 0; max-width: none; padding: 0; } h2, h3 { break-after: avoid; } }
)";

// Chart geometry in SVG user units; the page scales it to the column.
constexpr double kWidth = 440.0;
// With these numbers the plot spans x 48 to 432 and y 8 to 148, where SVG y grows downwards.
constexpr double kHeight = 170.0;
constexpr double kLeft = 48.0;
constexpr double kRight = 8.0;
constexpr double kTop = 8.0;
constexpr double kBottom = 22.0;

std::string num(double v, int significant = 6)
{
    return text::czechNumber(v, significant);
}

// Coordinates in the SVG: a point, locale-free, two decimals are plenty.
std::string at(double v)
{
    // 123.4567 becomes 12345.67, rounds to 12346 and comes out as 123.46. Eight digits leave room
    // for the whole part.
    return text::numberText(std::round(v * 100.0) / 100.0, 8);
}

// A share without a value shows a dash rather than 0 %, which would read as nothing having passed.
// Otherwise 0.875 is formatted as 87.5, to four significant digits.
std::string percent(const Share& s)
{
    const auto v = s.value();
    if (!v)
        return "–";
    return num(*v * 100.0, 4) + " %";
}

std::string optionalNumber(const std::optional<double>& v)
{
    return v ? num(*v) : "–";
}

// Collects the page in the order of the calls; each method but take() returns the page so that
// calls can be chained. raw() is for markup and for numbers from at(), while text() and cell()
// escape. Whatever text comes from the report must take one of the latter two, or a "<" in a
// serial number would be read as markup.
class Page
{
public:
    Page& raw(std::string_view s)
    {
        out_ += s;
        return *this;
    }
    Page& text(std::string_view s)
    {
        out_ += text::htmlText(s);
        return *this;
    }
    Page& cell(std::string_view s, bool isText = false)
    {
        out_ += isText ? "<td class=\"t\">" : "<td>";
        out_ += text::htmlText(s);
        out_ += "</td>";
        return *this;
    }
    // A double passed here would convert silently and lose its fraction, 2.7 showing as 2, so
    // measured values are turned into text by num() first.
    Page& cell(std::int64_t n) { return cell(std::to_string(n)); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

void filterRow(Page& p, std::string_view title, const std::string& value)
{
    p.raw("<tr><th>")
        .raw(title)
        .raw("</th><td>")
        .text(value.empty() ? "vše" : value)
        .raw("</td></tr>\n");
}

void groupTable(Page& p, std::string_view keyTitle, const std::vector<GroupRow>& rows)
{
    p.raw("<table>\n<tr><th class=\"t\">")
        .raw(keyTitle)
        .raw("</th><th>Běhy</th><th>PASS</th><th>FAIL</th><th>ERROR</th><th>Ostatní</th>"
             "<th>Kusy</th><th>FPY</th><th>LPY</th></tr>\n");
    for (const GroupRow& g : rows)
    {
        p.raw("<tr>")
            .cell(g.key, true)
            .cell(g.runs)
            .cell(g.pass)
            .cell(g.fail)
            .cell(g.error)
            .cell(g.other)
            .cell(g.units);
        // The tooltip carries the counts behind the percentage, such as "9 z 10", so that a high
        // yield from few units can be recognised.
        p.raw("<td title=\"")
            .text(std::to_string(g.firstPass.passed) + " z " + std::to_string(g.firstPass.total))
            .raw("\">")
            .text(percent(g.firstPass))
            .raw("</td><td title=\"")
            .text(std::to_string(g.lastPass.passed) + " z " + std::to_string(g.lastPass.total))
            .raw("\">")
            .text(percent(g.lastPass))
            .raw("</td></tr>\n");
    }
    p.raw("</table>\n");
}

// Expects rows with the largest count first, since the first row sets the full bar length. A
// larger count further down would give a bar over 100 %.
void paretoTable(Page& p, std::string_view keyTitle, const std::vector<ParetoEntry>& rows,
                 bool named)
{
    if (rows.empty())
    {
        p.raw("<p>Žádné.</p>\n");
        return;
    }
    std::int64_t total = 0;
    for (const ParetoEntry& e : rows)
        total += e.count;
    const std::int64_t most = rows.front().count;
    p.raw("<table>\n<tr><th class=\"t\">").raw(keyTitle).raw("</th>");
    if (named)
        p.raw("<th class=\"t\">Název</th>");
    p.raw("<th>Počet</th><th>Kumulativně</th><th class=\"t\"></th></tr>\n");
    std::int64_t cumulative = 0;
    for (const ParetoEntry& e : rows)
    {
        // Counts 6, 3 and 1 give a cumulative 60, 90 and 100 %, and bars of 100, 50 and 16.67 %.
        cumulative += e.count;
        p.raw("<tr>").cell(e.key, true);
        if (named)
            p.cell(e.name, true);
        p.cell(e.count).cell(percent({cumulative, total}));
        // Bars are relative to the largest count, not to the total, so the top row gets the full
        // length; a zero maximum gives width 0 instead of a division by zero.
        const double share =
            most > 0 ? 100.0 * static_cast<double>(e.count) / static_cast<double>(most) : 0.0;
        p.raw("<td class=\"t\" style=\"width:12em\"><span class=\"bar\" style=\"width:")
            .raw(at(share))
            .raw("%\"></span></td></tr>\n");
    }
    p.raw("</table>\n");
}

// Maps values onto the chart's inner width or height.
struct Scale
{
    double from = 0.0;
    double to = 1.0;
    // pixelsFrom may be larger than pixelsTo: the y scales run that way, so that larger values lie
    // higher.
    double pixelsFrom = 0.0;
    double pixelsTo = 1.0;
    double operator()(double v) const
    {
        // A range of no width puts the value in the middle instead of dividing by zero, as when
        // the chart's values are all equal. Nothing is clamped, so a value outside from..to lands
        // outside the plot. In a histogram with the tallest bin at 4, y runs from 148 to 20 and a
        // count of 1 lies at 148 - 0.25 * 128 = 116.
        const double span = to - from;
        return pixelsFrom + (span > 0.0 ? (v - from) / span : 0.5) * (pixelsTo - pixelsFrom);
    }
};

// The label is centred on the line with its baseline at y 16, above the tallest bar, which
// histogramSvg() ends at 20.
void limitLine(Page& p, const Scale& x, double value, std::string_view label)
{
    const std::string where = at(x(value));
    p.raw("<line class=\"mez\" x1=\"").raw(where).raw("\" x2=\"").raw(where).raw("\" y1=\"");
    p.raw(at(kTop)).raw("\" y2=\"").raw(at(kHeight - kBottom)).raw("\"/>");
    p.raw("<text x=\"")
        .raw(where)
        .raw("\" y=\"")
        .raw(at(kTop + 8))
        .raw("\" text-anchor=\"middle\" fill=\"#a4231a\">");
    p.text(label).raw("</text>\n");
}

void histogramSvg(Page& p, const MeasurementFigures& f)
{
    const Histogram& h = f.histogram;
    const double top = h.layout.low + h.layout.width * h.layout.bins;
    const Scale x{h.layout.low, top, kLeft, kWidth - kRight};
    // Starting at 1 keeps the y range from being empty: with a maximum of 0, Scale would put empty
    // bins at half height.
    std::int64_t most = 1;
    for (const std::int64_t c : h.counts)
        most = std::max(most, c);
    const Scale y{0.0, static_cast<double>(most), kHeight - kBottom, kTop + 12};
    p.raw("<svg viewBox=\"0 0 ")
        .raw(at(kWidth))
        .raw(" ")
        .raw(at(kHeight))
        .raw("\" role=\"img\" aria-label=\"Histogram\">\n");
    for (std::size_t i = 0; i < h.counts.size(); ++i)
    {
        // Both edges are computed from the index, so rounding errors do not add up, and a bin's
        // right edge is the next one's left.
        const double x0 = x(h.layout.low + h.layout.width * static_cast<double>(i));
        const double x1 = x(h.layout.low + h.layout.width * static_cast<double>(i + 1));
        const double y0 = y(static_cast<double>(h.counts[i]));
        // Half a unit off each side leaves a gap of one between bars: eight bins over 384 units
        // are 48 wide and drawn 47. A bin narrower than the gap gets width 0, because a negative
        // width is an error in SVG.
        p.raw("<rect class=\"sloupec\" x=\"").raw(at(x0 + 0.5)).raw("\" y=\"").raw(at(y0));
        p.raw("\" width=\"").raw(at(std::max(0.0, x1 - x0 - 1.0))).raw("\" height=\"");
        p.raw(at(kHeight - kBottom - y0)).raw("\"><title>");
        p.text(num(h.layout.low + h.layout.width * static_cast<double>(i), 4) + " … " +
               num(h.layout.low + h.layout.width * static_cast<double>(i + 1), 4) + ": " +
               std::to_string(h.counts[i]));
        p.raw("</title></rect>\n");
    }
    p.raw("<line class=\"osa\" x1=\"").raw(at(kLeft)).raw("\" x2=\"").raw(at(kWidth - kRight));
    p.raw("\" y1=\"")
        .raw(at(kHeight - kBottom))
        .raw("\" y2=\"")
        .raw(at(kHeight - kBottom))
        .raw("\"/>\n");
    // Drawn after the bars, because later SVG elements cover earlier ones. A one-sided limit gives
    // one line, no limit none.
    const Limits judged = judgedLimits(f.limits);
    if (judged.low)
        limitLine(p, x, *judged.low, "LSL");
    if (judged.high)
        limitLine(p, x, *judged.high, "USL");
    p.raw("<text x=\"").raw(at(kLeft)).raw("\" y=\"").raw(at(kHeight - 6)).raw("\">");
    p.text(num(h.layout.low, 4)).raw("</text>");
    p.raw("<text x=\"")
        .raw(at(kWidth - kRight))
        .raw("\" y=\"")
        .raw(at(kHeight - 6))
        .raw("\" text-anchor=\"end\">");
    p.text(num(top, 4)).raw("</text>");
    p.raw("<text x=\"")
        .raw(at(kLeft - 4))
        .raw("\" y=\"")
        .raw(at(kTop + 12))
        .raw("\" text-anchor=\"end\">");
    p.text(std::to_string(most)).raw("</text>\n</svg>\n");
}

void horizontal(Page& p, const Scale& y, double value, std::string_view cls, std::string_view label)
{
    const std::string where = at(y(value));
    p.raw("<line class=\"").raw(cls).raw("\" x1=\"").raw(at(kLeft)).raw("\" x2=\"");
    p.raw(at(kWidth - kRight)).raw("\" y1=\"").raw(where).raw("\" y2=\"").raw(where).raw("\"/>");
    // Inside the chart at its right end, so that a long number is not cut at the left edge.
    p.raw("<text x=\"")
        .raw(at(kWidth - kRight - 2))
        .raw("\" y=\"")
        .raw(at(y(value) - 3))
        .raw("\" text-anchor=\"end\">");
    p.text(label).raw("</text>\n");
}

void chartSvg(Page& p, const MeasurementFigures& f)
{
    const ControlChart& c = f.chart;
    // The range starts at the centre line and grows to take in the values and control limits, so
    // that neither points nor lines fall outside the plot.
    double low = c.limits.centre;
    double high = c.limits.centre;
    for (const double v : c.values)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Testing lower stands for both limits: upper is read without a test here, for the lines and
    // in the point check, so the two must be set together.
    if (c.limits.lower)
    {
        low = std::min(low, *c.limits.lower);
        high = std::max(high, *c.limits.upper);
    }
    const Scale y{low, high, kHeight - kBottom, kTop};
    const double count = static_cast<double>(std::max<std::size_t>(1, c.values.size()));
    // Each value sits in the middle of its slot, hence i + 0.5 below. Four values over x 52 to 428
    // get slots of 94, with the first point at 99 and the last at 381.
    const Scale x{0.0, count, kLeft + 4, kWidth - kRight - 4};
    p.raw("<svg viewBox=\"0 0 ")
        .raw(at(kWidth))
        .raw(" ")
        .raw(at(kHeight))
        .raw("\" role=\"img\" aria-label=\"Regulační diagram\">\n");
    if (c.limits.lower)
    {
        horizontal(p, y, *c.limits.upper, "regulace", "UCL");
        horizontal(p, y, *c.limits.lower, "regulace", "LCL");
    }
    if (!c.values.empty())
        horizontal(p, y, c.limits.centre, "stred", num(c.limits.centre, 4));
    std::string path;
    for (std::size_t i = 0; i < c.values.size(); ++i)
        path +=
            (i == 0 ? "" : " ") + at(x(static_cast<double>(i) + 0.5)) + "," + at(y(c.values[i]));
    if (c.values.size() > 1)
        p.raw("<polyline class=\"prubeh\" points=\"").raw(path).raw("\"/>\n");
    for (std::size_t i = 0; i < c.values.size(); ++i)
    {
        const double v = c.values[i];
        // A value exactly on a limit counts as inside, and without limits no point is marked.
        const bool outside = c.limits.lower && (v < *c.limits.lower || v > *c.limits.upper);
        p.raw(outside ? "<circle class=\"bod mimo\"" : "<circle class=\"bod\"");
        p.raw(" cx=\"").raw(at(x(static_cast<double>(i) + 0.5))).raw("\" cy=\"").raw(at(y(v)));
        p.raw("\" r=\"2\"><title>").text(num(v)).raw("</title></circle>\n");
    }
    p.raw("<line class=\"osa\" x1=\"")
        .raw(at(kLeft))
        .raw("\" x2=\"")
        .raw(at(kLeft))
        .raw("\" y1=\"");
    p.raw(at(kTop)).raw("\" y2=\"").raw(at(kHeight - kBottom)).raw("\"/>\n</svg>\n");
}

void measurementSection(Page& p, const MeasurementFigures& f)
{
    const Capability& c = f.capability;
    p.raw("<section class=\"m\">\n<h3>").text(f.id).raw(" – ").text(f.name);
    if (!f.unit.empty())
        p.raw(" [").text(f.unit).raw("]");
    p.raw("</h3>\n<div class=\"charts\"><figure>");
    histogramSvg(p, f);
    // Equal counts are taken to mean that the histogram covers the same values as the capability
    // figures; otherwise the caption says it covers the latest runs, as with 500 of 2000 values.
    p.raw("<figcaption>Histogram ")
        .raw(f.histogram.n == c.n ? "všech hodnot" : "hodnot posledních běhů")
        .raw(" (n = ")
        .text(std::to_string(f.histogram.n));
    p.raw("), svislé čáry: meze plánu</figcaption></figure><figure>");
    chartSvg(p, f);
    p.raw("<figcaption>Regulační diagram posledních ").text(std::to_string(f.chart.values.size()));
    p.raw(" hodnot, meze ±3σ z klouzavého rozpětí</figcaption></figure></div>\n</section>\n");
}

} // namespace

// The page is built whole in memory and reaches the stream in a single write at the end. Head,
// filter table and footer come out for an empty report too, so the result is a complete page in
// both cases.
void writeHtml(std::ostream& out, const YieldReport& r)
{
    Page p;
    // The policy blocks scripts, image files and fonts. style-src needs 'unsafe-inline' for the
    // style element and for the style attributes that set the Pareto bar widths; without it the
    // page would lose both.
    p.raw("<!DOCTYPE html>\n<html lang=\"cs\">\n<head>\n<meta charset=\"utf-8\"/>\n"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
          "style-src 'unsafe-inline'\"/>\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
          "<title>Výtěžnost a způsobilost</title>\n<style>");
    // raw(), because a browser does not decode entities inside a style element, and escaped quotes
    // would break the font names.
    p.raw(kStyle);
    p.raw("</style>\n</head>\n<body>\n<h1>Výtěžnost a způsobilost zkoušek</h1>\n"
          "<table class=\"info\">\n");
    filterRow(p, "Zdroj", r.source);
    filterRow(p, "Od (UTC)", r.filter.since);
    filterRow(p, "Do (UTC)", r.filter.until);
    filterRow(p, "Stanice", r.filter.station);
    filterRow(p, "Plán", r.filter.plan);
    filterRow(p, "Výrobní číslo", r.filter.serial);
    filterRow(p, "Vytvořeno (UTC)", r.generatedUtc);
    p.raw("<tr><th>Běhy / kusy</th><td>")
        .text(std::to_string(r.runs) + " / " + std::to_string(r.units))
        .raw("</td></tr>\n</table>\n");
    if (r.empty())
    {
        p.raw("<p class=\"note\">V zadaném rozsahu nejsou žádné běhy: není z čeho počítat.</p>\n");
    }
    else
    {
        p.raw("<p>FPY: podíl kusů, jejichž první zkouška (pokus 1) ve skupině prošla. LPY: podíl "
              "kusů zkoušených ve skupině, jejichž poslední zkouška ve skupině prošla. Prošla "
              "jen zkouška PASS, která nebyla přerušena.</p>\n");
        p.raw("<h2>Po dnech (UTC)</h2>\n");
        groupTable(p, "Den", r.days);
        p.raw("<h2>Podle stanice</h2>\n");
        groupTable(p, "Stanice", r.stations);
        p.raw("<h2>Podle operátora</h2>\n");
        groupTable(p, "Operátor", r.operators);
        p.raw("<h2>Doba zkoušky po dnech</h2>\n<table>\n<tr><th class=\"t\">Den</th>"
              "<th>Dokončené běhy</th><th>Průměr [s]</th><th>Min [s]</th><th>Max [s]</th></tr>\n");
        for (const DurationRow& d : r.durations)
            p.raw("<tr>")
                .cell(d.day, true)
                .cell(d.runs)
                .cell(num(d.meanS, 4))
                .cell(num(d.minS, 4))
                .cell(num(d.maxS, 4))
                .raw("</tr>\n");
        p.raw("</table>\n<h2>Pareto neúspěšných měření (FAIL)</h2>\n");
        paretoTable(p, "Měření", r.failingMeasurements, true);
        p.raw("<h2>Pareto chyb stanice (ERROR)</h2>\n<p>Potíže stanice a spojení, ne vady "
              "modulů.</p>\n");
        paretoTable(p, "Text chyby", r.errorTexts, false);
        p.raw("<h2>Způsobilost měření</h2>\n<table class=\"cap\">\n<tr><th class=\"t\">Měření</th>"
              "<th class=\"t\">Název</th><th>Jedn.</th><th>n</th><th>Průměr</th><th>σ</th>"
              "<th>Min</th><th>Max</th><th>LSL</th><th>USL</th><th>Cpk</th>"
              "<th class=\"t\">Poznámka</th></tr>\n");
        for (const MeasurementFigures& f : r.measurements)
        {
            const Capability& c = f.capability;
            const Limits judged = judgedLimits(f.limits);
            // Written out because cell() knows only class t; the added id keeps the identifier on
            // one line.
            p.raw("<tr><td class=\"t id\">").text(f.id).raw("</td>");
            p.cell(f.name, true).cell(f.unit).cell(c.n);
            p.cell(num(c.mean)).cell(optionalNumber(c.sigma)).cell(num(c.min)).cell(num(c.max));
            p.cell(optionalNumber(judged.low)).cell(optionalNumber(judged.high));
            // The mark covers both Cpk and its note. What counts as too low is decided by
            // belowTarget(); the 1,33 in the footer is plain text and must be kept in step with
            // it.
            p.raw(c.belowTarget() ? "<td class=\"warn\">" : "<td>");
            p.text(c.cpk ? num(*c.cpk, 3) : "–").raw("</td>");
            p.raw(c.belowTarget() ? "<td class=\"t warn\">" : "<td class=\"t\">").text(c.note);
            p.raw("</td></tr>\n");
        }
        p.raw("</table>\n<h2 id=\"rozdeleni\">Rozdělení a průběh měření</h2>\n");
        for (const MeasurementFigures& f : r.measurements)
            measurementSection(p, f);
    }
    p.raw("<footer>Cpk = min(USL − průměr, průměr − LSL) / 3σ, σ výběrová (n − 1); pod 1,33 "
          "proces není způsobilý.</footer>\n</body>\n</html>\n");
    out << p.take();
}

} // namespace analysis
