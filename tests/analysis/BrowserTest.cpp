// The report page opened in a real browser: it renders without a console message or a refused
// resource, and its charts hold one bar per bin and one point per value of a known history.
#include "HistoryFixture.h"

#include "analysis/Yield.h"
#include "history/SqliteSource.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

constexpr const char* kChromium = "/usr/bin/chromium";

std::string readAll(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class BrowserTest : public analysistest::HistoryFixture
{
protected:
    // The DOM as the browser built it, and what it logged.
    struct Rendered
    {
        std::string dom;
        std::string log;
        int status = -1;
    };

    Rendered render(const std::filesystem::path& page)
    {
        const auto profile = folder.path() / "profile";
        const auto dom = folder.path() / "dom.html";
        const auto log = folder.path() / "browser.log";
        // The sandbox needs user namespaces that root in a container does not get.
        const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
        const std::string command =
            std::string("timeout 120 ") + kChromium + " --headless=new --disable-gpu" + sandbox +
            " --enable-logging=stderr --v=0 --no-first-run --user-data-dir='" + profile.string() +
            "' --dump-dom 'file://" + page.string() + "' > '" + dom.string() + "' 2> '" +
            log.string() + "'";
        Rendered r;
        r.status = std::system(command.c_str());
        r.dom = readAll(dom);
        r.log = readAll(log);
        return r;
    }
};

TEST_F(BrowserTest, RendersWithoutConsoleMessagesAndHoldsEveryBarAndPoint)
{
    ASSERT_TRUE(std::filesystem::exists(kChromium))
        << kChromium << " is missing: scripts/setup.sh installs the browser the tests open";
    auto source = history::openSqliteSource(db);
    ASSERT_TRUE(source.ok()) << source.error;
    auto report = analysis::buildReport(**source.value, {}, "2026-12-18T00:00:00Z");
    ASSERT_TRUE(report.ok()) << report.error;
    const auto page = folder.path() / "report.html";
    {
        std::ofstream f(page, std::ios::binary);
        analysis::writeHtml(f, *report.value);
    }
    const Rendered r = render(page);
    ASSERT_EQ(r.status, 0) << r.log;
    ASSERT_NE(r.dom.find("</html>"), std::string::npos) << r.log;
    // Two measurements: a histogram each, and six values each in its chart.
    EXPECT_EQ(occurrences(r.dom, "<rect class=\"sloupec\""), 2U * analysis::kHistogramBins);
    EXPECT_EQ(occurrences(r.dom, "<circle class=\"bod"), 12U);
    EXPECT_EQ(occurrences(r.dom, "<line class=\"mez\""), 3U) << "4.8 and 5.2 V; at most 0.01 V";
    for (const char* message : {"CONSOLE", "Content Security Policy", "Refused", "Uncaught"})
        EXPECT_EQ(r.log.find(message), std::string::npos) << message << " in:\n" << r.log;
}

TEST_F(BrowserTest, AHostileTextIsShownNotRun)
{
    ASSERT_TRUE(std::filesystem::exists(kChromium))
        << kChromium << " is missing: scripts/setup.sh installs the browser the tests open";
    analysis::YieldReport r;
    r.runs = 1;
    r.units = 1;
    analysis::GroupRow g;
    g.key = "<script>document.title='pwned'</script><img src=x onerror=\"document.title='x'\">";
    g.runs = 1;
    r.days.push_back(g);
    const auto page = folder.path() / "hostile.html";
    {
        std::ofstream f(page, std::ios::binary);
        analysis::writeHtml(f, r);
    }
    const Rendered shown = render(page);
    ASSERT_EQ(shown.status, 0) << shown.log;
    EXPECT_EQ(shown.dom.find("pwned</title>"), std::string::npos);
    EXPECT_NE(shown.dom.find("&lt;script&gt;document.title"), std::string::npos);
    EXPECT_EQ(occurrences(shown.dom, "<img"), 0U);
}

} // namespace
