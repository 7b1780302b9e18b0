// What the simulator window's tabs share: how a control is named, and the module's input count.
#pragma once

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QString>

#include <type_traits>

namespace simwindow
{

inline constexpr int kAinChannels = 16;

// `object` is how tests and tools find the control; `accessible` is what a screen reader says.
template <typename W> W* named(W* w, const QString& object, const QString& accessible)
{
    w->setObjectName(object);
    w->setAccessibleName(accessible);
    // A typed number takes effect when it is complete, not digit by digit on its way.
    if constexpr (std::is_base_of_v<QAbstractSpinBox, W>)
        w->setKeyboardTracking(false);
    return w;
}

inline QString ainName(int channel)
{
    return QStringLiteral("AIN%1").arg(channel);
}

// Chooses the item that carries `value`; none such leaves the choice as it was.
inline void selectData(QComboBox* box, int value)
{
    const int i = box->findData(value);
    if (i >= 0)
        box->setCurrentIndex(i);
}

} // namespace simwindow
