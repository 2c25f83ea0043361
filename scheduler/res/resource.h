// Resource ids of ErsmScheduler.
#pragma once

#define IDS_SERVICE_NAME 1
#define IDD_HIDDEN 101
#define IDI_SCHEDULER 103
#define IDC_STATIC (-1)
