// "Modul": the chosen module on the bus or off it, its reply time and the Device Status its
// identification carries.
#pragma once

#include "sim/Simulator.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace simwindow
{

class ModuleTab : public QWidget
{
public:
    explicit ModuleTab(sim::Simulator& simulator, QWidget* parent = nullptr);

    // The module's settings into the controls, without setting them back.
    void showModule(int module);
    // An armed Unplug takes the module off the bus by itself; the box follows.
    void refresh();

private:
    void setDeviceStatus();

    sim::Simulator& simulator_;
    int module_ = 0;

    QCheckBox* pluggedBox_ = nullptr;
    QSpinBox* latencySpin_ = nullptr;
    QLineEdit* statusEdit_ = nullptr;
    QLabel* statusNote_ = nullptr;
};

} // namespace simwindow
