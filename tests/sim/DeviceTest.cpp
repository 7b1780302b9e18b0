// The device list, handles and their bookkeeping, as the driver library shows them.
#include "SimTestBed.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace
{

using namespace simtest;

// What one list query gave back. The status starts as an error, so a Detail that was never filled
// in does not pass for a good one.
struct Detail
{
    TD2XX_Status status = D2XX_OTHER_ERROR;
    std::uint32_t flags = 0;
    std::string serial;
    std::string description;
    TD2XX_Handle handle = nullptr;
};

class SimDevices : public SimTest
{
protected:
    // Reads the list as deviceCount() last took it and does not refresh it. The snapshot test
    // needs this, and other tests must call deviceCount() after a change before they look here.
    Detail detail(std::uint32_t index)
    {
        Detail d;
        std::uint32_t type = 0, id = 0, loc = 0;
        // The extra zeroed byte ends a text that fills its whole field, since the driver call adds
        // no NUL then.
        char serial[16 + 1] = {};
        char description[64 + 1] = {};
        d.status = d2xx.GetDeviceInfoDetail(index, &d.flags, &type, &id, &loc, serial, description,
                                            &d.handle);
        d.serial = serial;
        d.description = description;
        return d;
    }
};

TEST_F(SimDevices, ListShowsBothChannelsOfEachModuleAndForeignDevicesInOrder)
{
    addModule("312345", "VORN-7241");
    simulator.addForeign({"FT4XJ2QA", "USB Serial Converter", 0x2});
    sim::ModuleSpec second;
    second.serial = "307731";
    second.description = "VORN-7240";
    second.flags = 0x2;
    simulator.addModule(second);

    struct Expected
    {
        const char* serial;
        const char* description;
        std::uint32_t flags;
    };
    // Entries follow the order of adding. A module takes two places, A before B, and both carry
    // the flags of its spec; a foreign device takes one place and keeps its serial as it is. That
    // makes 2 + 1 + 2 entries, so index 5 is the first one past the end.
    const Expected expected[] = {
        {"312345A", "VORN-7241 A", 0},           {"312345B", "VORN-7241 B", 0},
        {"FT4XJ2QA", "USB Serial Converter", 2}, {"307731A", "VORN-7240 A", 2},
        {"307731B", "VORN-7240 B", 2},
    };
    ASSERT_EQ(deviceCount(), std::size(expected));
    for (std::uint32_t k = 0; k < std::size(expected); ++k)
    {
        SCOPED_TRACE(k);
        const Detail d = detail(k);
        EXPECT_EQ(d.status, D2XX_OK);
        EXPECT_EQ(d.serial, expected[k].serial);
        EXPECT_EQ(d.description, expected[k].description);
        EXPECT_EQ(d.flags, expected[k].flags);
        EXPECT_EQ(d.handle, nullptr) << "nothing is open";
    }
    EXPECT_EQ(detail(5).status, D2XX_DEVICE_NOT_FOUND);
}

TEST_F(SimDevices, TextsFillTheirFieldsAndNeverRunPastThem)
{
    struct Case
    {
        const char* name;
        std::string serial;      // of the module, before the channel letter
        std::string description; // likewise
        bool terminated;
    };
    // The channel suffix counts towards the field. 15 characters and "A" fill the 16 bytes of the
    // serial, 62 and " A" the 64 of the description. In the last case 21 and 72 characters are cut
    // at the field's end, which drops the channel letter as well.
    const Case cases[] = {
        {"short texts end with NUL", "312345", "VORN-7241", true},
        {"full fields carry no NUL", std::string(15, '3'), std::string(62, 'D'), false},
        {"longer texts are cut", std::string(20, '3'), std::string(70, 'D'), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own simulator so that its module is at index 0. It replaces the
        // fixture's simulator behind the driver table until the end of the test.
        sim::Simulator own;
        sim::ModuleSpec setup;
        setup.serial = c.serial;
        setup.description = c.description;
        own.addModule(setup);
        sim::install(own);

        std::uint32_t n = 0;
        ASSERT_EQ(d2xx.CreateDeviceInfoList(&n), D2XX_OK);
        // Both buffers are eight bytes longer than their fields and filled with 0x7E. Bytes 16 to
        // 23 and 64 to 71 must still hold that value after the call, which shows that nothing was
        // written past the fields.
        std::array<char, 24> serial;
        std::array<char, 72> description;
        serial.fill('\x7E');
        description.fill('\x7E');
        std::uint32_t flags = 0, type = 0, id = 0, loc = 0;
        TD2XX_Handle handle = nullptr;
        ASSERT_EQ(d2xx.GetDeviceInfoDetail(0, &flags, &type, &id, &loc, serial.data(),
                                           description.data(), &handle),
                  D2XX_OK);

        const std::string fullSerial = c.serial + "A";
        const std::string fullDescription = c.description + " A";
        const std::size_t serialLength = std::min<std::size_t>(fullSerial.size(), 16);
        const std::size_t descriptionLength = std::min<std::size_t>(fullDescription.size(), 64);
        // The text is built from an explicit length, because a full field has no NUL to stop at.
        EXPECT_EQ(std::string(serial.data(), serialLength), fullSerial.substr(0, 16));
        EXPECT_EQ(std::string(description.data(), descriptionLength),
                  fullDescription.substr(0, 64));
        if (c.terminated)
        {
            EXPECT_EQ(serial[serialLength], '\0');
            EXPECT_EQ(description[descriptionLength], '\0');
        }
        EXPECT_TRUE(
            std::all_of(serial.begin() + 16, serial.end(), [](char ch) { return ch == '\x7E'; }))
            << "wrote past the 16-byte serial field";
        EXPECT_TRUE(std::all_of(description.begin() + 64, description.end(),
                                [](char ch) { return ch == '\x7E'; }))
            << "wrote past the 64-byte description field";
    }
    // The last simulator of the loop is gone by now, so the fixture's own has to go back behind
    // the table.
    sim::install(simulator);
}

TEST_F(SimDevices, ListIsASnapshotThatShowsOpenDevices)
{
    addModule();
    ASSERT_EQ(deviceCount(), 2u);
    const TD2XX_Handle h = open(0);
    EXPECT_EQ(detail(0).handle, nullptr) << "the list was taken before the open";

    ASSERT_EQ(deviceCount(), 2u);
    // Only a new list shows the handle and the opened bit. The bit is tested under a mask, leaving
    // the other flags out of the check.
    const Detail d = detail(0);
    EXPECT_EQ(d.handle, h);
    EXPECT_EQ(d.flags & 0x1, 0x1u) << "opened bit";
    EXPECT_EQ(detail(1).handle, nullptr) << "channel B stays closed";
}

TEST_F(SimDevices, OpenGivesFreshHandlesAndRefusesASecondOpenOfOneDevice)
{
    addModule("312345");
    addModule("307731");
    ASSERT_EQ(deviceCount(), 4u);
    std::set<TD2XX_Handle> seen;
    for (int k = 0; k < 4; ++k)
    {
        const TD2XX_Handle h = open(k);
        EXPECT_NE(h, nullptr);
        EXPECT_NE(h, D2XX_NEPLATNY_HANDLE);
        seen.insert(h);
    }
    // A repeated handle would leave fewer than four in the set, so this is the check that they
    // differ.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(simulator.openHandles(), 4);

    // Device 0 is still open, which is a different error from an index outside the list. With four
    // devices, 4 and -1 are the nearest indexes on either side of the valid range.
    TD2XX_Handle again = nullptr;
    EXPECT_EQ(d2xx.Open(0, &again), D2XX_DEVICE_NOT_OPENED);
    EXPECT_EQ(d2xx.Open(4, &again), D2XX_DEVICE_NOT_FOUND);
    EXPECT_EQ(d2xx.Open(-1, &again), D2XX_DEVICE_NOT_FOUND);

    for (const TD2XX_Handle h : seen)
        EXPECT_EQ(d2xx.Close(h), D2XX_OK);
    EXPECT_EQ(simulator.openHandles(), 0);
    const TD2XX_Handle reopened = open(0);
    // The set still holds the four handles closed above, so the new one is compared with every
    // handle given out before.
    EXPECT_EQ(seen.count(reopened), 0u) << "a handle is never handed out twice";
    // Four opens in the loop and one after the closes; the three refused ones do not count.
    EXPECT_EQ(simulator.opensTotal(), 5);
}

TEST_F(SimDevices, VersionsAndFlowControl)
{
    addModule();
    std::uint32_t word = 0;
    ASSERT_EQ(d2xx.GetLibraryVersion(&word), D2XX_OK);
    EXPECT_EQ(word, 0x00030211u);
    // A version set on the simulator shows at the next query, also on a handle that was opened
    // before the change, as the driver version below shows.
    simulator.setLibraryVersion(0x00031211);
    ASSERT_EQ(d2xx.GetLibraryVersion(&word), D2XX_OK);
    EXPECT_EQ(word, 0x00031211u);

    deviceCount();
    const TD2XX_Handle h = open(0);
    ASSERT_EQ(d2xx.GetDriverVersion(h, &word), D2XX_OK);
    EXPECT_EQ(word, 0x00020C05u);
    simulator.setDriverVersion(0x00020805);
    ASSERT_EQ(d2xx.GetDriverVersion(h, &word), D2XX_OK);
    EXPECT_EQ(word, 0x00020805u);

    ASSERT_EQ(d2xx.SetFlowControl(h, D2XX_FLOW_RTS_CTS, 0x11, 0x13), D2XX_OK);
    const auto calls = simulator.flowControlCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The record names the channel, not just the module: the serial includes the letter A.
    EXPECT_EQ(calls[0].serial, "312345A");
    EXPECT_EQ(calls[0].mode, D2XX_FLOW_RTS_CTS);
    EXPECT_EQ(calls[0].xon, 0x11);
    EXPECT_EQ(calls[0].xoff, 0x13);
}

TEST_F(SimDevices, ChannelBAndForeignDevicesSwallowWhatTheyAreSent)
{
    addModule();
    simulator.addForeign({"FT4XJ2QA", "USB Serial Converter", 0});
    ASSERT_EQ(deviceCount(), 3u);
    // Index 1 is channel B of the module and index 2 the foreign device.
    for (const int k : {1, 2})
    {
        SCOPED_TRACE(k);
        const TD2XX_Handle h = open(k);
        send(h, request(0x10, {0xEB}));
        // Channel A answers this request, so two seconds leave time for a reply to show up if one
        // had been made.
        Clock::advance(2000);
        EXPECT_EQ(queued(h), 0u);
        std::uint8_t buffer[8];
        // Starts at a value that Read has to overwrite, so the zero checked below must come from
        // the call.
        std::uint32_t got = 99;
        EXPECT_EQ(d2xx.Read(h, buffer, sizeof buffer, &got), D2XX_OK);
        EXPECT_EQ(got, 0u);
    }
    // The logs of module 0 stay empty although its channel B was written to: they hold only what
    // channel A receives.
    EXPECT_TRUE(simulator.requests(0).empty());
    EXPECT_TRUE(simulator.writes(0).empty());
}

// Every call that takes a handle, with a harmless argument set.
struct HandleCall
{
    // The driver's own name for the call. The tests look for it in the text of a closed-handle
    // record, so a new entry must use the name the simulator records.
    const char* name;
    // The lambdas capture nothing and so convert to a plain function pointer; table and handle
    // come in as arguments.
    TD2XX_Status (*call)(const TD2XX&, TD2XX_Handle);
};
const HandleCall kHandleCalls[] = {
    {"FT_GetDriverVersion",
     [](const TD2XX& t, TD2XX_Handle h)
     {
         std::uint32_t v = 0;
         return t.GetDriverVersion(h, &v);
     }},
    {"FT_SetFlowControl", [](const TD2XX& t, TD2XX_Handle h)
     { return t.SetFlowControl(h, D2XX_FLOW_RTS_CTS, 0x11, 0x13); }},
    {"FT_Write",
     [](const TD2XX& t, TD2XX_Handle h)
     {
         Bytes hello = request(0x10, {0xEB});
         std::uint32_t n = 0;
         return t.Write(h, hello.data(), static_cast<std::uint32_t>(hello.size()), &n);
     }},
    {"FT_GetQueueStatus",
     [](const TD2XX& t, TD2XX_Handle h)
     {
         std::uint32_t n = 0;
         return t.GetQueueStatus(h, &n);
     }},
    {"FT_Read",
     [](const TD2XX& t, TD2XX_Handle h)
     {
         std::uint8_t b[4];
         std::uint32_t n = 0;
         return t.Read(h, b, sizeof b, &n);
     }},
    {"FT_Close", [](const TD2XX& t, TD2XX_Handle h) { return t.Close(h); }},
};

TEST_F(SimDevices, CallsOnClosedOrUnknownHandlesFailAndAreRecorded)
{
    addModule();
    deviceCount();
    const TD2XX_Handle closed = open(0);
    ASSERT_EQ(d2xx.Close(closed), D2XX_OK);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle value no open gave out
    const TD2XX_Handle unknown = reinterpret_cast<TD2XX_Handle>(std::uintptr_t{0x1234});

    // Counts up with every call, so each one must add exactly one record. Three handles and six
    // calls end at 18.
    std::size_t expected = 0;
    for (const TD2XX_Handle h : {closed, unknown, TD2XX_Handle{nullptr}})
        for (const auto& c : kHandleCalls)
        {
            SCOPED_TRACE(c.name);
            EXPECT_NE(c.call(d2xx, h), D2XX_OK);
            // The record is made even though the call itself failed, and the newest one is at the
            // back.
            const auto records = simulator.closedHandleCalls();
            ASSERT_EQ(records.size(), ++expected);
            EXPECT_NE(records.back().find(c.name), std::string::npos) << records.back();
        }
    EXPECT_TRUE(simulator.overlaps().empty());
}

TEST_F(SimDevices, UnplugTakesBothChannelsAwayAndKillsTheirHandles)
{
    addModule("312345");
    addModule("307731");
    ASSERT_EQ(deviceCount(), 4u);
    const TD2XX_Handle a = open(0);
    const TD2XX_Handle b = open(1);

    // unplug() and replug() count modules, not devices in the list: module 0 is the pair at
    // indexes 0 and 1.
    simulator.unplug(0);
    ASSERT_EQ(deviceCount(), 2u);
    const Detail first = detail(0);
    EXPECT_EQ(first.serial, "307731A") << "the other module moves up";
    for (const TD2XX_Handle h : {a, b})
        for (const auto& c : kHandleCalls)
        {
            // Close is left out because it would release the handles, and the open count and the
            // dead handle are still needed below.
            if (std::strcmp(c.name, "FT_Close") != 0)
            {
                EXPECT_EQ(c.call(d2xx, h), D2XX_IO_ERROR) << c.name;
            }
        }
    EXPECT_TRUE(simulator.closedHandleCalls().empty()) << "a dead handle is not a closed one";
    EXPECT_EQ(simulator.openHandles(), 2) << "until the host closes them";

    simulator.replug(0);
    ASSERT_EQ(deviceCount(), 4u);
    EXPECT_EQ(detail(0).handle, nullptr) << "back, and closed";
    std::uint32_t n = 0;
    EXPECT_EQ(d2xx.GetQueueStatus(a, &n), D2XX_IO_ERROR) << "the old handle stays dead";
    // The module can be opened again while both dead handles are still held, and it answers on the
    // new one.
    const TD2XX_Handle fresh = open(0);
    EXPECT_EQ(exchange(fresh, request(0x10, {0xEB})), reply(0x10, {}));

    // Closing a dead handle reports an error but still gives it up: two dead ones and the fresh
    // one make three, and one is left.
    EXPECT_EQ(d2xx.Close(a), D2XX_IO_ERROR);
    EXPECT_EQ(d2xx.Close(b), D2XX_IO_ERROR);
    EXPECT_EQ(simulator.openHandles(), 1);
    EXPECT_TRUE(simulator.closedHandleCalls().empty());
}

TEST_F(SimDevices, RecordingCanBeSwitchedOff)
{
    addModule();
    deviceCount();
    const TD2XX_Handle h = open(0);
    simulator.setRecording(false);
    EXPECT_EQ(exchange(h, request(0x10, registerWriteBody(0, {0x81}))), reply(0x10, {}));
    EXPECT_TRUE(simulator.requests(0).empty());
    EXPECT_TRUE(simulator.writes(0).empty());
    // The write took effect, so recording touches only the logs and not what the module does with
    // a request.
    EXPECT_EQ(simulator.doutLatch(0), 0x81) << "the module still works";
    simulator.setRecording(true);
    exchange(h, request(0x11, {0xEB}));
    // One entry each: the exchange made while recording was off is not added afterwards.
    EXPECT_EQ(simulator.requests(0).size(), 1u);
    EXPECT_EQ(simulator.writes(0).size(), 1u);
}

TEST_F(SimDevices, CloseEmptiesTheReceiveQueue)
{
    addModule();
    deviceCount();
    const TD2XX_Handle h = open(0);
    send(h, request(0x10, {0xEB}));
    ASSERT_EQ(d2xx.Close(h), D2XX_OK);
    // The reply to a request sent before the close must not reach the next handle on the same
    // device.
    EXPECT_EQ(queued(open(0)), 0u);
}

TEST_F(SimDevices, InstallPutsTheTableBehindTheToolsPointer)
{
    addModule();
    EXPECT_EQ(D2XX, &sim::Simulator::api());
    std::uint32_t n = 0;
    EXPECT_EQ(D2XX->CreateDeviceInfoList(&n), D2XX_OK);
    EXPECT_EQ(n, 2u);

    sim::uninstall();
    // The global pointer falls back to D2XX_Nedostupna, while d2xx still refers to the simulator's
    // table, which now has to fail by itself.
    EXPECT_EQ(D2XX, &D2XX_Nedostupna);
    EXPECT_NE(d2xx.CreateDeviceInfoList(&n), D2XX_OK) << "no simulator behind the table";

    {
        // Goes out of scope without uninstall(), so the check after the block depends on the
        // destructor alone. The count of zero inside shows that calls reach this empty simulator
        // and not the fixture's.
        sim::Simulator shortLived;
        sim::install(shortLived);
        EXPECT_EQ(d2xx.CreateDeviceInfoList(&n), D2XX_OK);
        EXPECT_EQ(n, 0u);
    }
    EXPECT_NE(d2xx.CreateDeviceInfoList(&n), D2XX_OK) << "its destruction took it out of service";
    sim::install(simulator);
}

} // namespace
