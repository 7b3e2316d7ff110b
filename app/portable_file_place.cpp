// The settings of a portable Quillor: all of them in one settings file beside the program.
#include "app/portable_file_place.h"

#include "app/app_state.h"
#include "app/save_problems.h"
#include "persistence/server_list.h"
#include "persistence/sealed_value.h"
#include "persistence/settings_file_io.h"
#include "persistence/sign_in_start.h"
#include "resources/resource.h"
#include "ui/file_problem_text.h"
#include "ui/string_table.h"
#include "ui/kept_value_text.h"
#include "ui/windows_error_text.h"

#include <utility>

PortableFilePlace::PortableFilePlace(std::wstring file, WhenUnreadable unreadable)
    : path(std::move(file)), whenUnreadable(unreadable)
{
}

KeptSettings PortableFilePlace::load()
{
    KeptSettings kept;
    // The one setting Windows keeps: the Run value belongs to the computer, not to the file.
    kept.settings.startAtSignIn = startsAtSignIn();
    // A kill during a save leaves its new file beside the old one, which is whole; the next save
    // makes its own.
    removeCutShortSave(path);
    SettingsFileRead read = readSettingsFile(path);
    if (!read.file) {
        const FileProblem& problem = read.problem;
        // Gone since the run chose to be portable: the first save makes it anew.
        if (problem.kind == FileProblemKind::notOpened
            && (problem.first == ERROR_FILE_NOT_FOUND || problem.first == ERROR_PATH_NOT_FOUND))
            return kept;
        kept.readable = false;
        std::wstring why = fileProblemText(appInstance, problem);
        if (whenUnreadable == WhenUnreadable::leaveAlone) {
            writable = false;
            kept.notice = stringTableText(appInstance, IDS_COMMAND_SETTINGS_UNREADABLE, path.c_str(), why.c_str());
            return kept;
        }
        std::wstring aside = moveAside(path);
        if (aside.empty()) {
            writable = false;
            kept.notice = stringTableText(appInstance, IDS_SETTINGS_FILE_STUCK, path.c_str(), why.c_str());
        } else {
            kept.notice = stringTableText(appInstance, IDS_SETTINGS_FILE_MOVED_ASIDE, path.c_str(), why.c_str(),
                                          aside.c_str());
            // Recent events keep the name it now has beside the new one: Quillor.json and its
            // stamp, plain ASCII.
            std::string asideName;
            for (std::size_t at = aside.find_last_of(L'\\') + 1; at < aside.size(); ++at)
                asideName += static_cast<char>(aside[at]);
            kept.keptValues.push_back({keptFileValue, asideName, 0});
        }
        return kept;
    }
    const SettingsFile& file = *read.file;
    SettingsValue& settings = kept.settings;
    if (file.server) {
        const FileServer& server = *file.server;
        copyCut(settings.host, server.host.c_str());
        settings.port = server.port;
        copyCut(settings.user, server.user.c_str());
        // Either way the password reads as none, as one the registry cannot unseal does, and the
        // file keeps what it had until the user types one.
        if (!server.sealedPassword.empty()) {
            if (unsealText(server.sealedPassword, settings.password, sizeof settings.password) != SealedRead::read) {
                settings.unreadable.password = true;
                keptSealedPassword = server.sealedPassword;
                kept.passwordAsk = stringTableText(appInstance, IDS_PASSWORD_SEALED_ELSEWHERE, path.c_str());
            }
        } else if (server.passwordSet) {
            settings.unreadable.password = true;
            kept.passwordAsk = stringTableText(appInstance, IDS_PASSWORD_NOT_IN_FILE, path.c_str());
        }
    }
    if (file.server) {
        settings.serverName = file.server->name;
        settings.serverKind = file.server->kind;
        settings.loginAtOnce = file.server->loginAtOnce;
        settings.windowsSignIn = file.server->windowsSignIn;
        for (const FileServer& entry : file.moreServers.value_or(std::vector<FileServer>{})) {
            ServerValue server = serverValueOf(entry);
            ProxySettings::LoginText password = "";
            // One sealed elsewhere reads as none, as the first server's does; the user types it again.
            if (!entry.sealedPassword.empty()
                && unsealText(entry.sealedPassword, password, sizeof password) == SealedRead::read)
                server.password = password;
            wipe(password, sizeof password);
            settings.laterServers.push_back(server);
        }
        settings.pinnedServer = file.pinnedServer.value_or("");
        forgetPinIfGone(settings);
    }
    settings.lanClients = file.lanClients.value_or(settings.lanClients);
    settings.remoteNames = file.remoteNames.value_or(settings.remoteNames);
    settings.notifyFailures = file.notifyFailures.value_or(settings.notifyFailures);
    settings.readyConnection = file.readyConnection.value_or(settings.readyConnection);
    settings.logFile = file.logFile.value_or(settings.logFile);
    settings.keepAlive = file.keepAlive.value_or(settings.keepAlive);
    settings.allowedClients = file.allowedClients.value_or(settings.allowedClients);
    if (file.mappings)
        kept.mappings = *file.mappings;
    kept.layout = file.layout;
    return kept;
}

std::wstring PortableFilePlace::save(const SettingsValue& settings, const std::vector<MappingValue>& mappings,
                                     const WindowLayout& layout)
{
    if (!writable)
        return {};
    SettingsFile file = exportedSettings(settings, mappings);
    file.layout = layout;
    std::wstring problems;
    if (file.server && file.server->passwordSet) {
        if (settings.unreadable.password) {
            file.server->sealedPassword = keptSealedPassword;
        } else if (!sealAsText(settings.password, file.server->sealedPassword)) {
            // Never in clear text; the user is told, as the registry's save tells it.
            file.server->passwordSet = false;
            problems = stringTableText(appInstance, IDS_PASSWORD_NOT_SEALED);
        }
    }
    for (std::size_t index = 0; file.moreServers && index < file.moreServers->size(); ++index) {
        FileServer& entry = (*file.moreServers)[index];
        if (entry.passwordSet && !sealAsText(settings.laterServers[index].password.c_str(), entry.sealedPassword)) {
            entry.passwordSet = false;
            if (problems.empty())
                problems = stringTableText(appInstance, IDS_PASSWORD_NOT_SEALED);
        }
    }
    FileWriteFailure failure = writeWholeFile(path, settingsFileText(file));
    if (!failure.failed()) {
        failureSaid = false;
        return problems;
    }
    if (!std::exchange(failureSaid, true)) {
        std::wstring why = fileWriteFailureText(appInstance, path, failure);
        addParagraph(problems, stringTableText(appInstance, IDS_SETTINGS_FILE_NOT_SAVED, path.c_str(), why.c_str()));
    }
    return problems;
}

void PortableFilePlace::sayNextFailure()
{
    failureSaid = false;
}
