// `vorn7240 test` on the standard test adapter with libftdi1 in place of the D2XX library: the
// modules sit behind emulated FT2232H chips, and the command runs unchanged.
#include "cli/CliFixture.h"
#include "link/D2XX_Ftdi.h"
#include "usb/BezPrav.h"
#include "usb/EmulovanyCip.h"

#include <filesystem>
#include <memory>

namespace
{

namespace fs = std::filesystem;

// Puts the emulated chips under the command before each test and takes them away after; the tests
// then call run() as they would on any other library.
class UsbTestCommand : public clitest::CliFixture
{
protected:
    std::unique_ptr<usbemu::EmulovanyCip> cip;
    fs::path folder;

    void SetUp() override
    {
        CliFixture::SetUp();
        // The chips need the simulator in service when they are built, so this comes before cip is
        // made.
        sim::makeCurrent(&simulator);
        simulator.resetLiveTime();
        cip = std::make_unique<usbemu::EmulovanyCip>(simulator);
        // The command gets no simulator of its own; loading, unloading and error texts go through
        // the libftdi functions below.
        environment.simulator = nullptr;
        environment.loadLibrary = [] { return D2XX_NactiFtdi(); };
        environment.unloadLibrary = [] { D2XX_UvolnitFtdi(); };
        environment.libraryNote = [] { return D2XX_FtdiPosledniChyba(); };
        // Named after the running test, so that tests do not share a folder; leftovers of an
        // aborted run are cleared first.
        folder = fs::path(::testing::TempDir()) /
                 (std::string("vorn7240-usb-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // Reverse of SetUp: the chips go while their simulator is still in service.
        cip.reset();
        sim::makeCurrent(nullptr);
        fs::remove_all(folder);
        CliFixture::TearDown();
    }
};

TEST_F(UsbTestCommand, VerdictOfEachAdapterModuleAsOnTheDeviceLibrary)
{
    struct Pripad
    {
        const char* modul;
        int kod;
        const char* verdikt;
    };
    const Pripad pripady[] = {
        {"312345", cli::kExitSuccess, "PASS"},
        {"307731", cli::kExitSuccess, "PASS"},
        {"318808", cli::kExitFail, "FAIL"},
    };
    // One database serves all three runs, so the later ones find it already there.
    const std::string db = (folder / "history.db").string();
    for (const Pripad& p : pripady)
    {
        SCOPED_TRACE(p.modul);
        const clitest::Outcome r = run({"--json", "--module", p.modul, "test", "--db", db});
        EXPECT_EQ(r.code, p.kod) << r.err;
        const nlohmann::json j = r.json();
        EXPECT_EQ(j["verdict"], p.verdikt);
        // The reported serial carries the channel letter: module 312345 gives 312345A.
        EXPECT_EQ(j["module"]["usb_serial"], std::string(p.modul) + "A");
    }
}

TEST_F(UsbTestCommand, ModuleWithoutPermissionIsExplained)
{
    // Every module is closed, since a single one left open could still be listed.
    for (int m = 0; m < simulator.moduleCount(); ++m)
        cip->NastavitPristup(m, false);
    clitest::Outcome r;
    {
        // Lives for the run only and is gone before the checks and TearDown.
        const usbemu::BezPrav bezPrav;
        r = run({"list"});
    }
    EXPECT_EQ(r.code, cli::kExitNoModule);
    // The exit code alone would not tell a denied module from an empty bus; the message must name
    // the group.
    EXPECT_NE(r.err.find("plugdev"), std::string::npos) << r.err;
}

} // namespace
