// The log's files on disk: lines added in order, moved aside at 1 MB with five kept.
#include "persistence/log_file.h"

#include "tests/support/private_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string header = "time\tand the rest\r\n";
const std::string byteOrderMark = "\xEF\xBB\xBF";

// Line n, 100 bytes with its line end, which tells its number.
std::string line(int n)
{
    std::string text = "line " + std::to_string(n) + " ";
    text.resize(98, 'x');
    return text + "\r\n";
}

// The numbers of the lines after the header, in the order the file holds them; -1 for a line
// that is no such line.
std::vector<int> lineNumbers(const std::string& bytes)
{
    std::vector<int> numbers;
    std::size_t at = byteOrderMark.size() + header.size();
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
            break;
        std::string text = bytes.substr(at, end + 2 - at);
        int n = text.rfind("line ", 0) == 0 ? std::stoi(text.substr(5)) : -1;
        numbers.push_back(n >= 0 && text == line(n) ? n : -1);
        at = end + 2;
    }
    return numbers;
}

TEST(LogFile, ANewFileStartsWithTheHeaderAndLinesGoOnAtItsEndAcrossOpenings)
{
    PrivateLocalAppData folder;
    const std::wstring logs = folder.logFolder();
    {
        LogFile file(logs, header);
        file.add(line(1));
        file.add(line(2));
        ASSERT_TRUE(file.flush()) << "error " << file.lastError();
        file.add(line(3));
        ASSERT_TRUE(file.flush()) << "error " << file.lastError();
    }
    {
        LogFile again(logs, header);
        again.add(line(4));
        ASSERT_TRUE(again.flush()) << "error " << again.lastError();
    }
    std::string bytes = fileBytes(logs + L"\\quillor.log");
    EXPECT_EQ(bytes.substr(0, byteOrderMark.size() + header.size()), byteOrderMark + header);
    EXPECT_EQ(lineNumbers(bytes), (std::vector<int>{1, 2, 3, 4})) << "no second header, nothing lost";
    EXPECT_EQ(filesIn(logs), std::vector<std::wstring>{L"quillor.log"});
}

TEST(LogFile, AtOneMegabyteTheFileMovesAsideAndFiveAreKeptTheOldestGoing)
{
    PrivateLocalAppData folder;
    const std::wstring logs = folder.logFolder();
    // Enough for more than the six files the folder keeps: the first lines are gone at the end.
    constexpr int lines = 70000;
    LogFile file(logs, header);
    for (int n = 0; n < lines; ++n) {
        file.add(line(n));
        // In batches, as the log's thread writes them.
        if (n % 500 == 499)
            ASSERT_TRUE(file.flush()) << "error " << file.lastError() << " at line " << n;
    }
    ASSERT_TRUE(file.flush());

    EXPECT_EQ(filesIn(logs), (std::vector<std::wstring>{L"quillor.1.log", L"quillor.2.log", L"quillor.3.log",
                                                         L"quillor.4.log", L"quillor.5.log", L"quillor.log"}));
    // From the oldest file kept to the newest, each line follows the one before.
    int next = -1;
    for (const wchar_t* name : {L"quillor.5.log", L"quillor.4.log", L"quillor.3.log", L"quillor.2.log",
                                L"quillor.1.log", L"quillor.log"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        std::string bytes = fileBytes(logs + L"\\" + name);
        EXPECT_LE(bytes.size(), LogFile::sizeLimit);
        EXPECT_EQ(bytes.substr(0, byteOrderMark.size() + header.size()), byteOrderMark + header);
        std::vector<int> numbers = lineNumbers(bytes);
        ASSERT_FALSE(numbers.empty());
        if (std::wstring(name) != L"quillor.log")
            EXPECT_GT(bytes.size() + line(0).size(), LogFile::sizeLimit) << "moved aside before it was full";
        for (int number : numbers) {
            if (next != -1)
                ASSERT_EQ(number, next) << "a line is missing or out of order";
            next = number + 1;
        }
    }
    EXPECT_EQ(next, lines) << "the newest line is not the last one written";
}

TEST(LogFile, AFolderThatCannotBeMadeIsAnErrorAndNothingIsWritten)
{
    PrivateLocalAppData folder;
    // A file stands where the folder would be, which neither Windows nor Wine lets anything into.
    HANDLE blocker = CreateFileW(folder.logFolder().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(blocker, INVALID_HANDLE_VALUE);
    CloseHandle(blocker);
    LogFile file(folder.logFolder(), header);
    file.add(line(1));
    EXPECT_FALSE(file.flush());
    EXPECT_NE(file.lastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(fileBytes(folder.logFolder()), "") << "the file in the way was written to";
}

}  // namespace
