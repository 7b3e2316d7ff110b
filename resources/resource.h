// Numbers of the resources and controls shared by the resource script and the code.
#pragma once

#define IDD_MAIN 129
#define IDR_TRAY_MENU 132
#define IDD_CONNECTION 133
#define IDD_PROXY 134
#define IDB_STATUS 136
#define IDD_ABOUT 137
#define IDI_APP 138
// The application icon with a no-entry badge, for while a mapping is failing.
#define IDI_APP_FAILING 139
// The main window's list: the menu of a row, and the one of the empty space below the rows.
#define IDR_LIST_MENU 140

#define IDC_MAPPING_LIST 1002
#define IDC_LOCAL_PORT 1003
#define IDC_ADDRESS 1004
#define IDC_PORT 1005
#define IDC_ADD 1006
#define IDC_MODIFY 1007
#define IDC_DELETE 1008
#define IDC_SOCKS_SERVER 1009
#define IDC_SOCKS_USER 1010
#define IDC_SOCKS_PASSWORD 1011
#define IDC_LAN_CLIENTS 1012
#define IDC_REMOTE_DNS 1013
#define IDC_START_AT_SIGN_IN 1014

#define IDS_SIGN_IN_NOT_SET 201
#define IDS_SIGN_IN_NOT_REMOVED 202
#define IDS_NO_MEMORY_FOR_MAPPING 203
#define IDS_SAVE_FAILED 204
#define IDS_LIST_NOT_SAVED 205
#define IDS_LIST_CUT 206
#define IDS_PASSWORD_NOT_SEALED 207
#define IDS_NO_MAIN_WINDOW 208
#define IDS_PORT_NUMBER 209
#define IDS_NAME_OR_ADDRESS 210
#define IDS_NAME_NOT_ASCII 211
#define IDS_PORT_FORWARDED 212
#define IDS_LOGIN_TOO_LONG 213
#define IDS_LOGIN_NOT_WHOLE 214

#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDM_SHOW_WINDOW 32771
