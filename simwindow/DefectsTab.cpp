/*
 * Lets the user put faults on one simulated module at a time, on top of the defects the module had
 * when the tab was built. The constructor makes a row of controls for each fault and connects them
 * to applyDefects, which stores their values in choices_ and hands the simulator one combined
 * sim::Defects. showModule goes the other way and loads a module's stored choice into the controls
 * with their signals held back. choices_ and ownDefects_ are both indexed by module, and module_
 * tells whose choice the controls show.
 */
#include "simwindow/DefectsTab.h"

#include "simwindow/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <vector>

namespace simwindow
{

// Builds the controls but neither applies a defect nor loads a stored choice into them. showModule
// does the loading, so it has to run before the first change by the user; until then the controls
// hold the widgets' own starting values, which applyDefects would store.
DefectsTab::DefectsTab(sim::Simulator& simulator, QWidget* parent)
    : QWidget(parent), simulator_(simulator)
{
    setObjectName(QStringLiteral("defectsTab"));
    // The count is read once and sizes both vectors. ownDefects_ is filled before this tab sends
    // any defects, so the user's choices are not taken for the module's own.
    const int modules = simulator_.moduleCount();
    for (int m = 0; m < modules; ++m)
        ownDefects_.push_back(simulator_.settings(m).defects);
    choices_.resize(static_cast<std::size_t>(modules));

    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("Vady, které najde automatický test; přidávají se k "
                                           "vlastním odchylkám modulu."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    // These helpers make each control a child of the tab, which therefore deletes it; the member
    // pointers only refer to it.
    const auto checkBox = [this](const QString& text, const QString& object, const QString& name)
    { return named(new QCheckBox(text, this), object, name); };
    const auto numberSpin =
        [this](int max, const QString& prefix, const QString& object, const QString& name)
    {
        auto* s = named(new QSpinBox(this), object, name);
        // applyDefects uses the value as a shift count or array index with no check of its own, so
        // `max` has to be the last valid bit or channel.
        s->setRange(0, max);
        s->setPrefix(prefix);
        return s;
    };
    const auto outputBox = [this](const QString& object, const QString& name)
    {
        // The position in the list is the output's number: applyDefects indexes the two-output
        // arrays with currentIndex(), so AOUT0 has to stay first.
        auto* b = named(new QComboBox(this), object, name);
        b->addItem(QStringLiteral("AOUT0"));
        b->addItem(QStringLiteral("AOUT1"));
        return b;
    };
    // The value stays in the unit the suffix shows, per cent or millivolts; applyDefects turns it
    // into a factor or volts.
    const auto valueSpin = [this](double min, double max, const QString& suffix,
                                  const QString& object, const QString& name)
    {
        auto* s = named(new QDoubleSpinBox(this), object, name);
        s->setRange(min, max);
        s->setDecimals(2);
        s->setSuffix(suffix);
        return s;
    };
    const QString din = QStringLiteral("DIN");
    const QString ain = QStringLiteral("AIN");
    const QString mv = QStringLiteral(" mV");

    // Only the last widget of a row advances `row`; the ones before it must use it unchanged to
    // land on the same line. Qt's default tab order follows creation, so each check box is made
    // before its parameters.
    int row = 0;
    stuckLowBox_ = checkBox(QStringLiteral("DIN trvale 0"), QStringLiteral("stuckLowBox"),
                            QStringLiteral("Vada: DIN trvale 0"));
    // Bits 0 to 7, since the stuck inputs are kept as an 8-bit mask.
    stuckLowBitSpin_ =
        numberSpin(7, din, QStringLiteral("stuckLowBitSpin"), QStringLiteral("Bit DIN trvale 0"));
    grid->addWidget(stuckLowBox_, row, 0);
    grid->addWidget(stuckLowBitSpin_, row++, 1);

    stuckHighBox_ = checkBox(QStringLiteral("DIN trvale 1"), QStringLiteral("stuckHighBox"),
                             QStringLiteral("Vada: DIN trvale 1"));
    stuckHighBitSpin_ =
        numberSpin(7, din, QStringLiteral("stuckHighBitSpin"), QStringLiteral("Bit DIN trvale 1"));
    grid->addWidget(stuckHighBox_, row, 0);
    grid->addWidget(stuckHighBitSpin_, row++, 1);

    gainBox_ = checkBox(QStringLiteral("Zesílení AOUT"), QStringLiteral("aoutGainBox"),
                        QStringLiteral("Vada: zesílení AOUT"));
    gainOutputBox_ =
        outputBox(QStringLiteral("aoutGainOutputBox"), QStringLiteral("Výstup se zesílením"));
    // 100 % is a factor of 1.0, so the range spans factors from 0 to 2.
    gainPercentSpin_ =
        valueSpin(0.0, 200.0, QStringLiteral(" %"), QStringLiteral("aoutGainPercentSpin"),
                  QStringLiteral("Zesílení v %"));
    grid->addWidget(gainBox_, row, 0);
    grid->addWidget(gainOutputBox_, row, 1);
    grid->addWidget(gainPercentSpin_, row++, 2);

    aoutOffsetBox_ = checkBox(QStringLiteral("Offset AOUT"), QStringLiteral("aoutOffsetBox"),
                              QStringLiteral("Vada: offset AOUT"));
    aoutOffsetOutputBox_ =
        outputBox(QStringLiteral("aoutOffsetOutputBox"), QStringLiteral("Výstup s offsetem"));
    // Allows an offset of up to 10 V either way, as 10000 mV is 10 V.
    aoutOffsetMvSpin_ = valueSpin(-10000.0, 10000.0, mv, QStringLiteral("aoutOffsetMvSpin"),
                                  QStringLiteral("Offset výstupu v mV"));
    grid->addWidget(aoutOffsetBox_, row, 0);
    grid->addWidget(aoutOffsetOutputBox_, row, 1);
    grid->addWidget(aoutOffsetMvSpin_, row++, 2);

    ainOffsetBox_ = checkBox(QStringLiteral("Offset AIN"), QStringLiteral("ainOffsetBox"),
                             QStringLiteral("Vada: offset AIN"));
    // The last channel is kAinChannels - 1, that is 15, which is also the highest bit of the
    // 16-bit channel masks used for dead and zero-reading inputs.
    ainOffsetChannelSpin_ =
        numberSpin(kAinChannels - 1, ain, QStringLiteral("ainOffsetChannelSpin"),
                   QStringLiteral("Vstup s offsetem"));
    ainOffsetMvSpin_ = valueSpin(-10000.0, 10000.0, mv, QStringLiteral("ainOffsetMvSpin"),
                                 QStringLiteral("Offset vstupu v mV"));
    grid->addWidget(ainOffsetBox_, row, 0);
    grid->addWidget(ainOffsetChannelSpin_, row, 1);
    grid->addWidget(ainOffsetMvSpin_, row++, 2);

    deadBox_ = checkBox(QStringLiteral("Mrtvý kanál"), QStringLiteral("ainDeadBox"),
                        QStringLiteral("Vada: mrtvý kanál AIN"));
    deadChannelSpin_ = numberSpin(kAinChannels - 1, ain, QStringLiteral("ainDeadChannelSpin"),
                                  QStringLiteral("Mrtvý kanál"));
    grid->addWidget(deadBox_, row, 0);
    grid->addWidget(deadChannelSpin_, row++, 1);

    zeroBox_ = checkBox(QStringLiteral("Vstup čte 0 V"), QStringLiteral("ainZeroBox"),
                        QStringLiteral("Vada: vstup AIN čte 0 V"));
    zeroChannelSpin_ = numberSpin(kAinChannels - 1, ain, QStringLiteral("ainZeroChannelSpin"),
                                  QStringLiteral("Vstup, který čte 0 V"));
    grid->addWidget(zeroBox_, row, 0);
    grid->addWidget(zeroChannelSpin_, row++, 1);

    noisyBox_ = checkBox(QStringLiteral("Šumivý vstup"), QStringLiteral("ainNoisyBox"),
                         QStringLiteral("Vada: šumivý vstup AIN"));
    noisyChannelSpin_ = numberSpin(kAinChannels - 1, ain, QStringLiteral("ainNoisyChannelSpin"),
                                   QStringLiteral("Šumivý vstup"));
    // Starts at 0 because a spread cannot be negative; the upper end of 1000 mV is 1 V.
    noisyMvSpin_ = valueSpin(0.0, 1000.0, mv, QStringLiteral("ainNoisyMvSpin"),
                             QStringLiteral("Šum vstupu σ v mV"));
    grid->addWidget(noisyBox_, row, 0);
    grid->addWidget(noisyChannelSpin_, row, 1);
    grid->addWidget(noisyMvSpin_, row++, 2);

    const QString bit = QStringLiteral("bit ");
    dacLowBox_ = checkBox(QStringLiteral("DAC trvale 0"), QStringLiteral("dacStuckLowBox"),
                          QStringLiteral("Vada: bit DAC trvale 0"));
    dacLowOutputBox_ = outputBox(QStringLiteral("dacStuckLowOutputBox"),
                                 QStringLiteral("Výstup s bitem DAC trvale 0"));
    // Bits 0 to 15, matching the 16-bit mask kept for each output.
    dacLowBitSpin_ = numberSpin(15, bit, QStringLiteral("dacStuckLowBitSpin"),
                                QStringLiteral("Bit DAC trvale 0"));
    grid->addWidget(dacLowBox_, row, 0);
    grid->addWidget(dacLowOutputBox_, row, 1);
    grid->addWidget(dacLowBitSpin_, row++, 2);

    dacHighBox_ = checkBox(QStringLiteral("DAC trvale 1"), QStringLiteral("dacStuckHighBox"),
                           QStringLiteral("Vada: bit DAC trvale 1"));
    dacHighOutputBox_ = outputBox(QStringLiteral("dacStuckHighOutputBox"),
                                  QStringLiteral("Výstup s bitem DAC trvale 1"));
    dacHighBitSpin_ = numberSpin(15, bit, QStringLiteral("dacStuckHighBitSpin"),
                                 QStringLiteral("Bit DAC trvale 1"));
    grid->addWidget(dacHighBox_, row, 0);
    grid->addWidget(dacHighOutputBox_, row, 1);
    grid->addWidget(dacHighBitSpin_, row++, 2);

    aoutShortBox_ = checkBox(QStringLiteral("Zkrat AOUT0–AOUT1"), QStringLiteral("aoutShortBox"),
                             QStringLiteral("Vada: zkrat mezi AOUT0 a AOUT1"));
    // This fault has no parameter, so its check box spans all three columns.
    grid->addWidget(aoutShortBox_, row++, 0, 1, 3);
    ainShortBox_ = checkBox(QStringLiteral("Zkrat AIN2–AIN3"), QStringLiteral("ainShortBox"),
                            QStringLiteral("Vada: zkrat mezi AIN2 a AIN3"));
    grid->addWidget(ainShortBox_, row++, 0, 1, 3);

    rangeGainBox_ = checkBox(QStringLiteral("Zesílení rozsahu"), QStringLiteral("rangeGainBox"),
                             QStringLiteral("Vada: zesílení rozsahu AIN"));
    rangeGainRangeBox_ = named(new QComboBox(this), QStringLiteral("rangeGainRangeBox"),
                               QStringLiteral("Rozsah se zesílením"));
    // The ranges as the module's configuration byte codes them.
    const char* const ranges[] = {"±10 V",    "±5 V",      "±2,5 V",    "±1,25 V",
                                  "±0,625 V", "±0,3125 V", "±0,15625 V"};
    // Each item carries its code as data, because codes start at 1 and list positions at 0: "±2,5
    // V" is item 2 with code 3. Code that reads or sets the range has to go through the data, not
    // the index.
    for (int code = 1; code <= 7; ++code)
        rangeGainRangeBox_->addItem(QString::fromUtf8(ranges[code - 1]), code);
    rangeGainPercentSpin_ =
        valueSpin(0.0, 200.0, QStringLiteral(" %"), QStringLiteral("rangeGainPercentSpin"),
                  QStringLiteral("Zesílení rozsahu v %"));
    grid->addWidget(rangeGainBox_, row, 0);
    grid->addWidget(rangeGainRangeBox_, row, 1);
    grid->addWidget(rangeGainPercentSpin_, row++, 2);

    wideShiftedBox_ =
        checkBox(QStringLiteral("24 bitů o bajt posunuto"), QStringLiteral("wideShiftedBox"),
                 QStringLiteral("Vada: 24bitový vzorek bez nejnižšího bajtu"));
    grid->addWidget(wideShiftedBox_, row++, 0, 1, 3);

    // Connected only now that every control exists and is filled. applyDefects reads all of them,
    // and filling a combo box already emits currentIndexChanged, so an earlier connection would
    // reach pointers that are not yet set.
    for (QCheckBox* b : {stuckLowBox_, stuckHighBox_, gainBox_, aoutOffsetBox_, ainOffsetBox_,
                         deadBox_, noisyBox_, dacLowBox_, dacHighBox_, aoutShortBox_, ainShortBox_,
                         rangeGainBox_, wideShiftedBox_, zeroBox_})
        connect(b, &QCheckBox::toggled, this, &DefectsTab::applyDefects);
    // Keyboard tracking is off, so typing 12 applies once with 12 and not first with 1; a step
    // with the arrows applies at once.
    for (QSpinBox* s :
         {stuckLowBitSpin_, stuckHighBitSpin_, ainOffsetChannelSpin_, deadChannelSpin_,
          noisyChannelSpin_, dacLowBitSpin_, dacHighBitSpin_, zeroChannelSpin_})
        connect(s, &QSpinBox::valueChanged, this, &DefectsTab::applyDefects);
    // A new control has to be added to one of these lists, to both halves of the copying in
    // applyDefects and showModule, and to the list of blocked controls there.
    for (QComboBox* b : {gainOutputBox_, aoutOffsetOutputBox_, dacLowOutputBox_, dacHighOutputBox_,
                         rangeGainRangeBox_})
        connect(b, &QComboBox::currentIndexChanged, this, &DefectsTab::applyDefects);
    for (QDoubleSpinBox* s : {gainPercentSpin_, aoutOffsetMvSpin_, ainOffsetMvSpin_, noisyMvSpin_,
                              rangeGainPercentSpin_})
        connect(s, &QDoubleSpinBox::valueChanged, this, &DefectsTab::applyDefects);

    // Takes up the spare height, so that the rows stay together at the top.
    layout->addStretch(1);
}

// Runs after a change of any control and does the whole work each time: it stores all the controls
// as the shown module's choice, then builds that module's defects afresh. Which control changed
// does not matter.
void DefectsTab::applyDefects()
{
    // A simulator without modules still gets the controls, but there is no choice to store in and
    // no module to set.
    if (choices_.empty())
        return;
    // Parameters are stored even while their box is unticked, so a chosen bit, channel or value
    // survives unticking and a visit to another module.
    DefectChoice& c = choices_[static_cast<std::size_t>(module_)];
    c.stuckLow = stuckLowBox_->isChecked();
    c.stuckLowBit = stuckLowBitSpin_->value();
    c.stuckHigh = stuckHighBox_->isChecked();
    c.stuckHighBit = stuckHighBitSpin_->value();
    c.gain = gainBox_->isChecked();
    c.gainOutput = gainOutputBox_->currentIndex();
    c.gainPercent = gainPercentSpin_->value();
    c.aoutOffset = aoutOffsetBox_->isChecked();
    c.aoutOffsetOutput = aoutOffsetOutputBox_->currentIndex();
    c.aoutOffsetMv = aoutOffsetMvSpin_->value();
    c.ainOffset = ainOffsetBox_->isChecked();
    c.ainOffsetChannel = ainOffsetChannelSpin_->value();
    c.ainOffsetMv = ainOffsetMvSpin_->value();
    c.dead = deadBox_->isChecked();
    c.deadChannel = deadChannelSpin_->value();
    c.noisy = noisyBox_->isChecked();
    c.noisyChannel = noisyChannelSpin_->value();
    c.noisyMv = noisyMvSpin_->value();
    c.dacLow = dacLowBox_->isChecked();
    c.dacLowOutput = dacLowOutputBox_->currentIndex();
    c.dacLowBit = dacLowBitSpin_->value();
    c.dacHigh = dacHighBox_->isChecked();
    c.dacHighOutput = dacHighOutputBox_->currentIndex();
    c.dacHighBit = dacHighBitSpin_->value();
    c.aoutShort = aoutShortBox_->isChecked();
    c.ainShort = ainShortBox_->isChecked();
    c.rangeGain = rangeGainBox_->isChecked();
    // The range's code, not its position in the list. Data that is missing would convert to 0,
    // which the range check further down rejects.
    c.rangeGainCode = rangeGainRangeBox_->currentData().toInt();
    c.rangeGainPercent = rangeGainPercentSpin_->value();
    c.wideShifted = wideShiftedBox_->isChecked();
    c.zero = zeroBox_->isChecked();
    c.zeroChannel = zeroChannelSpin_->value();

    // Starts from a copy of the module's own defects and not from the last result. Unticking a
    // fault thus drops it from the set, and repeated calls do not add an offset twice.
    sim::Defects d = ownDefects_[static_cast<std::size_t>(module_)];
    // Masks are combined with OR: an own mask of 0x01 with bit 3 chosen gives 0x09. The module's
    // own stuck bits remain whatever is ticked.
    if (c.stuckLow)
        d.dinStuckLow |= static_cast<std::uint8_t>(1u << c.stuckLowBit);
    if (c.stuckHigh)
        d.dinStuckHigh |= static_cast<std::uint8_t>(1u << c.stuckHighBit);
    // A gain replaces the module's own instead of multiplying it: 95 % gives 0.95 for that output
    // even if its own gain was 1.01. The other output keeps its own.
    if (c.gain)
        d.aoutGain[static_cast<std::size_t>(c.gainOutput)] = c.gainPercent / 100.0;
    // Offsets add up, unlike gains: an own offset of 0.005 V and a chosen 20 mV give 0.025 V.
    if (c.aoutOffset)
        d.aoutOffsetVolts[static_cast<std::size_t>(c.aoutOffsetOutput)] += c.aoutOffsetMv / 1000.0;
    if (c.ainOffset)
        d.ainOffsetVolts[static_cast<std::size_t>(c.ainOffsetChannel)] += c.ainOffsetMv / 1000.0;
    // Channel 15 gives 0x8000, the top bit of the 16-bit mask, so the cast loses nothing.
    if (c.dead)
        d.ainDead |= static_cast<std::uint16_t>(1u << c.deadChannel);
    // Replaces the channel's own noise, so a chosen 0 mV makes a noisy input quiet.
    if (c.noisy)
        d.ainNoiseVolts[static_cast<std::size_t>(c.noisyChannel)] = c.noisyMv / 1000.0;
    // One mask for each output; bit 15 on AOUT1 sets 0x8000 in element 1 and leaves element 0
    // alone.
    if (c.dacLow)
        d.dacStuckLow[static_cast<std::size_t>(c.dacLowOutput)] |=
            static_cast<std::uint16_t>(1u << c.dacLowBit);
    if (c.dacHigh)
        d.dacStuckHigh[static_cast<std::size_t>(c.dacHighOutput)] |=
            static_cast<std::uint16_t>(1u << c.dacHighBit);
    // OR keeps a short the module has by itself: an unticked box adds nothing but does not remove
    // it.
    d.aoutShorted = d.aoutShorted || c.aoutShort;
    d.ain23Shorted = d.ain23Shorted || c.ainShort;
    // The array is indexed by the code itself, so "±5 V", code 2, at 98 % sets element 2 to 0.98.
    // The check keeps any other number from becoming an index.
    if (c.rangeGain && c.rangeGainCode >= 1 && c.rangeGainCode <= 7)
        d.ainRangeGain[static_cast<std::size_t>(c.rangeGainCode)] = c.rangeGainPercent / 100.0;
    d.wideSampleShifted = d.wideSampleShifted || c.wideShifted;
    if (c.zero)
        d.ainReadsZero |= static_cast<std::uint16_t>(1u << c.zeroChannel);
    // The complete set goes over in one call, with the module's own defects and all the ticked
    // ones already merged.
    simulator_.setDefects(module_, d);
}

// Switches the tab to another module by copying its stored choice into the controls. The simulator
// is not told anything, since the choice was applied when it was made. `module` has to be a valid
// index into choices_.
void DefectsTab::showModule(int module)
{
    module_ = module;
    // Has to name every control connected in the constructor. One left out would run applyDefects
    // in the middle of the loading below, while later controls still show the previous module.
    const std::initializer_list<QObject*> controls = {stuckLowBox_,
                                                      stuckLowBitSpin_,
                                                      stuckHighBox_,
                                                      stuckHighBitSpin_,
                                                      gainBox_,
                                                      gainOutputBox_,
                                                      gainPercentSpin_,
                                                      aoutOffsetBox_,
                                                      aoutOffsetOutputBox_,
                                                      aoutOffsetMvSpin_,
                                                      ainOffsetBox_,
                                                      ainOffsetChannelSpin_,
                                                      ainOffsetMvSpin_,
                                                      deadBox_,
                                                      deadChannelSpin_,
                                                      noisyBox_,
                                                      noisyChannelSpin_,
                                                      noisyMvSpin_,
                                                      dacLowBox_,
                                                      dacLowOutputBox_,
                                                      dacLowBitSpin_,
                                                      dacHighBox_,
                                                      dacHighOutputBox_,
                                                      dacHighBitSpin_,
                                                      aoutShortBox_,
                                                      ainShortBox_,
                                                      rangeGainBox_,
                                                      rangeGainRangeBox_,
                                                      rangeGainPercentSpin_,
                                                      wideShiftedBox_,
                                                      zeroBox_,
                                                      zeroChannelSpin_};
    // Showing the module's choice must not apply it again.
    std::vector<QSignalBlocker> quiet;
    // The blockers work for as long as `quiet` lives, which is to the end of the method; each then
    // restores its control's earlier state. Anything else connected to these controls hears
    // nothing of the switch either.
    quiet.reserve(controls.size());
    for (QObject* w : controls)
        quiet.emplace_back(w);

    // A reference into the very entry that applyDefects writes. If a signal got through, the
    // previous module's values would overwrite this choice, and the lines below would read them
    // back.
    const DefectChoice& c = choices_[static_cast<std::size_t>(module_)];
    stuckLowBox_->setChecked(c.stuckLow);
    // Parameters are loaded whether or not their fault is ticked, so ticking it later applies this
    // module's value and not the one shown before.
    stuckLowBitSpin_->setValue(c.stuckLowBit);
    stuckHighBox_->setChecked(c.stuckHigh);
    stuckHighBitSpin_->setValue(c.stuckHighBit);
    gainBox_->setChecked(c.gain);
    gainOutputBox_->setCurrentIndex(c.gainOutput);
    gainPercentSpin_->setValue(c.gainPercent);
    aoutOffsetBox_->setChecked(c.aoutOffset);
    aoutOffsetOutputBox_->setCurrentIndex(c.aoutOffsetOutput);
    aoutOffsetMvSpin_->setValue(c.aoutOffsetMv);
    ainOffsetBox_->setChecked(c.ainOffset);
    ainOffsetChannelSpin_->setValue(c.ainOffsetChannel);
    ainOffsetMvSpin_->setValue(c.ainOffsetMv);
    deadBox_->setChecked(c.dead);
    deadChannelSpin_->setValue(c.deadChannel);
    noisyBox_->setChecked(c.noisy);
    noisyChannelSpin_->setValue(c.noisyChannel);
    noisyMvSpin_->setValue(c.noisyMv);
    dacLowBox_->setChecked(c.dacLow);
    dacLowOutputBox_->setCurrentIndex(c.dacLowOutput);
    dacLowBitSpin_->setValue(c.dacLowBit);
    dacHighBox_->setChecked(c.dacHigh);
    dacHighOutputBox_->setCurrentIndex(c.dacHighOutput);
    dacHighBitSpin_->setValue(c.dacHighBit);
    aoutShortBox_->setChecked(c.aoutShort);
    ainShortBox_->setChecked(c.ainShort);
    rangeGainBox_->setChecked(c.rangeGain);
    // Looks the item up by its code, as code 3 is item 2; setting the code as an index would show
    // the next range.
    selectData(rangeGainRangeBox_, c.rangeGainCode);
    rangeGainPercentSpin_->setValue(c.rangeGainPercent);
    wideShiftedBox_->setChecked(c.wideShifted);
    zeroBox_->setChecked(c.zero);
    zeroChannelSpin_->setValue(c.zeroChannel);
}

} // namespace simwindow
