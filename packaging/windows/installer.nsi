; The client's Windows installer: a per-user installation without elevation, which brings the
; WebView2 runtime when the machine lacks it (the vendor's download bootstrapper, run silently).
;
; Built by build_installer.cmake, which defines:
;   PRODUCT_NAME, VERSION (major.minor.patch), DESCRIPTION, BUNDLE_ID, EXE_NAME, EXE (the program
;   to install), NOTICES (its third-party notices, installed beside it), ICON, OUTPUT,
;   BOOTSTRAPPER_URL, UNINSTALLER_COPY (where a copy of the uninstaller
;   is written, as the installer carries it), COPY_COMMAND (a command to which a source and a
;   destination are appended), and SIGN_COMMAND when the files are to be signed (a command to
;   which the file's path is appended).
;
; Two builds from the same files give the same bytes: the files' times are not stored (SetDateSave
; off below), and the installer carries nothing else of the time or place it was made.
;
; Exit codes, of the installer and of the uninstaller:
;   0  done
;   1  cancelled by the user
;   2  stopped by an error (a file that could not be written, for one)
;   3  the WebView2 runtime is not installed and could not be installed; nothing was changed
;   4  the client is running and was not closed; nothing was changed
;   5  this Windows is older than the client needs (Windows 10 version 1903); nothing was changed
; Every run appends its steps to %TEMP%\<product>-setup.log; a failure's line names its cause.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinVer.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${BUNDLE_ID}"
; The stable channel's client, where the runtime's updater records the installed version.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define EXIT_NO_RUNTIME 3
!define EXIT_RUNNING 4
!define EXIT_OLD_WINDOWS 5
; The client uses the ICU library that Windows carries from Windows 10 version 1903 (build 18362)
; on: on an older system it would fail at every start.
!define MINIMUM_WINDOWS_BUILD 18362
!define MINIMUM_WINDOWS_NAME "Windows 10 version 1903"

Name "${PRODUCT_NAME}"
OutFile "${OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An installed copy is upgraded where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""

!ifdef SIGN_COMMAND
  !finalize '${SIGN_COMMAND} "%1"' = 0
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif
; After signing, so that the copy is the uninstaller as the installer writes it.
!uninstfinalize '${COPY_COMMAND} "%1" "${UNINSTALLER_COPY}"' = 0

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var Upgrading

!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT_NAME} ${VERSION} for you alone; it needs no administrator rights.$\r$\n$\r$\n${PRODUCT_NAME} shows its pages with the Microsoft Edge WebView2 Runtime. When this computer lacks it, Setup downloads and installs it.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipDirectoryOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; One line of the run's log: shown in the details and appended to the log file.
!macro LOG_FUNCTION prefix what
  Function ${prefix}Log
    Exch $0
    Push $1
    DetailPrint "$0"
    ClearErrors
    FileOpen $1 "$TEMP\${PRODUCT_NAME}-setup.log" a
    ${IfNot} ${Errors}
      FileSeek $1 0 END
      FileWrite $1 "${PRODUCT_NAME} ${VERSION} ${what}: $0$\r$\n"
      FileClose $1
    ${EndIf}
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro LOG_FUNCTION "" "setup"
!insertmacro LOG_FUNCTION "un." "uninstall"

!define Log `!insertmacro LOG ""`
!define un.Log `!insertmacro LOG "un."`
!macro LOG prefix text
  Push `${text}`
  Call ${prefix}Log
!macroend

; A running client keeps its executable open: replacing or deleting it would fail half-way, so
; nothing is touched until the file can be opened for writing. Interactively the user is asked to
; close the client; a silent run ends with EXIT_RUNNING.
!macro ENSURE_NOT_RUNNING_FUNCTION prefix
  Function ${prefix}EnsureNotRunning
    Push $0
    ${If} ${FileExists} "$INSTDIR\${EXE_NAME}"
    retry:
      ClearErrors
      FileOpen $0 "$INSTDIR\${EXE_NAME}" a
      ${If} ${Errors}
        ${IfNot} ${Silent}
          MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} is running.$\r$\n$\r$\nClose ${PRODUCT_NAME}, then choose Retry." IDRETRY retry
        ${EndIf}
        !insertmacro LOG "${prefix}" "failed: ${PRODUCT_NAME} is running ($INSTDIR\${EXE_NAME} is in use) and was not closed; nothing was changed; exit code ${EXIT_RUNNING}"
        SetErrorLevel ${EXIT_RUNNING}
        Quit
      ${EndIf}
      FileClose $0
    ${EndIf}
    Pop $0
  FunctionEnd
!macroend
!insertmacro ENSURE_NOT_RUNNING_FUNCTION ""
!insertmacro ENSURE_NOT_RUNNING_FUNCTION "un."

; The installed runtime's version, detected the documented way: the pv value of the stable
; channel's client, per machine (32-bit view) and per user. Missing, empty or 0.0.0.0 means there
; is none: the result is then empty.
Function RuntimeVersion
  Push $0
  SetRegView 32
  ReadRegStr $0 HKLM "SOFTWARE\${RUNTIME_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  SetRegView default
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
  Exch $0
FunctionEnd

Function RuntimeMissing
  Pop $0
  ${Log} "failed: the WebView2 runtime is not installed and could not be installed ($0); nothing was changed; exit code ${EXIT_NO_RUNTIME}"
  MessageBox MB_OK|MB_ICONSTOP "${PRODUCT_NAME} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer and could not be installed now ($0).$\r$\n$\r$\nConnect to the internet and run this setup again, or install the WebView2 Runtime from ${RUNTIME_PAGE} first.$\r$\n$\r$\nNothing was installed." /SD IDOK
  SetErrorLevel ${EXIT_NO_RUNTIME}
  Quit
FunctionEnd

; Checks the downloaded bootstrapper before it may run: its Authenticode signature must verify
; (the file is unchanged since it was signed, by a certificate the system trusts for code; no
; revocation look-up, no UI) and the signing certificate must name BOOTSTRAPPER_SIGNER.
; Takes the file's path; leaves "" when it may run, else the reason it may not.
Function VerifyBootstrapper
  Exch $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  Push $R9
  StrCpy $R7 ""
  ; WINTRUST_ACTION_GENERIC_VERIFY_V2, the path, WINTRUST_FILE_INFO and WINTRUST_DATA (64-bit
  ; layouts; each DWORD before a pointer is written as a pointer-sized value, padding included).
  System::Call '*(g "{00AAC56B-CD44-11d0-8CC2-00C04FC295EE}") p.R1'
  System::Call '*(&w${NSIS_MAX_STRLEN} R0) p.R2'
  System::Call '*(p 32, p R2, p 0, p 0) p.R3'
  ; WTD_UI_NONE, WTD_REVOKE_NONE, WTD_CHOICE_FILE, WTD_STATEACTION_VERIFY, WTD_REVOCATION_CHECK_NONE
  System::Call '*(p 88, p 0, p 0, i 2, i 0, p 1, p R3, p 1, p 0, p 0, i 0x10, i 0, p 0) p.R4'
  System::Call 'wintrust::WinVerifyTrust(p -1, p R1, p R4) i.R5'
  System::Call '*$R4(p, p, p, i, i, p, p, p, p .R6)'
  ${If} $R5 <> 0
    IntFmt $R5 "0x%08X" $R5
    StrCpy $R7 "its signature did not verify ($R5)"
  ${Else}
    StrCpy $R5 ""
    System::Call 'wintrust::WTHelperProvDataFromStateData(p R6) p.R8'
    ${If} $R8 P<> 0
      System::Call 'wintrust::WTHelperGetProvSignerFromChain(p R8, i 0, i 0, i 0) p.R8'
    ${EndIf}
    ${If} $R8 P<> 0
      ; CRYPT_PROVIDER_SGNR: the chain's length and its first element, the signer's certificate.
      System::Call '*$R8(i, i, i, i .R9, p .R8)'
      ${If} $R9 > 0
      ${AndIf} $R8 P<> 0
        System::Call '*$R8(p, p .R8)'
        ; CERT_NAME_SIMPLE_DISPLAY_TYPE
        System::Call 'crypt32::CertGetNameStringW(p R8, i 4, i 0, p 0, w .R5, i ${NSIS_MAX_STRLEN}) i'
      ${EndIf}
    ${EndIf}
    ${If} $R5 == ""
      StrCpy $R7 "its signer could not be read"
    ${ElseIf} $R5 S!= "${BOOTSTRAPPER_SIGNER}"
      StrCpy $R7 "it is signed by $\"$R5$\", not by $\"${BOOTSTRAPPER_SIGNER}$\""
    ${EndIf}
  ${EndIf}
  ; WTD_STATEACTION_CLOSE releases what the check kept.
  System::Call '*$R4(p 88, p 0, p 0, i 2, i 0, p 1, p R3, p 2, p R6, p 0, i 0x10, i 0, p 0)'
  System::Call 'wintrust::WinVerifyTrust(p -1, p R1, p R4) i'
  System::Free $R4
  System::Free $R3
  System::Free $R2
  System::Free $R1
  StrCpy $R0 $R7
  Pop $R9
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd

; Provides the runtime when it is missing: downloads the vendor's bootstrapper into the
; installer's private temporary folder, checks its signature and publisher, runs it silently,
; waits, and looks again. A file that fails the check is deleted and never run.
Function EnsureRuntime
  Call RuntimeVersion
  Pop $0
  ${If} $0 != ""
    ${Log} "the WebView2 runtime $0 is installed"
    Return
  ${EndIf}
  ${Log} "the WebView2 runtime is not installed: downloading its setup from ${BOOTSTRAPPER_URL}"
  InitPluginsDir
  StrCpy $1 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  System::Call 'urlmon::URLDownloadToFileW(p 0, w "${BOOTSTRAPPER_URL}", w r1, i 0, p 0) i .r2'
  ${If} $2 != 0
    IntFmt $2 "0x%08X" $2
    Push "the download failed with $2"
    Call RuntimeMissing
  ${EndIf}
  ${IfNot} ${FileExists} $1
    Push "the download saved no file"
    Call RuntimeMissing
  ${EndIf}
  Push $1
  Call VerifyBootstrapper
  Pop $2
  ${If} $2 != ""
    Delete $1
    Push "the downloaded setup was refused and not run: $2"
    Call RuntimeMissing
  ${EndIf}
  ${Log} "the downloaded setup is signed by ${BOOTSTRAPPER_SIGNER}"
  ${Log} "running the WebView2 runtime's setup: /silent /install"
  ClearErrors
  ExecWait '"$1" /silent /install' $2
  ${If} ${Errors}
    Push "its setup could not be started"
    Call RuntimeMissing
  ${EndIf}
  Delete $1
  Call RuntimeVersion
  Pop $0
  ${If} $0 == ""
    Push "its setup ended with exit code $2 and left no runtime"
    Call RuntimeMissing
  ${EndIf}
  ${Log} "the WebView2 runtime $0 was installed"
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${IfNot} ${AtLeastBuild} ${MINIMUM_WINDOWS_BUILD}
    ${WinVerGetMajor} $0
    ${WinVerGetMinor} $1
    ${WinVerGetBuild} $2
    ${Log} "failed: ${PRODUCT_NAME} needs ${MINIMUM_WINDOWS_NAME} (build ${MINIMUM_WINDOWS_BUILD}) or later, and this is Windows $0.$1 build $2; nothing was changed; exit code ${EXIT_OLD_WINDOWS}"
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT_NAME} ${VERSION} needs ${MINIMUM_WINDOWS_NAME} or later, and this computer runs an older Windows (version $0.$1, build $2).$\r$\n$\r$\nNothing was installed." /SD IDOK
    SetErrorLevel ${EXIT_OLD_WINDOWS}
    Quit
  ${EndIf}
  ClearErrors
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $Upgrading 1
  ${EndIf}
FunctionEnd

Function SkipDirectoryOnUpgrade
  ${If} $Upgrading == 1
    Abort
  ${EndIf}
FunctionEnd

Section "-Program"
  SetShellVarContext current
  ${Log} "installing into $INSTDIR"
  Call EnsureNotRunning
  Call EnsureRuntime

  SetOutPath "$INSTDIR"
  SetOverwrite on
  ; The installed file gets the time of its installation; the installer stores no time of its own.
  SetDateSave off
  File "/oname=${EXE_NAME}" "${EXE}"
  File "/oname=THIRD-PARTY-NOTICES" "${NOTICES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0 \
    SW_SHOWNORMAL "" "${DESCRIPTION}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ${Log} "installed ${PRODUCT_NAME} ${VERSION} into $INSTDIR"
SectionEnd

; The uninstaller removes what the installer made, file by file (never the whole folder, which
; the user may have chosen to share with other files).
Section "-un.Program"
  SetShellVarContext current
  Call un.EnsureNotRunning
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES"
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Started as the uninstall entry says, the uninstaller runs as a copy of itself in the temporary
  ; folder, which may begin before the original has ended and released its file.
  ${If} $EXEPATH == "$INSTDIR\uninstall.exe"
    Delete "$INSTDIR\uninstall.exe"
  ${Else}
    ${For} $0 1 40
      Delete "$INSTDIR\uninstall.exe"
      ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
        ${Break}
      ${EndIf}
      Sleep 250
    ${Next}
  ${EndIf}
  RMDir "$INSTDIR"
  ${un.Log} "removed ${PRODUCT_NAME} from $INSTDIR"
SectionEnd

; The browsing profile (sign-in, cookies, cache) stays unless chosen here or asked for with
; /REMOVEPROFILE.
Section /o "un.Remove my ${PRODUCT_NAME} browsing data (sign-in, cookies, cache)" RemoveProfile
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\${BUNDLE_ID}"
  ${un.Log} "removed the browsing data in $LOCALAPPDATA\${BUNDLE_ID}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEPROFILE" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${RemoveProfile} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
