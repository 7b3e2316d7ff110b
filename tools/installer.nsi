; Quillor's per-user installer and uninstaller; tools/package builds it with makensis.
; makensis -DVERSION=1.0 -DVERSION_FIELDS=1.0.0.0 -DSTAGE=DIR -DOUTFILE=FILE tools/installer.nsi
; STAGE holds Quillor.exe, README.txt and LICENSE.txt.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include Sections.nsh

; The running program's main window: a dialog captioned exactly this, and the tray menu's Exit.
!define MAIN_WINDOW_CLASS "#32770"
!define MAIN_WINDOW_CAPTION "Quillor"
!define IDM_EXIT 105
!define SYNCHRONIZE 0x00100000
!define EXIT_WAIT_MS 30000

!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillor"
!define SETTINGS_KEY "Software\Quillor"
!define HKEY_CURRENT_USER 0x80000001
!define RRF_RT_ANY 0xFFFF

Name "Quillor ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillor"
BrandingText "Quillor ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
; A file that cannot be written ends the install with an error instead of leaving the old one.
AllowSkipFiles off

VIProductVersion "${VERSION_FIELDS}"
VIAddVersionKey /LANG=1033 "ProductName" "Quillor"
VIAddVersionKey /LANG=1033 "FileDescription" "Quillor ${VERSION} per-user setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Free software under the MIT licence"

!define MUI_ICON "..\resources\quillor.ico"
!define MUI_UNICON "..\resources\quillor.ico"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Quillor.exe"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishPageShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; 1 once a running Quillor was asked to exit and did: the install starts the new one for it.
Var ClosedRunningQuillor

; Asks every running Quillor to exit as its tray menu's Exit does, so that it saves its mappings
; and settings, and waits for each to end: its .exe cannot be replaced or removed before.
; Posted, not sent: Quillor's message loop ends after it dispatches that command.
!macro CLOSE_RUNNING_QUILLOR PREFIX
Function ${PREFIX}CloseRunningQuillor
    ${Do}
        FindWindow $0 "${MAIN_WINDOW_CLASS}" "${MAIN_WINDOW_CAPTION}"
        ${If} $0 = 0
            ${Break}
        ${EndIf}
        DetailPrint "Asking the running Quillor to save its settings and exit"
        System::Call "user32::GetWindowThreadProcessId(p r0, *i .r1) i"
        System::Call "kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r1) p .r2"
        System::Call "user32::PostMessage(p r0, i ${WM_COMMAND}, p ${IDM_EXIT}, p 0) i"
        StrCpy $3 -1
        ${If} $2 P<> 0
            System::Call "kernel32::WaitForSingleObject(p r2, i ${EXIT_WAIT_MS}) i .r3"
            System::Call "kernel32::CloseHandle(p r2) i"
        ${EndIf}
        ${If} $3 = 0
            StrCpy $ClosedRunningQuillor 1
        ${Else}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
                "Quillor is still running. Exit it from its menu in the notification area, then choose Retry." \
                /SD IDCANCEL IDRETRY +2
            Abort "Quillor is still running."
        ${EndIf}
    ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_QUILLOR ""
!insertmacro CLOSE_RUNNING_QUILLOR "un."

Section "Quillor" SectionProgram
    SectionIn RO
    Call CloseRunningQuillor
    SetOutPath "$INSTDIR"
    File "${STAGE}\Quillor.exe"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Quillor.lnk" "$INSTDIR\Quillor.exe"
    ; An earlier install may have chosen to start at sign-in; the next section decides anew, ticked
    ; on a first install and as the Run value was on an upgrade (.onInit).
    DeleteRegValue HKCU "${RUN_KEY}" "Quillor"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quillor"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Quillor.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start Quillor when I sign in" SectionSignIn
    WriteRegStr HKCU "${RUN_KEY}" "Quillor" '"$INSTDIR\Quillor.exe"'
SectionEnd

; Last, once the Run value is as chosen: the mappings of a Quillor that the install closed forward
; again at once, not from the next sign-in. Exec gives it the installer's own token: the same user,
; and no elevation, since this per-user installer asks for none.
Section "-Start Quillor again"
    ${If} $ClosedRunningQuillor = 1
        Exec '"$INSTDIR\Quillor.exe"'
    ${EndIf}
SectionEnd

; An upgrade keeps the user's choice: the box shows whether Quillor starts at sign-in now, and a
; silent upgrade keeps it so. Present means present, with any type, as the program reads it.
Function .onInit
    StrCpy $ClosedRunningQuillor 0
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "UninstallString"
    ${If} $0 != ""
        System::Call "advapi32::RegGetValueW(p ${HKEY_CURRENT_USER}, w '${RUN_KEY}', w 'Quillor', i ${RRF_RT_ANY}, p 0, p 0, p 0) i .r1"
        ${If} $1 <> 0
            !insertmacro UnselectSection ${SectionSignIn}
        ${EndIf}
    ${EndIf}
FunctionEnd

; The Quillor the install closed runs again already; a second start would only show its window.
Function FinishPageShow
    ${If} $ClosedRunningQuillor = 1
        SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
        ShowWindow $mui.FinishPage.Run ${SW_HIDE}
    ${EndIf}
FunctionEnd

Section "un.Quillor" SectionUninstallProgram
    SectionIn RO
    Call un.CloseRunningQuillor
    Delete "$INSTDIR\Quillor.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: whatever else the user put there stays.
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Quillor.lnk"
    DeleteRegValue HKCU "${RUN_KEY}" "Quillor"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; After the program has ended: an exiting Quillor writes its settings again.
Section /o "un.Also remove my settings" SectionUninstallSettings
    DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd
