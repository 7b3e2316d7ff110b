// Memory in another process, for the control messages that are not carried across processes.
#pragma once

#include <windows.h>

#include <cstdint>

// Committed in the process for as long as it lives; a message's pointers point into it.
class RemoteBlock {
public:
    RemoteBlock(DWORD processId, SIZE_T size)
        : process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId))
    {
        if (process)
            base = static_cast<std::uint8_t*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    }
    ~RemoteBlock()
    {
        if (base)
            VirtualFreeEx(process, base, 0, MEM_RELEASE);
        if (process)
            CloseHandle(process);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    bool valid() const { return base != nullptr; }
    std::uint8_t* at(SIZE_T offset) const { return base + offset; }
    void put(SIZE_T offset, const void* data, SIZE_T size) const
    {
        WriteProcessMemory(process, base + offset, data, size, nullptr);
    }
    void take(SIZE_T offset, void* data, SIZE_T size) const
    {
        ReadProcessMemory(process, base + offset, data, size, nullptr);
    }

private:
    HANDLE process = nullptr;
    std::uint8_t* base = nullptr;
};
