#include "app/AutomatickyTest.h"

#include "report/Text.h"

std::atomic<bool> PozadavekTestu{false};
std::atomic<bool> ZastavitTest{false};
TZadaniTestu ZadaniTestu;

namespace
{

// The worker fills it in its pass and in the store after it; the GUI thread reads it in the
// hand-over that follows.
TVysledekTestu Vysledek;
std::string ChybaSpojeni;

// The exchange that failed, in the run or in its safe state; "" when the link never did.
std::string SelhaniSpojeni(const autotest::RunResult& b)
{
    return !b.linkFailure.empty() ? b.linkFailure
           : !b.safeState         ? b.safeStateFailure
                                  : std::string();
}

} // namespace

const TVysledekTestu& Test_Vysledek()
{
    return Vysledek;
}

const std::string& Test_ChybaSpojeni()
{
    return ChybaSpojeni;
}

void Test_Provest(const TZadaniTestu& zadani, const std::function<bool()>& zrusit,
                  const std::function<void(const autotest::Progress&)>& prubeh)
{
    autotest::RunOptions volby;
    volby.operatorName = zadani.Obsluha;
    volby.fixture = zadani.Pripravek;
    volby.lot = zadani.Zakazka;
    // The station stays empty: the engine names it by the host name, as the command line does.
    // Counted before the run from what the history holds; the worker stored the previous run
    // before it took this order, so it is counted too.
    volby.attempt = Test_Pokus(zadani.Historie, Test_Serial(zadani.Modul));
    volby.cancelRequested = zrusit;
    volby.progress = prubeh;
    // A disconnect or close waits for the run: a module that stopped answering must cost it one
    // reply wait, not one for each safe-state write.
    volby.briefSafeState = true;
    Vysledek = TVysledekTestu{};
    Vysledek.Cislo = zadani.Cislo;
    Vysledek.Beh = autotest::runTest(zadani.Plan, zadani.Modul, volby);
    ChybaSpojeni = SelhaniSpojeni(Vysledek.Beh);
}

void Test_Ulozit(const TZadaniTestu& zadani)
{
    history::Result<history::Database> db = history::Database::open(zadani.Historie);
    if (!db.ok())
    {
        Vysledek.ChybaHistorie = db.error;
        return;
    }
    const history::Result<std::int64_t> ulozeno = db.value->store(Vysledek.Beh);
    if (!ulozeno.ok())
        Vysledek.ChybaHistorie = ulozeno.error;
    history::Result<std::vector<history::StoredRun>> behy =
        db.value->runsBySerial(Test_Serial(Vysledek.Beh.module), TEST_HISTORIE_RADKU);
    if (behy.ok())
        Vysledek.Historie = std::move(*behy.value);
    else if (Vysledek.ChybaHistorie.empty())
        Vysledek.ChybaHistorie = behy.error;
}

std::string Test_Serial(const autotest::ModuleIdentity& modul)
{
    return report::moduleSerial(modul.serial, modul.usbSerial);
}

history::Result<std::vector<history::StoredRun>> Test_Historie(const std::filesystem::path& soubor,
                                                               const std::string& serial, int radku)
{
    std::error_code ec;
    if (!std::filesystem::exists(soubor, ec))
        return {std::vector<history::StoredRun>{}, {}};
    history::Result<history::Database> db = history::Database::open(soubor);
    if (!db.ok())
        return {std::nullopt, db.error};
    return db.value->runsBySerial(serial, radku);
}

int Test_Pokus(const std::filesystem::path& soubor, const std::string& serial)
{
    const history::Result<std::vector<history::StoredRun>> behy = Test_Historie(soubor, serial, 0);
    return behy.ok() ? static_cast<int>(behy.value->size()) + 1 : 1;
}

void Test_Reset()
{
    PozadavekTestu = false;
    ZastavitTest = false;
    ZadaniTestu = TZadaniTestu{};
    Vysledek = TVysledekTestu{};
    ChybaSpojeni.clear();
}

void Test_Predat(TVysledekTestu vysledek)
{
    Vysledek = std::move(vysledek);
    ChybaSpojeni = SelhaniSpojeni(Vysledek.Beh);
}
