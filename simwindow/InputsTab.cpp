/*
 * Edits the input sources and hand-set values of one simulated module. Control signals write
 * straight to the simulator for the module in module_, so there is no separate apply step.
 * showModule() carries data the other way: it blocks the signals, rebuilds the source lists for
 * what the module offers and loads the stored values. The source boxes are empty until it has run,
 * so it must be called once before the tab is used. Hand-set controls are enabled just while their
 * source is "by hand", a rule kept both in the slots and in showModule().
 */
#include "simwindow/InputsTab.h"

#include "simwindow/Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <vector>

namespace simwindow
{

namespace
{

constexpr double kAinVoltsLimit = 25.0; // past every range, to show clipping

} // namespace

// Builds the controls and their connections but loads no module data. The source boxes get no
// items here, because whether "live" is offered depends on the module.
InputsTab::InputsTab(sim::Simulator& simulator, QWidget* parent)
    : QScrollArea(parent), simulator_(simulator)
{
    setObjectName(QStringLiteral("inputsTab"));
    setWidgetResizable(true);
    setAccessibleName(QStringLiteral("Vstupy modulu"));
    // Created without a parent; setWidget() at the end hands the page to the scroll area, which
    // then owns it and everything on it.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* ainGroup = new QGroupBox(QStringLiteral("Analogové vstupy"), page);
    auto* grid = new QGridLayout(ainGroup);
    grid->addWidget(new QLabel(QStringLiteral("Vstup"), ainGroup), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Zdroj"), ainGroup), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Napětí [V]"), ainGroup), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Šum σ [mV]"), ainGroup), 0, 3);
    // Row 0 holds the headings, so channel ch sits in row ch + 1. The channel number also indexes
    // the three arrays of 16 widgets, so kAinChannels must not exceed 16.
    for (int ch = 0; ch < kAinChannels; ++ch)
    {
        const auto k = static_cast<std::size_t>(ch);
        grid->addWidget(new QLabel(ainName(ch), ainGroup), ch + 1, 0);
        ainSourceBoxes_[k] =
            named(new QComboBox(ainGroup), QStringLiteral("ainSourceBox%1").arg(ch),
                  QStringLiteral("Zdroj ") + ainName(ch));
        ainSourceBoxes_[k]->setToolTip(QStringLiteral("Živě: signál simulátoru; Ručně: zadané "
                                                      "napětí; AOUT0, AOUT1: výstup přes "
                                                      "testovací adaptér"));
        ainVoltsSpins_[k] =
            named(new QDoubleSpinBox(ainGroup), QStringLiteral("ainVoltsSpin%1").arg(ch),
                  QStringLiteral("Napětí ") + ainName(ch));
        // The range is symmetric, -25 V to +25 V, and four decimals let the voltage be set in
        // steps of 0.1 mV.
        ainVoltsSpins_[k]->setRange(-kAinVoltsLimit, kAinVoltsLimit);
        ainVoltsSpins_[k]->setDecimals(4);
        ainVoltsSpins_[k]->setSingleStep(0.1);
        ainNoiseSpins_[k] =
            named(new QDoubleSpinBox(ainGroup), QStringLiteral("ainNoiseMvSpin%1").arg(ch),
                  QStringLiteral("Šum ") + ainName(ch));
        // A standard deviation cannot be negative, hence the lower limit of 0. The upper limit of
        // 1000 mV is 1 V in the simulator's unit.
        ainNoiseSpins_[k]->setRange(0.0, 1000.0);
        ainNoiseSpins_[k]->setDecimals(3);
        grid->addWidget(ainSourceBoxes_[k], ch + 1, 1);
        grid->addWidget(ainVoltsSpins_[k], ch + 1, 2);
        grid->addWidget(ainNoiseSpins_[k], ch + 1, 3);
        // The lambdas capture the channel but read module_ when the signal comes, so one
        // connection serves whichever module is shown at that moment.
        connect(ainSourceBoxes_[k], &QComboBox::currentIndexChanged, this,
                [this, ch] { ainSourceChosen(ch); });
        connect(ainVoltsSpins_[k], &QDoubleSpinBox::valueChanged, this,
                [this, ch](double v) { simulator_.setAinVolts(module_, ch, v); });
        // The control works in millivolts and the simulator in volts: 5.000 in the box is sent as
        // 0.005.
        connect(ainNoiseSpins_[k], &QDoubleSpinBox::valueChanged, this,
                [this, ch](double mv) { simulator_.setAinNoise(module_, ch, mv / 1000.0); });
    }
    layout->addWidget(ainGroup);

    auto* dinGroup = new QGroupBox(QStringLiteral("Digitální vstupy DIN"), page);
    auto* dinLayout = new QGridLayout(dinGroup);
    dinSourceBox_ =
        named(new QComboBox(dinGroup), QStringLiteral("dinSourceBox"), QStringLiteral("Zdroj DIN"));
    dinLayout->addWidget(new QLabel(QStringLiteral("Zdroj"), dinGroup), 0, 0, 1, 2);
    dinLayout->addWidget(dinSourceBox_, 0, 2, 1, 6);
    for (int b = 0; b < 8; ++b)
    {
        const auto k = static_cast<std::size_t>(b);
        dinBoxes_[k] = named(new QCheckBox(QString::number(b), dinGroup),
                             QStringLiteral("dinBox%1").arg(b), QStringLiteral("DIN%1").arg(b));
        dinLayout->addWidget(dinBoxes_[k], 1, b);
        // All eight boxes share one slot, which rebuilds the whole byte, so it needn't know which
        // bit was toggled.
        connect(dinBoxes_[k], &QCheckBox::toggled, this, &InputsTab::dinBitsChanged);
    }
    connect(dinSourceBox_, &QComboBox::currentIndexChanged, this, &InputsTab::dinSourceChosen);
    layout->addWidget(dinGroup);

    auto* xdinGroup = new QGroupBox(QStringLiteral("Digitální vstup XDIN0"), page);
    auto* xdinLayout = new QHBoxLayout(xdinGroup);
    xdinSourceBox_ = named(new QComboBox(xdinGroup), QStringLiteral("xdinSourceBox"),
                           QStringLiteral("Zdroj XDIN0"));
    xdinBox_ = named(new QCheckBox(QStringLiteral("XDIN0"), xdinGroup), QStringLiteral("xdinBox"),
                     QStringLiteral("XDIN0"));
    xdinLayout->addWidget(xdinSourceBox_, 1);
    xdinLayout->addWidget(xdinBox_);
    // Source and level share a slot too; it takes no arguments and reads both controls afresh.
    connect(xdinSourceBox_, &QComboBox::currentIndexChanged, this, &InputsTab::xdinChosen);
    connect(xdinBox_, &QCheckBox::toggled, this, &InputsTab::xdinChosen);
    layout->addWidget(xdinGroup);

    layout->addStretch(1);
    setWidget(page);
}

// The source comes from the item data, not from the index: the same source has a different index
// depending on whether "live" heads the list.
void InputsTab::ainSourceChosen(int channel)
{
    const auto k = static_cast<std::size_t>(channel);
    const auto source = static_cast<sim::AinSource>(ainSourceBoxes_[k]->currentData().toInt());
    simulator_.setAinSource(module_, channel, source);
    // The voltage stays in the disabled box, so it is there again when the user returns to "by
    // hand". The noise box is not touched, as noise can be set with any source.
    ainVoltsSpins_[k]->setEnabled(source == sim::AinSource::ByHand);
}

// Passes the source on for the whole port; the eight bits have no sources of their own.
void InputsTab::dinSourceChosen()
{
    const auto source = static_cast<sim::DigitalSource>(dinSourceBox_->currentData().toInt());
    simulator_.setDinSource(module_, source);
    for (QCheckBox* b : dinBoxes_)
        b->setEnabled(source == sim::DigitalSource::ByHand);
}

void InputsTab::dinBitsChanged()
{
    // Bit b of the value is the box with index b: with boxes 0, 2 and 7 checked the sum is 1 + 4 +
    // 128 = 133, or 0x85. Eight boxes reach at most 255, so the cast to a byte loses nothing.
    unsigned value = 0;
    for (std::size_t b = 0; b < dinBoxes_.size(); ++b)
        value |= dinBoxes_[b]->isChecked() ? 1u << b : 0u;
    simulator_.setDin(module_, static_cast<std::uint8_t>(value));
}

// Sends both the source and the level on either signal, which repeats an unchanged value but keeps
// the two controls in a single path.
void InputsTab::xdinChosen()
{
    const auto source = static_cast<sim::DigitalSource>(xdinSourceBox_->currentData().toInt());
    simulator_.setXdinSource(module_, source);
    simulator_.setXdin(module_, xdinBox_->isChecked() ? 1 : 0);
    xdinBox_->setEnabled(source == sim::DigitalSource::ByHand);
}

// Switches the tab to another module. The enabled states are set here as well, since the slots
// that normally do it are silenced.
void InputsTab::showModule(int module)
{
    module_ = module;
    const sim::ModuleSettings s = simulator_.settings(module_);
    // Setting the controls from the simulator must not set the simulator again.
    std::vector<QSignalBlocker> quiet;
    // One blocker for each widget, 3 * 16 + 8 + 3 = 59, reserved at once so that the vector
    // needn't grow. They all live until the function returns, and signals come back on then.
    quiet.reserve(3 * ainSourceBoxes_.size() + dinBoxes_.size() + 3);
    // Generic because the arrays hold different widget types; each pointer converts to QObject*,
    // which is what QSignalBlocker takes.
    const auto hush = [&quiet](const auto& widgets)
    {
        for (QObject* w : widgets)
            quiet.emplace_back(w);
    };
    hush(ainSourceBoxes_);
    hush(ainVoltsSpins_);
    hush(ainNoiseSpins_);
    hush(dinBoxes_);
    hush(std::initializer_list<QObject*>{dinSourceBox_, xdinSourceBox_, xdinBox_});

    using sim::AinSource;
    for (int ch = 0; ch < kAinChannels; ++ch)
    {
        const auto k = static_cast<std::size_t>(ch);
        QComboBox* box = ainSourceBoxes_[k];
        // Rebuilt because the previous module may have had other sources. Unblocked, clear() would
        // signal index -1, and the slot would read the absent item data as 0 and store that as the
        // source.
        box->clear();
        if (s.hasLiveAin)
            box->addItem(QStringLiteral("Živě"), static_cast<int>(AinSource::Live));
        box->addItem(QStringLiteral("Ručně"), static_cast<int>(AinSource::ByHand));
        box->addItem(QStringLiteral("AOUT0"), static_cast<int>(AinSource::Aout0));
        box->addItem(QStringLiteral("AOUT1"), static_cast<int>(AinSource::Aout1));
        // Without a live source the input reads its hand-set voltage either way.
        const AinSource shown =
            s.ainSource[k] == AinSource::Live && !s.hasLiveAin ? AinSource::ByHand : s.ainSource[k];
        selectData(box, static_cast<int>(shown));
        ainVoltsSpins_[k]->setValue(s.ainVolts[k]);
        // Uses the source shown, not the stored one, so an input displayed as "by hand" for want
        // of a live signal can be edited.
        ainVoltsSpins_[k]->setEnabled(shown == AinSource::ByHand);
        // Back from volts to the millivolts of the control: 0.005 is shown as 5.000.
        ainNoiseSpins_[k]->setValue(s.ainNoiseVolts[k] * 1000.0);
    }

    using sim::DigitalSource;
    dinSourceBox_->clear();
    if (s.hasLiveDin)
        dinSourceBox_->addItem(QStringLiteral("Živě"), static_cast<int>(DigitalSource::Live));
    dinSourceBox_->addItem(QStringLiteral("Ručně"), static_cast<int>(DigitalSource::ByHand));
    dinSourceBox_->addItem(QStringLiteral("Smyčka DOUT → DIN (adaptér)"),
                           static_cast<int>(DigitalSource::DoutLoopback));
    // The same substitution as for the analog inputs: a stored "live" that the module doesn't
    // offer has no item to select, so it is shown as "by hand".
    const DigitalSource din =
        s.dinSource == DigitalSource::Live && !s.hasLiveDin ? DigitalSource::ByHand : s.dinSource;
    selectData(dinSourceBox_, static_cast<int>(din));
    for (std::size_t b = 0; b < dinBoxes_.size(); ++b)
    {
        // The shift binds tighter than the mask, so this tests bit b: a value of 0x05 checks boxes
        // 0 and 2. It is the reverse of dinBitsChanged().
        dinBoxes_[b]->setChecked((s.din >> b & 1u) != 0);
        dinBoxes_[b]->setEnabled(din == DigitalSource::ByHand);
    }
    xdinSourceBox_->clear();
    if (s.hasLiveXdin)
        xdinSourceBox_->addItem(QStringLiteral("Živě"), static_cast<int>(DigitalSource::Live));
    xdinSourceBox_->addItem(QStringLiteral("Ručně"), static_cast<int>(DigitalSource::ByHand));
    const DigitalSource xdin = s.xdinSource == DigitalSource::Live && !s.hasLiveXdin
                                   ? DigitalSource::ByHand
                                   : s.xdinSource;
    selectData(xdinSourceBox_, static_cast<int>(xdin));
    // Bit 0 alone carries the level; higher bits are ignored.
    xdinBox_->setChecked((s.xdin & 1u) != 0);
    xdinBox_->setEnabled(xdin == DigitalSource::ByHand);
}

} // namespace simwindow
