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
    volby.cancelRequested = zrusit;
    volby.progress = prubeh;
    // A disconnect or close waits for the run: a module that stopped answering must cost it one
    // reply wait, not one for each safe-state write.
    volby.briefSafeState = true;
    Vysledek = TVysledekTestu{};
    Vysledek.Cislo = zadani.Cislo;
    Vysledek.Beh = autotest::runTest(zadani.Plan, zadani.Modul, volby);
    const autotest::RunResult& b = Vysledek.Beh;
    ChybaSpojeni = !b.linkFailure.empty() ? b.linkFailure
                   : !b.safeState         ? b.safeStateFailure
                                          : std::string();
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
                                                               const std::string& serial)
{
    std::error_code ec;
    if (!std::filesystem::exists(soubor, ec))
        return {std::vector<history::StoredRun>{}, {}};
    history::Result<history::Database> db = history::Database::open(soubor);
    if (!db.ok())
        return {std::nullopt, db.error};
    return db.value->runsBySerial(serial, TEST_HISTORIE_RADKU);
}

void Test_Reset()
{
    PozadavekTestu = false;
    ZastavitTest = false;
    ZadaniTestu = TZadaniTestu{};
    Vysledek = TVysledekTestu{};
    ChybaSpojeni.clear();
}
