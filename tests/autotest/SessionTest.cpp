// Opening a module for the automatic test: which module a selector picks, and every way the
// search, the open and the identification can fail, each leaving nothing open.
#include "autotest/Session.h"
#include "support/SimFixture.h"

#include <gtest/gtest.h>

namespace
{

using autotest::SessionError;

// The fixture holds one session, which the tests open against simulated modules and compare with
// what its module() and identity() return. The teardown closes the session before it counts the
// simulator's open handles, so a handle that close() does not give back fails the test that opened
// it. The failure table runs on a fresh simulator per row instead, and hands the provider back to
// the fixture's own one afterwards.
class Session : public testbed::SimFixture
{
protected:
    autotest::Session session;

    void TearDown() override
    {
        session.close();
        EXPECT_EQ(simulator.openHandles(), 0);
        SimFixture::TearDown();
    }
};

TEST_F(Session, SelectorPicksByListedSerialUsbSerialOrIndex)
{
    simulator.loadAdapterSet();
    struct Case
    {
        const char* selector;
        const char* usbSerial;
    };
    // An empty selector and index 0 pick the same first module. "2" is taken as a zero-based
    // index, while "307731" is matched as a serial number.
    const Case cases[] = {{"", "312345A"},
                          {"307731", "307731A"},
                          {"318808A", "318808A"},
                          {"0", "312345A"},
                          {"2", "318808A"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.selector);
        std::string message;
        ASSERT_EQ(session.open(c.selector, message), SessionError::None) << message;
        EXPECT_TRUE(session.isOpen());
        EXPECT_EQ(session.identity().usbSerial, c.usbSerial);
        EXPECT_EQ(session.module().serial + "A", c.usbSerial);
        // Only the leading characters are compared, because the two sources differ in what
        // follows: "VORN-7240 A" in the USB description and a padded text from the module agree in
        // their first nine characters.
        EXPECT_EQ(session.identity().serial.substr(0, 6), session.module().serial);
        EXPECT_EQ(session.identity().type.substr(0, 9),
                  session.module().usbDescription.substr(0, 9));
        EXPECT_TRUE(session.identity().decoded.running.value_or(false));
        // The loop never closes the session, so a count of one also shows that opening again
        // released the module of the previous row.
        EXPECT_EQ(simulator.openHandles(), 1);
    }
    session.close();
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(simulator.openHandles(), 0);
}

TEST_F(Session, ListsTheModulesAsTheWindowDoes)
{
    simulator.loadAdapterSet();
    SessionError error{};
    std::string message;
    const auto found = autotest::findModules(error, message);
    EXPECT_EQ(error, SessionError::None);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].listText, "VORN-7241  S/N 312345");
    EXPECT_EQ(found[1].usbDescription, "VORN-7240 A");
    EXPECT_EQ(found[2].index, 2);
}

TEST_F(Session, FailuresNameTheirCauseAndLeaveNothingOpen)
{
    struct Case
    {
        const char* what;
        bool modules;
        std::optional<sim::Fault> fault;
        // How many chances to strike the fault lets pass. NoReply with 0 hits the hello and counts
        // as a failed open; with 2 it strikes later and counts as a failed identification.
        unsigned skip;
        const char* selector;
        SessionError error;
        const char* message;
    };
    const Case cases[] = {
        {"no module", false, {}, 0, "", SessionError::NoModule, "Nenalezen USB modul"},
        {"library", true, sim::Fault::DeviceListFails, 0, "", SessionError::Library,
         "Chyba přístupu ke knihovně FTD2XX.dll"},
        {"unknown serial",
         true,
         {},
         0,
         "399999",
         SessionError::NotFound,
         "Modul \"399999\" nenalezen"},
        {"index beyond the list",
         true,
         {},
         0,
         "3",
         SessionError::NotFound,
         "Modul \"3\" nenalezen"},
        {"open", true, sim::Fault::OpenFails, 0, "", SessionError::Open,
         "Chyba připojení vybraného modulu"},
        {"hello", true, sim::Fault::NoReply, 0, "", SessionError::Open,
         "Chyba připojení vybraného modulu"},
        {"identification", true, sim::Fault::BadChecksum, 1, "", SessionError::Identification,
         "Chyba čtení identifikace zařízení"},
        {"identification text", true, sim::Fault::NoReply, 2, "", SessionError::Identification,
         "Chyba čtení identifikace zařízení"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        sim::Simulator s;
        if (c.modules)
            s.loadAdapterSet();
        sim::install(s);
        if (c.fault)
            s.armFault(*c.fault, c.skip);
        std::string message;
        EXPECT_EQ(session.open(c.selector, message), c.error);
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(session.isOpen());
        EXPECT_EQ(s.openHandles(), 0);
        // The local simulator ends with this iteration, so the provider must point back at the
        // fixture's before then. The checks above are EXPECTs, which do not return early and skip
        // this line.
        sim::install(simulator);
    }
}

} // namespace
