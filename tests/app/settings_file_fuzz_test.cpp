// A fuzz pass over settings files: the seeds of tests/fuzz/settings-files mutated, bounded in count
// and time, through the whole import. No mutant may crash it, a refused one changes nothing, and
// one that is taken writes a text that reads back the same.
#include "app/confirmed_settings.h"
#include "app/running_mappings.h"
#include "app/settings_files.h"
#include "persistence/settings_file_io.h"
#include "tests/persistence/saved_bytes.h"
#include "tests/support/loopback.h"
#include "tests/support/registry_snapshot.h"
#include "tests/support/running_program.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Each mutant is a seed file with a few random edits, parsed in memory first. One that parses is
// written out, parsed and written again, and both texts must match; it is not imported. One that
// is refused goes to a temporary file and through the command line import, after which the list,
// the host and the registry must be as they were before the loop. The pass ends at the count or
// the time, whichever comes first.
constexpr int mostMutants = 20000;
constexpr ULONGLONG mostMs = 90000;
// Fixed, so that with the same seed files and the same build a mutant number from a failure leads
// to the same text again.
constexpr std::uint32_t seed = 27182818;

std::vector<std::string> seeds()
{
    std::vector<std::string> read;
    WIN32_FIND_DATAA found;
    const std::string folder = windowsPath(QUILLOR_SETTINGS_FILE_SEEDS);
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that cannot be searched gives an empty list, which the test reports as missing
    // seeds.
    if (search == INVALID_HANDLE_VALUE)
        return read;
    do {
        // The search also returns the entries for the folder itself and its parent, which are no
        // seeds.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // Binary mode keeps line ends and odd bytes exactly as they are on disk.
        std::ifstream in(folder + "\\" + found.cFileName, std::ios::binary);
        read.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return read;
}

// Pieces that a file's problems are made of.
const char* const tokens[] = {"70000", "-1", "0", "1.5", "1e400", "true", "null", "\"\"", "[]", "{}", "\"\\u0000\"",
                              "\"\\ud800\"", "\"local_port\"", "\"mappings\"", "\"socks_server\"", "\"version\"", ",",
                              ":", "\"\xc3\xa9\"", "\xef\xbb\xbf", "\"password_sealed\"", "\"column_widths\""};

std::string mutated(std::string text, std::mt19937& random)
{
    // Gives 0 to bound - 1. A bound of 0 is caught first, because bound - 1 would wrap round to
    // the largest size.
    auto pick = [&](std::size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random); };
    int steps = 1 + static_cast<int>(pick(4));
    for (int step = 0; step < steps; ++step) {
        // May equal the size, which is a valid place to insert or erase but not to read a
        // character, hence the checks in the cases below.
        std::size_t at = pick(text.size() + 1);
        switch (pick(6)) {
        case 0:
            if (!text.empty())
                text[pick(text.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:
            text.insert(at, 1, static_cast<char>(pick(256)));
            break;
        case 2:
            // Takes out up to 15 bytes, fewer near the end, and can leave the text empty for the
            // next step.
            text.erase(at, pick(16));
            break;
        case 3:
            text.insert(at, tokens[pick(std::size(tokens))]);
            break;
        case 4:
            if (at < text.size())
                text.insert(pick(text.size() + 1), text.substr(at, pick(40)));
            break;
        default:
            // The literal has nine characters, so pick(9) never reaches its closing zero.
            if (at < text.size())
                text[at] = "{}[],:\"0-"[pick(9)];
            break;
        }
    }
    return text;
}

TEST(SettingsFileFuzz, NoMutatedFileCrashesTheImportARefusedOneChangesNothingAndATakenOneReadsBackTheSame)
{
    startUiOnce();
    deleteSettingsKey();
    const std::vector<std::string> corpus = seeds();
    ASSERT_FALSE(corpus.empty()) << "no seeds in " << QUILLOR_SETTINGS_FILE_SEEDS;
    RunningMappings running{testEngine()};
    ConfirmedSettings settings(running);
    settings.load();
    SettingsValue chosen = settings.settings();
    copyCut(chosen.host, "127.0.0.1");
    chosen.port = freeLoopbackPort();
    copyCut(chosen.user, "alice");
    copyCut(chosen.password, "pass word");
    ASSERT_TRUE(settings.confirmSettings(chosen).taken);
    // The mapping is off, so it gives the list something to lose without opening a port.
    ASSERT_TRUE(settings.confirmNewMapping(mappingValue("own.example", 1, freeLoopbackPort(), "own", false)).taken);
    SettingsFiles files(settings, running);
    // Taken after both confirms, so that what they saved counts as the unchanged state.
    const RegistrySnapshot before = registrySnapshot();
    const std::vector<MappingValue> list = running.values();

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring path = std::wstring(temp) + L"quillor-fuzz-" + std::to_wstring(GetCurrentProcessId()) + L".json";
    std::mt19937 random(seed);
    int mutants = 0, refused = 0, taken = 0;
    const ULONGLONG start = GetTickCount64();
    for (; mutants < mostMutants && GetTickCount64() - start < mostMs; ++mutants) {
        // The seeds take turns: with 3 of them, mutants 0, 3 and 6 all start from the first.
        const std::string text = mutated(corpus[static_cast<std::size_t>(mutants) % corpus.size()], random);
        SettingsFileRead read = parseSettingsFile(text);
        if (read.file) {
            ++taken;
            const std::string written = settingsFileText(*read.file);
            SettingsFileRead again = parseSettingsFile(written);
            ASSERT_TRUE(again.file.has_value()) << "a taken file wrote what it refuses: " << written;
            // The two written texts are compared, not the mutant itself, whose spacing or order
            // may differ from what the writer produces.
            ASSERT_EQ(settingsFileText(*again.file), written);
            continue;
        }
        ++refused;
        ASSERT_EQ(replaceWholeFile(path, text), static_cast<DWORD>(ERROR_SUCCESS));
        CommandLineExit exit = files.commandLine({CommandLineTask::importReplacing, path}).exit;
        ASSERT_EQ(exit, commandRefused) << "mutant " << mutants;
        ASSERT_EQ(running.values(), list) << "mutant " << mutants << " changed the list";
        ASSERT_STREQ(settings.settings().host, "127.0.0.1") << "mutant " << mutants;
        // Since the registry is compared at every 50th refusal, the mutant named here may not be
        // the one that changed it. The comparison after the loop covers the rest.
        if (refused % 50 == 0) {
            RegistrySnapshot now = registrySnapshot();
            ASSERT_EQ(now, before) << "mutant " << mutants << ": " << registryDifference(before, now);
        }
    }
    EXPECT_EQ(registrySnapshot(), before);
    DeleteFileW(path.c_str());
    std::printf("%d mutants of %zu seeds (seed %u) in %llu ms: %d refused, %d taken\n", mutants, corpus.size(),
                static_cast<unsigned>(seed), static_cast<unsigned long long>(GetTickCount64() - start), refused, taken);
    // Without a single refusal, the checks that nothing changed would never have run.
    EXPECT_GT(refused, 0);
    running.destroyAllMappings();
    running.applySettings(SettingsValue{});
    deleteSettingsKey();
}

}  // namespace
