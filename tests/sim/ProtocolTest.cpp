// What channel A of a module answers: frames, commands and the register model behind them.
#include "SimTestBed.h"

#include <cmath>

namespace
{

using namespace simtest;

constexpr std::uint8_t kDin = 1;
constexpr std::uint8_t kXdin = 15;
constexpr std::uint8_t kAout0 = 16;
// First of the configuration registers, one byte per input channel: channel 0 at 176, channel 1 at
// 177 and so on.
constexpr std::uint8_t kAinConfig = 176;
// Register 216 is 0xD8, the one the worked example writes to.
constexpr std::uint8_t kControl = 216;
// Writing here takes a capture; a FIFO read from here hands out its bytes.
constexpr std::uint8_t kCapture = 222;
constexpr std::uint8_t kCaptureCount = 223;
// A value for kControl, not a register number. capture() writes it to start measuring, and writing
// 0 stops it.
constexpr std::uint8_t kMeasure = 5;

// The worked example: 0x5A into register 0xD8 with sequence byte 0x13.
const Bytes kWriteD8 = {0xFF, 0xF8, 0x13, 0x50, 0x18, 0x1D, 0x0A,
                        0x05, 0xF7, 0x07, 0x0A, 0xF9, 0xFF};
// The module's answer to a malformed frame with sequence byte 0x13: the error mark alone.
const Bytes kErrorReply13 = {0xFA, 0x13, 0xF3, 0xF7, 0x06, 0x00, 0xFB};

// One module, channel A open.
class SimProtocol : public SimTest
{
protected:
    TD2XX_Handle h = nullptr;
    // One step before the wrap, so the first ask() goes out with 0x10.
    std::uint8_t seq = 0x1F;

    // Module description that derived fixtures replace. It is called from SetUp() and not from a
    // constructor, where the override would not be reached yet.
    virtual sim::ModuleSpec moduleSetup() { return {}; }

    void SetUp() override
    {
        SimTest::SetUp();
        simulator.addModule(moduleSetup());
        deviceCount();
        h = open(0);
    }

    // One exchange with the next sequence byte.
    Bytes ask(const Bytes& body)
    {
        // The stepped value stays in seq, so a caller can build the expected reply from it once
        // ask() has returned.
        seq = static_cast<std::uint8_t>(0x10 | ((seq + 1) & 0x0F));
        return exchange(h, request(seq, body));
    }

    Bytes readRegisters(std::uint8_t first, int n)
    {
        const Bytes r = ask(registerReadBody(first, n));
        // Each data byte travels as two nibbles, and the frame adds six bytes: eight registers
        // make 22. A mismatch is recorded without stopping, since the function has to return a
        // value.
        EXPECT_EQ(r.size(), 2u * n + 6) << "register read of " << n;
        return dataOf(r);
    }

    void writeRegisters(std::uint8_t first, const Bytes& data)
    {
        const Bytes r = ask(registerWriteBody(first, data));
        EXPECT_EQ(r, reply(seq, {}));
    }

    // Asks for n bytes from the same register, where readRegisters() moves on to the next one for
    // each byte.
    Bytes readFifo(std::uint8_t port, int n) { return dataOf(ask(fifoReadBody(port, n))); }

    // Channel configuration bytes from register 176 on, measurement started, one capture.
    void capture(const Bytes& config)
    {
        // The order matters: a capture uses the configuration and voltages in force when kCapture
        // is written, and takes nothing unless measurement is already running. Registers beyond
        // the given bytes keep what they held.
        writeRegisters(kAinConfig, config);
        writeRegisters(kControl, {kMeasure});
        writeRegisters(kCapture, {0});
    }
};

TEST_F(SimProtocol, WorkedExampleIsAnsweredByteForByte)
{
    // Checks the helper against the written-out frame first, so a framing mistake in the test bed
    // is not taken for one in the simulator. The bytes 13 50 18 1D 0A 05 add up to 0xA7, sent as
    // 07 0A.
    ASSERT_EQ(request(0x13, registerWriteBody(0xD8, {0x5A})), kWriteD8) << "test bed framing";

    EXPECT_EQ(exchange(h, kWriteD8), (Bytes{0xFA, 0x13, 0xF7, 0x03, 0x01, 0xFB}));
    EXPECT_EQ(simulator.registers(0)[0xD8], 0x5A);

    const auto requests = simulator.requests(0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].sequence, 0x13);
    EXPECT_EQ(requests[0].command, 0x50);
    EXPECT_EQ(requests[0].address, 0xD8);
    EXPECT_EQ(requests[0].data, Bytes{0x5A});
    EXPECT_EQ(simulator.writes(0), std::vector<Bytes>{kWriteD8});
}

TEST_F(SimProtocol, CommandsWithoutReplyDataAreAcknowledged)
{
    // Both get the same empty reply. 0xEF also restarts the module, which a later test looks at.
    for (const std::uint8_t command : {0xEB, 0xEF})
    {
        const Bytes r = ask({command});
        EXPECT_EQ(r, reply(seq, {})) << std::hex << int{command};
        EXPECT_EQ(simulator.requests(0).back().command, command);
    }
}

TEST_F(SimProtocol, IdentificationCommandsSendTheStoredBytes)
{
    std::array<std::uint8_t, 16> implementation{};
    // Steps of 17 change both nibbles from byte to byte: 0xF0, 0xDF, 0xCE. The last one goes below
    // zero and the cast turns it into 0xF1.
    for (std::size_t i = 0; i < implementation.size(); ++i)
        implementation[i] = static_cast<std::uint8_t>(0xF0 - 17 * i);
    std::array<std::uint8_t, 128> identification{};
    for (std::size_t i = 0; i < identification.size(); ++i)
        identification[i] = static_cast<std::uint8_t>(i * 2 + 1);
    // The formula gives odd values only, so the extremes 0x00 and 0xFF are placed by hand. 0xFF is
    // also the request delimiter; sent as two nibbles it cannot be mistaken for one.
    identification[0] = 0x00;
    identification[1] = 0xFF;
    simulator.setImplementation(0, implementation);
    simulator.setIdentification(0, identification);

    const Bytes e0 = ask({0xE0});
    // 16 bytes make 2 * 16 + 6 = 38 on the wire, and 128 make 262.
    EXPECT_EQ(e0.size(), 38u);
    EXPECT_EQ(e0, reply(seq, Bytes(implementation.begin(), implementation.end())));
    const Bytes e1 = ask({0xE1});
    EXPECT_EQ(e1.size(), 262u);
    EXPECT_EQ(e1, reply(seq, Bytes(identification.begin(), identification.end())));
}

TEST_F(SimProtocol, MalformedFramesAreAnsweredWithTheErrorMark)
{
    struct Case
    {
        const char* name;
        Bytes frame;
    };
    // Copies the good frame and spoils one byte. Index 5 is the high address nibble, 8 the
    // checksum mark, 9 and 10 the low and high checksum nibble.
    auto changed = [](std::size_t at, std::uint8_t value)
    {
        Bytes b = kWriteD8;
        b[at] = value;
        return b;
    };
    // Frames built with request() carry a matching checksum, so only their body is at fault.
    // Several bad nibbles keep the right low four bits, such as 0x17 for 0x07, and would pass a
    // decoder that merely masked them. In the last case the bytes behind the early delimiter hold
    // no sequence byte and bring no second answer.
    const Case cases[] = {
        {"checksum off by one", changed(10, 0x0B)},
        {"checksum nibble above 0x0F", changed(9, 0x17)},
        {"no checksum mark", changed(8, 0x00)},
        {"data nibble above 0x0F", request(0x13, {0x50, 0x18, 0x1D, 0x1A, 0x05})},
        {"address nibble below 0x10", request(0x13, {0x50, 0x08, 0x1D, 0x0A, 0x05})},
        {"address nibble above 0x1F", request(0x13, {0x50, 0x18, 0x2D, 0x0A, 0x05})},
        {"unknown command", request(0x13, {0x40, 0x18, 0x1D})},
        {"read with a nibble too many", request(0x13, {0x30, 0x18, 0x1D, 0x00})},
        {"write missing a data nibble", request(0x13, {0x50, 0x18, 0x1D, 0x0A})},
        {"two-byte write carrying one byte", request(0x13, {0x51, 0x18, 0x1D, 0x0A, 0x05})},
        {"hello with a body", request(0x13, {0xEB, 0x00})},
        {"no leading delimiter", Bytes(kWriteD8.begin() + 1, kWriteD8.end())},
        {"no trailing delimiter", Bytes(kWriteD8.begin(), kWriteD8.end() - 1)},
        {"no end mark", Bytes(kWriteD8.begin(), kWriteD8.end() - 2)},
        {"cut short by a delimiter", changed(5, 0xFF)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every frame still carries 0x13 behind its 0xF8, so one expected reply serves all cases.
        EXPECT_EQ(exchange(h, c.frame), kErrorReply13);
    }
    EXPECT_EQ(simulator.registers(0)[0xD8], 0) << "no malformed write reached the register";
    EXPECT_TRUE(simulator.requests(0).empty());
    // Raw writes are recorded whether or not they decode; requests() lists only those that did.
    EXPECT_EQ(simulator.writes(0).size(), std::size(cases)) << "yet every write arrived";
}

TEST_F(SimProtocol, FrameWithoutASequenceByteIsNotAnswered)
{
    // 0x05 and 0x20 lie outside the range 0x10 to 0x1F, the third frame is empty, and the fourth
    // has 0x13 but no 0xF8 before it. An error reply has to echo a sequence byte, and here there
    // is none to echo.
    for (const Bytes& frame : {request(0x05, {0xEB}), request(0x20, {0xEB}),
                               Bytes{0xFF, 0xF8, 0xF9, 0xFF}, Bytes{0x00, 0x13, 0xEB, 0xFF}})
    {
        send(h, frame);
        // Waits two virtual seconds, so a delayed answer would be noticed as well.
        Clock::advance(2000);
        EXPECT_EQ(queued(h), 0u);
    }
}

TEST_F(SimProtocol, FramesOfOneWriteAreAnsweredInOrder)
{
    simulator.setDin(0, 0x42);
    Bytes both = request(0x11, {0xEB});
    const Bytes second = request(0x12, registerReadBody(kDin, 1));
    // Two complete frames go out in a single write; the replies must come back whole and in the
    // same order, 6 + 8 bytes.
    both.insert(both.end(), second.begin(), second.end());

    Bytes expected = reply(0x11, {});
    const Bytes secondReply = reply(0x12, {0x42});
    expected.insert(expected.end(), secondReply.begin(), secondReply.end());
    EXPECT_EQ(exchange(h, both), expected);
}

TEST_F(SimProtocol, DoutLatchReadsBackBesideTheInputs)
{
    writeRegisters(0, {0xA5});
    simulator.setDin(0, 0x3C);
    simulator.setXdin(0, 0x01);
    // One read crosses from the output latch in register 0 to the inputs in register 1. The XDIN
    // value must not appear among these eight, as it sits in register 15.
    EXPECT_EQ(readRegisters(0, 8), (Bytes{0xA5, 0x3C, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(readRegisters(kXdin, 1), Bytes{0x01});
    EXPECT_EQ(simulator.doutLatch(0), 0xA5);

    // The inputs are driven from outside; a write cannot override them.
    writeRegisters(kDin, {0xFF});
    // 0xFE is the complement of the 0x01 being driven, so a write that got through would change
    // every bit.
    writeRegisters(kXdin, {0xFE});
    EXPECT_EQ(readRegisters(kDin, 1), Bytes{0x3C});
    EXPECT_EQ(readRegisters(kXdin, 1), Bytes{0x01});
}

TEST_F(SimProtocol, RegisterRangesPastTheTopWrapToRegisterZero)
{
    // The second byte has no register 256 to go to and lands in register 0. The read below must
    // wrap in the same way.
    writeRegisters(255, {0x12, 0x34});
    EXPECT_EQ(simulator.registers(0)[255], 0x12);
    EXPECT_EQ(simulator.registers(0)[0], 0x34);
    EXPECT_EQ(readRegisters(255, 2), (Bytes{0x12, 0x34}));
}

TEST_F(SimProtocol, FifoReadOfAnOrdinaryRegisterRepeatsIt)
{
    writeRegisters(0, {0x81});
    EXPECT_EQ(readFifo(0, 3), (Bytes{0x81, 0x81, 0x81}));
}

TEST_F(SimProtocol, CaptureEncodesKnownVoltages)
{
    struct Case
    {
        const char* name;
        std::uint8_t config; // range code, bit 7 for 24-bit samples
        double volts;
        Bytes sample;
    };
    // Samples come low byte first, with 0 V at mid-scale. At 24 bits full scale is 8388607 steps
    // from 0x800000: 5 V on +-10 V is 4194303.5 steps, rounded to give 0xC00000. For the negative
    // half step, 8388608 - 4194303.5 = 4194304.5 becomes 4194305, or 0x400001. The 16-bit samples
    // here equal the upper two bytes of the matching 24-bit code.
    const Case cases[] = {
        {"0 V, 24 bit", 0x81, 0.0, {0x00, 0x00, 0x80}},
        {"+10 V on +-10 V, 24 bit", 0x81, 10.0, {0xFF, 0xFF, 0xFF}},
        {"-10 V on +-10 V, 24 bit", 0x81, -10.0, {0x01, 0x00, 0x00}},
        {"half scale rounds up", 0x81, 5.0, {0x00, 0x00, 0xC0}},
        {"above full scale clips", 0x81, 12.0, {0xFF, 0xFF, 0xFF}},
        {"below full scale clips", 0x81, -25.0, {0x00, 0x00, 0x00}},
        {"negative half step rounds away from zero", 0x87, -0.078125, {0x01, 0x00, 0x40}},
        {"+2.5 V on +-5 V, 16 bit", 0x02, 2.5, {0x00, 0xC0}},
        {"+5 V on +-5 V, 16 bit", 0x02, 5.0, {0xFF, 0xFF}},
        {"-5 V on +-5 V, 16 bit", 0x02, -5.0, {0x00, 0x00}},
        {"+0.625 V on +-1.25 V, 16 bit", 0x04, 0.625, {0x00, 0xC0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The voltage has to be set before capture(), which samples it; a later change would not
        // reach the stored bytes.
        simulator.setAinVolts(0, 0, c.volts);
        capture({c.config});
        // The sample's length is also the expected byte count, three for 24 bits and two for 16,
        // which shows that the other channels stayed off.
        const int size = static_cast<int>(c.sample.size());
        EXPECT_EQ(readRegisters(kCaptureCount, 1), Bytes{static_cast<std::uint8_t>(size)});
        EXPECT_EQ(readFifo(kCapture, size), c.sample);
    }
}

TEST_F(SimProtocol, CaptureTakesEnabledChannelsInOrderAndStopsBeforeTwelveBytesAreExceeded)
{
    // The channels that are off or left out have voltages of their own, so a sample taken from one
    // of them by mistake would change the expected bytes.
    const double volts[] = {7.0, 0.0, 10.0, 3.0, -10.0, 5.0, 1.0, 2.0};
    for (int ch = 0; ch < 8; ++ch)
        simulator.setAinVolts(0, ch, volts[ch]);
    capture({
        0x80, // range 0: off even with the 24-bit bit set
        0x81, // 0 V, 24 bit
        0x81, // +10 V, 24 bit
        0x00, // off
        0x01, // -10 V, 16 bit
        0x01, // +5 V, 16 bit: 10 bytes so far
        0x81, // would make 13: the capture stops here...
        0x01, // ...so this one is left out although it would still fit
    });
    EXPECT_EQ(readRegisters(kCaptureCount, 1), Bytes{10});
    EXPECT_EQ(readFifo(kCapture, 10),
              (Bytes{0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xC0}));
}

TEST_F(SimProtocol, FifoHandsOutEachSampleByteOnceThenZeros)
{
    const double volts[] = {0.0, 10.0, -10.0, 5.0};
    for (int ch = 0; ch < 4; ++ch)
        simulator.setAinVolts(0, ch, volts[ch]);
    // Four 24-bit samples make exactly twelve bytes: the limit may be reached, just not exceeded.
    capture({0x81, 0x81, 0x81, 0x81});
    EXPECT_EQ(readRegisters(kCaptureCount, 1), Bytes{12});

    // Five bytes end inside the second sample. The next read must carry on with its third byte, so
    // the position is kept between requests and does not depend on sample borders.
    Bytes all = readFifo(kCapture, 5);
    const Bytes rest = readFifo(kCapture, 7);
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(all, (Bytes{0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0xC0}));
    EXPECT_EQ(readFifo(kCapture, 2), (Bytes{0x00, 0x00}));
}

TEST_F(SimProtocol, NothingIsCapturedWhileMeasurementIsStopped)
{
    simulator.setAinVolts(0, 0, 10.0);
    capture({0x81});
    // Stopping comes after a capture that left 0xFF bytes behind, so the zeros below can be
    // neither old samples nor new ones of the 10 V input.
    writeRegisters(kControl, {0});
    writeRegisters(kCapture, {0});
    EXPECT_EQ(readRegisters(kCaptureCount, 1), Bytes{0});
    EXPECT_EQ(readFifo(kCapture, 3), (Bytes{0, 0, 0})) << "the earlier samples are gone";
}

TEST_F(SimProtocol, RestartBringsBackThePowerOnState)
{
    simulator.setAinVolts(0, 0, 10.0);
    // Outputs, configuration, control and samples are all made non-zero first; otherwise the
    // comparison with zero after the restart would prove little.
    writeRegisters(0, {0xFF});
    writeRegisters(kAout0, {0x00, 0xC0, 0x34, 0x12});
    capture({0x81});

    const Bytes ack = ask({0xEF});
    EXPECT_EQ(ack, reply(seq, {})) << "acknowledged before the restart";
    EXPECT_EQ(simulator.restarts(0), 1);
    // All 256 registers are compared, including the channel configuration and the measurement
    // control, so a host has to set both again before it can capture.
    EXPECT_EQ(simulator.registers(0), (std::array<std::uint8_t, 256>{}));
    EXPECT_EQ(readFifo(kCapture, 3), (Bytes{0, 0, 0}));
}

// A VORN-7241 on the bench with its outputs wired back to AIN2 and AIN3.
class SimLoopback : public SimProtocol
{
protected:
    sim::ModuleSpec moduleSetup() override
    {
        sim::ModuleSpec setup;
        // Channel 2 then reads back the first output and channel 3 the second, in place of the
        // voltages set below.
        setup.aoutLoopback = true;
        setup.ainVolts[2] = 1.0; // what the inputs would read if they were not wired back
        setup.ainVolts[3] = 1.0;
        return setup;
    }
};

TEST_F(SimLoopback, OutputCodesComeBackAsInputVoltages)
{
    struct Case
    {
        std::uint16_t code;
        Bytes sample; // +-10 V, 24 bit
    };
    // Code 32768 is 0 V and each step is 10/32768 V: 49152 is 16384 steps up, so +5 V. 65535 is
    // one step short of +10 V, which costs 256 of the finer 24-bit steps and gives 0xFFFEFF.
    const Case cases[] = {
        {49152, {0x00, 0x00, 0xC0}}, // +5 V
        {32768, {0x00, 0x00, 0x80}}, // 0 V
        {0, {0x01, 0x00, 0x00}},     // -10 V
        {65535, {0xFF, 0xFE, 0xFF}}, // one step below +10 V
    };
    for (const auto& out0 : cases)
    {
        // The second output takes the next case, and the last case wraps to the first, so the
        // outputs always differ and swapped channels would show. The index comes from the
        // element's address, so out0 must stay a reference into the array.
        const Case& out1 = cases[(&out0 - cases + 1) % std::size(cases)];
        writeRegisters(kAout0, {static_cast<std::uint8_t>(out0.code),
                                static_cast<std::uint8_t>(out0.code >> 8),
                                static_cast<std::uint8_t>(out1.code),
                                static_cast<std::uint8_t>(out1.code >> 8)});
        // Inputs 0 and 1 are off, so the six bytes are channel 2 followed by channel 3.
        capture({0x00, 0x00, 0x81, 0x81});
        Bytes expected = out0.sample;
        expected.insert(expected.end(), out1.sample.begin(), out1.sample.end());
        EXPECT_EQ(readFifo(kCapture, 6), expected)
            << "AOUT0 " << out0.code << ", AOUT1 " << out1.code;
    }
}

// Inputs that follow the clock, and one that looks at the simulator itself.
class SimLiveSources : public SimProtocol
{
protected:
    sim::ModuleSpec moduleSetup() override
    {
        sim::ModuleSpec setup;
        // Whole seconds only: at 3.999 s the inputs still read 3.
        setup.dinSource = [](double s) { return static_cast<std::uint8_t>(std::floor(s)); };
        // The lambda keeps a pointer to the fixture and runs while the simulator is answering a
        // register read. It can return only if the simulator lets doutLatch() in during that time.
        setup.xdinSource = [this](double)
        {
            // An input wired to the inverted DOUT latch: reads the simulator from inside.
            return static_cast<std::uint8_t>(simulator.doutLatch(0) ^ 0xFF);
        };
        // Channel 0 rises one volt per second and the other channels fall at the same rate.
        setup.ainSource = [](int ch, double s) { return ch == 0 ? s : -s; };
        return setup;
    }
};

TEST_F(SimLiveSources, InputsFollowTheSecondsSinceInstall)
{
    EXPECT_EQ(readRegisters(kDin, 1), Bytes{0});
    Clock::advance(3999);
    EXPECT_EQ(readRegisters(kDin, 1), Bytes{3});
    // 3999 + 1001 ms make exactly 5 s. The exchanges themselves must take no virtual time, or the
    // samples would miss the exact half-scale codes 0xC00000 and 0x400001.
    Clock::advance(1001);
    capture({0x81, 0x81}); // 5 s: +5 V and -5 V
    EXPECT_EQ(readFifo(kCapture, 6), (Bytes{0x00, 0x00, 0xC0, 0x01, 0x00, 0x40}));
}

TEST_F(SimLiveSources, SourceMayCallBackIntoTheSimulator)
{
    writeRegisters(0, {0x0F});
    // The source inverts the latch at the moment of the read: 0x0F ^ 0xFF is 0xF0.
    EXPECT_EQ(readRegisters(kXdin, 1), Bytes{0xF0});
}

} // namespace
