#pragma once

// Control, menu and resource ids; the resource compiler reads this file too.
#define IDI_BOMCUT 1
#define IDR_MAIN_MENU 100
#define IDR_ACCELERATORS 101

#define IDC_FRAME1 1001
#define IDC_LABEL1 1002
#define IDC_TEXT1 1003
#define IDC_COMMAND1 1004
#define IDC_CHECK1 1005
#define IDC_TEXT2 1006
#define IDC_LABEL2 1007
#define IDC_COMMAND3 1008
#define IDC_COMMAND2 1009
#define IDC_FRAME2 1010
#define IDC_STATUSBAR1 1011
#define IDC_COMMAND4 1012
#define IDC_COMMAND5 1013
#define IDC_COMMAND6 1014
#define IDC_COMMAND7 1015
#define IDC_LISTVIEW1 1016

#define IDM_HELP_ABOUT 2001
