// The released Quillor.exe as Windows reads it: PE32 GUI program, imports, version, manifest and icons.
#include "resources/resource.h"
#include "tests/support/running_program.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Examines the built program as a file, without running it. PeFile parses the raw bytes for
// headers, sections and imports, while the version, manifest and icons are read through the
// Windows functions that programs normally use for them. The four tests share nothing but this
// path and can run in any order. The path, the version and the list of permitted DLLs come in as
// macros, so the expectations follow the build's own settings.
const std::string releaseExe = windowsPath(QUILLOR_RELEASE_EXE);

// DLL names do not differ by case, so the permitted and the imported names are both lowered before
// they are compared.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The macro lists names without their extension, separated by commas: KERNEL32,user32 gives
// kernel32.dll and user32.dll.
std::set<std::string> allowedImports()
{
    std::set<std::string> names;
    std::stringstream list(QUILLOR_ALLOWED_IMPORTS);
    for (std::string name; std::getline(list, name, ',');)
        names.insert(lowered(name) + ".dll");
    return names;
}

// The file's headers and sections, and its bytes at a virtual address.
class PeFile {
public:
    // Leaves headers null if the file is missing, too short or lacks either signature. Callers
    // must check that before using directory() or importedDlls(). The pointer leads into bytes,
    // which therefore must not change after loading.
    explicit PeFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes.size() < sizeof(IMAGE_DOS_HEADER))
            return;
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
        // e_lfanew is signed, so it is shown to be positive before the cast. The size check then
        // makes sure that the whole header lies within the file before it is read.
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
            bytes.size() < static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32))
            return;
        headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + dos->e_lfanew);
        if (headers->Signature != IMAGE_NT_SIGNATURE) {
            headers = nullptr;
            return;
        }
        // The section table follows the optional header, whose real length is given in the file
        // header and need not equal the size of the structure.
        auto* first = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
            reinterpret_cast<const std::uint8_t*>(&headers->OptionalHeader) + headers->FileHeader.SizeOfOptionalHeader);
        sections.assign(first, first + headers->FileHeader.NumberOfSections);
    }

    const IMAGE_NT_HEADERS32* headers = nullptr;
    std::vector<IMAGE_SECTION_HEADER> sections;

    const IMAGE_DATA_DIRECTORY& directory(int entry) const { return headers->OptionalHeader.DataDirectory[entry]; }

    // Null where the address lies in no section's bytes in the file.
    template <typename T>
    const T* at(DWORD rva) const
    {
        for (const IMAGE_SECTION_HEADER& section : sections) {
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData) {
                // With a section at address 0x1000 whose bytes start at 0x400 in the file, address
                // 0x1234 is found at 0x634.
                size_t offset = section.PointerToRawData + (rva - section.VirtualAddress);
                // The address may lie in the section while the object runs past the end of the
                // file, so its full size is checked as well.
                if (offset + sizeof(T) <= bytes.size())
                    return reinterpret_cast<const T*>(bytes.data() + offset);
            }
        }
        return nullptr;
    }

    std::vector<std::string> importedDlls() const
    {
        std::vector<std::string> names;
        DWORD rva = directory(IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress;
        // The import table carries no count; a descriptor with a zero name ends it. Each step
        // moves the address on by one descriptor and looks it up again, so leaving the section's
        // bytes ends the loop too.
        for (auto* entry = at<IMAGE_IMPORT_DESCRIPTOR>(rva); entry && entry->Name != 0;
             entry = at<IMAGE_IMPORT_DESCRIPTOR>(rva += sizeof(IMAGE_IMPORT_DESCRIPTOR))) {
            // The name field is itself an address within the image, not text.
            const char* name = at<char>(entry->Name);
            names.push_back(name ? lowered(name) : "(unreadable)");
        }
        return names;
    }

private:
    std::vector<std::uint8_t> bytes;
};

TEST(ReleaseExe, IsAStrippedPe32GuiProgramThatImportsOnlyWindowsOwnDlls)
{
    PeFile exe(releaseExe);
    ASSERT_NE(exe.headers, nullptr) << releaseExe << " is no PE file";
    EXPECT_EQ(exe.headers->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    // PeFile reads the headers in their 32-bit layout, and this number confirms that it fits: a
    // 64-bit program has its data directories at other offsets.
    EXPECT_EQ(exe.headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(exe.headers->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(exe.headers->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(exe.headers->FileHeader.TimeDateStamp, 0u) << "a link time would make every build differ";

    EXPECT_EQ(exe.headers->FileHeader.PointerToSymbolTable, 0u) << "symbols left in";
    EXPECT_EQ(exe.headers->FileHeader.NumberOfSymbols, 0u) << "symbols left in";
    for (const IMAGE_SECTION_HEADER& section : exe.sections) {
        // A section name of eight characters fills its field with no terminating zero, so the
        // length has to be limited.
        std::string name(reinterpret_cast<const char*>(section.Name), strnlen(reinterpret_cast<const char*>(section.Name), 8));
        // rfind with position 0 looks only at the start of the name, so it gives 0 exactly when
        // the name begins with .debug.
        EXPECT_NE(name.rfind(".debug", 0), 0u) << "debug section " << name;
        // A name longer than eight characters is stored as a slash and an offset into the string
        // table, such as /4, so the .debug check above would not recognise it.
        EXPECT_NE(name[0], '/') << "section with a long name, as debug sections have: " << name;
    }

    std::vector<std::string> imports = exe.importedDlls();
    std::string list;
    for (const std::string& name : imports)
        list += name + " ";
    std::printf("imported DLLs: %s\n", list.c_str());
    // With an empty list, the loop over the imports would pass without having checked anything.
    ASSERT_FALSE(imports.empty());
    std::set<std::string> allowed = allowedImports();
    for (const std::string& name : imports)
        EXPECT_TRUE(allowed.count(name)) << name << " is not one of Windows' own DLLs";
    EXPECT_EQ(exe.directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size, 0u) << "delay-loaded DLLs escape the import table";
}

// The block name is made of the language 0409 and the code page 04B0, both in hexadecimal. The
// value points into info and is copied, ending at its terminating zero.
std::string versionString(const std::vector<std::uint8_t>& info, const char* name)
{
    char* value = nullptr;
    UINT length = 0;
    std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0)
        return "(missing)";
    return std::string(value, strnlen(value, length));
}

TEST(ReleaseExe, VersionResourceCarriesTheProjectVersion)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(releaseExe.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no VERSIONINFO";
    std::vector<std::uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(releaseExe.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    unsigned field[4] = {};
    // Fields the version does not give stay 0. 1.2.3 becomes 1, 2, 3, 0, so the two halves are
    // expected to be 0x00010002 and 0x00030000.
    std::sscanf(QUILLOR_VERSION, "%u.%u.%u.%u", &field[0], &field[1], &field[2], &field[3]);
    EXPECT_EQ(fixed->dwFileVersionMS, field[0] << 16 | field[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, field[2] << 16 | field[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, field[0] << 16 | field[1]);
    EXPECT_EQ(fixed->dwProductVersionLS, field[2] << 16 | field[3]);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileFlags & VS_FF_DEBUG, 0u);

    // Explorer finds the strings through the translation the file names.
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes; one pair of language and code page takes two WORDs.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    // 1200 is 0x04B0, so this pair names the same string block that versionString() looks in.
    EXPECT_EQ(translation[1], 1200);

    EXPECT_EQ(versionString(info, "ProductName"), "Quillor");
    EXPECT_EQ(versionString(info, "FileVersion"), QUILLOR_VERSION);
    EXPECT_EQ(versionString(info, "ProductVersion"), QUILLOR_VERSION);
    EXPECT_EQ(versionString(info, "OriginalFilename"), "Quillor.exe");
    EXPECT_NE(versionString(info, "FileDescription"), "(missing)");
    EXPECT_NE(versionString(info, "LegalCopyright").find("MIT licence"), std::string::npos);
}

std::string manifestText()
{
    // Loaded as data, the file is only mapped: none of its code runs and its imports are not
    // resolved.
    HMODULE module = LoadLibraryExA(releaseExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return {};
    std::string text;
    // 24 is the resource type of manifests, and 1 is the number under which Windows looks for the
    // manifest of an .exe.
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        auto* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
        // The resource has no terminating zero, so its length is asked for. The text is copied
        // here because the data goes away with the module.
        if (data)
            text.assign(data, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

// A setting of the manifest's windowsSettings as the loader reads it, or "(none)".
std::wstring loaderSetting(HANDLE context, const wchar_t* nameSpace, const wchar_t* name)
{
    wchar_t value[128] = L"";
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, nameSpace, name, value, std::size(value), &written))
        return L"(none)";
    return value;
}

TEST(ReleaseExe, ManifestAsksForVisualStylesNoElevationWindows7To11AndPerMonitorDpi)
{
    std::string manifest = manifestText();
    ASSERT_FALSE(manifest.empty()) << "no manifest resource";

    // The loader must accept it, or the program would not start at all.
    ACTCTXA request = {};
    request.cbSize = sizeof request;
    // Without this flag the resource name below would be ignored.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = releaseExe.c_str();
    request.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE context = CreateActCtxA(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "the loader rejects the manifest: " << GetLastError();
    // Systems that know dpiAwareness follow it and take the first entry of its list that they
    // support; older ones read dpiAware. Both are checked, each in its own namespace.
    EXPECT_EQ(loaderSetting(context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true/pm");
    EXPECT_EQ(loaderSetting(context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
              L"PerMonitorV2, PerMonitor");
    ReleaseActCtx(context);

    // The pattern cannot cross a closing bracket, so name and version must belong to the same
    // element. It also expects single quotes and the name before the version.
    EXPECT_TRUE(std::regex_search(manifest, std::regex("<assemblyIdentity[^>]*name='Microsoft\\.Windows\\.Common-Controls'"
                                                       "[^>]*version='6\\.0\\.0\\.0'")))
        << manifest;
    EXPECT_TRUE(std::regex_search(manifest, std::regex("<requestedExecutionLevel[^>]*level='asInvoker'"))) << manifest;

    // Being a set, it ignores order and repeats, but one identifier too few or too many makes the
    // comparison fail.
    std::set<std::string> supported;
    std::regex supportedOs("<supportedOS Id='(\\{[^}]*\\})'");
    for (std::sregex_iterator it(manifest.begin(), manifest.end(), supportedOs), end; it != end; ++it)
        supported.insert((*it)[1]);
    const std::set<std::string> windows7To11 = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
    };
    EXPECT_EQ(supported, windows7To11);
}

// The icon directory as it is stored in a group icon resource.
#pragma pack(push, 2)
struct GroupIconEntry {
    // A single byte cannot hold 256, so that size is stored as 0; the same goes for the height.
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    // Length of the image, which lies in a resource of its own.
    DWORD bytes;
    // Number of the icon resource that holds the image. The packing keeps an entry at 14 bytes;
    // with default alignment it would be padded to 16, and every entry after the first would be
    // read from the wrong place.
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// Owns the release .exe loaded as data, for its resources.
class ResourceFile {
public:
    explicit ResourceFile(const std::string& path) : module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~ResourceFile()
    {
        if (module)
            FreeLibrary(module);
    }
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    // Returns a copy, so the bytes outlive the module. A module that did not load, a missing
    // resource and an empty one all give an empty vector.
    std::vector<std::uint8_t> resource(int id, LPCSTR type) const
    {
        HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(id), type) : nullptr;
        auto* data = found ? static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found))) : nullptr;
        if (!data)
            return {};
        return {data, data + SizeofResource(module, found)};
    }

    HMODULE module;
};

// Width, height and bits per pixel of one icon image, from its own header: a BITMAPINFOHEADER
// whose height counts the mask too, or a PNG's IHDR (8-bit RGBA is 32 bits).
struct ImageFormat {
    // The zeros remain if the image is in neither format, and then they fail the comparison with
    // the directory.
    int width = 0, height = 0, bits = 0;
    bool png = false;
};

ImageFormat formatOf(const std::vector<std::uint8_t>& image)
{
    static const std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ImageFormat format;
    // 33 bytes are the signature of 8 and the whole IHDR chunk of 25, so all the offsets read
    // below exist.
    if (image.size() >= 33 && std::equal(std::begin(pngSignature), std::end(pngSignature), image.begin())) {
        // PNG stores numbers with the highest byte first: 0, 0, 1, 0 is 256. The width follows the
        // signature, the chunk's length and its type, hence offset 16.
        auto bigEndian = [&](size_t at) { return image[at] << 24 | image[at + 1] << 16 | image[at + 2] << 8 | image[at + 3]; };
        format.png = true;
        format.width = bigEndian(16);
        format.height = bigEndian(20);
        // Byte 24 is the depth of a channel and byte 25 the colour type, where 6 is RGBA: four
        // channels of 8 bits. Any other kind gives 0, which does not match the directory.
        format.bits = image[24] == 8 && image[25] == 6 ? 32 : 0;
    } else if (image.size() >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, image.data(), sizeof header);
        format.width = header.biWidth;
        // Colour image and mask are stacked in one bitmap, so a 32-pixel icon states a height of
        // 64.
        format.height = header.biHeight / 2;
        format.bits = header.biBitCount;
    }
    return format;
}

TEST(ReleaseExe, BothIconsHoldEverySizeIn32BitsBesideThe16And256ColourImages)
{
    ResourceFile exe(releaseExe);
    ASSERT_NE(exe.module, nullptr) << releaseExe;
    const int trueColourSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
    for (int icon : {IDI_APP, IDI_APP_FAILING}) {
        // 14 is the resource type of icon groups. A group holds only the directory; the images are
        // fetched one by one as type 3.
        std::vector<std::uint8_t> group = exe.resource(icon, MAKEINTRESOURCEA(14));
        ASSERT_GE(group.size(), sizeof(GroupIconHeader)) << "no group icon " << icon;
        GroupIconHeader header;
        std::memcpy(&header, group.data(), sizeof header);
        // The size must fit exactly, which also keeps the reads in the loop inside the data:
        // eleven images take 6 + 11 * 14 = 160 bytes.
        ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry)) << icon;
        // (size, bits) -> the image's own format, which must agree with the directory.
        std::map<std::pair<int, int>, ImageFormat> images;
        for (int i = 0; i < header.count; ++i) {
            GroupIconEntry entry;
            std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
            int size = entry.width == 0 ? 256 : entry.width;
            std::vector<std::uint8_t> image = exe.resource(entry.id, MAKEINTRESOURCEA(3));
            ASSERT_EQ(image.size(), entry.bytes) << "icon " << icon << " image " << entry.id;
            ImageFormat format = formatOf(image);
            EXPECT_EQ(format.width, size) << "icon " << icon << " image " << entry.id;
            EXPECT_EQ(format.height, size) << "icon " << icon << " image " << entry.id;
            EXPECT_EQ(format.bits, entry.bitCount) << "icon " << icon << " image " << entry.id;
            // A second image of the same size and depth overwrites the first, so the count after
            // the loop comes out too small.
            images[{size, entry.bitCount}] = format;

            // Windows can make an icon of it, at its own size.
            HICON made = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                                  size, size, LR_DEFAULTCOLOR);
            EXPECT_NE(made, nullptr) << "icon " << icon << ", " << size << " px, " << entry.bitCount << " bits";
            if (made) {
                ICONINFO info = {};
                // GetIconInfo makes two new bitmaps that belong to the caller, so they are deleted
                // along with the icon.
                ASSERT_TRUE(GetIconInfo(made, &info));
                BITMAP colour = {};
                GetObjectA(info.hbmColor, sizeof colour, &colour);
                EXPECT_EQ(colour.bmWidth, size) << "icon " << icon;
                DeleteObject(info.hbmColor);
                DeleteObject(info.hbmMask);
                DestroyIcon(made);
            }
        }
        // Three images with few colours and eight sizes in 32 bits make eleven. Counted before the
        // lookups below, which can add entries to the map.
        EXPECT_EQ(images.size(), 3 + std::size(trueColourSizes)) << "icon " << icon << " has an image twice";
        for (auto [size, bits] : {std::pair{32, 4}, {16, 4}, {32, 8}})
            EXPECT_TRUE(images.count({size, bits})) << "icon " << icon << " lacks " << size << " px in " << bits << " bits";
        for (int size : trueColourSizes) {
            const std::pair key{size, 32};
            EXPECT_TRUE(images.count(key)) << "icon " << icon << " lacks " << size << " px in 32 bits";
            // Older readers take only bitmaps; Windows reads the largest as PNG.
            EXPECT_EQ(images[key].png, size == 256) << "icon " << icon << ", " << size << " px";
        }
    }
}

}  // namespace
