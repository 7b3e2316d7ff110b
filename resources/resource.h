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
#define IDD_EVENTS 150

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
#define IDC_EVENT_LIST 1030
#define IDC_COPY_EVENTS 1031
#define IDC_EVENTS 1032
#define IDC_NOTIFY_FAILURES 1033
#define IDC_READY_CONNECTION 1034
#define IDC_MAPPING_NAME 1035
#define IDC_FORWARD 1036
#define IDC_LOG_FILE 1041
#define IDC_OPEN_LOG_FOLDER 1042

#define IDS_SIGN_IN_NOT_SET 201
#define IDS_SIGN_IN_NOT_REMOVED 202
#define IDS_NO_MEMORY_FOR_MAPPING 203
#define IDS_SAVE_FAILED 204
#define IDS_LIST_NOT_SAVED 205
#define IDS_PASSWORD_NOT_SEALED 207
#define IDS_NO_MAIN_WINDOW 208
#define IDS_PORT_NUMBER 209
#define IDS_NAME_OR_ADDRESS 210
#define IDS_NAME_NOT_ASCII 211
#define IDS_PORT_HELD_BY_NAMED 212
#define IDS_LOGIN_TOO_LONG 213
#define IDS_LOGIN_NOT_WHOLE 214
#define IDS_PORT_HELD_BY_MAPPING 215
#define IDS_TOO_MANY_MAPPINGS 216
#define IDS_TEXT_TOO_LONG 217
#define IDS_NAME_TOO_LONG 218
#define IDS_NAME_CONTROL 219
#define IDS_LOG_FOLDER_NOT_OPENED 220

#define IDS_EVENT_PORT_IN_USE 300
#define IDS_EVENT_PORT_NOT_OPENED 301
#define IDS_EVENT_REMOTE_NOT_FOUND 302
#define IDS_EVENT_PROXY_NOT_FOUND 303
#define IDS_EVENT_PROXY_REFUSED 304
#define IDS_EVENT_PROXY_UNREACHABLE 305
#define IDS_EVENT_PROXY_ENDED 306
#define IDS_EVENT_NOT_SOCKS5 307
#define IDS_EVENT_LOGIN_REQUIRED 308
#define IDS_EVENT_NO_METHOD 309
#define IDS_EVENT_LOGIN_REFUSED 310
#define IDS_EVENT_CONNECT_REFUSED 311
#define IDS_EVENT_CONNECT_FAILED 312
#define IDS_EVENT_WORKING_AGAIN 313
#define IDS_EVENT_LISTENING 314
#define IDS_EVENT_CLIENT_LEFT 315
#define IDS_EVENT_REPEATED 316
#define IDS_EVENT_CLOSED_BY_USER 317
#define IDS_EVENT_LOG_NOT_WRITTEN 318
#define IDS_EVENTS_TIME 340
#define IDS_EVENTS_EVENT 341
#define IDS_TIP_ONE_FAILING 342
#define IDS_TIP_FAILING 343
// How every text names a mapping: its port, and its name where it has one.
#define IDS_PORT_LABEL 344
#define IDS_PORT_LABEL_NAMED 345
// A mapping without a name in the tray menu: local port, address and remote port.
#define IDS_TRAY_MAPPING 346

// A rate in each unit, a number given, and both ways of one as the list shows them.
#define IDS_RATE_BYTES 350
#define IDS_RATE_KILOBYTES 351
#define IDS_RATE_MEGABYTES 352
#define IDS_RATE_OUT_IN 353
// How a connection ended, as its line in the log on disk says.
#define IDS_LOG_CLIENT_ENDED 380
#define IDS_LOG_REMOTE_ENDED 381
#define IDS_LOG_CLIENT_RESET 382
#define IDS_LOG_REMOTE_RESET 383
#define IDS_LOG_CLOSED_BY_USER 384
#define IDS_LOG_SET_UP_FAILED 385
#define IDS_LOG_LINES_LOST 386

// RFC 1928's meanings of the CONNECT replies 1 to 8, in that order.
#define IDS_REPLY_GENERAL_FAILURE 321
#define IDS_REPLY_NOT_ALLOWED 322
#define IDS_REPLY_NETWORK_UNREACHABLE 323
#define IDS_REPLY_HOST_UNREACHABLE 324
#define IDS_REPLY_CONNECTION_REFUSED 325
#define IDS_REPLY_TTL_EXPIRED 326
#define IDS_REPLY_COMMAND_NOT_SUPPORTED 327
#define IDS_REPLY_ADDRESS_TYPE_NOT_SUPPORTED 328

#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDM_SHOW_WINDOW 32771
#define IDM_RECENT_EVENTS 32780
#define IDM_MORE_MAPPINGS 32781
// The tray menu's mappings, from the first row on.
#define IDM_MAPPING_FIRST 33000
