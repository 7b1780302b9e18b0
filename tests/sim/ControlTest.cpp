// What a control panel changes on a running simulator: each module's latency, inputs and their
// sources, Device Status, faults armed for a command or until cleared, the armed list, and the
// traffic ring it watches.
#include "SimTestBed.h"

#include "sim/Faults.h"
#include "sim/Traffic.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace
{

using namespace simtest;
using sim::AinSource;
using sim::CommandKind;
using sim::DigitalSource;
using sim::Fault;
using sim::FaultArming;

// Changes settings and arms faults on a simulator that already has an open channel, then checks
// the effect through D2XX calls and through what settings(), armedFaults() and traffic() report.
// SimControl gives its module constant live sources, so a sample tells which source it came from.
// Its tests send mostly through ask(), which steps the sequence number, while readRegister() and
// sampleVolts() decode the replies. Tests of FaultPlan and TrafficRing work on those classes
// directly, without a module.
constexpr std::uint8_t kDin = 1;
constexpr std::uint8_t kXdin = 15;
constexpr std::uint8_t kAout0 = 16;
constexpr std::uint8_t kAinConfig = 176;
constexpr std::uint8_t kControl = 216;
constexpr std::uint8_t kCapture = 222;

// Live sources that give values no test sets by hand.
constexpr double kLiveVolts = 7.5;
constexpr std::uint8_t kLiveDin = 0xA5;

// One module with live sources on every input, channel A open.
class SimControl : public SimTest
{
protected:
    // Open from SetUp() on. Tests that unplug the module close it themselves and expect
    // D2XX_IO_ERROR.
    TD2XX_Handle h = nullptr;
    // ask() steps this before use, so the first request carries 0x10. The traffic test relies on
    // that when it works out the sequence of each record.
    std::uint8_t seq = 0x1F;

    void SetUp() override
    {
        SimTest::SetUp();
        sim::ModuleSpec m;
        m.ainSource = [](int, double) { return kLiveVolts; };
        m.dinSource = [](double) { return kLiveDin; };
        m.xdinSource = [](double) { return std::uint8_t{1}; };
        simulator.addModule(m);
        deviceCount();
        h = open(0);
    }

    // Returns the whole reply frame, not just its data, so that a test can compare it with
    // reply(seq, data). After the call seq still holds the number that was sent.
    Bytes ask(const Bytes& body)
    {
        seq = static_cast<std::uint8_t>(0x10 | ((seq + 1) & 0x0F));
        return exchange(h, request(seq, body));
    }

    std::uint8_t readRegister(std::uint8_t a)
    {
        const Bytes d = dataOf(ask(registerReadBody(a, 1)));
        return d.empty() ? 0xEE : d[0];
    }

    // One 24-bit sample of `channel` on +-10 V, in volts.
    double sampleVolts(int channel)
    {
        // One configuration byte per channel, counted from channel 0. The channels below the
        // wanted one get 0x00, so that the first three bytes in the FIFO are the wanted sample:
        // channel 1 is set up with {0x00, 0x81}.
        Bytes config(static_cast<std::size_t>(channel) + 1, 0x00);
        config.back() = 0x81;
        ask(registerWriteBody(kAinConfig, config));
        ask(registerWriteBody(kControl, {5}));
        ask(registerWriteBody(kCapture, {0}));
        const Bytes s = dataOf(ask(fifoReadBody(kCapture, 3)));
        if (s.size() != 3)
            return std::nan("");
        const double code = s[0] | (s[1] << 8) | (s[2] << 16);
        // One code is about 1.2 microvolts, so the tolerance of 1e-5 used by the tests is roughly
        // eight codes.
        return (code - 8388608.0) / 8388607.0 * 10.0;
    }

    // Polls until the reply is there; the tick it became visible at.
    std::uint32_t replyVisibleAt(std::uint32_t limitMs)
    {
        const std::uint32_t from = Clock::now;
        while (queued(h) == 0 && Clock::now - from < limitMs)
            Clock::advance(1);
        // This is the time passed since the call, not an absolute tick. When no reply comes the
        // loop stops at limitMs and that is the result.
        return Clock::now - from;
    }
};

TEST_F(SimControl, ModuleLatencyTakesThePlaceOfTheSimulatorsUntilCleared)
{
    simulator.setLatencyMs(1);
    simulator.setLatencyMs(0, 16);
    EXPECT_EQ(simulator.settings(0).latencyMs, 16u);
    send(h, request(0x10, {0xEB}));
    EXPECT_EQ(replyVisibleAt(100), 16u);
    // Takes the first reply off the queue; otherwise the second poll would find it at once and
    // report 0.
    readAll(h);

    simulator.clearModuleLatency(0);
    EXPECT_EQ(simulator.settings(0).latencyMs, 1u);
    send(h, request(0x11, {0xEB}));
    EXPECT_EQ(replyVisibleAt(100), 1u);
}

TEST_F(SimControl, AnalogInputsTakeTheirVoltageFromTheChosenSource)
{
    // Storing a voltage does not switch the source: the value waits until ByHand is chosen.
    simulator.setAinVolts(0, 1, -2.5);
    EXPECT_NEAR(sampleVolts(1), kLiveVolts, 1e-5) << "live source first";

    simulator.setAinSource(0, 1, AinSource::ByHand);
    EXPECT_NEAR(sampleVolts(1), -2.5, 1e-5);
    EXPECT_NEAR(sampleVolts(0), kLiveVolts, 1e-5) << "the other channels stay live";

    // AOUT0 at code 0xC000: +5 V.
    ask(registerWriteBody(kAout0, {0x00, 0xC0}));
    simulator.setAinSource(0, 1, AinSource::Aout0);
    EXPECT_NEAR(sampleVolts(1), 5.0, 1e-5);
    simulator.setAinSource(0, 1, AinSource::Aout1);
    // Only AOUT0 was written. Code 0 is the bottom of the output range, (0 - 32768) * 20 / 65536 =
    // -10 V, not 0 V.
    EXPECT_NEAR(sampleVolts(1), -10.0, 1e-5) << "AOUT1 still at code 0";

    simulator.setAinSource(0, 1, AinSource::Live);
    EXPECT_NEAR(sampleVolts(1), kLiveVolts, 1e-5);
    EXPECT_EQ(simulator.settings(0).ainSource[1], AinSource::Live);
}

TEST_F(SimControl, InputNoiseSpreadsTheSamplesAroundTheVoltage)
{
    simulator.setAinSource(0, 0, AinSource::ByHand);
    simulator.setAinVolts(0, 0, 1.0);
    simulator.setAinNoise(0, 0, 0.01);
    double sum = 0, squares = 0;
    constexpr int kSamples = 200;
    for (int i = 0; i < kSamples; ++i)
    {
        // Summing deviations from the set voltage makes the mean below the error itself, with 0
        // expected.
        const double v = sampleVolts(0) - 1.0;
        sum += v;
        squares += v * v;
    }
    const double mean = sum / kSamples;
    // The variance is the mean square less the square of the mean. For independent noise of 0.01
    // V, 200 samples leave an uncertainty of about 0.0007 on the mean and 0.0005 on sigma, so both
    // tolerances are around four times that.
    const double sigma = std::sqrt(squares / kSamples - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.003);
    EXPECT_NEAR(sigma, 0.01, 0.002);

    simulator.setAinNoise(0, 0, 0.0);
    EXPECT_NEAR(sampleVolts(0), 1.0, 1e-5);
    // A negative, an undefined and an infinite noise level are all refused.
    for (const double bad : {-0.001, std::nan(""), HUGE_VAL})
        EXPECT_THROW(simulator.setAinNoise(0, 0, bad), std::invalid_argument) << bad;
    // Channels run from 0 to 15, so 16 is the first number out of range.
    EXPECT_THROW(simulator.setAinSource(0, 16, AinSource::ByHand), std::out_of_range);
}

TEST_F(SimControl, DigitalInputsTakeTheirValueFromTheChosenSource)
{
    // The values by hand are set before the loop, yet the first case must still read the live
    // ones.
    simulator.setDin(0, 0x3C);
    simulator.setXdin(0, 0);
    ask(registerWriteBody(0, {0x81})); // DOUT latch
    struct Case
    {
        DigitalSource din;
        DigitalSource xdin;
        std::uint8_t expectedDin;
        std::uint8_t expectedXdin;
    };
    const Case cases[] = {
        {DigitalSource::Live, DigitalSource::Live, kLiveDin, 1},
        {DigitalSource::ByHand, DigitalSource::ByHand, 0x3C, 0},
        {DigitalSource::DoutLoopback, DigitalSource::Live, 0x81, 1},
    };
    for (const Case& c : cases)
    {
        simulator.setDinSource(0, c.din);
        simulator.setXdinSource(0, c.xdin);
        EXPECT_EQ(readRegister(kDin), c.expectedDin);
        EXPECT_EQ(readRegister(kXdin), c.expectedXdin);
        const sim::ModuleSettings s = simulator.settings(0);
        EXPECT_EQ(s.dinSource, c.din);
        EXPECT_EQ(s.xdinSource, c.xdin);
    }
    // XDIN can be live or by hand, but has no outputs to follow.
    EXPECT_THROW(simulator.setXdinSource(0, DigitalSource::DoutLoopback), std::invalid_argument);
}

TEST_F(SimControl, DeviceStatusIsTheIdentificationsLastField)
{
    sim::ModuleSpec m;
    // Filling all fields with x makes any write outside the last 16 bytes visible.
    m.identification.fill('x');
    simulator.setIdentification(0, m.identification);
    struct Case
    {
        std::string text;
        std::string field;
    };
    // The field is 16 characters: shorter text is padded with blanks, so old text cannot show
    // through, and longer text is cut, here from 20 characters to 16.
    const Case cases[] = {
        {"11300F", "11300F          "},
        {"", "                "},
        {"0123456789ABCDEFGHIJ", "0123456789ABCDEF"},
    };
    for (const Case& c : cases)
    {
        simulator.setDeviceStatus(0, c.text);
        const Bytes id = dataOf(ask({0xE1}));
        ASSERT_EQ(id.size(), 128u);
        EXPECT_EQ(std::string(id.begin() + 112, id.end()), c.field);
        EXPECT_EQ(std::string(id.begin(), id.begin() + 112), std::string(112, 'x'));
    }
}

TEST_F(SimControl, SettingsShowWhatWasSet)
{
    sim::Defects d;
    d.dinStuckLow = 0x20;
    d.ainDead = 0x4;
    simulator.setDefects(0, d);
    simulator.setAinNoise(0, 3, 0.002);
    // The settings stay readable while the module is unplugged.
    simulator.unplug(0);
    const sim::ModuleSettings s = simulator.settings(0);
    EXPECT_EQ(s.serial, "312345");
    EXPECT_EQ(s.description, "VORN-7241");
    EXPECT_FALSE(s.plugged);
    EXPECT_TRUE(s.hasLiveAin && s.hasLiveDin && s.hasLiveXdin);
    EXPECT_EQ(s.defects.dinStuckLow, 0x20);
    EXPECT_EQ(s.defects.ainDead, 0x4);
    EXPECT_EQ(s.ainNoiseVolts[3], 0.002);
    EXPECT_EQ(simulator.moduleCount(), 1);
    EXPECT_THROW(simulator.settings(1), std::out_of_range);
    EXPECT_EQ(d2xx.Close(h), D2XX_IO_ERROR);
}

// ---- faults for a command, and until cleared ----

TEST(SimFaultPlanCommands, AFaultForACommandCountsOnlyThatCommandsOpportunities)
{
    const std::uint8_t read8 = 0x37, write1 = 0x50, fifo = 0x2B, id = 0xE1;
    struct Case
    {
        const char* name;
        FaultArming armed;
        std::vector<sim::Command> offered;
        // One letter for each command offered, y where the fault fires.
        std::string fires;
    };
    // In the skip case, the first 0x2B uses up the skip, 0x50 is not counted, 0x20 fires, and the
    // last 0x2B finds the fault spent: "nnyn". An offer of nullopt has no command and matches only
    // Any.
    const Case cases[] = {
        {"any command", {Fault::ReadFails, 0, CommandKind::Any}, {write1, std::nullopt}, "yn"},
        {"register read of any length",
         {Fault::ReadFails, 0, CommandKind::RegisterRead},
         {write1, fifo, std::nullopt, id, read8, 0x30},
         "nnnnyn"},
        {"skip counts only matching ones",
         {Fault::ReadFails, 1, CommandKind::FifoRead},
         {fifo, write1, 0x20, fifo},
         "nnyn"},
        {"until cleared fires at each match",
         {Fault::ReadFails, 0, CommandKind::Identification, true},
         {id, write1, id, id},
         "ynyy"},
        {"until cleared after its skip",
         {Fault::ReadFails, 2, CommandKind::Any, true},
         {write1, write1, write1, std::nullopt},
         "nnyy"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sim::FaultPlan plan;
        plan.arm(c.armed);
        std::string fires;
        for (const auto& command : c.offered)
            fires += plan.take(Fault::ReadFails, command) ? 'y' : 'n';
        EXPECT_EQ(fires, c.fires);
        EXPECT_EQ(plan.fired()[static_cast<std::size_t>(Fault::ReadFails)],
                  static_cast<int>(std::count(fires.begin(), fires.end(), 'y')));
    }
}

TEST(SimFaultPlanCommands, CommandKindsMatchTheirCommandBytes)
{
    struct Case
    {
        CommandKind kind;
        std::vector<std::uint8_t> matching;
    };
    const Case cases[] = {
        {CommandKind::RegisterRead, {0x30, 0x37, 0x3F}},
        {CommandKind::RegisterWrite, {0x50, 0x5F}},
        {CommandKind::FifoRead, {0x20, 0x2B}},
        {CommandKind::Implementation, {0xE0}},
        {CommandKind::Identification, {0xE1}},
        {CommandKind::Hello, {0xEB}},
        {CommandKind::Restart, {0xEF}},
    };
    // Each kind is tried against all of these bytes, so a kind that also takes another's command
    // fails. Reads and writes vary in their low four bits, while the four commands from 0xE0 up
    // differ only there and need the whole byte compared.
    const std::uint8_t all[] = {0x20, 0x2B, 0x30, 0x37, 0x3F, 0x50, 0x5F, 0xE0, 0xE1, 0xEB, 0xEF};
    for (const Case& c : cases)
        for (const std::uint8_t b : all)
            EXPECT_EQ(sim::commandIs(c.kind, b),
                      std::find(c.matching.begin(), c.matching.end(), b) != c.matching.end())
                << static_cast<int>(c.kind) << " " << int{b};
}

TEST_F(SimControl, ArmedFaultsAreListedAndDisarmedOneByOneOrAll)
{
    simulator.armFault({Fault::NoReply, 0, CommandKind::RegisterRead});
    simulator.armFault({Fault::BadChecksum, 2, CommandKind::Any, true});
    simulator.armFault(Fault::OpenFails);
    // Opening a device involves no command, so an open fault tied to one could not fire and is
    // refused.
    EXPECT_THROW(simulator.armFault({Fault::OpenFails, 0, CommandKind::Hello}),
                 std::invalid_argument);
    auto armed = simulator.armedFaults();
    ASSERT_EQ(armed.size(), 3u);
    EXPECT_EQ(armed[1].fault, Fault::BadChecksum);
    EXPECT_TRUE(armed[1].untilCleared);

    ask({0xEB});
    // The hello matches Any and takes the skip from 2 to 1. It is no register read, so the first
    // fault stays armed and the indexes do not move.
    EXPECT_EQ(simulator.armedFaults()[1].skip, 1u) << "skips count down as they pass";
    // Removing an entry moves the later ones down: BadChecksum goes from index 1 to 0, so indexes
    // from an older list no longer fit.
    simulator.disarmFault(0);
    simulator.disarmFault(7); // out of range: nothing
    armed = simulator.armedFaults();
    ASSERT_EQ(armed.size(), 2u);
    EXPECT_EQ(armed[0].fault, Fault::BadChecksum);
    simulator.clearFaults();
    EXPECT_TRUE(simulator.armedFaults().empty());
}

// A fault waiting for a register read lets the writes before it through; one that fires until
// cleared spoils every reply until then.
TEST_F(SimControl, ExchangeFaultsWaitForTheirCommandAndLastUntilCleared)
{
    simulator.armFault({Fault::BadChecksum, 0, CommandKind::RegisterRead, true});
    const auto answered = [this](const Bytes& body, const Bytes& data)
    {
        // ask() needs a statement of its own: it steps seq, and reply() must be built with the new
        // number.
        const Bytes r = ask(body);
        return r == reply(seq, data);
    };
    EXPECT_TRUE(answered(registerWriteBody(0, {0x42}), {}));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(answered(registerReadBody(0, 1), {0x42})) << i;
    EXPECT_TRUE(answered({0xEB}, {}));
    simulator.clearFaults();
    EXPECT_TRUE(answered(registerReadBody(0, 1), {0x42}));
    // Only the three register reads count; the write and the hello passed without using the fault.
    EXPECT_EQ(simulator.faultsFired()[static_cast<std::size_t>(Fault::BadChecksum)], 3);
}

// A read fault for a FIFO read fires on the read that takes that exchange's reply.
TEST_F(SimControl, CallFaultsBelongToTheExchangeWrittenLast)
{
    simulator.armFault({Fault::ReadFails, 0, CommandKind::FifoRead});
    // This exchange includes a read call too, but for a register read, so the fault must stay
    // armed through it.
    ask(registerReadBody(0, 1));
    send(h, request(0x12, fifoReadBody(kCapture, 1)));
    // The reply is already queued; the fault hits the call that fetches it, not the request.
    Bytes r(queued(h));
    std::uint32_t got = 0;
    EXPECT_EQ(d2xx.Read(h, r.data(), static_cast<std::uint32_t>(r.size()), &got), D2XX_IO_ERROR);
    EXPECT_TRUE(simulator.armedFaults().empty());
}

TEST_F(SimControl, UnplugCanWaitForACommand)
{
    simulator.armFault({Fault::Unplug, 0, CommandKind::RegisterRead});
    ask({0xEB});
    EXPECT_TRUE(simulator.settings(0).plugged);
    // Sent without waiting for a reply, since the module is gone before it could answer.
    send(h, request(0x12, registerReadBody(kDin, 8)));
    EXPECT_FALSE(simulator.settings(0).plugged);
    EXPECT_EQ(d2xx.Close(h), D2XX_IO_ERROR);
}

// ---- the traffic ring ----

TEST(SimTrafficRing, KeepsTheNewestInOrderAndHandsOutOnlyTheUnseen)
{
    sim::TrafficRing ring(4);
    std::vector<sim::TrafficRecord> out;
    ring.push({});
    EXPECT_EQ(ring.copySince(0, out), 0u) << "off: nothing kept, nothing counted";
    ring.enable(true);
    const auto numbers = [&](std::uint64_t after)
    {
        // copySince() replaces what is in the vector and returns the newest number, even when
        // nothing is new.
        const std::uint64_t newest = ring.copySince(after, out);
        std::string t = std::to_string(newest) + ":";
        for (const auto& r : out)
            t += " " + std::to_string(r.number) + "/" + std::to_string(r.ms);
        return t;
    };
    for (std::uint32_t i = 1; i <= 3; ++i)
    {
        sim::TrafficRecord r;
        r.ms = 100 * i;
        ring.push(r);
    }
    EXPECT_EQ(numbers(0), "3: 1/100 2/200 3/300");
    EXPECT_EQ(numbers(2), "3: 3/300");
    EXPECT_EQ(numbers(3), "3:");
    for (std::uint32_t i = 4; i <= 7; ++i)
    {
        sim::TrafficRecord r;
        r.ms = 100 * i;
        ring.push(r);
    }
    // Seven records went into four places, so 1 to 3 are gone although the caller asked for
    // everything after 0.
    EXPECT_EQ(numbers(0), "7: 4/400 5/500 6/600 7/700") << "the oldest gave way";
    EXPECT_EQ(numbers(5), "7: 6/600 7/700");
    ring.enable(false);
    ring.enable(true);
    EXPECT_EQ(numbers(0), "7:") << "switched off: forgotten";
    // Because the count is not reset, a reader that remembers 7 still gets this record as new.
    ring.push({});
    EXPECT_EQ(numbers(0), "8: 8/0") << "the numbering goes on";
}

TEST_F(SimControl, TrafficRecordsWhatEachRequestAskedAndGot)
{
    simulator.setLatencyMs(0, 3);
    // Sent before the log is on: it uses sequence 0x10 but gets no record, so record 1 carries
    // 0x11.
    ask({0xEB});
    std::vector<sim::TrafficRecord> t;
    EXPECT_EQ(simulator.traffic(0, t), 0u) << "off by default";

    simulator.setTrafficLog(true);
    ask(registerWriteBody(0, {0x5A, 0x01}));
    simulator.armFault(Fault::NoReply);
    ask(registerReadBody(0, 2));
    // Both faults fire on the next exchange, and its record holds the two bits together.
    simulator.armFault(Fault::ErrorMark);
    simulator.armFault(Fault::WrongSequence);
    ask(registerReadBody(0, 2));
    ask({0xE1});
    ask({0xF0}); // no such command: the error mark
    EXPECT_EQ(simulator.traffic(0, t), 5u);
    ASSERT_EQ(t.size(), 5u);

    // The low bits hold the length less one: 0x50 writes one byte, 0x51 two.
    EXPECT_EQ(t[0].command, 0x51);
    EXPECT_EQ(t[0].address, 0);
    EXPECT_EQ(t[0].dataBytes, 2);
    EXPECT_EQ(t[0].data[0], 0x5A);
    EXPECT_EQ(t[0].data[1], 0x01);
    EXPECT_EQ(t[0].replyMs, 3);
    EXPECT_EQ(t[0].faults, 0u);
    EXPECT_TRUE(t[0].wellFormed);
    EXPECT_EQ(t[1].replyMs, -1) << "no reply";
    EXPECT_EQ(t[1].faults, sim::faultBit(Fault::NoReply));
    EXPECT_EQ(t[2].faults, sim::faultBit(Fault::ErrorMark) | sim::faultBit(Fault::WrongSequence));
    EXPECT_EQ(t[2].data[0], 0x5A) << "the reply's data";
    EXPECT_EQ(t[3].dataBytes, 128);
    EXPECT_FALSE(t[4].wellFormed);
    for (std::size_t i = 0; i < t.size(); ++i)
    {
        EXPECT_EQ(t[i].number, i + 1);
        EXPECT_EQ(t[i].module, 0);
        EXPECT_EQ(t[i].sequence, 0x10 | ((i + 1) & 0x0F)) << i;
    }
}

TEST_F(SimControl, TrafficShowsCallFaultsAndUnplugsAsPartOfTheirExchange)
{
    simulator.setTrafficLog(true);
    simulator.armFault(Fault::WriteFails);
    std::uint32_t written = 0;
    Bytes frame = request(0x14, registerReadBody(kXdin, 1));
    // Calls Write directly because the call has to fail. The record still shows the command and
    // address that were meant to go out.
    EXPECT_EQ(d2xx.Write(h, frame.data(), static_cast<std::uint32_t>(frame.size()), &written),
              D2XX_IO_ERROR);
    simulator.armFault({Fault::Unplug, 0, CommandKind::Hello});
    send(h, request(0x15, {0xEB}));
    std::vector<sim::TrafficRecord> t;
    simulator.traffic(0, t);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].faults, sim::faultBit(Fault::WriteFails));
    EXPECT_EQ(t[0].command, 0x30);
    EXPECT_EQ(t[0].address, kXdin);
    EXPECT_EQ(t[0].replyMs, -1);
    EXPECT_EQ(t[1].faults, sim::faultBit(Fault::Unplug));
    EXPECT_EQ(t[1].command, 0xEB);
    EXPECT_EQ(d2xx.Close(h), D2XX_IO_ERROR);
}

// A reader copying the ring while requests are served sees every record at most once, in
// order, and the last copy ends at the newest.
TEST_F(SimControl, TrafficCanBeReadWhileRequestsAreServed)
{
    simulator.setTrafficLog(true);
    constexpr int kRequests = 2000;
    std::atomic<bool> done{false};
    // last and ordered are plain variables: the reader alone touches them until join(), and the
    // main thread reads them only afterwards.
    std::uint64_t last = 0;
    bool ordered = true;
    std::thread reader(
        [&]
        {
            std::vector<sim::TrafficRecord> t;
            t.reserve(sim::kTrafficKept);
            while (!done.load())
            {
                simulator.traffic(last, t);
                for (const auto& r : t)
                {
                    // Numbers must rise but may have gaps, as the ring can overwrite records
                    // between two copies.
                    ordered = ordered && r.number > last;
                    last = r.number;
                }
            }
        });
    for (int i = 0; i < kRequests; ++i)
        ask(registerReadBody(0, 1));
    done = true;
    reader.join();
    std::vector<sim::TrafficRecord> t;
    // Fetches what the reader had not seen when it stopped. If it had seen everything, t is empty
    // and last already holds 2000.
    EXPECT_EQ(simulator.traffic(last, t), static_cast<std::uint64_t>(kRequests));
    EXPECT_TRUE(ordered);
    if (!t.empty())
        last = t.back().number;
    EXPECT_EQ(last, static_cast<std::uint64_t>(kRequests));
}

} // namespace
