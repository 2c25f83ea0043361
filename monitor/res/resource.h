// Resource ids of the monitor, shared by the .rc file and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_OCULON_DIALOG 102
#define IDR_HTML_OCULON_DIALOG 104
#define IDR_MAINFRAME 128
#define IDB_PNG_GOOD 153
#define IDB_PNG_BAD 154
#define IDB_PNG_CAUTION 155
#define IDB_PNG_UNKNOWN 156
#define IDC_DRIVE_LIST 1002
#define IDC_PROGRESS 1006

// The About entry of the system menu; system commands keep their low four bits clear.
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
