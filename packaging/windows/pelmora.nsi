; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer: per user, no administrator. scripts/windows/package.sh
; compiles it with the staged folder's file lists and these defines:
;   VERSION, VI_VERSION (four numbers), OUTFILE, ICON, LICENSE_FILE,
;   INSTALL_NSH, UNINSTALL_NSH, SIZE_KB
; Silent: setup.exe /S [/RECORD] [/D=FOLDER]; uninstall.exe /S.

Unicode true
; A 32-bit installer cannot run on a 64-bit-only Wine, and the programs are 64-bit.
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Pelmora"
!define PUBLISHER "Pelmora developers"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelmora"
!define TASK "Pelmora recording"
; The folder pelmora.exe --data-folder works in: trade.png, order.png, pics\.
!define WORK_DIR "$LOCALAPPDATA\Pelmora\work"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pelmora"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION} for you alone, in your own folders: it needs no administrator.$\r$\n$\r$\nYour history and settings from an earlier ${PRODUCT} stay as they are.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
; The GPL asks for no agreement to use the program: Next, not "I Agree".
!define MUI_LICENSEPAGE_TEXT_TOP "Pelmora is free software under the GNU General Public License, version 3 or later."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use Pelmora without accepting this licence; it tells what you may do when you pass it on or change it."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Pelmora"
!define MUI_FINISHPAGE_RUN_FUNCTION StartPelmora
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VI_VERSION}"
VIFileVersion "${VI_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "GPL-3.0-or-later"

Function StartPelmora
  SetOutPath "${WORK_DIR}"
  Exec '"$INSTDIR\pelmora.exe" --data-folder'
FunctionEnd

; An earlier Pelmora in the same place is removed first, by its own
; uninstaller and so by its own file list: no file of an older version stays.
Function RemoveEarlier
  ReadRegStr $0 HKCU "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "Removing the Pelmora installed in $0"
    ; _?= runs it in place and waits for it.
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
FunctionEnd

Section "Pelmora" SecProgram
  SectionIn RO
  Call RemoveEarlier
  !include "${INSTALL_NSH}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${WORK_DIR}"
  ; A shortcut's working folder is the output folder at its making.
  SetOutPath "${WORK_DIR}"
  CreateShortcut "$SMPROGRAMS\Pelmora.lnk" "$INSTDIR\pelmora.exe" "--data-folder" "$INSTDIR\pelmora.exe" 0 \
    SW_SHOWNORMAL "" "Reads the crowd's order and position pictures and charts them by price"
  SetOutPath "$INSTDIR"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" '"$INSTDIR\pelmora.exe",0'
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; Recording without the window: the user's own scheduled task, no administrator.
Section /o "Record every 20 minutes" SecRecord
  nsExec::ExecToLog 'schtasks /Create /F /SC MINUTE /MO 20 /TN "${TASK}" /TR "\"$INSTDIR\pelmora-record.exe\""'
  Pop $0
  ${If} $0 != 0
    DetailPrint "schtasks could not make the task ${TASK} ($0)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Windows did not make the task that records every 20 minutes (schtasks: $0).$\r$\n$\r$\nPelmora is installed; README-Windows.txt tells how to make the task by hand." /SD IDOK
  ${EndIf}
SectionEnd

Function .onInit
  ; /RECORD ticks the recording for a silent install too.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RECORD" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecRecord}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  nsExec::ExecToLog 'schtasks /Query /TN "${TASK}"'
  Pop $0
  ${If} $0 == 0
    nsExec::ExecToLog 'schtasks /Delete /F /TN "${TASK}"'
    Pop $0
  ${EndIf}
  Delete "$SMPROGRAMS\Pelmora.lnk"
  DeleteRegKey HKCU "${UNINST_KEY}"

  ; Only the files this version put there: a folder chosen by hand may hold others.
  !include "${UNINSTALL_NSH}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  ; The history (history.sqlite) and the settings (%APPDATA%\Pelmora) stay;
  ; the folders the installer made go only while empty.
  RMDir "${WORK_DIR}"
  RMDir "$LOCALAPPDATA\Pelmora"
SectionEnd
