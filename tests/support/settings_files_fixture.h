// Tests of settings files through the settings as confirmed: a registry that starts and ends
// without Quillor's key, and files written whole as Quillor writes them.
#pragma once

#include "app/running_mappings.h"
#include "engine/ready_connection.h"
#include "persistence/settings_file_io.h"
#include "tests/support/running_program.h"
#include "tests/support/test_engine.h"
#include "tests/ui/ui_harness.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

inline void write(const std::wstring& file, const std::string& text)
{
    ASSERT_EQ(replaceWholeFile(file, text), static_cast<DWORD>(ERROR_SUCCESS)) << "could not write the test's file";
}

class SettingsFilesFixture : public testing::Test {
protected:
    void SetUp() override
    {
        startUiOnce();
        deleteSettingsKey();
    }

    void TearDown() override
    {
        deleteSettingsKey();
        // Nothing of a test's settings may reach the next one through the engine's own.
        RunningMappings(testEngine()).applySettings(SettingsValue{});
        testEngine().readyConnection.keep(false);
    }
};
