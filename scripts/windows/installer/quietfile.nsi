; The Quietfile installer. Made by build.sh, which passes:
;   VERSION     the program's version as the updater compares it ("1.0.0")
;   VERSION4    the same padded to four numbers for the version resource ("1.0.0.0")
;   SRC         the folder holding quietfile.exe (and WebView2Loader.dll when the build has one)
;   LOCALES     the folder of the translation files
;   GEN         the folder with the generated strings.nsh and extensions.nsh
;   OUTFILE     the installer's path
;   SIGN        (when signing) a command that signs the file it is given in place
;
; Switches (the updater passes the first three):
;   /SILENT        no wizard (/S works too)
;   /NORESTART     accepted; the installer never restarts Windows
;   /RELAUNCH=1    start Quietfile when done
;   /ALLUSERS      install for everyone (needs administrator rights); /CURRENTUSER for this user
;   /D=folder      install into that folder (last on the command line, as NSIS wants)
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define APP "Quietfile"
!define PUBLISHER "Ostrel"
!define EXE "quietfile.exe"
!define PROGID "Quietfile.File"
!define VERB "Quietfile.Clean"
!define UMID "ostrel.Quietfile"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quietfile"
!define APP_KEY "Software\Quietfile"
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

!ifdef SIGN
  ; The uninstaller is written by the installer at install time; it is signed as it is packed.
  !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP}"
BrandingText "${APP} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Var AllUsers        ; 1 when installing for everyone
Var Relaunch        ; 1 when /RELAUNCH=1 was given
Var ModeUser        ; the two radio buttons of the install-mode page
Var ModeAll

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
Page custom ModePage ModePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipDirectoryOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The program's thirteen languages, in the order of its language list.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_LANGUAGE "Dutch"
!insertmacro MUI_LANGUAGE "Polish"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "Turkish"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "Korean"

!include "${GEN}/strings.nsh"
!include "${GEN}/extensions.nsh"

; --- install scope -----------------------------------------------------------------------------

!macro USE_SCOPE ALL
  ${If} ${ALL} = 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

Function IsAdmin  ; pushes 1 when the process may write HKLM and Program Files
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    Push 1
  ${Else}
    Push 0
  ${EndIf}
FunctionEnd

; An install already present decides scope and folder, so an upgrade replaces it in place.
Function FindExisting
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $AllUsers 0
    StrCpy $INSTDIR $0
    Return
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $AllUsers 1
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Function .onInit
  ${GetParameters} $R0
  StrCpy $AllUsers 0
  StrCpy $Relaunch 0
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/RELAUNCH=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "1"
    StrCpy $Relaunch 1
  ${EndIf}

  ; The installer's own default ($LOCALAPPDATA\Programs\Quietfile) stands unless an install
  ; exists or /D named a folder.
  StrCpy $R2 $INSTDIR
  Call FindExisting
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ApplyScopeFolder

  ${If} $AllUsers = 1
    Call IsAdmin
    Pop $0
    ${If} $0 = 0
    ${AndIf} ${Silent}
      ; Without rights an all-users install cannot write its files; say so by the exit code.
      SetErrorLevel 5
      Quit
    ${EndIf}
  ${EndIf}
  !insertmacro USE_SCOPE $AllUsers
  Call CheckWebView2
FunctionEnd

; Picks the folder for the chosen scope unless the user named one: the existing install's
; folder for its own scope, else the default folder of that scope.
Function ApplyScopeFolder
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $AllUsers = 1
    ${If} $1 != ""
      StrCpy $INSTDIR $1
    ${ElseIf} $INSTDIR == $0
    ${OrIf} $INSTDIR == "$LOCALAPPDATA\Programs\${APP}"
      StrCpy $INSTDIR "$PROGRAMFILES64\${APP}"
    ${EndIf}
  ${Else}
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${ElseIf} $INSTDIR == $1
    ${OrIf} $INSTDIR == "$PROGRAMFILES64\${APP}"
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${APP}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function CheckWebView2
  ; The Evergreen runtime records its version here, per machine or per user; "0.0.0.0" is what
  ; an uninstalled runtime leaves behind.
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ; Not fatal: the command line works without it, and the window says the same when it starts.
    MessageBox MB_OK|MB_ICONINFORMATION "$(WEBVIEW2_MISSING)" /SD IDOK
  ${EndIf}
FunctionEnd

Function ModePage
  ; An upgrade keeps the scope of the install it replaces.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} "$0$1" != ""
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(MODE_TITLE)" ""
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 14u "$(MODE_USER)"
  Pop $ModeUser
  ${NSD_CreateRadioButton} 0 30u 100% 14u "$(MODE_ALL)"
  Pop $ModeAll
  ${If} $AllUsers = 1
    ${NSD_Check} $ModeAll
  ${Else}
    ${NSD_Check} $ModeUser
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeAll $0
  ${If} $0 = ${BST_CHECKED}
    Call IsAdmin
    Pop $1
    ${If} $1 = 0
      ; Ask Windows for the rights by starting this installer again elevated.
      ExecShell "runas" "$EXEPATH" "/ALLUSERS"
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ApplyScopeFolder
  !insertmacro USE_SCOPE $AllUsers
FunctionEnd

Function SkipDirectoryOnUpgrade
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    Abort
  ${EndIf}
FunctionEnd

; --- the shortcut's AppUserModelID ---------------------------------------------------------------

!define CLSID_ShellLink {00021401-0000-0000-C000-000000000046}
!define IID_IShellLinkW {000214F9-0000-0000-C000-000000000046}
!define IID_IPersistFile {0000010b-0000-0000-C000-000000000046}
!define IID_IPropertyStore {886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}
!define FMTID_AppUserModel {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}

; Stores the id in the shortcut's property store, so the taskbar groups the running window
; (which sets the same id) under the pinned shortcut. Failures leave a plain shortcut.
Function SetShortcutAppId  ; $0 shortcut path, $1 id
  System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IShellLinkW}", *p .r2) i .r3'
  ${If} $3 <> 0
    Return
  ${EndIf}
  System::Call '$2->0(g "${IID_IPersistFile}", *p .r4) i .r3'
  ${If} $3 = 0
    System::Call '$4->5(w r0, i 2) i .r3'  ; Load, STGM_READWRITE
    ${If} $3 = 0
      System::Call '$2->0(g "${IID_IPropertyStore}", *p .r5) i .r3'
      ${If} $3 = 0
        ; PROPERTYKEY {fmtid, pid 5} and a PROPVARIANT of type VT_LPWSTR (31).
        System::Call '*(g "${FMTID_AppUserModel}", i 5) p .r6'
        System::Call '*(w r1) p .r7'
        System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p r7, p 0) p .r8'
        System::Call '$5->6(p r6, p r8) i .r3'  ; SetValue
        ${If} $3 = 0
          System::Call '$5->7() i .r3'  ; Commit
          System::Call '$4->6(p 0, i 1) i .r3'  ; Save to the loaded file
        ${EndIf}
        System::Free $6
        System::Free $7
        System::Free $8
        System::Call '$5->2()'
      ${EndIf}
    ${EndIf}
    System::Call '$4->2()'
  ${EndIf}
  System::Call '$2->2()'
FunctionEnd

; --- registry entries --------------------------------------------------------------------------

; "Open with" for one extension, without touching its default program, and the
; "Clean with Quietfile" verb on files of that type.
!macro REGISTER_EXT EXT
  WriteRegStr SHCTX "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\Applications\${EXE}\SupportedTypes" "${EXT}" ""
  WriteRegStr SHCTX "${APP_KEY}\Capabilities\FileAssociations" "${EXT}" "${PROGID}"
  WriteRegStr SHCTX "Software\Classes\SystemFileAssociations\${EXT}\shell\${VERB}" "MUIVerb" "$(VERB_TEXT)"
  WriteRegStr SHCTX "Software\Classes\SystemFileAssociations\${EXT}\shell\${VERB}" "Icon" '"$INSTDIR\${EXE}",0'
  ; Any number of selected files; each becomes one start, which the running window gathers.
  WriteRegStr SHCTX "Software\Classes\SystemFileAssociations\${EXT}\shell\${VERB}" "MultiSelectModel" "Player"
  WriteRegStr SHCTX "Software\Classes\SystemFileAssociations\${EXT}\shell\${VERB}\command" "" '"$INSTDIR\${EXE}" "%1"'
!macroend

!macro UNREGISTER_EXT EXT
  DeleteRegValue SHCTX "Software\Classes\${EXT}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXT}"
  DeleteRegKey SHCTX "Software\Classes\SystemFileAssociations\${EXT}\shell\${VERB}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\SystemFileAssociations\${EXT}\shell"
  DeleteRegKey /ifempty SHCTX "Software\Classes\SystemFileAssociations\${EXT}"
!macroend

Function WriteRegistry
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "${APP}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "FriendlyTypeName" "${APP}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  WriteRegStr SHCTX "Software\Classes\Applications\${EXE}" "FriendlyAppName" "${APP}"
  WriteRegStr SHCTX "Software\Classes\Applications\${EXE}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'
  WriteRegStr SHCTX "Software\Classes\Applications\${EXE}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\App Paths\${EXE}" "" "$INSTDIR\${EXE}"
  WriteRegStr SHCTX "${APP_KEY}\Capabilities" "ApplicationName" "${APP}"
  WriteRegStr SHCTX "${APP_KEY}\Capabilities" "ApplicationDescription" "${APP}"
  WriteRegStr SHCTX "Software\RegisteredApplications" "${APP}" "${APP_KEY}\Capabilities"
  !insertmacro EXTENSIONS REGISTER_EXT
  ; Folders: the window walks them.
  WriteRegStr SHCTX "Software\Classes\Directory\shell\${VERB}" "MUIVerb" "$(VERB_TEXT)"
  WriteRegStr SHCTX "Software\Classes\Directory\shell\${VERB}" "Icon" '"$INSTDIR\${EXE}",0'
  WriteRegStr SHCTX "Software\Classes\Directory\shell\${VERB}" "MultiSelectModel" "Player"
  WriteRegStr SHCTX "Software\Classes\Directory\shell\${VERB}\command" "" '"$INSTDIR\${EXE}" "%1"'

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EXE}",0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  ; Tells the Explorer that associations changed, so the new verbs show at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
FunctionEnd

Function un.RemoveRegistry
  !insertmacro EXTENSIONS UNREGISTER_EXT
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "Software\Classes\Applications\${EXE}"
  DeleteRegKey SHCTX "Software\Classes\Directory\shell\${VERB}"
  DeleteRegKey SHCTX "Software\Microsoft\Windows\CurrentVersion\App Paths\${EXE}"
  DeleteRegValue SHCTX "Software\RegisteredApplications" "${APP}"
  DeleteRegKey SHCTX "${APP_KEY}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
FunctionEnd

; --- install -----------------------------------------------------------------------------------

Section "Install"
  !insertmacro USE_SCOPE $AllUsers
  SetOutPath "$INSTDIR"
  ; The updater starts the installer just before the program closes: wait for its file to be free.
  StrCpy $0 0
  ${DoWhile} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    Delete "$INSTDIR\${EXE}"
    ${IfNot} ${Errors}
      ${Break}
    ${EndIf}
    ; After ten seconds File below reports the locked file itself.
    IntOp $0 $0 + 1
    ${If} $0 > 40
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}

  ; The new version's files replace the old; what the old had and the new has not goes.
  RMDir /r "$INSTDIR\locales"
  Delete "$INSTDIR\WebView2Loader.dll"
  File "${SRC}/${EXE}"
  File "${SRC}/VERSION"
  !if /FileExists "${SRC}/WebView2Loader.dll"
    File "${SRC}/WebView2Loader.dll"
  !endif
  SetOutPath "$INSTDIR\locales"
  File "${LOCALES}/*.json"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  StrCpy $0 "$SMPROGRAMS\${APP}.lnk"
  StrCpy $1 "${UMID}"
  Call SetShortcutAppId

  SetRegView 64
  Call WriteRegistry
  Call RemoveOtherScope
SectionEnd

; An install of the other scope would leave two copies: its own uninstaller removes it, with
; the user's preferences kept as every uninstall keeps them.
Function RemoveOtherScope
  ${If} $AllUsers = 1
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${Else}
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${If} $Relaunch = 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
FunctionEnd

; --- uninstall ---------------------------------------------------------------------------------

Function un.onInit
  ; The uninstaller lies in the folder it removes; the registry says which scope that was.
  SetRegView 64
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetRegView 64
  Delete "$SMPROGRAMS\${APP}.lnk"
  Call un.RemoveRegistry
  ; Only the program's own files: the preferences live in the user's application data and stay.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\VERSION"
  RMDir /r "$INSTDIR\locales"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
