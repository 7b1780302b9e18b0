// The simulator as the driver library itself: the ten entry points under their C names, served
// by one set of demo modules that comes to life at the first call.
#include "sim/Simulator.h"

#if defined(_WIN32)
#define SIM_EXPORT extern "C" __declspec(dllexport)
#else
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace
{

// Lives until the library is unloaded or the process ends; on the way out it leaves service,
// so that a late call fails instead of reaching a simulator that is gone.
struct Demo
{
    sim::Simulator simulator;
    Demo()
    {
        simulator.loadDemoSet();
        simulator.setRecording(false); // nobody reads the records, and a session runs for hours
        sim::makeCurrent(&simulator);
    }
};

const TD2XX& table()
{
    static Demo demo;
    return sim::Simulator::api();
}

} // namespace

SIM_EXPORT TD2XX_Status D2XX_API FT_CreateDeviceInfoList(std::uint32_t* count)
{
    return table().CreateDeviceInfoList(count);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_GetDeviceInfoDetail(std::uint32_t index, std::uint32_t* flags,
                                                        std::uint32_t* type, std::uint32_t* id,
                                                        std::uint32_t* locId, void* serial,
                                                        void* description, TD2XX_Handle* handle)
{
    return table().GetDeviceInfoDetail(index, flags, type, id, locId, serial, description, handle);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_GetLibraryVersion(std::uint32_t* version)
{
    return table().GetLibraryVersion(version);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_Open(int index, TD2XX_Handle* handle)
{
    return table().Open(index, handle);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_GetDriverVersion(TD2XX_Handle handle, std::uint32_t* version)
{
    return table().GetDriverVersion(handle, version);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_SetFlowControl(TD2XX_Handle handle, std::uint16_t mode,
                                                   std::uint8_t xon, std::uint8_t xoff)
{
    return table().SetFlowControl(handle, mode, xon, xoff);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_Close(TD2XX_Handle handle)
{
    return table().Close(handle);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_Write(TD2XX_Handle handle, void* data, std::uint32_t length,
                                          std::uint32_t* written)
{
    return table().Write(handle, data, length, written);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_GetQueueStatus(TD2XX_Handle handle, std::uint32_t* count)
{
    return table().GetQueueStatus(handle, count);
}

SIM_EXPORT TD2XX_Status D2XX_API FT_Read(TD2XX_Handle handle, void* data, std::uint32_t length,
                                         std::uint32_t* got)
{
    return table().Read(handle, data, length, got);
}
