/*
 * Hosts the simulator's tabs, passes the chosen module to them and keeps the display current while
 * there is traffic. A timer calls refresh() as long as the traffic tab reports itself busy and the
 * window is in view; otherwise it stops. The simulator's activity hook then restarts it through a
 * queued wake(). The atomic asleep_ links the two threads: refresh() sets it to ask for a wake-up,
 * and the first activity clears it, so a burst of calls posts a single event.
 */
#include "simwindow/SimWindow.h"

#include "simwindow/Controls.h"
#include "simwindow/DefectsTab.h"
#include "simwindow/FaultsTab.h"
#include "simwindow/InputsTab.h"
#include "simwindow/ModuleTab.h"
#include "simwindow/TrafficTab.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace simwindow
{

SimWindow::SimWindow(sim::Simulator& simulator, QWidget* parent)
    : QWidget(parent, Qt::Window), simulator_(simulator), modules_(simulator.moduleCount())
{
    setObjectName(QStringLiteral("SimWindow"));
    setWindowTitle(QStringLiteral("Simulátor"));
    setAccessibleName(QStringLiteral("Simulátor"));
    setFixedSize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* moduleLabel = new QLabel(QStringLiteral("Modul:"), this);
    moduleBox_ =
        named(new QComboBox(this), QStringLiteral("moduleBox"), QStringLiteral("Simulovaný modul"));
    moduleLabel->setBuddy(moduleBox_);
    for (int m = 0; m < modules_; ++m)
    {
        const sim::ModuleSettings s = simulator_.settings(m);
        moduleBox_->addItem(QString::fromLatin1(s.description.c_str()) + QStringLiteral("  S/N ") +
                            QString::fromLatin1(s.serial.c_str()));
    }
    top->addWidget(moduleLabel);
    top->addWidget(moduleBox_, 1);
    layout->addLayout(top);

    tabs_ = named(new QTabWidget(this), QStringLiteral("simulatorTabs"),
                  QStringLiteral("Oblasti simulátoru"));
    // Created without a parent; addTab() gives each page to the tab widget, which then owns it.
    moduleTab_ = new ModuleTab(simulator_);
    inputsTab_ = new InputsTab(simulator_);
    defectsTab_ = new DefectsTab(simulator_);
    faultsTab_ = new FaultsTab(simulator_);
    trafficTab_ = new TrafficTab(simulator_);
    tabs_->addTab(moduleTab_, QStringLiteral("Modul"));
    tabs_->addTab(inputsTab_, QStringLiteral("Vstupy"));
    tabs_->addTab(defectsTab_, QStringLiteral("Vady"));
    tabs_->addTab(faultsTab_, QStringLiteral("Poruchy"));
    tabs_->addTab(trafficTab_, QStringLiteral("Provoz"));
    layout->addWidget(tabs_, 1);

    const bool any = modules_ > 0;
    tabs_->setEnabled(any);
    moduleBox_->setEnabled(any);
    // Connected after the box is filled, so adding the first item doesn't reach the tabs. The
    // first module is therefore selected by hand below, and with no modules the tabs stay disabled
    // and unloaded.
    connect(moduleBox_, &QComboBox::currentIndexChanged, this, &SimWindow::selectModule);
    if (any)
        selectModule(0);

    simulator_.setTrafficLog(true);
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("refreshTimer"));
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &SimWindow::refresh);
    // Runs on the thread of the call (the tool's worker): only a queued wake-up crosses over.
    simulator_.setActivityHook(
        [this]
        {
            // exchange() returns the old value, so just the call that finds true posts the
            // wake-up; later ones find false until refresh() sets the flag again.
            if (asleep_.exchange(false))
                QMetaObject::invokeMethod(
                    this, [this] { wake(); }, Qt::QueuedConnection);
        });
    refresh();
}

SimWindow::~SimWindow()
{
    // No wake-up is posted once this returns; one already posted dies with the window.
    simulator_.setActivityHook({});
    simulator_.setTrafficLog(false);
}

// Qt counts a minimized window as visible, hence the second test.
bool SimWindow::inView() const
{
    return isVisible() && !isMinimized();
}

void SimWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    cameIntoView();
}

void SimWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void SimWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Activation, font and other changes also arrive here and must not restart the rate.
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized())
        timer_->stop();
    else if (isVisible())
        cameIntoView();
}

// What came while out of view is shown at once; its rate is no rate of now.
void SimWindow::cameIntoView()
{
    // Restarted before the refresh, so that the refresh doesn't show a rate from before the window
    // was out of view.
    trafficTab_->restartRate();
    refresh();
}

void SimWindow::wake()
{
    // The event was queued, so the window may have been hidden or the timer started since.
    // Returning is enough when out of view: cameIntoView() refreshes later and sets asleep_ again.
    if (!inView() || timer_->isActive())
        return;
    trafficTab_->wake();
    timer_->start();
}

void SimWindow::selectModule(int index)
{
    // The combo box reports -1 when it has no current item.
    if (index < 0 || index >= modules_)
        return;
    module_ = index;
    moduleTab_->showModule(index);
    inputsTab_->showModule(index);
    defectsTab_->showModule(index);
    trafficTab_->showModule(index);
}

void SimWindow::refresh()
{
    // Set before the traffic is read: an exchange that comes during or after the reading then
    // posts a wake-up. Set afterwards, it could miss one that fell in between, and the display
    // would stay stale.
    asleep_.store(true);
    const bool busy = trafficTab_->refresh();
    faultsTab_->refresh();
    if (modules_ > 0)
        moduleTab_->refresh();
    if (busy && inView())
    {
        // The running timer will pick up new traffic, so the hook needn't post events meanwhile.
        asleep_.store(false);
        // Starting an active timer would begin its interval anew.
        if (!timer_->isActive())
            timer_->start();
    }
    else
        timer_->stop();
}

} // namespace simwindow
