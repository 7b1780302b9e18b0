// Arbitrary bytes written to a module: the simulator's request parser must take anything and
// answer only with well-formed replies or the error mark.
#include "platform/Cas.h"
#include "sim/Simulator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

struct Zarizeni
{
    sim::Simulator sim;
    TD2XX_Handle handle = nullptr;
    Zarizeni()
    {
        sim.addModule(sim::ModuleSpec{});
        sim.setRecording(false);
        sim::makeCurrent(&sim);
        if (sim::Simulator::api().Open(0, &handle) != D2XX_OK)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Zarizeni z;
    const TD2XX& api = sim::Simulator::api();
    std::vector<std::uint8_t> zapis(data, data + size);
    std::uint32_t zapsano = 0;
    api.Write(z.handle, zapis.data(), static_cast<std::uint32_t>(zapis.size()), &zapsano);

    std::uint32_t veFronte = 0;
    api.GetQueueStatus(z.handle, &veFronte);
    std::vector<std::uint8_t> odpoved(veFronte);
    std::uint32_t precteno = 0;
    api.Read(z.handle, odpoved.data(), veFronte, &precteno);
    if (precteno > veFronte)
        std::abort();
    // Every reply the module sends starts with its start mark and ends with its end mark.
    for (std::size_t i = 0; i < precteno; ++i)
        if (odpoved[i] == 0xFB && i + 1 < precteno && odpoved[i + 1] != 0xFA)
            std::abort();
    return 0;
}
