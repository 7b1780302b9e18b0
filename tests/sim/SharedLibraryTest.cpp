// The simulator built as the driver library: only the ten calls visible, and those working
// when a program loads the library on its own.
#include "SimTestBed.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#endif

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace
{

using namespace simtest;

// Tests a shared library from the outside, in two ways. One test reads the names the library
// exports and compares them with the set below; the other loads it at run time and drives one
// exchange through function pointers looked up by name. Each platform branch supplies the same
// five helpers, so the tests are written once: the Windows branch walks the export directory of
// the loaded image, the other parses the ELF file on disk. The exchange runs in a fixed order,
// since the open yields the handle that the write, the queue query, the read and the close take.
const std::set<std::string> kDriverCalls = {
    "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoDetail",
    "FT_GetLibraryVersion",
    "FT_Open",
    "FT_GetDriverVersion",
    "FT_SetFlowControl",
    "FT_Close",
    "FT_Write",
    "FT_GetQueueStatus",
    "FT_Read",
};

#if defined(_WIN32)

using Library = HMODULE;

// The DLL beside the test program, by its file name, as the tool's loader finds it.
Library openLibrary()
{
    return LoadLibraryA(SIM_SHARED_LIBRARY);
}

void* symbol(Library lib, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(lib, name));
}

void closeLibrary(Library lib)
{
    FreeLibrary(lib);
}

std::string loadError()
{
    return "error " + std::to_string(GetLastError());
}

// Names in the export directory of the loaded image, as any program that links against it or
// asks for a name sees them.
std::set<std::string> definedDynamicSymbols(const char*)
{
    std::set<std::string> names;
    const Library lib = openLibrary();
    // A failed load gives an empty set, which cannot equal the ten names, so the comparison fails
    // instead of passing by accident.
    if (lib == nullptr)
        return names;
    // The module handle is the address where the image is mapped, so the header offset and the
    // relative addresses below are added straight to it.
    const auto* base = reinterpret_cast<const unsigned char*>(lib);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.Size != 0)
    {
        const auto* exports =
            reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
        const auto* offsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            names.insert(reinterpret_cast<const char*>(base + offsets[i]));
    }
    // The names were copied into strings above; pointers into the image would dangle after this.
    closeLibrary(lib);
    return names;
}

#else

using Library = void*;

Library openLibrary()
{
    // RTLD_NOW resolves the library's function references here, so an unresolved one fails the
    // load and not some later call; RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    return dlopen(SIM_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
}

void* symbol(Library lib, const char* name)
{
    return dlsym(lib, name);
}

void closeLibrary(Library lib)
{
    dlclose(lib);
}

std::string loadError()
{
    // dlerror gives null when no error is pending, and a std::string must not be built from null.
    const char* text = dlerror();
    return text != nullptr ? text : "";
}

// Copies with memcpy because the bytes in the buffer need not be aligned for T. A read past the
// end returns a zeroed T, so a missing file yields a header without the ELF magic.
template <typename T> T at(const std::vector<char>& file, std::size_t offset)
{
    T v{};
    if (offset + sizeof v <= file.size())
        std::memcpy(&v, file.data() + offset, sizeof v);
    return v;
}

// Names of the symbols the library defines in its dynamic symbol table, as any loader sees
// them (global and weak, data and code alike).
std::set<std::string> definedDynamicSymbols(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    std::set<std::string> names;
    const auto header = at<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    for (unsigned i = 0; i < header.e_shnum; ++i)
    {
        const auto section = at<Elf64_Shdr>(file, header.e_shoff + i * sizeof(Elf64_Shdr));
        if (section.sh_type != SHT_DYNSYM)
            continue;
        // For a dynamic symbol table, sh_link is the index of the section that holds its names.
        const auto strings =
            at<Elf64_Shdr>(file, header.e_shoff + section.sh_link * sizeof(Elf64_Shdr));
        // Entry 0 of an ELF symbol table is the reserved null symbol.
        for (std::size_t k = 1; k < section.sh_size / sizeof(Elf64_Sym); ++k)
        {
            const auto sym = at<Elf64_Sym>(file, section.sh_offset + k * sizeof(Elf64_Sym));
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            // An undefined entry is something the library imports, and a local one cannot be found
            // from outside.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            names.insert(file.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

#endif

TEST(SimSharedLibrary, DefinesExactlyTheTenDriverCalls)
{
    EXPECT_EQ(definedDynamicSymbols(SIM_SHARED_LIBRARY), kDriverCalls);
}

TEST(SimSharedLibrary, ServesTheDemoModulesWhenLoadedPrivately)
{
    const Library lib = openLibrary();
    ASSERT_NE(lib, nullptr) << loadError();
    EXPECT_EQ(symbol(lib, "Cas_Zdroj"), nullptr);
    EXPECT_EQ(symbol(lib, "D2XX"), nullptr);

    auto call = [lib](const char* name)
    {
        void* f = symbol(lib, name);
        // EXPECT, since a fatal assertion needs a function returning void.
        EXPECT_NE(f, nullptr) << name;
        return f;
    };
    TD2XX t{};
    t.CreateDeviceInfoList =
        reinterpret_cast<decltype(t.CreateDeviceInfoList)>(call("FT_CreateDeviceInfoList"));
    t.GetDeviceInfoDetail =
        reinterpret_cast<decltype(t.GetDeviceInfoDetail)>(call("FT_GetDeviceInfoDetail"));
    t.Open = reinterpret_cast<decltype(t.Open)>(call("FT_Open"));
    t.Close = reinterpret_cast<decltype(t.Close)>(call("FT_Close"));
    t.Write = reinterpret_cast<decltype(t.Write)>(call("FT_Write"));
    t.GetQueueStatus = reinterpret_cast<decltype(t.GetQueueStatus)>(call("FT_GetQueueStatus"));
    t.Read = reinterpret_cast<decltype(t.Read)>(call("FT_Read"));

    // The program's own clock stands still; the library keeps its own time.
    Clock::start(1);

    std::uint32_t n = 0;
    ASSERT_EQ(t.CreateDeviceInfoList(&n), D2XX_OK);
    EXPECT_EQ(n, 5u);
    std::uint32_t flags = 0, type = 0, id = 0, loc = 0;
    char serial[17] = {};
    char description[65] = {};
    TD2XX_Handle h = nullptr;
    ASSERT_EQ(t.GetDeviceInfoDetail(1, &flags, &type, &id, &loc, serial, description, &h), D2XX_OK);
    EXPECT_STREQ(serial, "312345A");

    ASSERT_EQ(t.Open(1, &h), D2XX_OK);
    // The sum is 0x1A + 0xEB = 0x105, of which two nibbles are sent: FF F8 1A EB F7 05 00 F9 FF.
    Bytes hello = request(0x1A, {0xEB});
    std::uint32_t written = 0;
    ASSERT_EQ(t.Write(h, hello.data(), static_cast<std::uint32_t>(hello.size()), &written),
              D2XX_OK);
    ASSERT_EQ(t.GetQueueStatus(h, &n), D2XX_OK);
    Bytes answer(n);
    ASSERT_EQ(t.Read(h, answer.data(), n, &n), D2XX_OK);
    EXPECT_EQ(answer, reply(0x1A, {}));
    EXPECT_EQ(t.Close(h), D2XX_OK);

    // This test has no fixture whose TearDown would undo Clock::start.
    Cas_ObnovitSystemovy();
    closeLibrary(lib);
}

} // namespace
