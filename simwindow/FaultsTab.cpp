/*
 * Lets the user arm faults in the simulator's exchanges and shows which ones are still armed. The
 * constructor fills the two combo boxes with enum values as item data, and arm() turns the
 * controls back into a sim::FaultArming for the simulator. The simulator owns the armed faults;
 * the tab keeps just armedShown_, a copy of what the list last displayed. refresh() compares the
 * two and rebuilds the list on a difference, so it can be called repeatedly at little cost and
 * also picks up changes made outside the tab.
 */
#include "simwindow/FaultsTab.h"

#include "simwindow/Controls.h"
#include "simwindow/TrafficText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace simwindow
{

FaultsTab::FaultsTab(sim::Simulator& simulator, QWidget* parent)
    : QWidget(parent), simulator_(simulator)
{
    setObjectName(QStringLiteral("faultsTab"));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("Poruchy platí pro výměny se všemi moduly."), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    faultKindBox_ =
        named(new QComboBox(this), QStringLiteral("faultKindBox"), QStringLiteral("Druh poruchy"));
    // The enum value travels as item data, so faultKindChosen() and arm() read the fault from the
    // item itself and don't depend on its text or position.
    for (int k = 0; k < sim::kFaultKinds; ++k)
        faultKindBox_->addItem(faultText(static_cast<sim::Fault>(k)), k);
    layout->addWidget(faultKindBox_);

    auto* when = new QGroupBox(QStringLiteral("Kdy"), this);
    auto* whenLayout = new QGridLayout(when);
    onceRadio_ = named(new QRadioButton(QStringLiteral("Jednou, při příští příležitosti"), when),
                       QStringLiteral("faultOnceRadio"), QStringLiteral("Porucha jednou"));
    commandRadio_ =
        named(new QRadioButton(QStringLiteral("Při příští výměně příkazu:"), when),
              QStringLiteral("faultAtCommandRadio"), QStringLiteral("Porucha při příkazu"));
    commandBox_ = named(new QComboBox(when), QStringLiteral("faultCommandBox"),
                        QStringLiteral("Příkaz poruchy"));
    // Counting starts at 1, so command kind 0 is not offered and a fault can be tied to kinds 1 to
    // kCommandKinds - 1.
    for (int k = 1; k < sim::kCommandKinds; ++k)
        commandBox_->addItem(commandKindText(static_cast<sim::CommandKind>(k)), k);
    untilClearedRadio_ =
        named(new QRadioButton(QStringLiteral("Trvale, až do zrušení"), when),
              QStringLiteral("faultUntilClearedRadio"), QStringLiteral("Porucha až do zrušení"));
    onceRadio_->setChecked(true);
    // The group keeps the three radios exclusive, which is why arm() needs no test for "once": it
    // is what remains when neither of the other two is checked.
    auto* group = new QButtonGroup(when);
    group->addButton(onceRadio_);
    group->addButton(commandRadio_);
    group->addButton(untilClearedRadio_);
    whenLayout->addWidget(onceRadio_, 0, 0, 1, 2);
    whenLayout->addWidget(commandRadio_, 1, 0);
    whenLayout->addWidget(commandBox_, 1, 1);
    whenLayout->addWidget(untilClearedRadio_, 2, 0, 1, 2);
    layout->addWidget(when);

    auto* armButton = named(new QPushButton(QStringLiteral("Nastavit poruchu"), this),
                            QStringLiteral("armFaultButton"), QStringLiteral("Nastavit poruchu"));
    layout->addWidget(armButton);
    faultMessage_ = new QLabel(this);
    faultMessage_->setObjectName(QStringLiteral("faultMessageLabel"));
    faultMessage_->setWordWrap(true);
    faultMessage_->setAccessibleName(QStringLiteral("Zpráva o poruchách"));
    layout->addWidget(faultMessage_);

    layout->addWidget(new QLabel(QStringLiteral("Nastavené poruchy:"), this));
    armedList_ = named(new QListWidget(this), QStringLiteral("armedFaultList"),
                       QStringLiteral("Nastavené poruchy"));
    layout->addWidget(armedList_, 1);
    auto* buttons = new QHBoxLayout;
    auto* disarmButton =
        named(new QPushButton(QStringLiteral("Zrušit vybranou"), this),
              QStringLiteral("disarmFaultButton"), QStringLiteral("Zrušit vybranou poruchu"));
    auto* clearButton =
        named(new QPushButton(QStringLiteral("Zrušit vše"), this),
              QStringLiteral("clearFaultsButton"), QStringLiteral("Zrušit všechny poruchy"));
    buttons->addWidget(disarmButton);
    buttons->addWidget(clearButton);
    layout->addLayout(buttons);

    // Connected after the box is filled, because the first addItem() selects item 0 and would call
    // the slot before the radios exist.
    connect(faultKindBox_, &QComboBox::currentIndexChanged, this, &FaultsTab::faultKindChosen);
    connect(armButton, &QPushButton::clicked, this, &FaultsTab::arm);
    connect(disarmButton, &QPushButton::clicked, this,
            [this]
            {
                const int row = armedList_->currentRow();
                // The row is -1 when nothing is selected, and the cast to std::size_t would turn
                // that into a huge index.
                if (row < 0)
                    return;
                simulator_.disarmFault(static_cast<std::size_t>(row));
                refresh();
            });
    connect(clearButton, &QPushButton::clicked, this,
            [this]
            {
                simulator_.clearFaults();
                faultMessage_->setText(QStringLiteral("Všechny poruchy zrušeny."));
                refresh();
            });
    // The signal for the initial selection went unheard, so the controls are matched to fault 0
    // here.
    faultKindChosen();
}

// The search, open and setting calls belong to no exchange, so they cannot wait for a command.
void FaultsTab::faultKindChosen()
{
    const auto f = static_cast<sim::Fault>(faultKindBox_->currentData().toInt());
    const bool commands = sim::faultSeesCommands(f);
    // The choice moves to "once" before the radio is disabled: a disabled radio stays checked, and
    // arm() would still read a command from it.
    if (!commands && commandRadio_->isChecked())
        onceRadio_->setChecked(true);
    commandRadio_->setEnabled(commands);
    commandBox_->setEnabled(commands);
}

// Builds the arming from the controls and leaves fields without a control, such as skip, at their
// defaults. The list is refreshed whether the simulator accepts the fault or throws.
void FaultsTab::arm()
{
    sim::FaultArming a;
    a.fault = static_cast<sim::Fault>(faultKindBox_->currentData().toInt());
    // The command is set just for this radio; otherwise the default of FaultArming stands and the
    // combo's current item is ignored.
    if (commandRadio_->isChecked())
        a.command = static_cast<sim::CommandKind>(commandBox_->currentData().toInt());
    a.untilCleared = untilClearedRadio_->isChecked();
    try
    {
        // A rejected combination arrives as std::invalid_argument and ends as a message in the
        // tab; other exceptions pass on to the caller.
        simulator_.armFault(a);
        faultMessage_->setText(QStringLiteral("Nastaveno: ") + armingText(a));
    }
    catch (const std::invalid_argument&)
    {
        faultMessage_->setText(QStringLiteral("Tuto poruchu nelze vázat na příkaz."));
    }
    refresh();
}

void FaultsTab::refresh()
{
    const std::vector<sim::FaultArming> armed = simulator_.armedFaults();
    const auto same = [](const sim::FaultArming& a, const sim::FaultArming& b)
    {
        return a.fault == b.fault && a.skip == b.skip && a.command == b.command &&
               a.untilCleared == b.untilCleared;
    };
    // With nothing changed the list is left alone, which keeps its selection and scroll position
    // during periodic refreshes. The sizes are compared first because std::equal with three
    // iterators would read past the end of a shorter armedShown_.
    if (armed.size() == armedShown_.size() &&
        std::equal(armed.begin(), armed.end(), armedShown_.begin(), same))
        return;
    // Read before clear(), which resets the current row to -1. The selection is restored by row
    // number: row 1 stays selected when three entries become two, while row 2 no longer exists and
    // the selection is dropped.
    const int row = armedList_->currentRow();
    armedList_->clear();
    // The simulator's order is kept, since the disarm button passes the list row to disarmFault()
    // as the index.
    for (const sim::FaultArming& a : armed)
        armedList_->addItem(armingText(a));
    if (row >= 0 && row < armedList_->count())
        armedList_->setCurrentRow(row);
    armedShown_ = armed;
}

} // namespace simwindow
